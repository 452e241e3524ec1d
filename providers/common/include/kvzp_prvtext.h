/* Text helpers the providers share: whether a value of a text type is
 * read whole as valid text of its column (a provider takes any other value
 * as invalid, never as a shorter or an empty one) and the Unicode case
 * mapping of UTF-16 text. */
#ifndef KVZP_PRVTEXT_H
#define KVZP_PRVTEXT_H

#include <stdint.h>
#include <string.h>

#include "kvzp_ctrlblk.h"
#include "kvzp_dataconv.h"
#include "kvzp_types.h"
#include "kvzp_wchar.h"

/* Of `length` bytes of UTF-8, how many from the start are well-formed
 * (the Unicode Standard's table: no overlong form, no encoded surrogate,
 * nothing above U+10FFFF, no lone continuation byte, no C0, C1, F5-FF) and
 * not zero. Equal to `length` when the whole text is valid. */
int32_t KvzpPrvUtf8WellFormed(const char* bytes, int32_t length);

/* The single-byte text of a value of a text type (CHAR, VARCHAR, VARCHAR_SZ
 * and DATETIME_CHAR, DATETIME_VARCHAR, DATETIME_SZ): its first byte and its
 * length in bytes as the conversions read it (CHAR forms: valueBytes; the
 * prefixed forms: their 16-bit prefix; the terminated forms: up to the zero
 * byte; 0 for a negative length). false for any other type. */
bool KvzpPrvSingleByteText(int16_t dataType, const void* value, int32_t valueBytes, const char** text, int32_t* length);

/* The bytes of a value of a fixed-width text type (CHAR, WCHAR and their
 * date-time forms) without the zero bytes (zero units) that run to the end
 * of its cell: they pad the cell, as trailing blanks do, and the value is
 * what precedes them. `valueBytes` for any other type. */
int32_t KvzpPrvValueBytes(int16_t dataType, const void* value, int32_t valueBytes);

/* The UTF-16 text of a value of a wide text type (WCHAR, WVARCHAR,
 * WVARCHAR_SZ and their date-time forms): its first unit and its length in
 * bytes (CHAR forms: valueBytes; the prefixed forms: their 16-bit prefix;
 * the terminated forms: up to the zero unit; 0 for a negative length).
 * false for any other type. */
bool KvzpPrvWideText(int16_t dataType, const void* value, int32_t valueBytes, const unsigned char** text,
                     int32_t* bytes);

/* True when a value is read whole as valid text of its column: a counted
 * value (CHAR, VARCHAR, their wide and date-time forms) holds no zero byte
 * (no zero unit) before its padding (KvzpPrvValueBytes) and, in UTF-16, all
 * of its bytes; single-byte text of code page 0 or 1208 (also no
 * descriptor) is well-formed UTF-8; UTF-16 text has no lone surrogate; a
 * length prefix is not negative, names no more bytes than the value holds
 * (when its length is given), and a prefix of 0 has only zero bytes after
 * it. A terminated value ends at its first zero. Bytes that another code
 * page does not hold are its converter's to refuse (-1). Values of other
 * types: true. */
bool KvzpPrvValueReadsWhole(int16_t dataType, const CodePageDesc* desc, const void* value, int32_t valueBytes);

/* The units of a terminated UTF-16 value (WVARCHAR_SZ, DATETIME_WSZ; not
 * null) before its zero unit or the end of its positive byte count,
 * whichever comes first, in *units, measured once; false when they do not
 * read whole (a lone surrogate), as KvzpPrvValueReadsWhole tells. */
bool KvzpPrvTerminatedWideText(const void* value, int32_t valueBytes, int32_t* units);

/* True when a value of a wide text type (as KvzpPrvWideText reads it, its
 * padding left out) holds a high surrogate that no low one follows, or a
 * low one that no high one precedes: text that cannot be encoded (the
 * conversions' 22). false for every other value and type. */
bool KvzpPrvHasUnpairedSurrogate(int16_t dataType, const void* value, int32_t valueBytes);

/* A column's check of its cells, made once per column and call
 * (KvzpPrvCellCheckOf, KvzpPrvFieldCellCheck): the bits of the source
 * byte count that are clear in its usual shape (a terminated or
 * blank-padded value: the sign, and the lowest bit when wide; a prefixed
 * or fixed-width value: all, a count of 0), and of the destination size
 * when written there (the sign); a cell whose bits are `fits` passes
 * (fits 1: none does, a packed decimal or an Oracle number takes the whole
 * check). Past them, a positive count of a prefixed value fits when its
 * prefix is in range (and even when wide), one of a fixed-width value when
 * it holds the record (shape: its bytes). */
enum {
  KVZP_PRV_SHAPE_WHOLE = 0,       /* only the whole check tells */
  KVZP_PRV_SHAPE_PREFIX = -1,     /* a 16-bit prefix within the count */
  KVZP_PRV_SHAPE_WIDE_PREFIX = -2 /* the same, an even one */
};
typedef struct KvzpPrvCellCheck {
  uint32_t sourceBits;
  uint32_t destinationBits;
  uint32_t fits;
  int32_t precision; /* a packed decimal's most digits; 0: what its bytes hold */
  int16_t dataType;
  int8_t shape; /* KVZP_PRV_SHAPE_*, or a fixed width in bytes */
  bool toDestination;
  bool readsValue; /* the value is read, not only written over */
} KvzpPrvCellCheck;

/* False when a cell's byte counts disagree with the checked column's data
 * type, so that reading or writing it by its type would go past its
 * buffers: a negative source byte count (also on a NULL cell); a positive
 * one that holds no whole 16-bit prefix or not the bytes the prefix names,
 * an odd number of bytes of UTF-16 text (a fixed-width value may end in one
 * zero byte of padding, a terminated one may hold its terminator in its
 * whole units), or fewer bytes than the type's record (KvzpFixedCellBytes);
 * and, written to the destination (toDestination), a negative destination
 * size. A byte count of 0 is the value's own length (a terminated or
 * prefixed form, a number's width); a terminated value is read up to its
 * terminator or its byte count, whichever comes first (KvzpPrvToText). A
 * packed decimal and an Oracle number carry no length of their own: a value
 * that is read (readsValue) fails with a byte count of 0 (not NULL) and
 * unless it is one of its field within its count: a packed decimal a digit
 * in every digit half-byte, a sign in its last one and no more significant
 * digits than its PRECISION (when it has one); an Oracle number as
 * KvzpPrvVarnumFits tells. A cell that is only written is written whatever
 * count its source side holds (over the source the count is its room, which
 * the write measures). A provider fails such a
 * cell without reading it. The usual shapes are told inline
 * (KvzpPrvCellFits); KvzpPrvCellShapeWellFormed tells every shape. */
bool KvzpPrvCellShapeWellFormed(const KvzpPrvCellCheck* check, const DP_FIELD_DATA_DEF* cell);

/* The check of a column of the type (a packed decimal of `precision`
 * digits at most, 0 for no limit) whose value is read (readsValue) or only
 * written, to the destination or over its source. */
static inline KvzpPrvCellCheck KvzpPrvCellCheckFor(int16_t dataType, int32_t precision, bool toDestination,
                                                   bool readsValue) {
  KvzpPrvCellCheck check;
  check.sourceBits = 0xFFFFFFFFu;
  check.fits = 0;
  check.shape = KVZP_PRV_SHAPE_WHOLE;
  switch (dataType) {
    case KVZP_DT_VARCHAR:
    case KVZP_DT_DATETIME_VARCHAR:
      check.shape = KVZP_PRV_SHAPE_PREFIX;
      break;
    case KVZP_DT_WVARCHAR:
    case KVZP_DT_DATETIME_WVARCHAR:
      check.shape = KVZP_PRV_SHAPE_WIDE_PREFIX;
      break;
    case KVZP_DT_WVARCHAR_SZ:
    case KVZP_DT_DATETIME_WSZ:
    case KVZP_DT_WCHAR:
    case KVZP_DT_DATETIME_WCHAR:
      check.sourceBits = 0x80000001u;
      break;
    case KVZP_DT_DECIMAL_PKD:
    case KVZP_DT_ORA_VARNUM:
      check.sourceBits = 0;
      check.fits = 1;
      break;
    default:
      check.shape = (int8_t)KvzpFixedCellBytes(dataType);
      if (check.shape == 0) check.sourceBits = 0x80000000u;
      break;
  }
  check.destinationBits = toDestination ? 0x80000000u : 0u;
  check.precision = dataType == KVZP_DT_DECIMAL_PKD && precision > 0 ? precision : 0;
  check.dataType = dataType;
  check.toDestination = toDestination;
  check.readsValue = readsValue;
  return check;
}

/* The check of a column whose value is read, without a PRECISION. */
static inline KvzpPrvCellCheck KvzpPrvCellCheckOf(int16_t dataType, bool toDestination) {
  return KvzpPrvCellCheckFor(dataType, 0, toDestination, true);
}

/* The check of a column of the field (none: type 0). */
static inline KvzpPrvCellCheck KvzpPrvFieldCellCheck(const FLDI* field, bool toDestination, bool readsValue) {
  return KvzpPrvCellCheckFor(field != NULL ? field->dataType : 0, field != NULL ? field->precision : 0, toDestination,
                             readsValue);
}

/* KvzpPrvCellFits past the bits of the usual shape: a positive count of a
 * prefixed or fixed-width value, else the whole check. */
static inline bool KvzpPrvCellFitsPast(const KvzpPrvCellCheck* check, const DP_FIELD_DATA_DEF* cell) {
  if (check->shape == KVZP_PRV_SHAPE_WHOLE) return KvzpPrvCellShapeWellFormed(check, cell);
  const int32_t n = cell->srcBytes;
  if (n > 0 && (cell->dstBufBytes & check->destinationBits) == 0) {
    if (cell->pSrcBuf == NULL || cell->bSrcNull != 0) return true;
    if (check->shape > 0) return n >= check->shape;
    if (n >= 2) {
      int16_t prefix;
      memcpy(&prefix, cell->pSrcBuf, sizeof prefix);
      if (prefix >= 0 && prefix <= n - 2 && (check->shape == KVZP_PRV_SHAPE_PREFIX || prefix % 2 == 0)) return true;
    }
  }
  return KvzpPrvCellShapeWellFormed(check, cell);
}

/* Whether a (non-null) cell of the checked column fits its type. */
static inline bool KvzpPrvCellFits(const KvzpPrvCellCheck* check, const DP_FIELD_DATA_DEF* cell) {
  if ((((uint32_t)cell->srcBytes & check->sourceBits) | ((uint32_t)cell->dstBufBytes & check->destinationBits)) ==
      check->fits)
    return true;
  return KvzpPrvCellFitsPast(check, cell);
}

static inline bool KvzpPrvCellWellFormed(int16_t dataType, const DP_FIELD_DATA_DEF* cell, bool toDestination) {
  if (cell == NULL) return true;
  const KvzpPrvCellCheck check = KvzpPrvCellCheckOf(dataType, toDestination);
  return KvzpPrvCellFits(&check, cell);
}

/* The same for a cell of the field, read or only written. */
static inline bool KvzpPrvFieldCellWellFormed(const FLDI* field, const DP_FIELD_DATA_DEF* cell, bool toDestination,
                                              bool readsValue) {
  if (cell == NULL) return true;
  const KvzpPrvCellCheck check = KvzpPrvFieldCellCheck(field, toDestination, readsValue);
  return KvzpPrvCellFits(&check, cell);
}

#ifdef __cplusplus
#include <vector>
/* A terminated value (VARCHAR_SZ, WVARCHAR_SZ and their date-time forms)
 * whose positive byte count ends before its terminator, as a terminated
 * copy of those bytes in *copy; otherwise the value itself. The usual
 * count, whose last whole unit is the terminator, is told inline. */
const void* KvzpPrvTerminatedSourceScan(int16_t dataType, const void* value, int32_t valueBytes,
                                        std::vector<unsigned char>* copy);
inline const void* KvzpPrvTerminatedSource(int16_t dataType, const void* value, int32_t valueBytes,
                                           std::vector<unsigned char>* copy) {
  if (value == nullptr || valueBytes <= 0) return value;
  const unsigned char* p = static_cast<const unsigned char*>(value);
  switch (dataType) {
    case KVZP_DT_VARCHAR_SZ:
    case KVZP_DT_DATETIME_SZ:
      if (p[valueBytes - 1] == 0) return value;
      break;
    case KVZP_DT_WVARCHAR_SZ:
    case KVZP_DT_DATETIME_WSZ: {
      const int32_t whole = valueBytes & ~1;
      if (whole == 0 || (p[whole - 2] | p[whole - 1]) == 0) return value;
      break;
    }
    default:
      return value;
  }
  return KvzpPrvTerminatedSourceScan(dataType, value, valueBytes, copy);
}
#endif

/* A value's conversion to text (the convert-block form), answering -1 with
 * *outputLength 0 and nothing converted for a value that does not read
 * whole (as the code-page converters answer for bytes that are not valid in
 * their code page); otherwise the conversion's own answer. A fixed-width
 * value is converted without its zero padding. */
int KvzpPrvToText(KVZP_CONVERT_FN convert, int16_t dataType, const void* source, int32_t* sourceLength,
                  void* destination, int32_t destinationSize, int32_t* outputLength, const CodePageDesc* desc);

/* The blank of a field's single-byte text, as one byte: 0x20 in UTF-8
 * (code page 0 or 1208, also no descriptor) and the ASCII-based pages,
 * 0x40 in EBCDIC; the page's converter tells. 0 when the page has no
 * one-byte blank: no text of it is blanks then. */
uint8_t KvzpPrvTextBlank(const CodePageDesc* desc);

/* True when a value of a text type is blanks only (at least one), judged by
 * its field's own blank (KvzpPrvTextBlank; UTF-16 text: U+0020); a
 * fixed-width value without its zero padding. false for an empty value and
 * a value of any other type. */
bool KvzpPrvIsBlankText(int16_t dataType, const CodePageDesc* desc, const void* value, int32_t valueBytes);

/* Unicode simple case mapping of a terminated UTF-16 text, in place (a
 * surrogate pair is one character; a character whose mapping would take
 * another number of code units stays as it is). The same pointer; null
 * stays null. */
KVZP_WCHAR* KvzpPrvUpperCase(KVZP_WCHAR* text);
KVZP_WCHAR* KvzpPrvLowerCase(KVZP_WCHAR* text);
/* Upper-cases a set of characters to strip from upper-cased values; a
 * non-ASCII character whose upper case is ASCII (dotless i, long s) keeps
 * its own form, so that it never strips an ASCII letter. The same pointer. */
KVZP_WCHAR* KvzpPrvUpperCaseStripSet(KVZP_WCHAR* set);

#endif
