/* Writing a destination cell whole: a value that does not fit its room,
 * a terminated form's terminator included, fails its cell with nothing
 * written, never cut or left unterminated with success. */
#ifndef KVZP_PRVWRITE_H
#define KVZP_PRVWRITE_H

#include <stdint.h>
#include <string.h>

#include "kvzp_ctrlblk.h"
#include "kvzp_dataconv.h"
#include "kvzp_wchar.h"

/* The bytes of a terminated form's terminator: 1 for VARCHAR_SZ and
 * DATETIME_SZ, 2 for WVARCHAR_SZ and DATETIME_WSZ, 0 for other types. */
int32_t KvzpPrvTerminatorBytes(int16_t dataType);

/* The from-text conversions of the terminated forms as a destination cell
 * takes them: those of the data conversion library
 * (KVZPCnvWVarcharSzToVarcharSz, KVZPCnvWVarcharSzToWVarcharSzOut,
 * KVZPCnvKVZPTSToVarcharSz, KVZPCnvKVZPTSToWVarcharSzOut; output lengths in
 * bytes, terminator excluded), except that a result leaving no room for its
 * terminator did not fit (KVZP_RC_TRUNCATED) and that a failure answers
 * *outputLength 0. */
int KvzpPrvWVarcharSzToVarcharSz(const void* source, int32_t* sourceLength, void* destination,
                                 int32_t destinationSize, int32_t* outputLength, const CodePageDesc* desc);
int KvzpPrvWVarcharSzToWVarcharSzOut(const void* source, int32_t* sourceLength, void* destination,
                                     int32_t destinationSize, int32_t* outputLength, const CodePageDesc* desc);
int KvzpPrvTSToVarcharSz(const void* source, int32_t* sourceLength, void* destination, int32_t destinationSize,
                         int32_t* outputLength, const CodePageDesc* desc);
int KvzpPrvTSToWVarcharSzOut(const void* source, int32_t* sourceLength, void* destination, int32_t destinationSize,
                             int32_t* outputLength, const CodePageDesc* desc);

/* A result of `bytes` bytes (terminator excluded) written with answer `rc`
 * into `room` bytes of a destination of the data type: KVZP_RC_TRUNCATED
 * where the answer is 0 but a terminated form has no room left for its
 * terminator, else `rc`. */
int KvzpPrvWholeAnswer(int16_t dataType, int rc, int32_t bytes, int32_t room);

/* The end of a cell whose write failed: no byte counted as written and,
 * with bCopyToDest, its destination buffer cleared, so that nothing in it
 * reads as a value. */
void KvzpPrvClearFailedWrite(const BLKI* block, DP_FIELD_DATA_DEF* cell);

/* Copies a cell's source value, as it came, whole into its destination
 * (bCopyToDest set): the value's bytes in the field's form (a terminated
 * form up to and with its terminator, a prefixed form with its prefix, a
 * fixed form its srcBytes, of which the zero padding may stay out). 0 with
 * dstBytesWritten the bytes copied; KVZP_RC_TRUNCATED when the value does
 * not fit the destination: nothing copied, dstBytesWritten 0, the buffer
 * cleared. 0 and nothing done without bCopyToDest, a source or a
 * destination. */
int KvzpPrvCopySourceWhole(const BLKI* block, int16_t dataType, DP_FIELD_DATA_DEF* cell);

/* ---- The one write of a text result ----
 * Every provider writes a text result (a terminated UTF-16 text, or a
 * date-time record written by its field's format) through these. */

/* Where a text result goes: the field's type (one of the six text types or
 * a date-time text type), the field (its code page; the date-time format
 * of its conversion block), the buffer and its bytes, and whether the
 * buffer is the cell's source written over (bCopyToDest 0). */
struct KvzpPrvTextTarget {
  int16_t dataType;
  const CodePageDesc* desc;
  void* buffer;
  int32_t room;
  bool overSource;
};

/* The most bytes a converter writes for text of a code page: perUnit bytes
 * a UTF-16 unit and, once, `fixed` bytes of shift, escape and reset
 * sequences (the converter's own figures; code page 0: UTF-8). */
struct KvzpPrvConverterBound {
  int32_t perUnit;
  int32_t fixed;
};
/* The field's converter bound, as kvzp_cnvbound.h keeps it for every
 * component. false when the code page has no converter. */
bool KvzpPrvTextBound(const CodePageDesc* desc, KvzpPrvConverterBound* bound);

/* The bytes a text of `units` UTF-16 units can take at most as a value of
 * the data type in its field's page, prefix or terminator included; -1
 * when the page has no converter. */
int64_t KvzpPrvTextMostBytes(int16_t dataType, const CodePageDesc* desc, int32_t units);

/* KvzpPrvWriteText (below) writes a terminated UTF-16 text whole into the
 * target, or fails with
 * nothing of it written: a value that does not fit (its prefix and
 * terminator included, within the buffer at every size) answers
 * KVZP_RC_TRUNCATED; a converter that fills the room it gets is caught by a
 * byte of room more than the buffer has. On success *written is the
 * conversion's output length (a terminated form without its terminator)
 * and, written over a source, the rest of the buffer is the page's blanks
 * (CHAR, WCHAR and their date-time forms) or zeros (any other type). On
 * failure *written is 0, a source written over is left as it was and a
 * destination holds no byte of the value. Otherwise the conversions'
 * answers (-1, 22, 30, 1610, 1611). KvzpPrvWriteTextThrough does it for
 * every case; KvzpPrvWriteText takes its common case inline. */
int KvzpPrvWriteTextThrough(const KvzpPrvTextTarget& target, const KVZP_WCHAR* text, int32_t* written);

/* Its common case, inline: a text into a destination of more than 2 bytes
 * goes straight in. A converter into a code page fills the room it gets
 * when the text does not fit, so a result shorter than the room fit whole;
 * one that fills the room exactly goes through the out-of-line write, whose
 * scratch copy has a byte more. */
__attribute__((always_inline)) inline int KvzpPrvWriteText(const KvzpPrvTextTarget& t, const KVZP_WCHAR* text, int32_t* written,
                            int32_t units = -1) {  // the text's units when the caller knows them
  if (t.overSource || text == nullptr || text[0] == 0 || t.buffer == nullptr || t.room <= 2)
    return KvzpPrvWriteTextThrough(t, text, written);
  const bool page = t.desc != nullptr && t.desc->codePage != KVZP_CP_UTF8;
  const int16_t type = t.dataType;
  if (!page && (type == KVZP_DT_CHAR || type == KVZP_DT_VARCHAR || type == KVZP_DT_VARCHAR_SZ)) {
    // ASCII is its own UTF-8: copied as the codec would write it, unless the
    // text holds more or does not fit (then the codec answers).
    const int32_t start = type == KVZP_DT_VARCHAR ? 2 : 0;
    int32_t limit = t.room - start - (type == KVZP_DT_VARCHAR_SZ ? 1 : 0);
    if (type == KVZP_DT_VARCHAR && limit > 32767) limit = 32767;
    char* out = static_cast<char*>(t.buffer) + start;
    int32_t n = 0;
    while (n < limit && text[n] != 0 && text[n] < 0x80) {
      out[n] = static_cast<char>(text[n]);
      ++n;
    }
    if (text[n] == 0) {
      if (type == KVZP_DT_VARCHAR) {
        const int16_t prefix = static_cast<int16_t>(n);
        memcpy(t.buffer, &prefix, sizeof prefix);
      } else if (type == KVZP_DT_VARCHAR_SZ) {
        out[n] = 0;
      }
      if (written != nullptr) *written = n + start;
      return 0;
    }
  }
  if (type == KVZP_DT_WVARCHAR_SZ) {
    const size_t n = units >= 0 ? static_cast<size_t>(units) : KvzpWideLength(text);
    if (2 * static_cast<int64_t>(n) + 2 > t.room) {
      memset(t.buffer, 0, static_cast<size_t>(t.room));
      if (written != nullptr) *written = 0;
      return KVZP_RC_TRUNCATED;
    }
    memcpy(t.buffer, text, 2 * n + 2);  // with its terminator
    if (written != nullptr) *written = static_cast<int32_t>(2 * n);
    return 0;
  }
  int32_t length = 0, output = 0, terminator = 0;
  bool filled = false;
  int rc;
  switch (type) {
    case KVZP_DT_CHAR:
      rc = KVZPCnvWVarcharSzToChar(text, &length, t.buffer, t.room, &output, t.desc);
      filled = page && output == t.room;
      break;
    case KVZP_DT_VARCHAR:
      rc = KVZPCnvWVarcharSzToVarchar(text, &length, t.buffer, t.room, &output, t.desc);
      filled = page && output - 2 == (t.room - 2 < 32767 ? t.room - 2 : 32767);
      break;
    case KVZP_DT_VARCHAR_SZ:  // filled, it has no room for its terminator
      rc = KVZPCnvWVarcharSzToVarcharSz(text, &length, t.buffer, t.room, &output, t.desc);
      terminator = 1;
      break;
    case KVZP_DT_WCHAR: rc = KVZPCnvWVarcharSzToWChar(text, &length, t.buffer, t.room, &output, t.desc); break;
    case KVZP_DT_WVARCHAR: rc = KVZPCnvWVarcharSzToWVarchar(text, &length, t.buffer, t.room, &output, t.desc); break;
    default: return KvzpPrvWriteTextThrough(t, text, written);
  }
  if (rc == 0 && filled) return KvzpPrvWriteTextThrough(t, text, written);
  if (rc == 0 && static_cast<int64_t>(output) + terminator > t.room) rc = KVZP_RC_TRUNCATED;
  if (rc != 0) {
    memset(t.buffer, 0, static_cast<size_t>(t.room));  // a failed cell's destination holds nothing of the value
    output = 0;
  }
  if (written != nullptr) *written = output;
  return rc;
}

/* The same for `length` bytes of ASCII text (the digits of a number): into
 * a UTF-8 field's destination copied as they are, else written as UTF-16
 * text by KvzpPrvWriteText. */
int KvzpPrvWriteAsciiThrough(const KvzpPrvTextTarget& target, const char* ascii, int32_t length, int32_t* written);
__attribute__((always_inline)) inline int KvzpPrvWriteAscii(const KvzpPrvTextTarget& t, const char* ascii, int32_t length, int32_t* written) {
  const int16_t type = t.dataType;
  if (t.overSource || ascii == nullptr || length <= 0 || t.buffer == nullptr || t.room <= 2 ||
      (t.desc != nullptr && t.desc->codePage != KVZP_CP_UTF8) ||
      (type != KVZP_DT_CHAR && type != KVZP_DT_VARCHAR && type != KVZP_DT_VARCHAR_SZ))
    return KvzpPrvWriteAsciiThrough(t, ascii, length, written);
  const int32_t start = type == KVZP_DT_VARCHAR ? 2 : 0;
  const int32_t terminator = type == KVZP_DT_VARCHAR_SZ ? 1 : 0;
  if (static_cast<int64_t>(length) + start + terminator > t.room || length > 32767) {
    memset(t.buffer, 0, static_cast<size_t>(t.room));  // a failed cell's destination holds nothing of the value
    if (written != nullptr) *written = 0;
    return KVZP_RC_TRUNCATED;
  }
  char* out = static_cast<char*>(t.buffer);
  if (start > 0) {
    const int16_t prefix = static_cast<int16_t>(length);
    memcpy(out, &prefix, sizeof prefix);
  }
  memcpy(out + start, ascii, static_cast<size_t>(length));
  if (terminator > 0) out[length] = 0;
  if (written != nullptr) *written = length + start;
  return 0;
}

/* The rest of a source written over, past the `used` bytes of its new
 * value: the page's blanks in CHAR and its date-time form (zeros for a page
 * without a one-byte blank), U+0020 units in WCHAR and its date-time form,
 * zeros in any other type. */
void KvzpPrvFillPast(const KvzpPrvTextTarget& target, int32_t used);

/* The same for a timestamp record, written as text by the format of the
 * target field's conversion block; the format's own answers for a record
 * it cannot write. */
int KvzpPrvWriteDateText(const KvzpPrvTextTarget& target, const void* record, int32_t* written);

/* True for the types KvzpPrvWriteText writes: the six text types and the
 * date-time text types. */
inline bool KvzpPrvIsTextType(int16_t dataType) {
  return (dataType >= KVZP_DT_CHAR && dataType <= KVZP_DT_WVARCHAR_SZ) || dataType == KVZP_DT_DATETIME_SZ ||
         dataType == KVZP_DT_DATETIME_WSZ || (dataType >= KVZP_DT_DATETIME_CHAR && dataType <= KVZP_DT_DATETIME_WVARCHAR);
}

/* A text type's from-text conversion as KvzpPrvWriteText runs it (the
 * date-time text types: that of their text form); null for another type. */
KVZP_CONVERT_FN KvzpPrvTextWriter(int16_t dataType);

/* Leaves an empty or blank value as it came (CopyThroughValue: status 74 or
 * 75, copied with bCopyToDest), whole: a value that does not fit its
 * destination, a terminated one with its terminator, fails its cell with
 * KVZP_RC_TRUNCATED, nothing written (the destination cleared, no byte
 * counted). The cell's status. */
int32_t KvzpPrvCopyThrough(const BLKI* block, DP_FIELD_DATA_DEF* cell, DP_ROW_DEF* row);

#endif
