// Lookup provider Service: per row, the search values into the lookup's
// form, one of the three lookups, and the found values into the row.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "kvzp_dataconv.h"
#include "kvzp_dcnv_datetime.h"
#include "kvzp_prvrows.h"
#include "kvzp_prvtext.h"
#include "kvzp_prvwrite.h"
#include "kvzp_types.h"
#include "lkp_internal.h"

namespace {

bool IsDateTimeText(int16_t t) {
  return t == KVZP_DT_DATETIME_SZ || t == KVZP_DT_DATETIME_WSZ || (t >= KVZP_DT_DATETIME_CHAR && t <= KVZP_DT_DATETIME_WVARCHAR);
}

KVZP_CONVERT_FN Slot(const ConvertBlock* cb, int i) { return reinterpret_cast<KVZP_CONVERT_FN>(cb->pSlot[i]); }

// Whether a value of the type is zero: a packed decimal whose digits are
// all 0 up to its sign (its formatter also answers 75 for a field that
// starts with no digit at all); any other type's formatter answers 75 only
// for zero.
bool IsZeroValue(int16_t type, const void* value, int32_t bytes) {
  if (type != KVZP_DT_DECIMAL_PKD) return true;
  const unsigned char* b = static_cast<const unsigned char*>(value);
  for (int32_t i = 0; i < bytes; ++i) {
    if ((b[i] >> 4) != 0) return false;
    if ((b[i] & 0x0F) > 9) return true;  // the sign half-byte ends the digits
    if ((b[i] & 0x0F) != 0) return false;
  }
  return bytes > 0;
}

// A number's text: the formatters answer the value 0 with an empty text,
// which is the digit 0 (the key 0, never the empty key). A 75 for a value
// that is not zero is -1: no number.
int NumberText(int rc, LookupControlBlock* c, int32_t* out, int16_t type, const void* value, int32_t bytes) {
  if (rc != KVZP_DCNV_RC_ZERO_VALUE || c->iWideBufferBytes < 4) return rc;
  if (!IsZeroValue(type, value, bytes)) return -1;
  c->pWideBuffer[0] = u'0';
  c->pWideBuffer[1] = 0;
  *out = 1;
  return 0;
}

int32_t WideUnits(const KVZP_WCHAR* text, int32_t limit) {
  int32_t n = 0;
  while (n < limit && text[n] != 0) ++n;
  return n;
}

// Bytes the text of a number, a date or a time takes in the conversion
// buffer at most, with its terminator.
constexpr int64_t kShortTextBytes = 128;

// Clears the conversion buffer as far as a value of `bytes` bytes reaches
// there (a byte of text is at most a unit, the text of a number, a date or
// a time at most kShortTextBytes) and its terminator: a row's cost follows
// its value, not the buffer's size. 0 bytes: the whole buffer.
void ClearWide(LookupControlBlock* c, int32_t bytes, bool text = false) {
  const int64_t whole = static_cast<int64_t>(c->iWideBufferBytes) + 2;
  int64_t reach = bytes > 0 ? 2 * static_cast<int64_t>(bytes) + 4 : whole;
  if (!text && reach < kShortTextBytes) reach = kShortTextBytes;
  memset(c->pWideBuffer, 0, static_cast<size_t>(reach < whole ? reach : whole));
}

// Notes that a search column's value buffer may be non-zero in its first
// `n` bytes (0 to its size), or in all of it where a user-written data
// source shares the buffer and may write anywhere in it.
void KeyUsed(const LookupControlBlock* c, const LFLI* f, LookupDataField* d, int32_t n) {
  d->iKeyBytesUsed = c->bUserLibrary ? f->iBufferBytes : n;
}

// Clears what the last value left in a search column's value buffer (a
// key is compared over the whole buffer, so the bytes after it must be
// zero).
void ClearKey(const LookupControlBlock* c, LFLI* f, LookupDataField* d) {
  memset(f->pValue, 0, static_cast<size_t>(d->iKeyBytesUsed));
  KeyUsed(c, f, d, 0);
}

// The same once a key of `n` bytes is in the buffer: only what the last
// value left past it.
void ClearKeyPast(const LookupControlBlock* c, LFLI* f, LookupDataField* d, int32_t n) {
  const int32_t reach = d->iKeyBytesUsed;
  if (reach > n) memset(static_cast<char*>(f->pValue) + n, 0, static_cast<size_t>(reach - n));
  KeyUsed(c, f, d, n);
}

// Characters of a UTF-16 text: a surrogate pair counts once.
int32_t WideChars(const KVZP_WCHAR* text, int32_t units) {
  int32_t chars = 0;
  for (int32_t i = 0; i < units; ++i)
    if (!(text[i] >= 0xDC00 && text[i] <= 0xDFFF && i > 0 && text[i - 1] >= 0xD800 && text[i - 1] <= 0xDBFF)) ++chars;
  return chars;
}

bool IsTextType(int16_t t) {
  switch (t) {
    case KVZP_DT_CHAR: case KVZP_DT_VARCHAR: case KVZP_DT_VARCHAR_SZ: case KVZP_DT_WCHAR: case KVZP_DT_WVARCHAR:
    case KVZP_DT_WVARCHAR_SZ:
      return true;
    default:
      return IsDateTimeText(t);
  }
}

// A text of blanks only (at least one), each the blank of its field's own
// code page (0x40 in EBCDIC); *known false for a type that is not text.
bool Blank(const void* value, const FLDI* field, int32_t srcBytes, bool* known) {
  *known = IsTextType(field->dataType);
  return *known && KvzpPrvIsBlankText(field->dataType, field, value, srcBytes);
}

// How a column's cells are checked before a row is read: the shape of its
// field's type.
enum LkpCellShape : uint8_t {
  kShapeChecked = 0,  // by KvzpPrvCellWellFormed, cell by cell
  kShapeAny,          // any byte count from 0 up
  kShapeTerminated,   // a search key of VARCHAR_SZ or DATETIME_SZ
  kShapeWideTerminated,
  kShapeFixed,  // 0 bytes, or from iFixedBytes up
  kShapeCounted,  // a packed decimal or an Oracle number: by KvzpPrvFieldCellWellFormed, even of 0 bytes
};

// A search key must also end within its byte count; a replacement cell is
// read to its terminator or its byte count.
uint8_t CellShape(int16_t type, bool search, int32_t fixedBytes) {
  switch (type) {
    case KVZP_DT_VARCHAR_SZ: case KVZP_DT_DATETIME_SZ:
      return search ? kShapeTerminated : kShapeAny;
    case KVZP_DT_WVARCHAR_SZ: case KVZP_DT_DATETIME_WSZ:
      return kShapeWideTerminated;
    case KVZP_DT_VARCHAR: case KVZP_DT_DATETIME_VARCHAR: case KVZP_DT_WVARCHAR: case KVZP_DT_DATETIME_WVARCHAR:
    case KVZP_DT_WCHAR: case KVZP_DT_DATETIME_WCHAR:
      return kShapeChecked;
    case KVZP_DT_DECIMAL_PKD: case KVZP_DT_ORA_VARNUM:
      return kShapeCounted;
    default:
      return fixedBytes > 0 ? kShapeFixed : kShapeAny;
  }
}

// Text that is not a date or a time.
bool IsPlainText(int16_t t) { return IsTextType(t) && !IsDateTimeText(t); }

// A column's facts for the cells of one call; a search value is converted
// from its field's type, a replacement from its column's.
void ColumnFacts(const LookupControlBlock* c, const LFLI* f, LookupDataField* d, bool search) {
  const int16_t type = f->pField->dataType;
  if (search && (c->bUserLibrary || d->iKeyBytesUsed < 0 || d->iKeyBytesUsed > f->iBufferBytes))
    d->iKeyBytesUsed = f->iBufferBytes > 0 ? f->iBufferBytes : 0;
  d->bPlainText = IsPlainText(search ? type : f->pColumn != nullptr ? f->pColumn->dataType : 0) ? 1 : 0;
  d->iFixedBytes = KvzpFixedCellBytes(type);
  d->iCellShape = CellShape(type, search, d->iFixedBytes);
  d->bNumberField = LkpIsNumberField(type) ? 1 : 0;
  d->bTextField = KvzpPrvIsTextType(type) && !IsDateTimeText(type) ? 1 : 0;
  const int16_t ct = f->pColumn != nullptr ? f->pColumn->dataType : 0;
  const bool floatingColumn = ct == KVZP_DT_DOUBLE || ct == KVZP_DT_FLOAT;
  // A double or float key is a value of the column's kind; any other key
  // is compared as the number its text tells.
  d->bExactKey = floatingColumn && type != KVZP_DT_DOUBLE && type != KVZP_DT_FLOAT;
  d->bWidenKey = search && ct == KVZP_DT_DOUBLE && type == KVZP_DT_FLOAT && d->bConvertColumn;
  d->bNarrowKey = search && ct == KVZP_DT_FLOAT && type == KVZP_DT_DOUBLE && d->bConvertColumn;
  // A FLOAT key that the data source reads from its text as a number is
  // written with the digits that tell the float apart (the converter's 8
  // may be the text of a neighbouring float). A hashed key's text, and a
  // key compared as text, keep the converter's form.
  d->bFloatDigits = search && type == KVZP_DT_FLOAT && !floatingColumn && d->bConvertField && d->bConvertColumn &&
                    (c->iFlags & KVZP_FLAG_LOOKUP_HASH) == 0 && f->bNumberKey != 0;
  d->bFloatingColumn = !search && floatingColumn;
}

// Whether a search cell is surely whole (a terminated key ends within its
// byte count) and well formed; false: the cell-by-cell check decides.
__attribute__((always_inline)) inline bool SearchCellPlain(const LookupDataField* d, const DP_FIELD_DATA_DEF* k) {
  const int32_t n = k->srcBytes;
  if (d->iCellShape == kShapeAny) return n >= 0;
  if (n == 0) return d->iCellShape != kShapeCounted;
  if (n < 0) return false;
  if (KvzpPrvIsNull(k)) return true;
  const unsigned char* p = static_cast<const unsigned char*>(k->pSrcBuf);
  switch (d->iCellShape) {
    case kShapeTerminated: return p[n - 1] == 0;
    case kShapeWideTerminated: return n % 2 == 0 && (p[n - 2] | p[n - 1]) == 0;
    case kShapeFixed: return n >= d->iFixedBytes;
    default: return false;
  }
}

// The same for a replacement cell, written to the destination or over
// its source.
__attribute__((always_inline)) inline bool ReplaceCellPlain(const LookupDataField* d, const DP_FIELD_DATA_DEF* k, bool toDestination) {
  const int32_t n = k->srcBytes;
  if ((toDestination ? (k->dstBufBytes | n) : n) < 0) return false;
  if (d->iCellShape == kShapeAny || KvzpPrvIsNull(k)) return true;
  if (n == 0) return d->iCellShape != kShapeCounted;
  switch (d->iCellShape) {
    case kShapeWideTerminated: return n % 2 == 0;
    case kShapeFixed: return n >= d->iFixedBytes;
    default: return false;
  }
}

// Whether a value of the field's type, `bytes` long, goes whole into
// `room` bytes: a fixed-length text may lose only its padding (zeros, or
// the blanks of its code page), a terminated text keeps its terminator.
bool RawValueFits(const FLDI* field, const void* value, int32_t bytes, int32_t room) {
  const int16_t type = field->dataType;
  const char* b = static_cast<const char*>(value);
  switch (type) {
    case KVZP_DT_CHAR: case KVZP_DT_DATETIME_CHAR: {
      if (bytes <= room) return true;
      const char blank = static_cast<char>(KvzpPrvTextBlank(field));
      for (int32_t i = room; i < bytes; ++i)
        if (b[i] != 0 && (blank == 0 || b[i] != blank)) return false;
      return true;
    }
    case KVZP_DT_WCHAR: case KVZP_DT_DATETIME_WCHAR:
      for (int32_t i = room / 2; i < bytes / 2; ++i) {
        KVZP_WCHAR ch;
        memcpy(&ch, b + 2 * i, 2);
        if (ch != u' ' && ch != 0) return false;
      }
      return bytes <= room || room % 2 == 0;
    case KVZP_DT_VARCHAR_SZ: case KVZP_DT_DATETIME_SZ:
      return static_cast<int32_t>(strnlen(b, static_cast<size_t>(bytes))) < room;
    case KVZP_DT_WVARCHAR_SZ: case KVZP_DT_DATETIME_WSZ: {
      int32_t units = 0;
      for (KVZP_WCHAR ch = 1; units < bytes / 2; ++units) {
        memcpy(&ch, b + 2 * units, 2);
        if (ch == 0) break;
      }
      return units < room / 2;
    }
    default: return bytes <= room;
  }
}

// Whether a value kept as it came goes whole into `room` bytes: as
// RawValueFits, except that of a fixed-width text only its zero padding may
// stay out (its blanks are the value, as the other providers keep them).
bool KeptValueFits(const FLDI* field, const void* value, int32_t bytes, int32_t room) {
  const char* b = static_cast<const char*>(value);
  switch (field->dataType) {
    case KVZP_DT_CHAR: case KVZP_DT_DATETIME_CHAR:
      for (int32_t i = room > 0 ? room : 0; i < bytes; ++i)
        if (b[i] != 0) return false;
      return true;
    case KVZP_DT_WCHAR: case KVZP_DT_DATETIME_WCHAR:
      for (int32_t i = (room > 0 ? room : 0) / 2; i < bytes / 2; ++i)
        if (b[2 * i] != 0 || b[2 * i + 1] != 0) return false;
      return bytes <= room || room % 2 == 0;
    default: return RawValueFits(field, value, bytes, room);
  }
}

// Whether the cell's source value goes whole into `room` bytes (a length
// prefix counts, not the buffer behind it).
bool SourceFits(const FLDI* field, const DP_FIELD_DATA_DEF* cell, int32_t room) {
  const int16_t type = field->dataType;
  int32_t bytes = cell->srcBytes;
  switch (type) {
    case KVZP_DT_VARCHAR: case KVZP_DT_WVARCHAR: case KVZP_DT_DATETIME_VARCHAR: case KVZP_DT_DATETIME_WVARCHAR:
      if (bytes >= 2) {
        int16_t l;
        memcpy(&l, cell->pSrcBuf, 2);
        if (l >= 0 && l + 2 < bytes) bytes = l + 2;
      }
      break;
    default: break;
  }
  return KeptValueFits(field, cell->pSrcBuf, bytes, room);
}

// A kept source value into `dst` (`room` bytes) in its field's form: its
// own length, a terminated text with its terminator (counted, as a
// replacement is). false when it does not fit whole: nothing is written.
bool WriteKeptSource(const FLDI* field, const DP_FIELD_DATA_DEF* cell, void* dst, int32_t room, int32_t* written) {
  *written = 0;
  if (!SourceFits(field, cell, room)) return false;
  const int16_t type = field->dataType;
  const int32_t bytes = cell->srcBytes;
  if (type == KVZP_DT_VARCHAR_SZ || type == KVZP_DT_DATETIME_SZ) {
    const char* b = static_cast<const char*>(cell->pSrcBuf);
    const int32_t n = static_cast<int32_t>(bytes > 0 ? strnlen(b, static_cast<size_t>(bytes)) : strlen(b));
    if (n + 1 > room) return false;
    if (dst != nullptr) {
      memcpy(dst, b, static_cast<size_t>(n));
      static_cast<char*>(dst)[n] = 0;
    }
    *written = n + 1;
    return true;
  }
  if (type == KVZP_DT_WVARCHAR_SZ || type == KVZP_DT_DATETIME_WSZ) {
    const KVZP_WCHAR* w = static_cast<const KVZP_WCHAR*>(cell->pSrcBuf);
    const int32_t n = WideUnits(w, bytes > 0 ? bytes / 2 : 0x7FFFFFFF);
    if (2 * n + 2 > room) return false;
    if (dst != nullptr) {
      memcpy(dst, w, static_cast<size_t>(n) * 2);
      const KVZP_WCHAR zero = 0;
      memcpy(static_cast<char*>(dst) + 2 * n, &zero, 2);
    }
    *written = 2 * n + 2;
    return true;
  }
  const int32_t n = bytes < room ? bytes : room;
  if (n > 0 && dst != nullptr) memcpy(dst, cell->pSrcBuf, static_cast<size_t>(n));
  *written = n > 0 ? n : 0;
  return true;
}

}  // namespace

// Whether the cell's source is kept by a preserve option of its field. The
// cell is left as it is: a kept value has its own length.
int IsSourcePreserved(const void* source, int32_t sourceBytes, uint8_t isNull, const LFLI* f) {
  int16_t type = f->pField->dataType;
  bool nullCell = isNull != 0 || source == nullptr;
  if ((f->iPreserveFlags & KVZP_LDS_PRESERVE_NULL) != 0 && nullCell) return 1;
  if ((f->iPreserveFlags & KVZP_LDS_PRESERVE_ZEROLENGTH) != 0 && !nullCell) {
    int32_t length = 0;
    switch (type) {
      case KVZP_DT_CHAR: case KVZP_DT_WCHAR: case KVZP_DT_DATETIME_CHAR: case KVZP_DT_DATETIME_WCHAR:
        length = KvzpPrvValueBytes(type, source, sourceBytes);
        break;
      case KVZP_DT_VARCHAR: case KVZP_DT_WVARCHAR: case KVZP_DT_DATETIME_VARCHAR: case KVZP_DT_DATETIME_WVARCHAR: {
        // A count of one byte holds no prefix: not an empty value.
        int16_t l = -1;
        if (sourceBytes != 1) memcpy(&l, source, 2);
        length = l;
        break;
      }
      case KVZP_DT_VARCHAR_SZ: case KVZP_DT_DATETIME_SZ: case KVZP_DT_WVARCHAR_SZ: case KVZP_DT_DATETIME_WSZ: {
        // To the first terminator within the cell's count.
        size_t offset = 0, bytes = 0;
        KvzpTokenTextSpan(type, source, sourceBytes, &offset, &bytes);
        length = bytes > 0 ? 1 : 0;
        break;
      }
      default: length = 0; break;
    }
    if (length == 0) return 1;
  }
  if ((f->iPreserveFlags & KVZP_LDS_PRESERVE_BLANK) == 0) return 0;
  if (nullCell) return 0;
  bool known = true;
  return Blank(source, f->pField, sourceBytes, &known) ? 1 : 0;
}

int PreserveNotFound(LookupControlBlock* c, uint8_t copyToDest) {
  if (!copyToDest) return 0;
  LookupDataField* d = c->pReplaceRow->pFields;
  for (LFLI* f = c->pReplaceFields; f != nullptr && d != nullptr; f = f->pNext, d = d->pNext) {
    DP_FIELD_DATA_DEF* cell = d->pCell;
    if (cell == nullptr) continue;
    cell->status = 0;
    if (c->bUserData && d->pData != nullptr) {
      int32_t n = d->iDataBytes < cell->dstBufBytes ? d->iDataBytes : cell->dstBufBytes;
      if (!cell->bSrcNull && !KeptValueFits(f->pField, d->pData, d->iDataBytes, cell->dstBufBytes)) {
        cell->status = 5927;  // the caller reports it: never a cut value
        cell->dstBytesWritten = 0;
        continue;
      }
      if (cell->bSrcNull) {
        cell->bDstNull = 1;
      } else if (n > 0 && cell->pDstBuf != nullptr) {
        memcpy(cell->pDstBuf, d->pData, static_cast<size_t>(n));
      }
      cell->dstBytesWritten = n > 0 ? n : 0;
      continue;
    }
    if (cell->bSrcNull || cell->pSrcBuf == nullptr) {
      cell->bDstNull = 1;
      continue;
    }
    ValueByteLength(cell, f->pField->dataType);
    int32_t n = 0;
    if (!WriteKeptSource(f->pField, cell, cell->pDstBuf, cell->dstBufBytes, &n)) {
      cell->status = KVZP_RC_TRUNCATED;  // as above: the kept source is never cut
      cell->dstBytesWritten = 0;
      continue;
    }
    cell->dstBytesWritten = n;
  }
  return 0;
}

namespace {

struct RowState {
  LookupControlBlock* c;
  BLKI* block;
  int32_t row;        // from 1
  bool failed = false;
  int32_t blanks = 0;
  int32_t empties = 0;
};

void FailRow(RowState& s, DP_ROW_DEF* row, DP_FIELD_DATA_DEF* cell, int code, const char* text,
             const KvzpTraceToken* tokens, int16_t count, bool entry = true) {
  if (cell != nullptr) cell->status = code;
  row->bHasError = 1;
  LkpReport(s.block, s.row, code, "Service", text, tokens, count, entry);
  s.failed = true;
}

// Whether an entry of the code was added since the mark; entries added
// there without a row (the data source's) get the row.
bool EnteredSince(BLKI* block, const LkpErrorMark& mark, int32_t code, int32_t row) {
  const ErrorMessageBlock* list = block->pErrors;
  bool found = false;
  for (ECBD* e = mark.last != nullptr ? mark.last->pNext : (list != nullptr ? list->pFirst : nullptr); e != nullptr;
       e = e->pNext) {
    if (e->rowNumber == 0) e->rowNumber = row;
    if (e->returnCode == code) found = true;
  }
  return found;
}

void FailCell(RowState& s, DP_FIELD_DATA_DEF* cell, int code, const LFLI* f, const char* text = nullptr) {
  cell->status = code;
  KvzpTraceToken t = LkpTextToken(KVZP_TOKID_COLNAME, f->pField->pWCName);
  LkpReport(s.block, s.row, code, "Service", text, &t, 1);
}

// A single-byte text column whose value is the key's bytes alone.
bool IsPlainKeyText(int16_t t) { return t == KVZP_DT_CHAR || t == KVZP_DT_VARCHAR_SZ; }

// Whether a key of `bytes` bytes in a single-byte character column's form
// is no longer than the column: in UTF-8 by its characters, otherwise by
// the bytes the data source reported. A fixed-length key's padding does
// not count.
bool KeyFitsColumn(const LFLI* f, const char* text, int32_t bytes, bool fixed) {
  if (fixed) {
    const char blank = static_cast<char>(KvzpPrvTextBlank(f->pColumn));
    while (bytes > 0 && ((blank != 0 && text[bytes - 1] == blank) || text[bytes - 1] == 0)) --bytes;
  }
  if (f->pColumn->codePage != KVZP_CP_UTF8 || f->pColumn->length <= 0) return bytes <= f->iColumnBytes;
  int32_t chars = 0;
  for (int32_t i = 0; i < bytes && chars <= f->pColumn->length; ++i)
    chars += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 ? 1 : 0;
  return chars <= f->pColumn->length;
}

// The same for a key in a wide column's form (`units` UTF-16 units), in
// characters.
bool WideKeyFitsColumn(const LFLI* f, const KVZP_WCHAR* text, int32_t units) {
  if (IsWideCharType(f->pColumn->dataType) != 0 || f->pColumn->length <= 0) return true;
  if (f->pColumn->dataType == KVZP_DT_WCHAR)
    while (units > 0 && (text[units - 1] == u' ' || text[units - 1] == 0)) --units;
  return WideChars(text, units) <= f->pColumn->length;
}

// A value that goes on unconverted (a key to the lookup, a replacement into
// the row), in a code page other than UTF-8: its converter must still read
// it (-1: bytes that the code page does not hold).
bool RawTextReads(LookupControlBlock* c, const FLDI* field, const void* value, int32_t bytes) {
  const int16_t type = field->dataType;
  if (field->codePage == KVZP_CP_UTF8 || c->pWideBuffer == nullptr) return true;
  if (type != KVZP_DT_CHAR && type != KVZP_DT_VARCHAR && type != KVZP_DT_VARCHAR_SZ) return true;
  void* to = nullptr;
  void* from = nullptr;
  if (!KvzpPrvValueConversion(type, &to, &from) || to == nullptr) return true;
  int32_t length = bytes, out = 0;
  return reinterpret_cast<KVZP_CONVERT_FN>(to)(value, &length, c->pWideBuffer, c->iWideBufferBytes, &out, field) !=
         -1;
}

bool RawKeyReads(LookupControlBlock* c, const LFLI* f, const DP_FIELD_DATA_DEF* cell) {
  return RawTextReads(c, f->pField, cell->pSrcBuf, cell->srcBytes);
}

// A value read from the table is read whole as valid text of its column:
// a terminated value ends within its buffer and holds no zero before the
// length the lookup source gave (which may count the terminator); a
// counted value holds no zero within that length, or without one ends at
// its first zero (the lookup source pads with zeros); and it is valid in
// its code page.
__attribute__((always_inline)) inline bool ReplacementReadsWhole(LookupControlBlock* c, const LFLI* f,
                                                                const LookupDataField* d) {
  const FLDI* column = f->pColumn != nullptr ? f->pColumn : f->pField;
  const int16_t type = column->dataType;
  const int32_t given = f->iValueBytes > 0 && f->iValueBytes <= f->iBufferBytes ? f->iValueBytes : 0;
  const char* b = static_cast<const char*>(f->pValue);
  const KVZP_WCHAR* w = static_cast<const KVZP_WCHAR*>(f->pValue);
  int32_t bytes = given;
  switch (type) {
    case KVZP_DT_VARCHAR_SZ: case KVZP_DT_DATETIME_SZ: {
      const int32_t end = static_cast<int32_t>(strnlen(b, static_cast<size_t>(f->iBufferBytes)));
      if (end >= f->iBufferBytes || (given > 0 && end + 1 < given)) return false;
      // Measured once: its text is the bytes before the zero, within the
      // given count, and reads whole when it is valid UTF-8 (other pages'
      // converters check their own bytes).
      const int32_t length = given > 0 && given < end ? given : end;
      if ((column->codePage == KVZP_CP_UTF8 || column->codePage == kLkpCodePageUtf8) &&
          KvzpPrvUtf8WellFormed(b, length) != length)
        return false;
      if (d->bConvertField || d->bConvertColumn) return true;  // the conversions read the code page
      return RawTextReads(c, f->pField, f->pValue, bytes > 0 ? bytes : f->iBufferBytes);
    }
    case KVZP_DT_WVARCHAR_SZ: case KVZP_DT_DATETIME_WSZ: {
      const int32_t end = WideUnits(w, f->iBufferBytes / 2);
      if (end >= f->iBufferBytes / 2 || (given > 0 && end + 1 < given / 2)) return false;
      break;
    }
    case KVZP_DT_CHAR: case KVZP_DT_DATETIME_CHAR:
      if (given == 0) bytes = static_cast<int32_t>(strnlen(b, static_cast<size_t>(f->iBufferBytes)));
      break;
    case KVZP_DT_WCHAR: case KVZP_DT_DATETIME_WCHAR:
      if (given == 0) bytes = 2 * WideUnits(w, f->iBufferBytes / 2);
      break;
    default:
      break;
  }
  if (!KvzpPrvValueReadsWhole(type, column, f->pValue, bytes)) return false;
  if (d->bConvertField || d->bConvertColumn) return true;  // the conversions read the code page
  return RawTextReads(c, f->pField, f->pValue, bytes > 0 ? bytes : f->iBufferBytes);
}

// Whether a floating column's value is no number: a NaN, the data
// source's word for a text the column holds, or a double's infinity (a
// float's stands for a value beyond its range, which no field holds).
bool FloatingNotANumber(const LFLI* f) {
  if (f->pColumn->dataType == KVZP_DT_DOUBLE && f->iBufferBytes >= 8) {
    double v;
    memcpy(&v, f->pValue, 8);
    return !std::isfinite(v);
  }
  float v = 0;
  if (f->iBufferBytes >= 4) memcpy(&v, f->pValue, 4);
  return std::isnan(v);
}

// A FLOAT key's text for a data source that reads it as a number: the
// shortest text of the float's double, which reads back to that very float
// (the float converter's 8 digits need not). False (the converter writes
// the key) for a key that is no finite float or a buffer without room.
bool FloatKeyText(LookupControlBlock* c, const DP_FIELD_DATA_DEF* cell, int32_t* out) {
  if (cell->srcBytes < 4 || cell->pSrcBuf == nullptr) return false;
  float key = 0;
  memcpy(&key, cell->pSrcBuf, 4);
  const double wide = key;
  if (!std::isfinite(wide)) return false;
  char text[40];
  const std::to_chars_result r = std::to_chars(text, text + sizeof text, wide);
  if (r.ec != std::errc()) return false;
  const int32_t n = static_cast<int32_t>(r.ptr - text);
  if (n + 1 > c->iWideBufferBytes / 2) return false;
  for (int32_t i = 0; i < n; ++i) c->pWideBuffer[i] = static_cast<KVZP_WCHAR>(static_cast<unsigned char>(text[i]));
  c->pWideBuffer[n] = 0;
  *out = n;
  return true;
}

// The row's search value of one column into its lookup form; false when the row failed.
bool SearchValue(RowState& s, DP_ROW_DEF* row, LFLI* f, LookupDataField* d) {
  LookupControlBlock* c = s.c;
  DP_FIELD_DATA_DEF* cell = d->pCell;
  cell->status = 0;
  if (KvzpPrvIsNull(cell)) {
    f->bNull = 1;
    return true;
  }
  f->bNull = 0;
  if (f->pValue == nullptr || f->iBufferBytes < 1) {  // a column described without a width
    KvzpTraceToken t = LkpTextToken(KVZP_TOKID_COLNAME, f->pField->pWCName);
    FailRow(s, row, cell, 5925, nullptr, &t, 1);
    return false;
  }
  if (d->bConvertColumn) ClearKey(c, f, d);  // the column's conversion writes the key
  int16_t type = f->pField->dataType;
  // Bytes that the codec would not read whole make an invalid key, never a
  // shorter or an empty one.
  if (!KvzpPrvValueReadsWhole(type, f->pField, cell->pSrcBuf, cell->srcBytes) ||
      (!d->bConvertField && !d->bConvertColumn && !RawKeyReads(c, f, cell))) {
    KvzpTraceToken t = LkpTextToken(KVZP_TOKID_COLNAME, f->pField->pWCName);
    FailRow(s, row, cell, 5924, nullptr, &t, 1);
    return false;
  }
  if (!d->bConvertField && !d->bConvertColumn) {
    int32_t n;
    bool fits = true;
    if (type == KVZP_DT_VARCHAR_SZ) {
      n = static_cast<int32_t>(strnlen(static_cast<const char*>(cell->pSrcBuf), static_cast<size_t>(f->iBufferBytes))) + 1;
      fits = n <= f->iBufferBytes;
    } else if (type == KVZP_DT_WVARCHAR_SZ) {
      n = 2 * (WideUnits(static_cast<const KVZP_WCHAR*>(cell->pSrcBuf), f->iBufferBytes / 2) + 1);
      fits = n <= f->iBufferBytes;
    } else {
      // A fixed-width key without its zero padding. A text of no bytes is
      // the empty key; only a value of another type without a length takes
      // the whole buffer.
      const bool text = type == KVZP_DT_CHAR || type == KVZP_DT_WCHAR || type == KVZP_DT_DATETIME_CHAR ||
                        type == KVZP_DT_DATETIME_WCHAR;
      const int32_t bytes = KvzpPrvValueBytes(type, cell->pSrcBuf, cell->srcBytes);
      n = cell->srcBytes < 1 ? (text ? 0 : f->iBufferBytes) : (bytes < f->iBufferBytes ? bytes : f->iBufferBytes);
      // A fixed-length text may lose only its padding to the column.
      if ((type == KVZP_DT_CHAR || type == KVZP_DT_WCHAR) && cell->srcBytes > f->iBufferBytes) {
        const char blank = type == KVZP_DT_CHAR ? static_cast<char>(KvzpPrvTextBlank(f->pField)) : ' ';
        for (int32_t i = f->iBufferBytes; i < cell->srcBytes && fits; ++i) {
          char b = static_cast<const char*>(cell->pSrcBuf)[i];
          fits = b == 0 || (blank != 0 && b == blank && (type == KVZP_DT_CHAR || i % 2 == 0));
        }
      }
    }
    if (fits && IsPlainKeyText(f->pColumn->dataType))
      fits = KeyFitsColumn(f, static_cast<const char*>(cell->pSrcBuf), type == KVZP_DT_VARCHAR_SZ ? n - 1 : n,
                           type == KVZP_DT_CHAR);
    if (fits && (type == KVZP_DT_WVARCHAR_SZ || type == KVZP_DT_WCHAR))
      fits = WideKeyFitsColumn(f, static_cast<const KVZP_WCHAR*>(cell->pSrcBuf),
                               type == KVZP_DT_WVARCHAR_SZ ? n / 2 - 1 : n / 2);
    if (!fits) {  // the key does not fit its column: no cut form of it is looked up
      KvzpTraceToken t = LkpTextToken(KVZP_TOKID_COLNAME, f->pField->pWCName);
      FailRow(s, row, cell, 5925, "Search value longer than its lookup column", &t, 1);
      return false;
    }
    if (n > f->iBufferBytes) n = f->iBufferBytes;
    memcpy(f->pValue, cell->pSrcBuf, static_cast<size_t>(n));
    ClearKeyPast(c, f, d, n);
    f->iValueBytes = n;
    return true;
  }
  if (d->bWidenKey && cell->srcBytes >= 4 && f->iBufferBytes >= 8) {
    // A float is the double of the same value: its text's 8 digits would
    // make another number of it. NaN equals no row's value.
    float key = 0;
    memcpy(&key, cell->pSrcBuf, 4);
    const double wide = key;
    memcpy(f->pValue, &wide, 8);
    KeyUsed(c, f, d, 8);
    f->bNull = std::isnan(wide) ? 1 : 0;
    f->iValueBytes = 8;
    return true;
  }
  if (d->bNarrowKey && cell->srcBytes >= 8 && f->iBufferBytes >= 4) {
    // A double's NaN or infinity, which its text does not carry to a float
    // column: NaN equals no row's value, an infinity is the float's.
    double key = 0;
    memcpy(&key, cell->pSrcBuf, 8);
    if (!std::isfinite(key)) {
      const float narrow = static_cast<float>(key);
      memcpy(f->pValue, &narrow, 4);
      KeyUsed(c, f, d, 4);
      f->bNull = std::isnan(key) ? 1 : 0;
      f->iValueBytes = 4;
      return true;
    }
  }
  if (d->bConvertField) ClearWide(c, cell->srcBytes, d->bPlainText);
  int rc = 0;
  int32_t out = 0;
  if (d->bConvertField) {
    // A fixed-width key is converted without its zero padding, as it is
    // looked up without it when it needs no conversion.
    int32_t length = KvzpPrvValueBytes(type, cell->pSrcBuf, cell->srcBytes);
    const int32_t valueBytes = length;
    if (!d->bFloatDigits || !FloatKeyText(c, cell, &out)) {
      rc = Slot(f->pField->pConvertBlock, 1)(cell->pSrcBuf, &length, c->pWideBuffer, c->iWideBufferBytes, &out, f->pField);
      if (rc == KVZP_DCNV_RC_ZERO_VALUE) rc = NumberText(rc, c, &out, type, cell->pSrcBuf, valueBytes);
    }
  } else {
    const KVZP_WCHAR* key = static_cast<const KVZP_WCHAR*>(cell->pSrcBuf);
    const int32_t room = c->iWideBufferBytes / 2 - 1;
    int32_t n = WideUnits(key, cell->srcBytes > 0 ? cell->srcBytes / 2 : room + 1);
    if (n > room) {
      rc = KVZP_DCNV_RC_TRUNCATED;  // never a cut key
    } else {
      memcpy(c->pWideBuffer, cell->pSrcBuf, static_cast<size_t>(n) * 2);
      c->pWideBuffer[n] = 0;  // the key is read to its terminator
    }
  }
  bool empty = false;
  if (rc == KVZP_DCNV_RC_EMPTY_SOURCE && (c->iFlags & KVZP_FLAG_LOOKUP_HASH) == 0) {
    // An empty key (no bytes, or only its zero padding) is looked up as the
    // empty text, with or without a code page, a date-time text too.
    ClearWide(c, cell->srcBytes);
    rc = 0;
    out = 0;
    empty = true;
  }
  if (rc == KVZP_DCNV_RC_TRUNCATED && (c->iFlags & KVZP_FLAG_LOOKUP_HASH) == 0) {
    // The conversion buffer holds more characters than the column: the key
    // does not fit the column.
    KvzpTraceToken t = LkpTextToken(KVZP_TOKID_COLNAME, f->pField->pWCName);
    FailRow(s, row, cell, 5925, "Search value longer than its lookup column", &t, 1);
    return false;
  }
  if (rc != 0) {
    bool known = true;
    if ((c->iFlags & KVZP_FLAG_LOOKUP_HASH) != 0 && rc != -1) {  // -1: bytes the code page does not hold
      if (rc == 30 || out == 0) {
        if (!d->bConvertColumn) ClearKey(c, f, d);
        ++s.empties;
        return true;
      }
      if (Blank(cell->pSrcBuf, f->pField, cell->srcBytes, &known) && known) {
        if (!d->bConvertColumn) ClearKey(c, f, d);
        ++s.blanks;
        return true;
      }
    }
    KvzpTraceToken t = LkpTextToken(KVZP_TOKID_COLNAME, f->pField->pWCName);
    FailRow(s, row, cell, rc == -1 ? 5924 : rc, nullptr, &t, 1);
    return false;
  }
  if (IsDateTimeText(type) && !empty) {
    KVZPTS record;
    memcpy(&record, c->pWideBuffer, sizeof record);
    ClearWide(c, static_cast<int32_t>(sizeof record));  // the record and what the text of its date takes
    int32_t written = 0;
    rc = KVZPTSToWVarcharSz(c->pWideBuffer, c->iWideBufferBytes / 2, static_cast<const FormatCodeItem*>(c->pTimestampCodes),
                            &record, c->iTimestampFormatKind, &written);
    if (rc != 0) {
      int16_t index = static_cast<int16_t>(f->iFieldIndex);
      KvzpTraceToken t[2] = {{&index, KVZP_DT_SMALLINT, KVZP_TOKID_COLINDEX, 0},
                             LkpTextToken(KVZP_TOKID_COLNAME, f->pField->pWCName)};
      FailRow(s, row, cell, rc, nullptr, t, 2);
      return false;
    }
  }
  if (d->bConvertColumn) {
    int32_t length = 0;
    out = 0;
    if (d->bExactKey) {
      // A key against a floating column is the value of the column's type
      // that is exactly its number, white space around it aside; when none
      // is, or the text is no number, it equals no row's value, and another
      // key may still find a row (OPERATOR=OR).
      const LkpFloatingKey got = LkpFloatingKeyValue(c->pWideBuffer, c->iWideBufferBytes / 2, f->pColumn->dataType,
                                                     f->pValue, f->iBufferBytes);
      if (got == LkpFloatingKey::kText) {  // a column buffer narrower than its type
        KvzpTraceToken t = LkpTextToken(KVZP_TOKID_COLNAME, f->pField->pWCName);
        FailRow(s, row, cell, 5925, nullptr, &t, 1);
        return false;
      }
      const int32_t width = f->pColumn->dataType == KVZP_DT_FLOAT ? 4 : 8;
      KeyUsed(c, f, d, width);
      f->bNull = got == LkpFloatingKey::kNone ? 1 : 0;
      f->iValueBytes = width;
      return true;
    }
    rc = Slot(f->pColumn->pConvertBlock, 1)(c->pWideBuffer, &length, f->pValue, f->iBufferBytes, &out, f->pColumn);
    // What the conversion wrote: its output and terminator, or anything when it failed.
    KeyUsed(c, f, d, rc == 0 && out >= 0 && out <= f->iBufferBytes - 4 ? out + 4 : f->iBufferBytes);
    if (rc == KVZP_DCNV_RC_EMPTY_SOURCE && c->pWideBuffer[0] == 0) {
      // The empty key in a wide column's form: no units (pValue is cleared).
      rc = 0;
      out = 0;
    }
    if (rc != 0) {
      KvzpTraceToken t = LkpTextToken(KVZP_TOKID_COLNAME, f->pField->pWCName);
      FailRow(s, row, cell, 5925, nullptr, &t, 1);
      return false;
    }
    if (IsPlainKeyText(f->pColumn->dataType)) {
      const char* key = static_cast<const char*>(f->pValue);
      const bool fixed = f->pColumn->dataType == KVZP_DT_CHAR;
      const int32_t bytes = fixed ? out : static_cast<int32_t>(strnlen(key, static_cast<size_t>(f->iBufferBytes)));
      if (!KeyFitsColumn(f, key, bytes, fixed)) {
        KvzpTraceToken t = LkpTextToken(KVZP_TOKID_COLNAME, f->pField->pWCName);
        FailRow(s, row, cell, 5925, "Search value longer than its lookup column", &t, 1);
        return false;
      }
    }
    f->iValueBytes = out;
  } else {
    const int32_t n = WideUnits(c->pWideBuffer, c->iWideBufferBytes / 2);
    if (n > f->iBufferBytes / 2 - 1 || !WideKeyFitsColumn(f, c->pWideBuffer, n)) {  // never a cut key
      KvzpTraceToken t = LkpTextToken(KVZP_TOKID_COLNAME, f->pField->pWCName);
      FailRow(s, row, cell, 5925, "Search value longer than its lookup column", &t, 1);
      return false;
    }
    memcpy(f->pValue, c->pWideBuffer, static_cast<size_t>(n) * 2);
    ClearKeyPast(c, f, d, 2 * n);
    f->iValueBytes = 2 * n;
  }
  return true;
}

int Lookup(RowState& s, uint16_t method, uint32_t index, const char** text) {
  LookupControlBlock* c = s.c;
  if (method == KVZP_METHOD_RANDOM) {
    *text = "Random lookup failed";
    return KVZPRandomLookup(c, s.block, index);
  }
  if ((c->iFlags & KVZP_FLAG_LOOKUP_HASH) != 0) {
    *text = "Hash lookup Failed";
    int n = c->iSearchCount;
    int value = 0;
    if (s.blanks == n) {
      value = n == 1 ? c->iHashSingleSpaces : c->iHashMultiSpaces;
    } else if (s.empties == n) {
      value = n == 1 ? c->iHashSingleEmpty : c->iHashMultiEmpty;
    } else {
      int rc = GetHashValue(c, s.block, &value, index);
      if (rc != 0 && rc != 5960) return rc;
    }
    int32_t bytes = c->hashField.iColumnBytes < 4 ? c->hashField.iColumnBytes : 4;
    memset(c->hashField.pValue, 0, static_cast<size_t>(c->hashField.iBufferBytes));
    const int16_t seqType = c->hashField.pColumn->dataType;
    if (KvzpIsCharacterType(seqType)) {
      // A sequence column read as text is keyed by the number's digits.
      char digits[16];
      const std::to_chars_result printed = std::to_chars(digits, digits + sizeof digits, value);
      const int n = printed.ec == std::errc() ? static_cast<int>(printed.ptr - digits) : 0;
      const bool wide = IsWideCharType(seqType) == 0;
      if (n <= 0 || (wide ? 2 * n + 2 : n + 1) > c->hashField.iBufferBytes) return LKP_RC_RANGE;
      for (int i = 0; i < n; ++i) {
        if (wide)
          static_cast<KVZP_WCHAR*>(c->hashField.pValue)[i] = static_cast<KVZP_WCHAR>(digits[i]);
        else
          static_cast<char*>(c->hashField.pValue)[i] = digits[i];
      }
      c->hashField.iValueBytes = wide ? 2 * n : n;
    } else if (seqType == KVZP_DT_LONG_LONG && c->hashField.iBufferBytes >= 8) {
      int64_t wide = value;  // a BIGINT sequence column is keyed at its own width
      memcpy(c->hashField.pValue, &wide, 8);
    } else {
      memcpy(c->hashField.pValue, &value, static_cast<size_t>(bytes > 0 ? bytes : 4));
    }
    c->hashField.bNull = 0;
    return KVZPHashLookup(c, s.block, index);
  }
  *text = "Plain lookup failed";
  return KVZPLookup(c, s.block, index);
}

// A number read as UTF-8 text (ASCII sign, digits, point and exponent
// only) into the conversion buffer unit by unit, as its converter would
// write it; false for any other value, left to the converter.
bool AsciiNumberText(LookupControlBlock* c, const LFLI* f, int32_t* out) {
  const int16_t ct = f->pColumn->dataType;
  if ((ct != KVZP_DT_VARCHAR_SZ && ct != KVZP_DT_CHAR) || f->pColumn->codePage != KVZP_CP_UTF8) return false;
  const char* b = static_cast<const char*>(f->pValue);
  int32_t limit = f->iValueBytes > 0 && f->iValueBytes <= f->iBufferBytes ? f->iValueBytes : f->iBufferBytes;
  const int32_t room = c->iWideBufferBytes / 2 - 1;
  int32_t n = 0;
  for (; n < limit && b[n] != 0; ++n) {
    const char ch = b[n];
    if (n >= room || !((ch >= '0' && ch <= '9') || ch == '-' || ch == '+' || ch == '.' || ch == 'e' || ch == 'E'))
      return false;
    c->pWideBuffer[n] = static_cast<KVZP_WCHAR>(ch);
  }
  if (n == 0) return false;
  c->pWideBuffer[n] = 0;
  *out = n;
  return true;
}

// A whole number's plain text (a minus sign, digits) into an integer field
// of `room` bytes: 1 written (*width its bytes), 5926 beyond the type's
// range, 5927 no room, 0 not such a field or text (the converter's).
int WriteInteger(int16_t type, const KVZP_WCHAR* text, void* dst, int32_t room, int64_t* width) {
  int64_t lo = 0;
  uint64_t hi = 0;
  switch (type) {
    case KVZP_DT_LONG_LONG: lo = INT64_MIN; hi = INT64_MAX; *width = 8; break;
    case KVZP_DT_U_LONG_LONG: hi = UINT64_MAX; *width = 8; break;
    case KVZP_DT_INTEGER: lo = INT32_MIN; hi = INT32_MAX; *width = 4; break;
    case KVZP_DT_U_INTEGER: hi = UINT32_MAX; *width = 4; break;
    case KVZP_DT_SMALLINT: lo = INT16_MIN; hi = INT16_MAX; *width = 2; break;
    case KVZP_DT_USMALLINT: hi = UINT16_MAX; *width = 2; break;
    case KVZP_DT_TINYINT: lo = INT8_MIN; hi = INT8_MAX; *width = 1; break;
    case KVZP_DT_UTINYINT: hi = UINT8_MAX; *width = 1; break;
    default: return 0;
  }
  const bool minus = text[0] == u'-';
  uint64_t magnitude = 0;
  int32_t i = minus ? 1 : 0;
  if (text[i] == 0) return 0;
  const uint64_t limit = minus ? static_cast<uint64_t>(-(lo + 1)) + 1 : hi;
  for (; text[i] != 0; ++i) {
    if (text[i] < u'0' || text[i] > u'9') return 0;
    const unsigned digit = static_cast<unsigned>(text[i] - u'0');
    if (magnitude > (limit - digit) / 10) return 5926;
    magnitude = magnitude * 10 + digit;
  }
  if (minus && lo == 0 && magnitude != 0) return 5926;
  if (dst == nullptr || room < *width) return 5927;
  const uint64_t bits = minus ? 0 - magnitude : magnitude;
  memcpy(dst, &bits, static_cast<size_t>(*width));  // little-endian: the low bytes are the value
  return 1;
}

// The trace text of a replacement value its field's conversion refused.
const char* ReplacementFailure(const FLDI* field, int rc) {
  if (rc == KVZP_DCNV_RC_TRUNCATED) return "Replacement value longer than its destination";
  if (IsSingleByteCharType(field->dataType) == 0 && field->codePage != KVZP_CP_UTF8)
    return "Replacement value holds a character that its field's code page cannot hold";
  return nullptr;
}

void WriteReplacement(RowState& s, DP_ROW_DEF* row, LFLI* f, LookupDataField* d, uint8_t copyToDest) {
  LookupControlBlock* c = s.c;
  DP_FIELD_DATA_DEF* cell = d->pCell;
  void* dst = copyToDest ? cell->pDstBuf : cell->pSrcBuf;
  int32_t dstSize = copyToDest ? cell->dstBufBytes : cell->srcBytes;
  cell->status = 0;
  if (IsSourcePreserved(cell->pSrcBuf, cell->srcBytes, cell->bSrcNull, f)) {
    if (copyToDest) {
      int32_t n = 0;
      if (KvzpPrvIsNull(cell)) {
        cell->bDstNull = 1;
      } else if (!WriteKeptSource(f->pField, cell, dst, dstSize, &n)) {  // never a cut value
        FailCell(s, cell, KVZP_RC_TRUNCATED, f, "Source value longer than its destination");
        cell->dstBytesWritten = 0;
        s.failed = true;
      } else {
        cell->dstBytesWritten = n;
      }
    }
    return;
  }
  if (f->bNull) {
    if (copyToDest)
      cell->bDstNull = 1;
    else
      cell->bSrcNull = 1;
    f->bNull = 0;
    return;
  }
  if (copyToDest) cell->bDstNull = 0;
  if (!copyToDest && dstSize == 0 && !KvzpPrvIsNull(cell)) {
    // Over the source a cell without a count holds a value of its type's
    // size (a packed decimal, an Oracle number and a CHAR have none).
    DP_FIELD_DATA_DEF probe = *cell;
    if (ValueByteLength(&probe, f->pField->dataType) == 0) dstSize = probe.srcBytes;
  }
  if (dst == nullptr || dstSize < 0) dstSize = 0;
  if (!copyToDest && dstSize == 0) {  // no room over the source, as for every writer
    FailCell(s, cell, KVZP_RC_TRUNCATED, f, "No room for the replacement value over its source");
    s.failed = true;
    return;
  }
  if (f->pValue == nullptr || f->iBufferBytes < 1) {
    FailCell(s, cell, 5926, f);
    s.failed = true;
    return;
  }
  if (f->iValueBytes > f->iBufferBytes) {  // the table's value is longer than any its field takes
    FailCell(s, cell, 5927, f, "Replacement value longer than its destination");
    s.failed = true;
    return;
  }
  if (d->bFloatingColumn && FloatingNotANumber(f)) {  // text the column holds, no number
    FailCell(s, cell, 5927, f, "Replacement value is not a number");
    s.failed = true;
    return;
  }
  if (!ReplacementReadsWhole(c, f, d)) {  // never cut, never written raw
    FailCell(s, cell, 5926, f, "Replacement value is not valid text");
    s.failed = true;
    return;
  }
  if (!d->bConvertField && !d->bConvertColumn) {
    int32_t n = f->iValueBytes != 0 ? f->iValueBytes : f->iBufferBytes;
    if (n > f->iBufferBytes) n = f->iBufferBytes;
    // A date-time record is its own size, whatever the buffer it is read into.
    const int16_t type = f->pField->dataType;
    const int32_t record = type == KVZP_DT_ODBC_DATE   ? static_cast<int32_t>(sizeof(KVZPDate))
                           : type == KVZP_DT_ODBC_TIME ? static_cast<int32_t>(sizeof(KVZPTime))
                           : type == KVZP_DT_ODBC_TIMESTAMP ? static_cast<int32_t>(sizeof(KVZPTS))
                                                            : 0;
    if (record > 0 && n > record) n = record;
    if (!RawValueFits(f->pField, f->pValue, n, dstSize)) {  // never a cut value
      FailCell(s, cell, 5927, f, "Replacement value longer than its destination");
      s.failed = true;
      return;
    }
    if (n > dstSize) n = dstSize;
    if (n > 0) memcpy(dst, f->pValue, static_cast<size_t>(n));
    if (!copyToDest) KvzpPrvFillPast(KvzpPrvTextTarget{type, f->pField, dst, dstSize, true}, n);
    cell->dstBytesWritten = n;
    return;
  }
  ClearWide(c, f->iValueBytes != 0 ? f->iValueBytes : f->iBufferBytes, d->bPlainText);  // 0: the value fills its buffer
  int32_t out = 0;
  if (d->bConvertColumn) {
    int32_t length = f->iValueBytes != 0 ? f->iValueBytes : f->iBufferBytes;  // 0: the whole buffer
    const int32_t valueBytes = length;
    int rc = 0;
    if (!d->bNumberField || !AsciiNumberText(c, f, &out)) {
      rc = Slot(f->pColumn->pConvertBlock, 3)(f->pValue, &length, c->pWideBuffer, c->iWideBufferBytes, &out, f->pColumn);
      if (rc == KVZP_DCNV_RC_ZERO_VALUE) rc = NumberText(rc, c, &out, f->pColumn->dataType, f->pValue, valueBytes);
    }
    // An empty value is no number: a number field never takes it as 0.
    const bool empty = rc == KVZP_DCNV_RC_EMPTY_SOURCE || (rc == 0 && c->pWideBuffer[0] == 0);
    if (d->bNumberField && empty) {
      FailCell(s, cell, 5927, f, "Replacement value is not a number");
      s.failed = true;
      return;
    }
    if (rc != 0) {
      FailCell(s, cell, 5926, f);
      s.failed = true;
      return;
    }
  } else {
    int32_t n = WideUnits(static_cast<const KVZP_WCHAR*>(f->pValue), c->iWideBufferBytes / 2 - 1);
    memcpy(c->pWideBuffer, f->pValue, static_cast<size_t>(n) * 2);
  }
  int16_t type = f->pField->dataType;
  if (!d->bTextField && IsDateTimeText(type)) {
    KVZPTS record{};
    const ConvertBlock* cb = f->pColumn->pConvertBlock;
    const int32_t units = WideUnits(c->pWideBuffer, c->iWideBufferBytes / 2);
    int rc = KVZPWVarcharSzToTS(c->pWideBuffer, units, static_cast<const FormatCodeItem*>(cb->pFormatItems),
                                cb->iFormatItemCount, &record);
    if (rc != 0) {
      int16_t index = static_cast<int16_t>(f->iFieldIndex);
      KvzpTraceToken t[2] = {{&index, KVZP_DT_SMALLINT, KVZP_TOKID_COLINDEX, 0},
                             LkpTextToken(KVZP_TOKID_COLNAME, f->pField->pWCName)};
      FailRow(s, row, cell, rc, nullptr, t, 2);
      return;
    }
    ClearWide(c, units > static_cast<int32_t>(sizeof record) ? units : static_cast<int32_t>(sizeof record));
    memcpy(c->pWideBuffer, &record, sizeof record);
  }
  // A number goes into a number field exactly or not at all: never cut,
  // wrapped, rounded to a whole number or stripped of its sign.
  LkpNumberFit fit = LkpNumberFit::kNotANumber;
  if (d->bNumberField) {
    const int32_t room = c->iWideBufferBytes / 2;
    // A binary floating value into an integer, packed or VARNUM field by its
    // own exact value, not by its text's rounded digits.
    if (type != KVZP_DT_DOUBLE && type != KVZP_DT_FLOAT && d->bConvertColumn && d->bFloatingColumn)
      LkpExactFloatingText(f->pColumn->dataType, f->pValue, f->iBufferBytes, c->pWideBuffer, room);
    fit = LkpNumberIntoField(c->pWideBuffer, room, f->pField);
    if (fit == LkpNumberFit::kNotExact ||
        (fit == LkpNumberFit::kNotANumber && (type == KVZP_DT_DECIMAL_PKD || type == KVZP_DT_ORA_VARNUM))) {
      // The packed and VARNUM converters take any character: no number
      // goes in as meaningless digits.
      FailCell(s, cell, fit == LkpNumberFit::kNotExact ? 5926 : 5927, f,
               fit == LkpNumberFit::kNotExact ? "Replacement number not held exactly by its field"
                                              : "Replacement value is not a number");
      s.failed = true;
      return;
    }
  }
  // A whole number into an integer field of its width, directly.
  if (fit == LkpNumberFit::kFits) {
    int64_t width = 0;
    int code = WriteInteger(type, c->pWideBuffer, dst, dstSize, &width);
    if (code == 1) {
      // Over the source nothing of the source stays past the number.
      if (!copyToDest && dstSize > width)
        memset(static_cast<char*>(dst) + width, 0, static_cast<size_t>(dstSize - width));
      cell->dstBytesWritten = static_cast<int32_t>(width);
      return;
    }
    if (code != 0) {
      FailCell(s, cell, code, f, code == 5926 ? "Replacement number not held exactly by its field"
                                              : "Replacement value longer than its destination");
      cell->dstBytesWritten = 0;
      s.failed = true;
      return;
    }
  }
  // A text whole or not at all, through the one text write (over the
  // source nothing of the source stays); another type through a scratch
  // copy, so that a failed conversion leaves the cell as it was.
  int rc;
  if (d->bTextField || KvzpPrvIsTextType(type)) {
    const KvzpPrvTextTarget target{type, f->pField, dst, dstSize, !copyToDest};
    rc = !d->bTextField && IsDateTimeText(type) ? KvzpPrvWriteDateText(target, c->pWideBuffer, &out)
                                                : KvzpPrvWriteText(target, c->pWideBuffer, &out);
  } else {
    int32_t length = 0;
    rc = KvzpPrvFromTextOverSource(Slot(f->pField->pConvertBlock, 3), c->pWideBuffer, &length, dst, dstSize, 0, &out,
                                   f->pField, !copyToDest);
  }
  if (rc != 0) {
    // A number its field's converter refuses (beyond the width's range) is
    // a number the field cannot hold; no room for it is the destination's.
    if (fit == LkpNumberFit::kFits && rc != KVZP_DCNV_RC_TRUNCATED)
      FailCell(s, cell, 5926, f, "Replacement number not held exactly by its field");
    else
      FailCell(s, cell, 5927, f, ReplacementFailure(f->pField, rc));
    cell->dstBytesWritten = 0;
    s.failed = true;
    return;
  }
  // A narrow terminated text counts its terminator, as a value copied in
  // its form does.
  const bool terminated = type == KVZP_DT_VARCHAR_SZ || type == KVZP_DT_DATETIME_SZ;
  cell->dstBytesWritten = terminated ? out + 1 : out;
}

}  // namespace

int LkpService(uint16_t method, BLKI* block, DP_ROWSET_DEF* rows) {
  LookupControlBlock* c = block != nullptr ? static_cast<LookupControlBlock*>(block->pProviderBlock) : nullptr;
  if (c == nullptr) {
    if (block != nullptr) LkpReport(block, 0, LKP_RC_BLOCK_NOT_FOUND, "Service", "Could not find Lookup Control block");
    return LKP_RC_BLOCK_NOT_FOUND;
  }
  KvzpPrvRowSetFault fault{};
  if (KvzpPrvRowSetEmpty(rows, &fault)) {
    LkpReport(block, 0, 5913, "Service", "Rowset is Empty");
    return 5913;
  }
  if (rows->pRowDefine->fieldCount < c->iSearchCount + c->iReplaceCount) {
    LkpReport(block, 0, 5914, "Service", nullptr);
    return 5914;
  }
  if (block->method != KVZP_METHOD_RANDOM && (c->pSearchFields == nullptr || c->iSearchCount < 1)) {
    LkpReport(block, 0, LKP_RC_NO_SEARCH, "Service", nullptr);
    return LKP_RC_NO_SEARCH;
  }
  if (c->pReplaceFields == nullptr || c->iReplaceCount < 1) {
    LkpReport(block, 0, LKP_RC_NO_REPLACE, "Service", nullptr);
    return LKP_RC_NO_REPLACE;
  }
  uint16_t resolved = 0;
  if (!KvzpPrvResolveMethod(method, block, &resolved)) {
    LkpReport(block, 0, 5915, "Service", "Invalid Service Method");
    return 5915;
  }
  {
    LookupDataField* d = c->pSearchData;
    for (LFLI* f = c->pSearchFields; f != nullptr && d != nullptr; f = f->pNext, d = d->pNext) ColumnFacts(c, f, d, true);
    d = c->pReplaceRow->pFields;
    for (LFLI* f = c->pReplaceFields; f != nullptr && d != nullptr; f = f->pNext, d = d->pNext) ColumnFacts(c, f, d, false);
  }
  const bool toDestination = block->bCopyToDest != 0;
  bool anyFailure = false;
  KvzpWalkChain(rows->pRowDefine, rows->rowCount, [&](DP_ROW_DEF* row, long index) {
    rows->currentRow = static_cast<int32_t>(index);
    if (row->bProcessed == 1) return true;
    row->bProcessed = 1;
    row->bHasError = 0;
    RowState s{c, block, static_cast<int32_t>(index) + 1};
    bool ok = true;
    bool plain = true;  // every cell surely well formed
    if (resolved == KVZP_METHOD_MASK) {
      LookupDataField* d = c->pSearchData;
      for (LFLI* f = c->pSearchFields; f != nullptr && ok; f = f->pNext, d = d->pNext) {
        d->pCell = KvzpPrvCellAt(row, f->iFieldIndex);
        if (d->pCell == nullptr) {
          KvzpTraceToken t = LkpTextToken(KVZP_TOKID_COLNAME, f->pField->pWCName);
          FailRow(s, row, nullptr, 5916, nullptr, &t, 1);
          ok = false;
        } else if (plain) {
          plain = SearchCellPlain(d, d->pCell);
        }
      }
    }
    LookupDataField* rd = c->pReplaceRow->pFields;
    for (LFLI* f = c->pReplaceFields; f != nullptr && ok; f = f->pNext, rd = rd->pNext) {
      rd->pCell = KvzpPrvCellAt(row, f->iFieldIndex);
      if (rd->pCell == nullptr) {
        KvzpTraceToken t = LkpTextToken(KVZP_TOKID_COLNAME, f->pField->pWCName);
        FailRow(s, row, nullptr, 5917, nullptr, &t, 1);
        ok = false;
      } else if (plain) {
        plain = ReplaceCellPlain(rd, rd->pCell, toDestination);
      }
    }
    // A cell whose byte counts disagree with its type fails its row before
    // anything of it is read or written: a search cell as an invalid key.
    if (ok && !plain && resolved == KVZP_METHOD_MASK) {
      LookupDataField* d = c->pSearchData;
      for (LFLI* f = c->pSearchFields; f != nullptr && ok; f = f->pNext, d = d->pNext) {
        // A terminated key ends within its byte count: the key is read raw.
        std::vector<unsigned char> unused;
        const DP_FIELD_DATA_DEF* k = d->pCell;
        const bool whole = KvzpPrvIsNull(k) || KvzpPrvTerminatedSource(f->pField->dataType, k->pSrcBuf,
                                                                       k->srcBytes, &unused) == k->pSrcBuf;
        if (whole && KvzpPrvFieldCellWellFormed(f->pField, k, false, true)) continue;
        KvzpTraceToken t = LkpTextToken(KVZP_TOKID_COLNAME, f->pField->pWCName);
        FailRow(s, row, d->pCell, 5924, nullptr, &t, 1);
        ok = false;
      }
    }
    rd = c->pReplaceRow->pFields;
    for (LFLI* f = c->pReplaceFields; f != nullptr && ok && !plain; f = f->pNext, rd = rd->pNext) {
      if (KvzpPrvFieldCellWellFormed(f->pField, rd->pCell, toDestination, false)) continue;
      KvzpPrvClearFailedWrite(block, rd->pCell);
      KvzpTraceToken t = LkpTextToken(KVZP_TOKID_COLNAME, f->pField->pWCName);
      FailRow(s, row, rd->pCell, KVZP_RC_TRUNCATED, "Value length does not fit its data type", &t, 1);
      ok = false;
    }
    if (ok && resolved == KVZP_METHOD_MASK) {
      LookupDataField* d = c->pSearchData;
      for (LFLI* f = c->pSearchFields; f != nullptr && ok; f = f->pNext, d = d->pNext)
        ok = SearchValue(s, row, f, d);
    }
    if (ok) {
      const char* text = nullptr;
      LkpErrorMark mark = LkpMarkErrors(block);
      int rc = Lookup(s, resolved, static_cast<uint32_t>(index), &text);
      if (rc == KVZP_LDS_RC_END_OF_DATA && c->bNotFoundPreserve) {
        // Whatever the search entered tells of a value kept as asked.
        KvzpPrvKeepEntriesSince(block, KvzpPrvEntryMark{mark.last});
        PreserveNotFound(c, block->bCopyToDest);
        LookupDataField* d = c->pReplaceRow->pFields;
        for (LFLI* f = c->pReplaceFields; f != nullptr && d != nullptr; f = f->pNext, d = d->pNext)
          if (block->bCopyToDest && d->pCell != nullptr &&
              (d->pCell->status == 5927 || d->pCell->status == KVZP_RC_TRUNCATED)) {
            FailCell(s, d->pCell, d->pCell->status, f,
                     c->bUserData && d->pData != nullptr ? "Replacement value longer than its destination"
                                                         : "Source value longer than its destination");
            anyFailure = true;
          }
      } else if (rc != 0) {
        // Entered once: where the lookup or its data source entered the
        // code already, that entry (with its tokens) stands for the row.
        FailRow(s, row, nullptr, rc, text, nullptr, 0, !EnteredSince(block, mark, rc, s.row));
      } else {
        bool cellFailed = false;
        LookupDataField* d = c->pReplaceRow->pFields;
        for (LFLI* f = c->pReplaceFields; f != nullptr; f = f->pNext, d = d->pNext) {
          bool before = s.failed;
          WriteReplacement(s, row, f, d, block->bCopyToDest);
          if (s.failed && !before && !row->bHasError) cellFailed = true;
          if (row->bHasError) break;
        }
        if (cellFailed && !row->bHasError) anyFailure = true;
      }
    }
    if (s.failed) anyFailure = true;
    if (row->bHasError) return !KvzpPrvErrorLimitReached(block);
    return true;
  });
  return anyFailure ? -2 : 0;
}
