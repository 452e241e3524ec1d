// HASH provider: Service. Every row's source values become one text, which
// is hashed into 1..maximum (or replaced by a fixed value when the sources
// hold nothing) and written into the destination column by its data type.
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>

#include "hash_internal.h"
#include "kvzp_errentry.h"
#include "kvzp_prvdate.h"
#include "kvzp_prvrows.h"
#include "kvzp_prvtext.h"
#include "kvzp_prvwrite.h"
#include "kvzp_trace.h"
#include "kvzp_types.h"
#include "kvzp_wchar.h"
#include "kvzp_wtext.h"

namespace {

// Capacity in bytes, so 22 UTF-16 units, for the decimal text of the fixed value or the hash value
// that Write converts before storing it in a non-binary destination.
constexpr int32_t kNumberTextBytes = 44;
// Capacity in bytes, so 11 UTF-16 units, for the text ReadSeed makes from a seed column before
// parsing it as an unsigned 32-bit number.
constexpr int32_t kSeedTextBytes = 22;
// Room for a number in any destination form, when it goes over the source.
constexpr int32_t kOverSourceRoom = 256;

// Gives an empty wide text when the field or its name is missing, so a column-name token always
// points at a terminated string.
const KVZP_WCHAR* NameOf(const FLDI* field) {
  return field != nullptr && field->pWCName != nullptr ? field->pWCName : u"";
}

// Spaces only (at least one), in a terminated UTF-16 text; the scan ends
// at the first other unit.
bool AllSpaces(const KVZP_WCHAR* text) {
  // An empty text is not all spaces: u"" gives false, u"  " gives true, u" a" gives false at the
  // 'a'.
  if (text[0] == 0) return false;
  for (; *text != 0; ++text)
    if (*text != u' ') return false;
  return true;
}

// The byte form, used on the joined text; a length of 0 or less gives false.
bool AllSpaces(const char* bytes, int32_t length) {
  if (length <= 0) return false;
  for (int32_t i = 0; i < length; ++i)
    if (bytes[i] != ' ') return false;
  return true;
}

// How one source read out; Run counts the Null, Blank and Empty results to choose a fixed value in
// place of a hash.
enum class Kind { Valued, Null, Blank, Empty };

// The record of a DATE, TIME or TIMESTAMP value as a timestamp (the parts
// a date or time lacks are 0); false for a value of another type or one
// given shorter than its record.
bool RecordOf(int16_t dataType, const DP_FIELD_DATA_DEF* cell, KVZPTS* record) {
  // Zeroed first so the parts a DATE or TIME value lacks read as 0, and nothing stale remains when
  // false is returned.
  memset(record, 0, sizeof *record);
  const int32_t need = dataType == KVZP_DT_ODBC_TIMESTAMP ? static_cast<int32_t>(sizeof(KVZPTS))
                                                          : static_cast<int32_t>(sizeof(KVZPDate));
  // A length of 0 or less skips the size test and the value is taken as a full record.
  if (cell->srcBytes > 0 && cell->srcBytes < need) return false;
  if (dataType == KVZP_DT_ODBC_TIMESTAMP) {
    memcpy(record, cell->pSrcBuf, sizeof *record);
  } else if (dataType == KVZP_DT_ODBC_DATE) {
    KVZPDate date;
    memcpy(&date, cell->pSrcBuf, sizeof date);
    record->year = date.year;
    record->month = date.month;
    record->day = date.day;
  } else if (dataType == KVZP_DT_ODBC_TIME) {
    KVZPTime time;
    memcpy(&time, cell->pSrcBuf, sizeof time);
    record->hour = time.hour;
    record->minute = time.minute;
    record->second = time.second;
  } else {
    return false;
  }
  return true;
}

// ASCII text of a UTF-8 (code page 0) CHAR or VARCHAR_SZ value widened in
// place of the general conversion; false when the value needs it (other
// bytes, no room, an empty value).
bool WidenAscii(const FLDI* field, const DP_FIELD_DATA_DEF* cell, KVZP_WCHAR* out, int32_t outBytes,
                int32_t* chars) {
  // Only code page 0 takes this path; any other code page goes to the general conversion.
  if (field->codePage != 0) return false;
  const unsigned char* p = static_cast<const unsigned char*>(cell->pSrcBuf);
  // Room in UTF-16 units, keeping one for the terminator: an outBytes of 20 gives room 9.
  const int32_t room = outBytes / 2 - 1;
  int32_t n;
  if (field->dataType == KVZP_DT_CHAR) {
    n = KvzpPrvValueBytes(field->dataType, p, cell->srcBytes);
    // A byte count of zero or less, or one over the room, is left to the general conversion.
    if (n <= 0 || n > room) return false;
    for (int32_t i = 0; i < n; ++i) {
      // An embedded zero byte or any byte from 0x80 up means the value is not plain ASCII.
      if (p[i] == 0 || p[i] >= 0x80) return false;
      out[i] = p[i];
    }
  } else if (field->dataType == KVZP_DT_VARCHAR_SZ) {
    // Up to the zero byte or the byte count, whichever comes first; one
    // test a byte for its end and for a byte above 0x7F.
    const int32_t limit = cell->srcBytes > 0 ? cell->srcBytes : INT32_MAX;
    // The loop stops at the smaller of the byte count and the room; a count of 0 or less means no
    // byte limit.
    const int32_t stop = limit < room ? limit : room;
    for (n = 0; n < stop; ++n) {
      const unsigned char c = p[n];
      // Subtracting 1 wraps 0 to 255 and maps 1..0x7F to 0..0x7E, so one compare stops at both the
      // zero byte and any byte from 0x80: 0x41 passes, while 0 and 0x80 stop.
      if (static_cast<unsigned char>(c - 1) >= 0x7F) break;
      out[n] = c;
    }
    // Stopped before the byte count: at the zero byte, or at a byte above
    // 0x7F or the end of the room, which take the general conversion.
    if ((n < limit && p[n] != 0) || n == 0) return false;
  } else {
    return false;
  }
  // The widened text is terminated here, so source->text holds the same terminated form as after
  // the general conversion.
  out[n] = 0;
  *chars = n;
  return true;
}

// Narrows ASCII UTF-16 text; false at the first unit above U+007F.
bool NarrowAscii(const KVZP_WCHAR* text, int32_t length, char* out) {
  // Writes length bytes with no terminator; if it stops at a wide unit, Hash overwrites the
  // partial bytes at the same offset through Convert16To8.
  for (int32_t i = 0; i < length; ++i) {
    if (text[i] >= 0x80) return false;
    out[i] = static_cast<char>(text[i]);
  }
  return true;
}

// One Service call over a row set.
class RowRunner {
 public:
  // Builds the cell checks once for each Service call; the destination check depends on whether
  // values are copied to a separate destination buffer or written over the source.
  RowRunner(BLKI* block, HashControlBlock* hash, char* join, int32_t joinBytes)
      : block_(block), hash_(hash), join_(join), joinBytes_(joinBytes),
        destCheck_(KvzpPrvFieldCellCheck(hash->destination != nullptr ? hash->destination->field : nullptr,
                                         block->bCopyToDest != 0, false)) {
    // Each source keeps its own check, so ReadSource can test every row's cell against it without
    // rebuilding it.
    for (HashSource* s = hash->sources; s != nullptr; s = s->next)
      s->check = KvzpPrvFieldCellCheck(s->column != nullptr ? s->column->pField : nullptr, false, true);
  }

  // 0 when the row succeeded, else the code recorded for it.
  int Run(DP_ROW_DEF* row, int32_t rowNumber);

 private:
  // Sets the cell's status when there is a cell, flags the row, and records the error under the
  // current row number; it returns the code so callers can return it directly.
  int Fail(DP_ROW_DEF* row, DP_FIELD_DATA_DEF* cell, int32_t code, const char* text,
           std::initializer_list<KvzpTraceToken> tokens = {},
           std::initializer_list<KvzpTraceToken> traceOnly = {}) {
    if (cell != nullptr) cell->status = code;
    row->bHasError = 1;
    HashRecord(block_, rowNumber_, code, "Service", text, tokens, traceOnly);
    return code;
  }
  int ReadSource(DP_ROW_DEF* row, HashSource* source, Kind* kind);
  int ReadDateTime(DP_ROW_DEF* row, DP_FIELD_DATA_DEF* cell, HashSource* source, Kind* kind, bool* done);
  int ReadSeed(DP_ROW_DEF* row);
  int Hash(DP_ROW_DEF* row, DP_FIELD_DATA_DEF* dest, uint64_t* value);
  int Write(DP_ROW_DEF* row, DP_FIELD_DATA_DEF* dest, bool fixed, uint64_t hashValue, int32_t fixedValue);

  BLKI* block_;
  HashControlBlock* hash_;
  // The Service call owns this buffer; Hash rebuilds the joined UTF-8 text in it for every row.
  char* join_;
  int32_t joinBytes_;
  KvzpPrvCellCheck destCheck_;
  // The row number recorded with each error; Run sets it, and it starts at 1.
  int32_t rowNumber_ = 0;
};

// Converts a DATETIME text through the field's to-text slot into a timestamp record, then formats
// that record again with the block's timestamp codes, so each date source is hashed in one format;
// *done stays true for every outcome except text placed in source->text.
int RowRunner::ReadDateTime(DP_ROW_DEF* row, DP_FIELD_DATA_DEF* cell, HashSource* source, Kind* kind, bool* done) {
  const FLDI* field = source->column->pField;
  unsigned char slot[KVZP_TS_SLOT_BYTES];
  int32_t length = cell->srcBytes;
  int32_t written = 0;
  int rc =
      KvzpPrvToText(HashToText(field), field->dataType, cell->pSrcBuf, &length, slot, sizeof slot, &written, field);
  // A text its format does not read whole is invalid, not a date.
  if (rc == 0 && !KvzpPrvDateTextReadsWhole(field->dataType, field, cell->pSrcBuf, cell->srcBytes)) rc = -1;
  *done = true;
  if (rc != 0) {
    // A value that does not convert may still be blank or empty.
    // Blanks are those of the field's own code page (0x40 in EBCDIC).
    const int32_t bytes = KvzpPrvValueBytes(field->dataType, cell->pSrcBuf, cell->srcBytes);
    const char* narrow = nullptr;
    const unsigned char* wide = nullptr;
    int32_t n = 0;
    // n is the value's length, taken from a single-byte view or, failing that, a wide view; an n
    // of 0 makes the value Empty.
    if (!KvzpPrvSingleByteText(field->dataType, cell->pSrcBuf, bytes, &narrow, &n))
      KvzpPrvWideText(field->dataType, cell->pSrcBuf, bytes, &wide, &n);
    // Blank is tested before Empty, so a value of blanks in the field's code page counts as Blank
    // even though it failed to convert.
    if (KvzpPrvIsBlankText(field->dataType, field, cell->pSrcBuf, cell->srcBytes)) {
      *kind = Kind::Blank;
      return 0;
    }
    if (n == 0 || rc == KVZP_DCNV_RC_EMPTY_SOURCE) {
      *kind = Kind::Empty;
      return 0;
    }
    int16_t index = source->column->columnIndex;
    // These codes carry the value itself as a token; every other failure names only the column,
    // and -1 becomes HASH_RC_SOURCE_CONVERSION.
    if ((rc >= 54 && rc <= 59) || rc == KVZP_DCNV_RC_HOUR_VALUE)  // the date messages name the value
      return Fail(row, cell, rc, "Error in source conversion",
                  {{"Source", KVZP_DT_VARCHAR_SZ, KVZP_TOKID_SRCDST, 0},
                   {cell->pSrcBuf, field->dataType, KVZP_TOKID_TIMESTAMP, cell->srcBytes},
                   {&index, KVZP_DT_SMALLINT, KVZP_TOKID_COLINDEX, 0},
                   {NameOf(field), KVZP_DT_WVARCHAR_SZ, KVZP_TOKID_COLNAME, 0}});
    return Fail(row, cell, rc == -1 ? HASH_RC_SOURCE_CONVERSION : rc, "Error in source conversion",
                {{&index, KVZP_DT_SMALLINT, KVZP_TOKID_COLINDEX, 0},
                 {NameOf(field), KVZP_DT_WVARCHAR_SZ, KVZP_TOKID_COLNAME, 0}});
  }
  KVZPTS ts;
  memcpy(&ts, slot, sizeof ts);
  int32_t chars = 0;
  // The capacity is passed in UTF-16 units (bufferBytes / 2), and the formatted text replaces the
  // source text.
  rc = KVZPTSToWVarcharSz(source->text, source->bufferBytes / 2, static_cast<const FormatCodeItem*>(hash_->timestampCodes),
                          &ts, static_cast<int32_t>(hash_->dateFormatKind), &chars);
  if (rc != 0) {
    int16_t index = source->column->columnIndex;
    int32_t expected = source->bufferBytes / 2;
    return Fail(row, cell, rc, "conversion error at KVZPTSToWVarcharSz",
                {{&index, KVZP_DT_SMALLINT, KVZP_TOKID_COLINDEX, 0},
                 {NameOf(field), KVZP_DT_WVARCHAR_SZ, KVZP_TOKID_COLNAME, 0}},
                {{&expected, KVZP_DT_INTEGER, KVZP_TOKID_BUF_EXPECTED_LEN, 0}});
  }
  source->length = static_cast<uint32_t>(chars);
  *done = false;
  return 0;
}

// Resets the source, finds and checks its cell, converts the value to UTF-16 text, then applies
// upper-casing and trimming before classifying the result; a nonzero return always comes through
// Fail.
int RowRunner::ReadSource(DP_ROW_DEF* row, HashSource* source, Kind* kind) {
  const FLDI* field = source->column->pField;
  int16_t index = source->column->columnIndex;
  // The text is cleared before anything can fail or turn out NULL, so Hash never joins a previous
  // row's text for this source.
  source->length = 0;
  source->text[0] = 0;
  DP_FIELD_DATA_DEF* cell = KvzpPrvCellAt(row, index);
  if (cell == nullptr)
    return Fail(row, nullptr, HASH_RC_NO_SOURCE_CELL, "No data found for source field",
                {{&index, KVZP_DT_SMALLINT, KVZP_TOKID_COLINDEX, 0},
                 {NameOf(field), KVZP_DT_WVARCHAR_SZ, KVZP_TOKID_COLNAME, 0}});
  // The cell's length is checked against its data type before its buffer is read.
  if (!KvzpPrvCellFits(&source->check, cell))
    return Fail(row, cell, HASH_RC_SOURCE_CONVERSION, "Source value length does not fit its data type",
                {{&index, KVZP_DT_SMALLINT, KVZP_TOKID_COLINDEX, 0},
                 {NameOf(field), KVZP_DT_WVARCHAR_SZ, KVZP_TOKID_COLNAME, 0}});
  if (KvzpPrvIsNull(cell)) {
    *kind = Kind::Null;
    return 0;
  }
  // DATETIME text types are parsed as dates by ReadDateTime; when that call settles the kind or
  // fails, the result is returned without further steps.
  if (field->dataType == KVZP_DT_DATETIME_SZ || field->dataType == KVZP_DT_DATETIME_WSZ) {
    bool done = false;
    int rc = ReadDateTime(row, cell, source, kind, &done);
    if (rc != 0 || done) return rc;
  } else {
    int32_t length = cell->srcBytes;
    int32_t chars = 0;
    int rc = 0;
    KVZPTS record;
    // DATE, TIME and TIMESTAMP records are copied out so their fraction can be range-checked and
    // the value named in an error.
    const bool isRecord = RecordOf(field->dataType, cell, &record);
    // An out-of-range fraction is handled like a failed conversion (-1), which reports
    // HASH_RC_SOURCE_CONVERSION; otherwise plain ASCII text is widened directly, and anything else
    // takes the general conversion.
    if (isRecord && !KvzpPrvTimestampFractionInRange(&record))
      rc = -1;
    else if (!WidenAscii(field, cell, source->text, source->bufferBytes, &chars))
      rc = KvzpPrvToText(HashToText(field), field->dataType, cell->pSrcBuf, &length, source->text, source->bufferBytes,
                         &chars, field);
    if (isRecord && rc >= 54 && rc <= 59) {  // the date messages name the value
      source->text[0] = 0;
      return Fail(row, cell, rc, "Error in source conversion",
                  {{"Source", KVZP_DT_VARCHAR_SZ, KVZP_TOKID_SRCDST, 0},
                   {&record, KVZP_DT_ODBC_TIMESTAMP, KVZP_TOKID_TIMESTAMP, 0},
                   {&index, KVZP_DT_SMALLINT, KVZP_TOKID_COLINDEX, 0},
                   {NameOf(field), KVZP_DT_WVARCHAR_SZ, KVZP_TOKID_COLNAME, 0}});
    }
    // The conversion reports a zero value by this code, so the text "0" of length 1 is written
    // here.
    if (rc == KVZP_DCNV_RC_ZERO_VALUE) {
      source->text[0] = u'0';
      source->text[1] = 0;
      chars = 1;
    } else if (rc == KVZP_DCNV_RC_EMPTY_SOURCE) {
      source->text[0] = 0;
      *kind = Kind::Empty;
      return 0;
    } else if (rc != 0) {
      source->text[0] = 0;
      return Fail(row, cell, rc == -1 ? HASH_RC_SOURCE_CONVERSION : rc, "Error in source conversion",
                  {{&index, KVZP_DT_SMALLINT, KVZP_TOKID_COLINDEX, 0},
                   {NameOf(field), KVZP_DT_WVARCHAR_SZ, KVZP_TOKID_COLNAME, 0}});
    }
    source->length = static_cast<uint32_t>(chars);
  }
  // A value that converts to no characters is Empty and is neither upper-cased nor trimmed.
  if (source->length == 0) {
    *kind = Kind::Empty;
    return 0;
  }
  // Upper-casing comes before trimming, so the trim characters are compared with the upper-cased
  // text.
  if ((hash_->flags & KVZP_HASH_FLAG_UPPER) != 0) KvzpPrvUpperCase(source->text);
  if (hash_->trim != nullptr) {
    int32_t length = static_cast<int32_t>(source->length);
    // StripDelimitersW works in the Init-sized trimWork area and returns the new length, which may
    // be 0.
    if (StripDelimitersW(source->text, &length, hash_->trim, hash_->trimWork, hash_->trimWorkBytes, 1) != 0)
      return Fail(row, cell, HASH_RC_TRIM, "Error occurred while trimming characters",
                  {{&index, KVZP_DT_SMALLINT, KVZP_TOKID_COLINDEX, 0},
                   {NameOf(field), KVZP_DT_WVARCHAR_SZ, KVZP_TOKID_COLNAME, 0},
                   {source->text, KVZP_DT_WVARCHAR_SZ, KVZP_TOKID_SRCDATA, 0},
                   {hash_->trim, KVZP_DT_WVARCHAR_SZ, KVZP_TOKID_TRIMCHAR, 0}});
    source->length = static_cast<uint32_t>(length);
  }
  // A text made only of trim characters becomes Empty here, and one made only of spaces becomes
  // Blank.
  if (source->length == 0)
    *kind = Kind::Empty;
  else if (AllSpaces(source->text))
    *kind = Kind::Blank;
  else
    *kind = Kind::Valued;
  return 0;
}

// A random seed is drawn again for every hashed row and a column seed is read from every row;
// either value is stored in the control block, and any other seed kind keeps the seed already
// there.
int RowRunner::ReadSeed(DP_ROW_DEF* row) {
  if (hash_->seedKind == HASH_SEED_RANDOM) {
    uint32_t seed = 0;
    ssize_t got;
    do {
      // Retried only when interrupted; an error or a short read fails the row.
      got = getrandom(&seed, sizeof seed, 0);
    } while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(sizeof seed))
      return Fail(row, nullptr, HASH_RC_SEED_CONVERSION, "No random seed available");
    hash_->seed = seed;
    return 0;
  }
  if (hash_->seedKind != HASH_SEED_COLUMN) return 0;
  const HashColumn* column = hash_->seedColumn;
  int16_t index = column->index;
  DP_FIELD_DATA_DEF* cell = KvzpPrvCellAt(row, index);
  // The same index and name tokens are used for each of the three seed failures below.
  std::initializer_list<KvzpTraceToken> tokens = {{&index, KVZP_DT_SMALLINT, KVZP_TOKID_COLINDEX, 0},
                                                  {NameOf(column->field), KVZP_DT_WVARCHAR_SZ, KVZP_TOKID_COLNAME, 0}};
  if (cell == nullptr) return Fail(row, nullptr, HASH_RC_NO_SEED_CELL, "No data found for SEED field", tokens);
  if (KvzpPrvIsNull(cell))
    return Fail(row, cell, HASH_RC_SEED_CONVERSION, "NULL SEED value", tokens);
  KVZP_WCHAR text[kSeedTextBytes / 2] = {};
  int32_t length = cell->srcBytes;
  int32_t chars = 0;
  // With a zero result shown by its own code, as for sources, the seed becomes 0 directly.
  int rc = KvzpPrvToText(HashToText(column->field), column->field->dataType, cell->pSrcBuf, &length, text,
                         kSeedTextBytes, &chars, nullptr);
  if (rc == KVZP_DCNV_RC_ZERO_VALUE) {
    hash_->seed = 0;
    return 0;
  }
  uint32_t seed = 0;
  if (rc == 0) {
    int32_t textLength = 0;
    int32_t written = 0;
    // The seed text is parsed as an unsigned 32-bit number; a -1 from either step becomes
    // HASH_RC_SEED_CONVERSION.
    rc = KVZPCnvWVarcharSzToUInt(text, &textLength, &seed, sizeof seed, &written, nullptr);
  }
  if (rc != 0)
    return Fail(row, cell, rc == -1 ? HASH_RC_SEED_CONVERSION : rc, "Error converting SEED value", tokens);
  hash_->seed = seed;
  return 0;
}

// Joins the sources in list order as UTF-8 with the separator after each, drops the final
// separator, rejects a join that is empty or all spaces, then hashes through the bound library or
// the native fold.
int RowRunner::Hash(DP_ROW_DEF* row, DP_FIELD_DATA_DEF* dest, uint64_t* value) {
  int32_t used = 0;
  for (HashSource* s = hash_->sources; s != nullptr; s = s->next) {
    int32_t written = 0;
    if (s->length > 0) {
      const int32_t length = static_cast<int32_t>(s->length);
      // ASCII text is copied byte for byte; other text is converted into the room that remains in
      // the join buffer.
      if (NarrowAscii(s->text, length, join_ + used)) {
        written = length;
      } else {
        int rc = Convert16To8(join_ + used, joinBytes_ - used, s->text, length, &written);
        if (rc != 0) return Fail(row, dest, rc == -1 ? HASH_RC_JOIN : rc, "Failed to concatenate source values");
      }
      used += written;
    }
    // The separator follows every source, even one of length 0, so positions are kept: "A", "" and
    // "B" with "|" give "A||B|", and the step below trims that to "A||B".
    if (hash_->separatorLength > 0) {
      memcpy(join_ + used, hash_->separatorBytes, static_cast<size_t>(hash_->separatorLength));
      used += hash_->separatorLength;
    }
  }
  int32_t sep = hash_->separatorLength;
  // Only one trailing separator is removed, and only after memcmp confirms it is there.
  if (sep > 0 && used >= sep && memcmp(join_ + used - sep, hash_->separatorBytes, static_cast<size_t>(sep)) == 0)
    used -= sep;
  if (used == 0) return Fail(row, dest, HASH_RC_NOTHING_TO_HASH, "No source data available to Hash");
  // The separators count here too, so a join of only space bytes fails the row instead of being
  // hashed.
  if (AllSpaces(join_, used)) return Fail(row, dest, HASH_RC_ALL_SPACES, "Source data is all spaces");
  // The maximum is cut to 32 bits for both hash paths.
  uint32_t maximum = static_cast<uint32_t>(hash_->maximum);
  if (hash_->binding != nullptr) {
    int32_t result = 0;
    // The library's result is read as unsigned 32-bit; a nonzero library code is recorded as it
    // stands.
    int rc = KVZPHashAlgorithm(hash_->binding, hash_->hashHandle, join_, used, 0, static_cast<int32_t>(maximum),
                               &result);
    if (rc != 0) return Fail(row, dest, rc, "Hash library failed");
    *value = static_cast<uint32_t>(result);
  } else {
    *value = NativeHashFold(join_, used, hash_->seed, maximum);
  }
  return 0;
}

// Chooses the target (the separate destination buffer, or the source cell when writing over it),
// stores binary integer types directly after a range check, and sends every other type through
// decimal text.
int RowRunner::Write(DP_ROW_DEF* row, DP_FIELD_DATA_DEF* dest, bool fixed, uint64_t hashValue, int32_t fixedValue) {
  const FLDI* field = hash_->destination->field;
  void* target;
  int32_t capacity;
  if (block_->bCopyToDest != 0) {
    if (dest->pDstBuf == nullptr || dest->bDstNull != 0)
      return Fail(row, dest, HASH_RC_NULL_DEST_BUFFER, "NULL destination buffer");
    target = dest->pDstBuf;
    capacity = dest->dstBufBytes;
  } else {
    if (KvzpPrvIsNull(dest))
      return Fail(row, dest, HASH_RC_NULL_SOURCE_BUFFER, "NULL source buffer");
    target = dest->pSrcBuf;
    capacity = dest->srcBytes;
    // A cell with no length is measured on a copy, so ValueByteLength cannot change the real cell;
    // the capacity changes only when that call returns 0.
    if (capacity <= 0) {
      // A cell without a length holds a value of its type's size.
      DP_FIELD_DATA_DEF probe = *dest;
      if (ValueByteLength(&probe, field->dataType) == 0) capacity = probe.srcBytes;
    }
  }

  int32_t width = 0;
  // Only these four types are stored as raw binary; a width of 0 sends the number through text.
  switch (field->dataType) {
    case KVZP_DT_LONG_LONG: width = 8; break;
    case KVZP_DT_INTEGER: width = 4; break;
    case KVZP_DT_SMALLINT: width = 2; break;
    case KVZP_DT_TINYINT: width = 1; break;
    default: break;
  }
  if (width > 0) {
    int64_t number = fixed ? static_cast<int64_t>(fixedValue) : static_cast<int64_t>(hashValue);
    // A number the type cannot hold is refused, never cut to its low bytes.
    uint64_t limit = HashBinaryLimit(field->dataType);
    // With a limit L, the values -L-1 through L fit; a limit of 0 accepts any number.
    bool fits = limit == 0 || (number <= static_cast<int64_t>(limit) && number >= -static_cast<int64_t>(limit) - 1);
    if (!fits || capacity < width) {
      // A refused value clears the failed write before the row is flagged.
      KvzpPrvClearFailedWrite(block_, dest);
      return Fail(row, dest, HASH_RC_TRUNCATED, "Value does not fit the destination");
    }
    memcpy(target, &number, static_cast<size_t>(width));  // little-endian: the low bytes first
    // Over the source nothing of the source stays past the number.
    if (block_->bCopyToDest == 0 && capacity > width)
      memset(static_cast<char*>(target) + width, 0, static_cast<size_t>(capacity - width));
    dest->dstBytesWritten = width;
    return 0;
  }

  // The fixed value is converted as a signed int and the hash value as an unsigned 64-bit number,
  // both into the same 22-unit buffer.
  KVZP_WCHAR text[kNumberTextBytes / 2];
  int32_t length = 0;
  int32_t chars = 0;
  int rc;
  if (fixed)
    rc = KVZPCnvIntToWVarcharSz1(&fixedValue, &length, text, kNumberTextBytes, &chars, nullptr);
  else
    rc = KVZPCnvULONGLONGToWVarcharSz(&hashValue, &length, text, kNumberTextBytes, &chars, nullptr);
  if (rc == KVZP_DCNV_RC_ZERO_VALUE) {  // a fixed value of zero is written as 0
    text[0] = u'0';
    text[1] = 0;
    rc = 0;
  }
  if (rc != 0)
    return Fail(row, dest, rc == -1 ? HASH_RC_HASH_TO_TEXT : rc, "Error occurred converting hash value during first pass");
  length = 0;
  int32_t written = 0;
  // A number that does not fit leaves the cell whole; a text type through
  // the one text write (over the source, nothing of the source stays).
  if (field->dataType >= KVZP_DT_CHAR && field->dataType <= KVZP_DT_WVARCHAR_SZ)
    rc = KvzpPrvWriteText(KvzpPrvTextTarget{field->dataType, field, target, capacity, block_->bCopyToDest == 0},
                          text, &written);
  else
    rc = KvzpPrvFromTextOverSource(HashFromText(field), text, &length, target, capacity,
                                   block_->bCopyToDest != 0 ? 0 : kOverSourceRoom, &written, field,
                                   block_->bCopyToDest == 0);
  if (rc != 0) {
    // A failed conversion clears the failed write, as a refused binary value does.
    KvzpPrvClearFailedWrite(block_, dest);
    return Fail(row, dest, rc == -1 ? HASH_RC_TEXT_TO_DEST : rc,
                "Error occurred converting hash value to destination datatype");
  }
  dest->dstBytesWritten = written;
  return 0;
}

// Reads every source first, and the first failure ends the row; it then chooses a fixed value or
// hashes, and writes to the destination, and only a full success clears the destination status and
// the row's error flag.
int RowRunner::Run(DP_ROW_DEF* row, int32_t rowNumber) {
  rowNumber_ = rowNumber;
  int16_t nulls = 0, blanks = 0, empties = 0;
  for (HashSource* s = hash_->sources; s != nullptr; s = s->next) {
    Kind kind = Kind::Valued;
    int rc = ReadSource(row, s, &kind);
    if (rc != 0) return rc;
    if (kind == Kind::Null) ++nulls;
    if (kind == Kind::Blank) ++blanks;
    if (kind == Kind::Empty) ++empties;
  }
  const int16_t count = hash_->sourceCount;
  int fixedIndex = -1;
  // NULL outcomes are tested before blank, and blank before empty: for 2 sources, NULL and NULL
  // give ALL_NULL; NULL, Blank and Empty over 3 give MIXED; one NULL with one valued source is
  // hashed.
  if (count == 1 && nulls == 1)
    fixedIndex = HASH_FIXED_SINGLE_NULL;
  else if (count > 1 && nulls == count)
    fixedIndex = HASH_FIXED_ALL_NULL;
  else if (count == 1 && blanks == 1)
    fixedIndex = HASH_FIXED_SINGLE_BLANK;
  else if (count > 1 && blanks == count)
    fixedIndex = HASH_FIXED_ALL_BLANK;
  else if (count == 1 && empties == 1)
    fixedIndex = HASH_FIXED_SINGLE_EMPTY;
  else if (count > 1 && empties == count)
    fixedIndex = HASH_FIXED_ALL_EMPTY;
  else if (nulls + blanks + empties == count)
    fixedIndex = HASH_FIXED_MIXED;
  const bool fixed = fixedIndex >= 0;

  // The seed is read only for a row that will be hashed, so a fixed-value row never draws a random
  // seed or reads the seed column.
  if (!fixed) {
    int rc = ReadSeed(row);
    if (rc != 0) return rc;
  }
  const HashColumn* destination = hash_->destination;
  int16_t destIndex = destination->index;
  DP_FIELD_DATA_DEF* dest = KvzpPrvCellAt(row, destIndex);
  if (dest == nullptr)
    return Fail(row, nullptr, HASH_RC_NO_DEST_CELL, "No data found for Destination field",
                {{&destIndex, KVZP_DT_SMALLINT, KVZP_TOKID_COLINDEX, 0},
                 {NameOf(destination->field), KVZP_DT_WVARCHAR_SZ, KVZP_TOKID_COLNAME, 0}});
  if (!KvzpPrvCellFits(&destCheck_, dest)) {
    KvzpPrvClearFailedWrite(block_, dest);
    return Fail(row, dest, HASH_RC_SOURCE_CONVERSION, "Destination value length does not fit its data type",
                {{&destIndex, KVZP_DT_SMALLINT, KVZP_TOKID_COLINDEX, 0},
                 {NameOf(destination->field), KVZP_DT_WVARCHAR_SZ, KVZP_TOKID_COLNAME, 0}});
  }
  uint64_t value = 0;
  if (!fixed) {
    // Check the target before hashing, as the write will.
    if (block_->bCopyToDest != 0 ? (dest->pDstBuf == nullptr || dest->bDstNull != 0)
                                 : KvzpPrvIsNull(dest))
      return Write(row, dest, false, 0, 0);
    int rc = Hash(row, dest, &value);
    if (rc != 0) return rc;
  }
  int rc = Write(row, dest, fixed, value, fixed ? hash_->fixedValues[fixedIndex] : 0);
  if (rc != 0) return rc;
  // A success resets the status and error flag that earlier steps of this row may have set.
  dest->status = 0;
  row->bHasError = 0;
  return 0;
}

// Brings the next row's cells and buffers towards the cache while this one
// is worked on, and the cells of the row after it.
void Prefetch(const DP_ROW_DEF* next, bool another) {
  if (another) {
    // A row with no pNext is taken to be followed directly in memory, as the Service loop does.
    const DP_ROW_DEF* after = next->pNext != nullptr ? next->pNext : next + 1;
    __builtin_prefetch(after->pFields);
  }
  const DP_FIELD_DATA_DEF* cell = next->pFields;
  // At most 8 cells are prefetched; the destination buffers are prefetched for writing.
  for (int16_t i = 0; i < next->fieldCount && cell != nullptr && i < 8; ++i) {
    __builtin_prefetch(cell->pSrcBuf);
    __builtin_prefetch(cell->pDstBuf, 1);
    cell = cell->pNext != nullptr ? cell->pNext : cell + 1;
  }
}

}  // namespace

// Checks the control block, the row set, the cell count and the method, then runs each unprocessed
// row with one shared join buffer; it returns -2 if any row failed, otherwise 0.
extern "C" KVZP_EXPORT int Service(uint16_t method, BLKI* block, DP_ROWSET_DEF* rows) {
  if (block == nullptr) return HASH_RC_NO_CONTROL_BLOCK;
  HashControlBlock* hash = static_cast<HashControlBlock*>(block->pProviderBlock);
  if (hash == nullptr) {
    HashRecord(block, 0, HASH_RC_NO_CONTROL_BLOCK, "Service", "Hash control block could not be found");
    return HASH_RC_NO_CONTROL_BLOCK;
  }
  KvzpPrvRowSetFault empty;
  if (KvzpPrvRowSetEmpty(rows, &empty)) {
    HashRecord(block, 0, HASH_RC_BAD_ROWSET, "Service", "Invalid row set",
               {{&empty.count, KVZP_DT_INTEGER, KVZP_TOKID_ROW_COUNT, 0},
                {empty.list, KVZP_DT_VARCHAR_SZ, KVZP_TOKID_ROWS_LIST, 0}});
    return HASH_RC_BAD_ROWSET;
  }
  // Each row needs a cell for every source, one for the destination and one for a seed column if
  // any: 3 sources plus a seed column gives 5.
  int16_t required = static_cast<int16_t>(hash->sourceCount + 1 + (hash->seedColumn != nullptr ? 1 : 0));
  int16_t cells = rows->pRowDefine->fieldCount;
  if (cells < required) {
    HashRecord(block, 0, HASH_RC_FEW_CELLS, "Service", "Data field count less than field count",
               {{&cells, KVZP_DT_SMALLINT, KVZP_TOKID_ROWDEFINE_COUNT, 0},
                {&required, KVZP_DT_SMALLINT, KVZP_TOKID_COL_COUNT, 0}});
    return HASH_RC_FEW_CELLS;
  }
  // Any of the three accepted methods gives the same processing.
  if (method != KVZP_METHOD_MASK && method != KVZP_METHOD_RANDOM && method != KVZP_METHOD_DEFAULT) {
    int16_t value = static_cast<int16_t>(method);
    HashRecord(block, 0, HASH_RC_BAD_METHOD, "Service", "Invalid service method",
               {{&value, KVZP_DT_SMALLINT, KVZP_TOKID_METHOD, 0}});
    return HASH_RC_BAD_METHOD;
  }
  // A joinSize of 100 gives (100 + 1) * 6 = 606 bytes.
  const int32_t joinBytes = static_cast<int32_t>((hash->joinSize + 1) * 6);
  char* join = static_cast<char*>(calloc(1, static_cast<size_t>(joinBytes)));
  if (join == nullptr) {
    HashRecord(block, 0, HASH_RC_JOIN_MEMORY, "Service", "Failed to allocate memory for the Hash String");
    return HASH_RC_JOIN_MEMORY;
  }
  RowRunner runner(block, hash, join, joinBytes);
  int result = 0;
  DP_ROW_DEF* row = rows->pRowDefine;
  for (int32_t n = 0; n < rows->rowCount && row != nullptr; ++n) {
    rows->currentRow = n;
    if (n + 1 < rows->rowCount) Prefetch(row->pNext != nullptr ? row->pNext : row + 1, n + 2 < rows->rowCount);
    // A row is marked processed before it runs, so it is not run again even if it fails.
    if (row->bProcessed == 0) {
      row->bProcessed = 1;
      if (runner.Run(row, n + 1) != 0) {
        // A failed row sets -2 but the loop goes on until the block's error limit is reached.
        result = -2;
        if (KvzpPrvErrorLimitReached(block)) break;
      }
    }
    // Rows are followed through pNext, or taken as the next element in memory when pNext is null.
    row = row->pNext != nullptr ? row->pNext : row + 1;
  }
  // The join buffer is freed on every path that allocated it, including a break at the error
  // limit.
  free(join);
  return result;
}
