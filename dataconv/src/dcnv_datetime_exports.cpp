// Timestamp exports: records (KVZPTS, KVZPDate, KVZPTime) to and from the
// six text forms, driven by the item list in the descriptor's ConvertBlock,
// and the two date text exports that take their format in the call.
#include <climits>
#include <cstdlib>
#include <cstring>

#include "dcnv_datetime_internal.h"
#include "dcnv_internal.h"

using namespace kvzp_dt;

namespace {

// The parsed format of a field: the item list and the count that sizes the
// temporary buffers.
bool ItemsOf(const CodePageDesc* desc, const FormatCodeItem** items, int32_t* count) {
  // Fails when the descriptor yields no ConvertBlock or the block holds no parsed items, and every
  // caller turns that into -1; the count is passed on unchecked, so it may be negative.
  const ConvertBlock* block = DcnvConvertBlock(desc);
  if (block == nullptr || block->pFormatItems == nullptr) return false;
  *items = static_cast<const FormatCodeItem*>(block->pFormatItems);
  *count = block->iFormatItemCount;
  return true;
}

// memcpy lets the source sit at any address, with no alignment needed for KVZPTS.
KVZPTS ReadTimestamp(const void* source) {
  KVZPTS ts;
  std::memcpy(&ts, source, sizeof(ts));
  return ts;
}

// Validates a record with the kind and writes it as terminated UTF-16 text
// straight into the destination.
int32_t RecordToWide(const KVZPTS& ts, int32_t kind, void* destination, int32_t destinationSize,
                     int32_t* outputLength, const CodePageDesc* desc) {
  const FormatCodeItem* items = nullptr;
  int32_t count = 0;
  if (!ItemsOf(desc, &items, &count)) return -1;
  // The record is validated before anything is written, so on a bad field the destination is
  // untouched and the validator's code is returned.
  int32_t rc = KVZPValidateDateTime(&ts, kind);
  if (rc != 0) return rc;
  // destinationSize is in bytes and the writer takes UTF-16 units, so 41 bytes give 20 units; zero
  // or a negative size gives 0.
  const int32_t capacity = destinationSize > 0 ? destinationSize / 2 : 0;
  return KVZPTSToWVarcharSz(static_cast<KVZP_WCHAR*>(destination), capacity, items, &ts, kind, outputLength);
}

// The Out variants: the base export's output length in bytes.
int32_t InBytes(KVZP_CONVERT_FN base, const void* source, int32_t* sourceLength, void* destination,
                int32_t destinationSize, int32_t* outputLength, const CodePageDesc* desc) {
  // A null outputLength fails before the base export runs.
  if (outputLength == nullptr) return -1;
  int32_t units = 0;
  // The base reports UTF-16 units, so 12 units become 24 bytes; the length is written even when rc
  // is nonzero.
  const int32_t rc = base(source, sourceLength, destination, destinationSize, &units, desc);
  *outputLength = units * 2;
  return rc;
}

// A timestamp written as text in a temporary buffer, then converted into
// the destination's form.
int32_t TimestampToForm(KVZP_CONVERT_FN convert, bool wideDestination, bool prefixed, const void* source,
                        void* destination, int32_t destinationSize, int32_t* outputLength,
                        const CodePageDesc* desc) {
  if (source == nullptr || destination == nullptr || outputLength == nullptr) return -1;
  // A prefixed wide destination needs at least the 2 prefix bytes, and this check comes before any
  // allocation; the check is skipped for single-byte destinations.
  if (prefixed && wideDestination && destinationSize < 2) return KVZP_DCNV_RC_TRUNCATED;
  const FormatCodeItem* items = nullptr;
  int32_t count = 0;
  if (!ItemsOf(desc, &items, &count)) return -1;
  // The count is clamped to 0..(INT32_MAX-1)/16, so count*16+1 cannot overflow; each item gets 16
  // units, plus 1 for the terminator, so 5 items give 81 units and 0 items give room for the
  // terminator alone.
  if (count < 0) count = 0;
  if (count > (INT32_MAX - 1) / 16) count = (INT32_MAX - 1) / 16;
  const int32_t capacity = count * 16 + 1;
  KVZP_WCHAR* text = static_cast<KVZP_WCHAR*>(calloc(static_cast<size_t>(capacity), sizeof(KVZP_WCHAR)));
  // The failure code depends on the destination: wide forms report no memory, single-byte forms
  // report -1.
  if (text == nullptr) return wideDestination ? KVZP_DCNV_RC_NO_MEMORY : -1;

  // A full KVZPTS is read from the source; the exports never pass sourceLength in, so its size is
  // not checked against one.
  const KVZPTS ts = ReadTimestamp(source);
  int32_t rc = KVZPValidateDateTime(&ts, KVZP_DTK_DATETIME);
  int32_t units = 0;
  // The record is checked as a full date-time before it is written as terminated text into the
  // temporary buffer.
  if (rc == 0) rc = KVZPTSToWVarcharSz(text, capacity, items, &ts, KVZP_DTK_DATETIME, &units);
  if (rc == 0) {
    int32_t textBytes = 0;
    // The temporary text is terminated, and its length goes in as 0 in textBytes rather than being
    // counted here; the converter writes the caller's destination and outputLength.
    rc = convert(text, &textBytes, destination, destinationSize, outputLength, desc);
  }
  // The buffer is freed on every path after a successful allocation.
  free(text);
  return rc;
}

// kChar and kWChar take their byte length from sourceLength, kVarchar and kWVarchar from a 2-byte
// prefix, and kSz and kWSz from their terminator; the W forms are UTF-16.
enum class Source { kChar, kVarchar, kSz, kWChar, kWVarchar, kWSz };
// A timestamp fills KVZP_TS_SLOT_BYTES; a date and a time both fill KVZP_DATE_SLOT_BYTES.
enum class Target { kTimestamp, kDate, kTime };

// The prefix is a signed 16-bit length read with memcpy, so it needs no alignment; a negative
// prefix is rejected later by the bounds check on the given length.
int16_t ReadPrefix(const void* source) {
  int16_t prefix;
  std::memcpy(&prefix, source, sizeof(prefix));
  return prefix;
}

// Reads a text of any form into a slot of the target under the field's
// format, validated with the target's kind.
int32_t TextToRecord(Source form, Target target, const void* source, int32_t* sourceLength, void* destination,
                     int32_t destinationSize, int32_t* outputLength, const CodePageDesc* desc) {
  if (source == nullptr || destination == nullptr || outputLength == nullptr) return -1;
  // A time uses the date slot size, not a size of its own.
  const int32_t slot = (target == Target::kTimestamp) ? KVZP_TS_SLOT_BYTES : KVZP_DATE_SLOT_BYTES;
  const int32_t kind = (target == Target::kTimestamp) ? KVZP_DTK_DATETIME
                       : (target == Target::kDate)    ? KVZP_DTK_DATE
                                                      : KVZP_DTK_TIME;
  // On a short destination nothing is written, and outputLength reports the slot size needed.
  if (destinationSize < slot) {
    *outputLength = slot;
    return KVZP_DCNV_RC_TRUNCATED;
  }

  // Empty sources; a negative length or prefix is no text either way.
  int32_t given = 0;
  switch (form) {
    case Source::kChar:
    case Source::kWChar:
      // The length comes only from sourceLength, so a null or zero length counts as empty; a
      // negative length passes here and fails at the bounds check below.
      if (sourceLength == nullptr || *sourceLength == 0) return KVZP_DCNV_RC_EMPTY_SOURCE;
      given = *sourceLength;
      break;
    case Source::kVarchar:
    case Source::kWVarchar:
      // A positive length bounds the prefix and what it names.
      if (DcnvShortSource(sourceLength, 2)) return -1;
      given = ReadPrefix(source);
      // A zero prefix is empty text, reported before the format is looked up.
      if (given == 0) return KVZP_DCNV_RC_EMPTY_SOURCE;
      // The prefix must fit after its own 2 bytes: with sourceLength 10, a prefix of at most 8 is
      // accepted.
      if (sourceLength != nullptr && *sourceLength > 0 && given > *sourceLength - 2) return -1;
      break;
    case Source::kSz:
      // Only the first character is tested here; the terminated forms leave given at 0 and are
      // measured later.
      if (*static_cast<const char*>(source) == 0) return KVZP_DCNV_RC_EMPTY_SOURCE;
      break;
    case Source::kWSz:
      if (*static_cast<const KVZP_WCHAR*>(source) == 0) return KVZP_DCNV_RC_EMPTY_SOURCE;
      break;
  }
  // The upper bound keeps (given+1)*2 inside int32: INT32_MAX/2-2 is 1073741821, and
  // (1073741821+1)*2 is 2147483644.
  if (given < 0 || given > INT32_MAX / 2 - 2) return -1;

  const FormatCodeItem* items = nullptr;
  int32_t count = 0;
  // The format is looked up only after the empty checks, so an empty source reports empty even
  // when the descriptor has no items.
  if (!ItemsOf(desc, &items, &count)) return -1;

  // Bring the text into terminated UTF-16 form.
  KVZP_WCHAR* owned = nullptr;
  const KVZP_WCHAR* text = nullptr;
  int32_t chars = 0;
  int32_t rc = 0;
  size_t szBytes = 0;
  // calloc zeroes units+1 slots, so every owned copy ends in a terminator however much the
  // converter fills.
  auto allocate = [&](size_t units) {
    owned = static_cast<KVZP_WCHAR*>(calloc(units + 1, sizeof(KVZP_WCHAR)));
    return owned != nullptr;
  };
  switch (form) {
    case Source::kChar: {
      // Each source byte gives at most one UTF-16 unit, so given units plus the terminator
      // suffice, and the destination size (given+1)*2 is in bytes.
      if (!allocate(static_cast<size_t>(given))) return KVZP_DCNV_RC_NO_MEMORY;
      int32_t length = given;
      // A local copy of the length is passed, so the caller's sourceLength is left alone.
      rc = KVZPCnvCharToWVarcharSz(source, &length, owned, (given + 1) * 2, &chars, desc);
      break;
    }
    case Source::kVarchar: {
      if (!allocate(static_cast<size_t>(given))) return KVZP_DCNV_RC_NO_MEMORY;
      int32_t length = 0;
      rc = KVZPCnvVarcharToWVarcharSz(source, &length, owned, (given + 1) * 2, &chars, desc);
      // When the caller passed a zero length, it is set to the prefix value, and only if the
      // conversion succeeded.
      if (rc == 0 && sourceLength != nullptr && *sourceLength == 0) *sourceLength = given;
      break;
    }
    case Source::kSz: {
      // The text is measured with strlen, and the buffer is sized to it.
      szBytes = std::strlen(static_cast<const char*>(source));
      if (szBytes > static_cast<size_t>(INT32_MAX / 2 - 2)) return -1;
      // An allocation failure here reports -1, not no memory.
      if (!allocate(szBytes)) return -1;
      int32_t length = 0;
      rc = KVZPCnvVarcharSzToWVarcharSz(source, &length, owned, static_cast<int32_t>(szBytes + 1) * 2, &chars,
                                        desc);
      break;
    }
    case Source::kWChar:
    case Source::kWVarchar: {
      // given is in bytes, so an odd last byte is dropped: 9 bytes copy 4 units.
      const size_t units = static_cast<size_t>(given) / 2;
      // Only the prefixed form reports no memory when allocation fails; the fixed form reports -1.
      if (!allocate(units)) return form == Source::kWChar ? -1 : KVZP_DCNV_RC_NO_MEMORY;
      // The prefixed form skips its 2 length bytes before the units are copied.
      const char* from = static_cast<const char*>(source) + (form == Source::kWVarchar ? 2 : 0);
      std::memcpy(owned, from, units * sizeof(KVZP_WCHAR));
      chars = static_cast<int32_t>(units);
      break;
    }
    case Source::kWSz:
      // Terminated UTF-16 text is read in place, with no copy, so owned stays null for this form.
      text = static_cast<const KVZP_WCHAR*>(source);
      chars = static_cast<int32_t>(KvzpWideLength(text));
      break;
  }
  if (owned != nullptr) text = owned;

  // The record starts zeroed, so any field the format leaves unset stays 0.
  KVZPTS ts{};
  if (rc == 0) {
    // The parse runs only when the conversion into UTF-16 succeeded.
    rc = KVZPWVarcharSzToTS(text, chars, items, count, &ts);
    // The consumed length is reported back before the parse result is checked, so it is written
    // even on a parse error: a prefix of 9 reports 8, and kWSz reports chars*2 except when the
    // target is a time.
    if (sourceLength != nullptr && *sourceLength == 0) {
      if (form == Source::kWVarchar) *sourceLength = given & ~1;
      if (form == Source::kWSz && target != Target::kTime) *sourceLength = chars * 2;
    }
    // The target's kind picks the checks, so a time skips the year and a date skips the hour.
    if (rc == 0) rc = KVZPValidateDateTime(&ts, kind);
  }
  if (rc == 0) {
    // The whole slot is cleared first, so any bytes past the smaller date or time record are 0.
    std::memset(destination, 0, static_cast<size_t>(slot));
    if (target == Target::kTimestamp) {
      std::memcpy(destination, &ts, sizeof(ts));
    } else if (target == Target::kDate) {
      // Only year, month and day go into a date, and hour, minute and second into a time; all
      // other parsed fields are dropped.
      const KVZPDate date{ts.year, ts.month, ts.day};
      std::memcpy(destination, &date, sizeof(date));
    } else {
      const KVZPTime time{ts.hour, ts.minute, ts.second};
      std::memcpy(destination, &time, sizeof(time));
    }
    // Unlike the other forms, kSz reports its strlen length back only on full success.
    if (form == Source::kSz && sourceLength != nullptr && *sourceLength == 0) {
      *sourceLength = static_cast<int32_t>(szBytes);
    }
  }
  *outputLength = slot;
  // owned is null for kWSz, and freeing a null pointer does nothing.
  free(owned);
  return rc;
}

// Reads a date from UTF-16 or single-byte text with the request's format:
// the format is parsed into a temporary ConvertBlock of a cleared (UTF-8)
// descriptor.
int32_t DateFromText(const void* text, bool wide, int32_t length, DateTextRequest* request) {
  if (text == nullptr || request == nullptr || request->pFormat == nullptr) return -1;
  // Wide text needs a non-negative length; single-byte text ignores the length and must be
  // terminated.
  if (wide && length < 0) return -1;
  // Each format unit yields at most one item, since a code takes at least two units, so the
  // format's length plus one for the end item bounds the array.
  const size_t formatLength = KvzpWideLength(request->pFormat);
  if (formatLength > static_cast<size_t>(INT32_MAX - 1)) return -1;
  FormatCodeItem* items = static_cast<FormatCodeItem*>(calloc(formatLength + 1, sizeof(FormatCodeItem)));
  if (items == nullptr) return -1;
  // The kind is seeded as a date, and the parser widens it from the codes it meets.
  int32_t kind = KVZP_DTK_DATE;
  int32_t rc = KVZPGetFormatCodes(request->pFormat, items, &kind);
  if (rc != 0) {
    free(items);
    return rc;
  }
  // The block is zeroed, so only the item pointer and count are set.
  ConvertBlock* block = static_cast<ConvertBlock*>(calloc(1, sizeof(ConvertBlock)));
  if (block == nullptr) {
    free(items);
    return -1;
  }
  block->pFormatItems = items;
  // The count is the format's length in units, an upper bound on the items actually parsed.
  block->iFormatItemCount = static_cast<int32_t>(formatLength);
  CodePageDesc desc{};
  desc.pConvertBlock = block;

  // The slot is sized for a full timestamp, since the timestamp reader fills one.
  unsigned char slot[KVZP_TS_SLOT_BYTES];
  int32_t outputLength = 0;
  if (wide) {
    // The copy has length+1 zeroed units, so the terminated reader finds a terminator after
    // exactly length units: a length of 10 allocates 11.
    KVZP_WCHAR* copy = static_cast<KVZP_WCHAR*>(calloc(static_cast<size_t>(length) + 1, sizeof(KVZP_WCHAR)));
    if (copy == nullptr) {
      rc = KVZP_DCNV_RC_NO_MEMORY;
    } else {
      std::memcpy(copy, text, static_cast<size_t>(length) * sizeof(KVZP_WCHAR));
      // A null sourceLength means no consumed length is reported back.
      rc = KVZPCnvDateTimeWSzToKVZPTS(copy, nullptr, slot, sizeof(slot), &outputLength, &desc);
      free(copy);
    }
  } else {
    rc = KVZPCnvDateTimeSzToKVZPTS(text, nullptr, slot, sizeof(slot), &outputLength, &desc);
  }
  // Only the date fields reach the request; any time parsed from the text is dropped.
  if (rc == 0) {
    const KVZPTS ts = ReadTimestamp(slot);
    request->year = ts.year;
    request->month = ts.month;
    request->day = ts.day;
  }
  // The block and the items are freed together on every path after both were allocated.
  free(block);
  free(items);
  return rc;
}

}  // namespace

extern "C" {

// ---- Records to terminated UTF-16 text ----

KVZP_EXPORT int32_t KVZPCnvKVZPDateToWVarcharSz(const void* source, int32_t* sourceLength, void* destination,
                                                int32_t destinationSize, int32_t* outputLength,
                                                const CodePageDesc* codePageDesc) {
  if (source == nullptr || destination == nullptr || outputLength == nullptr) return -1;
  // A short sourceLength, tested against the size of a KVZPDate, fails before the source is read.
  if (DcnvShortSource(sourceLength, static_cast<int32_t>(sizeof(KVZPDate)))) return -1;
  KVZPDate date;
  std::memcpy(&date, source, sizeof(date));
  // The zeroed time fields are never checked, because the record is validated as a date only.
  KVZPTS ts{};
  ts.year = date.year;
  ts.month = date.month;
  ts.day = date.day;
  return RecordToWide(ts, KVZP_DTK_DATE, destination, destinationSize, outputLength, codePageDesc);
}

// Same as the base export, but with outputLength in bytes.
KVZP_EXPORT int32_t KVZPCnvKVZPDateToWVarcharSzOut(const void* source, int32_t* sourceLength, void* destination,
                                                   int32_t destinationSize, int32_t* outputLength,
                                                   const CodePageDesc* codePageDesc) {
  return InBytes(KVZPCnvKVZPDateToWVarcharSz, source, sourceLength, destination, destinationSize, outputLength,
                 codePageDesc);
}

// Time fields go into a zeroed record; validating with the time kind skips the zero year, month
// and day.
KVZP_EXPORT int32_t KVZPCnvKVZPTimeToWVarcharSz(const void* source, int32_t* sourceLength, void* destination,
                                                int32_t destinationSize, int32_t* outputLength,
                                                const CodePageDesc* codePageDesc) {
  if (source == nullptr || destination == nullptr || outputLength == nullptr) return -1;
  if (DcnvShortSource(sourceLength, static_cast<int32_t>(sizeof(KVZPTime)))) return -1;
  KVZPTime time;
  std::memcpy(&time, source, sizeof(time));
  KVZPTS ts{};
  ts.hour = time.hour;
  ts.minute = time.minute;
  ts.second = time.second;
  return RecordToWide(ts, KVZP_DTK_TIME, destination, destinationSize, outputLength, codePageDesc);
}

// Same as the base export, but with outputLength in bytes.
KVZP_EXPORT int32_t KVZPCnvKVZPTimeToWVarcharSzOut(const void* source, int32_t* sourceLength, void* destination,
                                                   int32_t destinationSize, int32_t* outputLength,
                                                   const CodePageDesc* codePageDesc) {
  return InBytes(KVZPCnvKVZPTimeToWVarcharSz, source, sourceLength, destination, destinationSize, outputLength,
                 codePageDesc);
}

// The whole record is written, validated as a full date-time.
KVZP_EXPORT int32_t KVZPCnvKVZPTSToWVarcharSz(const void* source, int32_t* sourceLength, void* destination,
                                              int32_t destinationSize, int32_t* outputLength,
                                              const CodePageDesc* codePageDesc) {
  if (source == nullptr || destination == nullptr || outputLength == nullptr) return -1;
  if (DcnvShortSource(sourceLength, static_cast<int32_t>(sizeof(KVZPTS)))) return -1;
  return RecordToWide(ReadTimestamp(source), KVZP_DTK_DATETIME, destination, destinationSize, outputLength,
                      codePageDesc);
}

// Same as the base export, but with outputLength in bytes.
KVZP_EXPORT int32_t KVZPCnvKVZPTSToWVarcharSzOut(const void* source, int32_t* sourceLength, void* destination,
                                                 int32_t destinationSize, int32_t* outputLength,
                                                 const CodePageDesc* codePageDesc) {
  return InBytes(KVZPCnvKVZPTSToWVarcharSz, source, sourceLength, destination, destinationSize, outputLength,
                 codePageDesc);
}

// ---- Timestamps to the other text forms ----

KVZP_EXPORT int32_t KVZPCnvKVZPTSToWchar(const void* source, int32_t* sourceLength, void* destination,
                                         int32_t destinationSize, int32_t* outputLength,
                                         const CodePageDesc* codePageDesc) {
  // Fixed-length UTF-16 output with no prefix; sourceLength is never used.
  return TimestampToForm(KVZPCnvWVarcharSzToWChar, true, false, source, destination, destinationSize, outputLength,
                         codePageDesc);
}

KVZP_EXPORT int32_t KVZPCnvKVZPTSToWVarchar(const void* source, int32_t* sourceLength, void* destination,
                                            int32_t destinationSize, int32_t* outputLength,
                                            const CodePageDesc* codePageDesc) {
  // Prefixed UTF-16 output, so a destination under 2 bytes is refused before formatting.
  return TimestampToForm(KVZPCnvWVarcharSzToWVarchar, true, true, source, destination, destinationSize,
                         outputLength, codePageDesc);
}

KVZP_EXPORT int32_t KVZPCnvKVZPTSToChar(const void* source, int32_t* sourceLength, void* destination,
                                        int32_t destinationSize, int32_t* outputLength,
                                        const CodePageDesc* codePageDesc) {
  // Single-byte fixed output; the 2-byte destination check does not apply.
  return TimestampToForm(KVZPCnvWVarcharSzToChar, false, false, source, destination, destinationSize, outputLength,
                         codePageDesc);
}

KVZP_EXPORT int32_t KVZPCnvKVZPTSToVarchar(const void* source, int32_t* sourceLength, void* destination,
                                           int32_t destinationSize, int32_t* outputLength,
                                           const CodePageDesc* codePageDesc) {
  // Single-byte prefixed output; the early 2-byte check is skipped because the destination is not
  // wide.
  return TimestampToForm(KVZPCnvWVarcharSzToVarchar, false, true, source, destination, destinationSize,
                         outputLength, codePageDesc);
}

KVZP_EXPORT int32_t KVZPCnvKVZPTSToVarcharSz(const void* source, int32_t* sourceLength, void* destination,
                                             int32_t destinationSize, int32_t* outputLength,
                                             const CodePageDesc* codePageDesc) {
  // Single-byte terminated output.
  return TimestampToForm(KVZPCnvWVarcharSzToVarcharSz, false, false, source, destination, destinationSize,
                         outputLength, codePageDesc);
}

// ---- Text to records ----

KVZP_EXPORT int32_t KVZPCnvDateTimeCharToKVZPTS(const void* source, int32_t* sourceLength, void* destination,
                                                int32_t destinationSize, int32_t* outputLength,
                                                const CodePageDesc* codePageDesc) {
  // The length in sourceLength gives the text's byte count, and zero means empty.
  return TextToRecord(Source::kChar, Target::kTimestamp, source, sourceLength, destination, destinationSize,
                      outputLength, codePageDesc);
}

// The text's length comes from its 2-byte prefix.
KVZP_EXPORT int32_t KVZPCnvDateTimeVarcharToKVZPTS(const void* source, int32_t* sourceLength, void* destination,
                                                   int32_t destinationSize, int32_t* outputLength,
                                                   const CodePageDesc* codePageDesc) {
  return TextToRecord(Source::kVarchar, Target::kTimestamp, source, sourceLength, destination, destinationSize,
                      outputLength, codePageDesc);
}

// The text must be terminated; a zero sourceLength gets the strlen length back on success.
KVZP_EXPORT int32_t KVZPCnvDateTimeSzToKVZPTS(const void* source, int32_t* sourceLength, void* destination,
                                              int32_t destinationSize, int32_t* outputLength,
                                              const CodePageDesc* codePageDesc) {
  return TextToRecord(Source::kSz, Target::kTimestamp, source, sourceLength, destination, destinationSize,
                      outputLength, codePageDesc);
}

// sourceLength is in bytes, so an odd last byte is ignored.
KVZP_EXPORT int32_t KVZPCnvDateTimeWcharToKVZPTS(const void* source, int32_t* sourceLength, void* destination,
                                                 int32_t destinationSize, int32_t* outputLength,
                                                 const CodePageDesc* codePageDesc) {
  return TextToRecord(Source::kWChar, Target::kTimestamp, source, sourceLength, destination, destinationSize,
                      outputLength, codePageDesc);
}

// The prefix counts bytes, and a zero sourceLength gets the even part of the prefix back.
KVZP_EXPORT int32_t KVZPCnvDateTimeWVarcharToKVZPTS(const void* source, int32_t* sourceLength, void* destination,
                                                    int32_t destinationSize, int32_t* outputLength,
                                                    const CodePageDesc* codePageDesc) {
  return TextToRecord(Source::kWVarchar, Target::kTimestamp, source, sourceLength, destination, destinationSize,
                      outputLength, codePageDesc);
}

// The text is read in place up to its terminator.
KVZP_EXPORT int32_t KVZPCnvDateTimeWSzToKVZPTS(const void* source, int32_t* sourceLength, void* destination,
                                               int32_t destinationSize, int32_t* outputLength,
                                               const CodePageDesc* codePageDesc) {
  return TextToRecord(Source::kWSz, Target::kTimestamp, source, sourceLength, destination, destinationSize,
                      outputLength, codePageDesc);
}

// Fills a date slot with year, month and day only.
KVZP_EXPORT int32_t KVZPCnvDateTimeWSzToKVZPDate(const void* source, int32_t* sourceLength, void* destination,
                                                 int32_t destinationSize, int32_t* outputLength,
                                                 const CodePageDesc* codePageDesc) {
  return TextToRecord(Source::kWSz, Target::kDate, source, sourceLength, destination, destinationSize,
                      outputLength, codePageDesc);
}

// Fills a time slot; for this target a zero sourceLength is not reported back.
KVZP_EXPORT int32_t KVZPCnvDateTimeWSzToKVZPTime(const void* source, int32_t* sourceLength, void* destination,
                                                 int32_t destinationSize, int32_t* outputLength,
                                                 const CodePageDesc* codePageDesc) {
  return TextToRecord(Source::kWSz, Target::kTime, source, sourceLength, destination, destinationSize,
                      outputLength, codePageDesc);
}

// ---- Date text with its own format ----

KVZP_EXPORT int32_t KVZPDateCharToDate(const char* text, DateTextRequest* request) {
  // The text must be terminated; the length argument is unused for single-byte text.
  return DateFromText(text, false, 0, request);
}

KVZP_EXPORT int32_t KVZPUTF16DateCharToDate(const KVZP_WCHAR* text, int32_t length, DateTextRequest* request) {
  // length counts UTF-16 units, not bytes.
  return DateFromText(text, true, length, request);
}

}  // extern "C"
