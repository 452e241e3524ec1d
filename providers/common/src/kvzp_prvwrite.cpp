// Destination cells written whole.
#include "kvzp_prvwrite.h"

#include <stdlib.h>
#include <string.h>

#include "kvzp_cnvbound.h"
#include "kvzp_dcnv_datetime.h"
#include "kvzp_prvtext.h"
#include "kvzp_env.h"
#include "kvzp_icu.h"
#include "kvzp_retcodes.h"
#include "kvzp_types.h"

namespace {

// The answer of a from-text conversion into a terminated form, its output
// length in bytes.
template <KVZP_CONVERT_FN Convert, int16_t DataType>
int Whole(const void* source, int32_t* sourceLength, void* destination, int32_t destinationSize,
          int32_t* outputLength, const CodePageDesc* desc) {
  int rc = Convert(source, sourceLength, destination, destinationSize, outputLength, desc);
  if (outputLength == nullptr) return rc;
  rc = KvzpPrvWholeAnswer(DataType, rc, *outputLength, destinationSize);
  if (rc != 0) *outputLength = 0;
  return rc;
}

int TSToVarcharSz(const void* source, int32_t* sourceLength, void* destination, int32_t destinationSize,
                  int32_t* outputLength, const CodePageDesc* desc) {
  return KVZPCnvKVZPTSToVarcharSz(source, sourceLength, destination, destinationSize, outputLength, desc);
}

int TSToWVarcharSzOut(const void* source, int32_t* sourceLength, void* destination, int32_t destinationSize,
                      int32_t* outputLength, const CodePageDesc* desc) {
  return KVZPCnvKVZPTSToWVarcharSzOut(source, sourceLength, destination, destinationSize, outputLength, desc);
}

int16_t Prefix(const void* value) {
  int16_t prefix = 0;
  memcpy(&prefix, value, sizeof prefix);
  return prefix;
}

}  // namespace

int32_t KvzpPrvTerminatorBytes(int16_t dataType) {
  switch (dataType) {
    case KVZP_DT_VARCHAR_SZ: case KVZP_DT_DATETIME_SZ: return 1;
    case KVZP_DT_WVARCHAR_SZ: case KVZP_DT_DATETIME_WSZ: return 2;
    default: return 0;
  }
}

int KvzpPrvWholeAnswer(int16_t dataType, int rc, int32_t bytes, int32_t room) {
  if (rc != 0) return rc;
  const int32_t terminator = KvzpPrvTerminatorBytes(dataType);
  if (terminator > 0 && static_cast<int64_t>(bytes) + terminator > room) return KVZP_RC_TRUNCATED;
  return rc;
}

int KvzpPrvWVarcharSzToVarcharSz(const void* source, int32_t* sourceLength, void* destination,
                                 int32_t destinationSize, int32_t* outputLength, const CodePageDesc* desc) {
  return Whole<KVZPCnvWVarcharSzToVarcharSz, KVZP_DT_VARCHAR_SZ>(source, sourceLength, destination, destinationSize,
                                                                 outputLength, desc);
}

int KvzpPrvWVarcharSzToWVarcharSzOut(const void* source, int32_t* sourceLength, void* destination,
                                     int32_t destinationSize, int32_t* outputLength, const CodePageDesc* desc) {
  return Whole<KVZPCnvWVarcharSzToWVarcharSzOut, KVZP_DT_WVARCHAR_SZ>(source, sourceLength, destination,
                                                                      destinationSize, outputLength, desc);
}

int KvzpPrvTSToVarcharSz(const void* source, int32_t* sourceLength, void* destination, int32_t destinationSize,
                         int32_t* outputLength, const CodePageDesc* desc) {
  return Whole<TSToVarcharSz, KVZP_DT_DATETIME_SZ>(source, sourceLength, destination, destinationSize, outputLength,
                                                   desc);
}

int KvzpPrvTSToWVarcharSzOut(const void* source, int32_t* sourceLength, void* destination, int32_t destinationSize,
                             int32_t* outputLength, const CodePageDesc* desc) {
  return Whole<TSToWVarcharSzOut, KVZP_DT_DATETIME_WSZ>(source, sourceLength, destination, destinationSize,
                                                        outputLength, desc);
}

void KvzpPrvClearFailedWrite(const BLKI* block, DP_FIELD_DATA_DEF* cell) {
  if (cell == nullptr) return;
  cell->dstBytesWritten = 0;
  if (block != nullptr && block->bCopyToDest && cell->pDstBuf != nullptr && cell->dstBufBytes > 0 &&
      cell->pDstBuf != cell->pSrcBuf)
    memset(cell->pDstBuf, 0, static_cast<size_t>(cell->dstBufBytes));
}

int KvzpPrvCopySourceWhole(const BLKI* block, int16_t dataType, DP_FIELD_DATA_DEF* cell) {
  if (block == nullptr || !block->bCopyToDest || cell == nullptr || cell->pSrcBuf == nullptr ||
      cell->pDstBuf == nullptr)
    return 0;
  const unsigned char* src = static_cast<const unsigned char*>(cell->pSrcBuf);
  const int32_t given = cell->srcBytes > 0 ? cell->srcBytes : 0;
  const int32_t room = cell->dstBufBytes > 0 ? cell->dstBufBytes : 0;
  int32_t need = given;  // the bytes the value takes
  int32_t copy = given;  // the bytes copied from the source when it fits
  int32_t terminator = 0;  // then written after them
  switch (dataType) {
    case KVZP_DT_VARCHAR_SZ:
    case KVZP_DT_DATETIME_SZ: {
      const size_t n = given > 0 ? strnlen(reinterpret_cast<const char*>(src), static_cast<size_t>(given))
                                 : strlen(reinterpret_cast<const char*>(src));
      copy = static_cast<int32_t>(n);
      terminator = 1;
      need = copy + terminator;
      break;
    }
    case KVZP_DT_WVARCHAR_SZ:
    case KVZP_DT_DATETIME_WSZ: {
      int32_t units = 0;
      for (;; ++units) {
        if (given > 0 && 2 * units + 2 > given) break;
        KVZP_WCHAR u;
        memcpy(&u, src + 2 * units, sizeof u);
        if (u == 0) break;
      }
      copy = 2 * units;
      terminator = 2;
      need = copy + terminator;
      break;
    }
    case KVZP_DT_VARCHAR:
    case KVZP_DT_WVARCHAR:
    case KVZP_DT_DATETIME_VARCHAR:
    case KVZP_DT_DATETIME_WVARCHAR: {
      const int16_t prefix = given >= 2 || given == 0 ? Prefix(src) : 0;
      need = copy = 2 + (prefix > 0 ? prefix : 0);
      if (given > 0 && need > given) need = copy = given;
      break;
    }
    default:
      // A fixed form: its zero padding may stay out.
      need = KvzpPrvValueBytes(dataType, src, given);
      copy = given < room ? given : room;
      break;
  }
  if (need > room) {
    KvzpPrvClearFailedWrite(block, cell);
    return KVZP_RC_TRUNCATED;
  }
  if (copy > 0) memmove(cell->pDstBuf, src, static_cast<size_t>(copy));
  if (terminator > 0) memset(static_cast<unsigned char*>(cell->pDstBuf) + copy, 0, static_cast<size_t>(terminator));
  cell->dstBytesWritten = copy + terminator;
  return 0;
}

// ---- The one write of a text result ----

namespace {

bool IsWideText(int16_t dataType) {
  switch (dataType) {
    case KVZP_DT_WCHAR: case KVZP_DT_WVARCHAR: case KVZP_DT_WVARCHAR_SZ:
    case KVZP_DT_DATETIME_WCHAR: case KVZP_DT_DATETIME_WVARCHAR: case KVZP_DT_DATETIME_WSZ:
      return true;
    default:
      return false;
  }
}

// The bytes of the buffer a result takes: its output length, with the
// terminator of a terminated form (prefixed forms count their prefix).
int64_t UsedBytes(int16_t dataType, int32_t output) {
  return static_cast<int64_t>(output) + KvzpPrvTerminatorBytes(dataType);
}

// Bytes of a terminated form's or a prefixed form's own.
int32_t FrameBytes(int16_t dataType) {
  switch (dataType) {
    case KVZP_DT_VARCHAR: case KVZP_DT_WVARCHAR: case KVZP_DT_DATETIME_VARCHAR: case KVZP_DT_DATETIME_WVARCHAR:
      return 2;
    default:
      return KvzpPrvTerminatorBytes(dataType);
  }
}

// The data conversion library's own conversion of a text type: the fit of
// a terminated form's terminator is checked on its output (UsedBytes).
KVZP_CONVERT_FN RawWriter(int16_t dataType) {
  switch (dataType) {
    case KVZP_DT_VARCHAR_SZ: case KVZP_DT_DATETIME_SZ: return KVZPCnvWVarcharSzToVarcharSz;
    case KVZP_DT_WVARCHAR_SZ: case KVZP_DT_DATETIME_WSZ: return KVZPCnvWVarcharSzToWVarcharSzOut;
    default: return KvzpPrvTextWriter(dataType);
  }
}

// Single-byte text of the page goes through the library's own codec, which
// tells a text that does not fit; a converter fills the room it gets.
bool TellsOverflow(int16_t dataType, const CodePageDesc* desc) {
  return IsWideText(dataType) || desc == nullptr || desc->codePage == KVZP_CP_UTF8;
}

// A text written into `bytes` of room: the answer, *output the conversion's
// output length. A result that takes more than `room` did not fit.
int ConvertInto(KVZP_CONVERT_FN convert, int16_t dataType, const KvzpPrvTextTarget& t, const KVZP_WCHAR* text,
                void* into, int32_t bytes, int32_t room, int32_t* output) {
  int32_t length = 0;
  int rc = convert(text, &length, into, bytes, output, t.desc);
  if (rc == 0 && UsedBytes(dataType, *output) > room) rc = KVZP_RC_TRUNCATED;
  return rc;
}

}  // namespace

void KvzpPrvFillPast(const KvzpPrvTextTarget& t, int32_t used) {
  if (t.buffer == nullptr || used >= t.room) return;
  if (used < 0) used = 0;
  unsigned char* b = static_cast<unsigned char*>(t.buffer);
  const size_t rest = static_cast<size_t>(t.room - used);
  if (t.dataType == KVZP_DT_CHAR || t.dataType == KVZP_DT_DATETIME_CHAR) {
    memset(b + used, KvzpPrvTextBlank(t.desc), rest);  // 0 for a page without a one-byte blank
  } else if (t.dataType == KVZP_DT_WCHAR || t.dataType == KVZP_DT_DATETIME_WCHAR) {
    memset(b + used, 0, rest);
    const KVZP_WCHAR space = u' ';
    for (int32_t i = (used + 1) / 2; 2 * i + 2 <= t.room; ++i) memcpy(b + 2 * i, &space, sizeof space);
  } else {
    memset(b + used, 0, rest);
  }
}

KVZP_CONVERT_FN KvzpPrvTextWriter(int16_t dataType) {
  switch (dataType) {
    case KVZP_DT_CHAR: case KVZP_DT_DATETIME_CHAR: return KVZPCnvWVarcharSzToChar;
    case KVZP_DT_VARCHAR: case KVZP_DT_DATETIME_VARCHAR: return KVZPCnvWVarcharSzToVarchar;
    case KVZP_DT_VARCHAR_SZ: case KVZP_DT_DATETIME_SZ: return KvzpPrvWVarcharSzToVarcharSz;
    case KVZP_DT_WCHAR: case KVZP_DT_DATETIME_WCHAR: return KVZPCnvWVarcharSzToWChar;
    case KVZP_DT_WVARCHAR: case KVZP_DT_DATETIME_WVARCHAR: return KVZPCnvWVarcharSzToWVarchar;
    case KVZP_DT_WVARCHAR_SZ: case KVZP_DT_DATETIME_WSZ: return KvzpPrvWVarcharSzToWVarcharSzOut;
    default: return nullptr;
  }
}

bool KvzpPrvTextBound(const CodePageDesc* desc, KvzpPrvConverterBound* bound) {
  KvzpCnvBound cnv{};
  if (!KvzpCnvBoundOf(desc != nullptr ? desc->codePage : KVZP_CP_UTF8, desc != nullptr ? desc->dbmsType : 0, &cnv))
    return false;
  *bound = KvzpPrvConverterBound{cnv.bytesPerUnit, cnv.fixedBytes};
  return true;
}

int64_t KvzpPrvTextMostBytes(int16_t dataType, const CodePageDesc* desc, int32_t units) {
  if (units < 0) units = 0;
  if (IsWideText(dataType)) return 2 * static_cast<int64_t>(units) + 2;
  KvzpPrvConverterBound bound{};
  if (!KvzpPrvTextBound(desc, &bound)) return -1;
  return static_cast<int64_t>(units) * bound.perUnit + bound.fixed + FrameBytes(dataType);
}

namespace {

// The empty text into a terminated UTF-16 form: its terminator alone.
__attribute__((noinline)) int WriteEmptyWide(const KvzpPrvTextTarget& t, int32_t room) {
  if (room < 2) {
    if (!t.overSource) memset(t.buffer, 0, static_cast<size_t>(room));
    return KVZP_RC_TRUNCATED;
  }
  memset(t.buffer, 0, 2);
  if (t.overSource) KvzpPrvFillPast(t, 2);
  return 0;
}

// Through a scratch copy one byte larger than the room (or than the longest
// result, `most`, when that is known and smaller): a result that reaches
// that byte did not fit, and nothing reaches the buffer unless the whole
// value does.
__attribute__((noinline)) int WriteThroughScratch(const KvzpPrvTextTarget& t, KVZP_CONVERT_FN convert,
                                                  const KVZP_WCHAR* text, int32_t room, int64_t most,
                                                  int32_t* output) {
  const int64_t span = most >= 0 && most < room ? most + 1 : static_cast<int64_t>(room) + 1;
  unsigned char local[512];
  unsigned char* scratch = span <= static_cast<int64_t>(sizeof local)
                               ? local
                               : static_cast<unsigned char*>(malloc(static_cast<size_t>(span)));
  if (scratch == nullptr) return KVZP_DCNV_RC_NO_MEMORY;
  int rc = ConvertInto(convert, t.dataType, t, text, scratch, static_cast<int32_t>(span), room, output);
  if (rc == 0) {
    const int32_t used = static_cast<int32_t>(UsedBytes(t.dataType, *output));
    memcpy(t.buffer, scratch, static_cast<size_t>(used));
    if (t.overSource) KvzpPrvFillPast(t, used);
  } else if (!t.overSource) {
    memset(t.buffer, 0, static_cast<size_t>(room));
  }
  if (scratch != local) free(scratch);
  return rc;
}

}  // namespace

int KvzpPrvWriteTextThrough(const KvzpPrvTextTarget& t, const KVZP_WCHAR* text, int32_t* written) {
  if (written != nullptr) *written = 0;
  const int16_t type = t.dataType;
  const KVZP_CONVERT_FN convert = RawWriter(type);
  if (convert == nullptr || text == nullptr || t.buffer == nullptr) return KVZP_DCNV_RC_FAILED;
  const int32_t room = t.room > 0 ? t.room : 0;
  if (text[0] == 0 && (type == KVZP_DT_WVARCHAR_SZ || type == KVZP_DT_DATETIME_WSZ)) return WriteEmptyWide(t, room);
  if (text[0] != 0 && room < FrameBytes(type) + (IsWideText(type) ? 2 : 1)) {
    // No room for a character beside the prefix or terminator (a converter
    // given none answers -1).
    if (!t.overSource) memset(t.buffer, 0, static_cast<size_t>(room));
    return KVZP_RC_TRUNCATED;
  }
  int32_t output = 0;
  int rc;
  int64_t most = -1;
  // Straight into a destination when the conversion tells a text that does
  // not fit itself, or when the room holds the longest result and more (no
  // converter fills it); a failed cell's destination is cleared.
  bool direct = !t.overSource && TellsOverflow(type, t.desc);
  if (!t.overSource && !direct) {
    most = KvzpPrvTextMostBytes(type, t.desc, static_cast<int32_t>(KvzpWideLength(text)));
    direct = most >= 0 && most < room;
  }
  if (direct) {
    int32_t length = 0;
    rc = convert(text, &length, t.buffer, room, &output, t.desc);
    if (rc == 0 && static_cast<int64_t>(output) + KvzpPrvTerminatorBytes(type) > room) rc = KVZP_RC_TRUNCATED;
    if (rc != 0) memset(t.buffer, 0, static_cast<size_t>(most >= 0 && most < room ? most : room));
  } else {
    if (t.overSource) most = KvzpPrvTextMostBytes(type, t.desc, static_cast<int32_t>(KvzpWideLength(text)));
    rc = WriteThroughScratch(t, convert, text, room, most, &output);
  }
  if (rc != 0) return rc;
  if (written != nullptr) *written = output;
  return 0;
}

int KvzpPrvWriteAsciiThrough(const KvzpPrvTextTarget& t, const char* ascii, int32_t length, int32_t* written) {
  if (written != nullptr) *written = 0;
  if (ascii == nullptr || length < 0) return KVZP_DCNV_RC_FAILED;
  KVZP_WCHAR local[64];
  KVZP_WCHAR* text = length < 64 ? local : static_cast<KVZP_WCHAR*>(malloc((static_cast<size_t>(length) + 1) * 2));
  if (text == nullptr) return KVZP_DCNV_RC_NO_MEMORY;
  for (int32_t i = 0; i < length; ++i) text[i] = static_cast<unsigned char>(ascii[i]);
  text[length] = 0;
  const int rc = KvzpPrvWriteText(t, text, written);
  if (text != local) free(text);
  return rc;
}

int KvzpPrvWriteDateText(const KvzpPrvTextTarget& t, const void* record, int32_t* written) {
  if (written != nullptr) *written = 0;
  const ConvertBlock* block = t.desc != nullptr ? t.desc->pConvertBlock : nullptr;
  if (record == nullptr || block == nullptr || block->pFormatItems == nullptr) return KVZP_DCNV_RC_FAILED;
  // As the record-to-text conversions size their text: 16 units an item.
  int64_t units = block->iFormatItemCount > 0 ? static_cast<int64_t>(block->iFormatItemCount) * 16 + 1 : 1;
  if (units > (INT32_MAX - 1) / 2) units = (INT32_MAX - 1) / 2;
  KVZP_WCHAR local[256];
  KVZP_WCHAR* text = units <= static_cast<int64_t>(sizeof local / sizeof local[0])
                         ? local
                         : static_cast<KVZP_WCHAR*>(calloc(static_cast<size_t>(units), sizeof(KVZP_WCHAR)));
  if (text == nullptr) return IsWideText(t.dataType) ? KVZP_DCNV_RC_NO_MEMORY : KVZP_DCNV_RC_FAILED;
  text[0] = 0;
  int32_t length = 0, out = 0;
  int rc = KVZPCnvKVZPTSToWVarcharSz(record, &length, text, static_cast<int32_t>(units * 2), &out, t.desc);
  if (rc == 0) rc = KvzpPrvWriteText(t, text, written);
  if (text != local) free(text);
  return rc;
}

int32_t KvzpPrvCopyThrough(const BLKI* block, DP_FIELD_DATA_DEF* cell, DP_ROW_DEF* row) {
  const FLDI* field = block != nullptr ? block->source.pField : nullptr;
  const int16_t type = field != nullptr ? field->dataType : 0;
  if (block == nullptr || !block->bCopyToDest || cell == nullptr || KvzpPrvTextWriter(type) == nullptr)
    return CopyThroughValue(block, cell, row);
  // A text goes whole, a terminated one with its terminator.
  const int rc = KvzpPrvCopySourceWhole(block, type, cell);
  if (rc != 0) {
    cell->status = rc;
    return rc;
  }
  const int32_t bytes = cell->dstBytesWritten;
  BLKI quiet = *block;  // the status and the row's flag, nothing copied again
  quiet.bCopyToDest = 0;
  const int32_t status = CopyThroughValue(&quiet, cell, row);
  cell->dstBytesWritten = bytes;
  return status;
}
