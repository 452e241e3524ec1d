// The timestamp exports of the standard form and the two date text exports.
#include <gtest/gtest.h>

#include <cstring>

#include "dt_helpers.h"
#include "kvzp_dataconv.h"

using namespace dt_test;

namespace {

const KVZPTS k14Oct = Ts(2016, 10, 14, 10, 30, 0);

// Fills a buffer with 0xAB so bytes an export did not touch stand out.
std::vector<unsigned char> Filled(size_t n) { return std::vector<unsigned char>(n, 0xAB); }

// Copies a record out of a byte buffer, which need not be aligned for the record type.
KVZPTS TsAt(const std::vector<unsigned char>& slot) {
  KVZPTS ts;
  std::memcpy(&ts, slot.data(), sizeof ts);
  return ts;
}

// True when every byte in the half-open range [from, to) is zero.
bool ZeroFrom(const std::vector<unsigned char>& slot, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) {
    if (slot[i] != 0) return false;
  }
  return true;
}

// ---- Records to terminated UTF-16 text ----

TEST(RecordToText, DateTimeAndTimestampShareOneFormat) {
  // One format serves all three record types: the date export drops the time codes and the
  // literals after the year, while the time export keeps the slashes between the empty date codes.
  // Lengths count characters without the terminator.
  Format f(u"%DD/%MM/%YYYY %HH24:%MI:%SS");
  KVZPDate date{2016, 10, 14};
  KVZPTime time{10, 30, 0};
  KVZP_WCHAR out[40];
  int32_t length = -7;

  // The capacity is in bytes: sizeof out is 80, twenty characters of two bytes.
  ASSERT_EQ(KVZPCnvKVZPTSToWVarcharSz(&k14Oct, nullptr, out, sizeof out, &length, f.desc()), 0);
  EXPECT_EQ(Narrow(out), "14/10/2016 10:30:00");
  EXPECT_EQ(length, 19);
  ASSERT_EQ(KVZPCnvKVZPDateToWVarcharSz(&date, nullptr, out, sizeof out, &length, f.desc()), 0);
  EXPECT_EQ(Narrow(out), "14/10/2016");
  EXPECT_EQ(length, 10);
  ASSERT_EQ(KVZPCnvKVZPTimeToWVarcharSz(&time, nullptr, out, sizeof out, &length, f.desc()), 0);
  EXPECT_EQ(Narrow(out), "// 10:30:00");
  EXPECT_EQ(length, 11);
}

TEST(RecordToText, ExactDestinationAndOutVariants) {
  Format f(u"%DD/%MM/%YYYY %HH24:%MI:%SS");
  KVZP_WCHAR out[20];
  int32_t length = -7;
  // The 19 characters need 40 bytes with the terminator, so 38 fail with 1609 and leave the length
  // unset, while 40 succeed. The Out variant reports bytes instead: 38 for 19 characters, 20 for
  // the date and 22 for the time.
  EXPECT_EQ(KVZPCnvKVZPTSToWVarcharSz(&k14Oct, nullptr, out, 38, &length, f.desc()), 1609);
  EXPECT_EQ(length, -7);
  EXPECT_EQ(KVZPCnvKVZPTSToWVarcharSz(&k14Oct, nullptr, out, 40, &length, f.desc()), 0);
  EXPECT_EQ(length, 19);
  EXPECT_EQ(KVZPCnvKVZPTSToWVarcharSzOut(&k14Oct, nullptr, out, 40, &length, f.desc()), 0);
  EXPECT_EQ(length, 38);
  // The Out variant reports 0 when the base export did not set a length.
  length = -7;
  EXPECT_EQ(KVZPCnvKVZPTSToWVarcharSzOut(&k14Oct, nullptr, out, 38, &length, f.desc()), 1609);
  EXPECT_EQ(length, 0);

  KVZPDate date{2016, 10, 14};
  KVZPTime time{10, 30, 0};
  EXPECT_EQ(KVZPCnvKVZPDateToWVarcharSzOut(&date, nullptr, out, 40, &length, f.desc()), 0);
  EXPECT_EQ(length, 20);
  EXPECT_EQ(KVZPCnvKVZPTimeToWVarcharSzOut(&time, nullptr, out, 40, &length, f.desc()), 0);
  EXPECT_EQ(length, 22);
}

// Every timestamp export validates the record first, so month 13 returns 56 with the destination
// untouched in each output form; dates and times are checked on their own fields, April 31 giving
// 55 and minute 60 giving 58.
TEST(RecordToText, InvalidRecordsWriteNothing) {
  Format f(u"%DD/%MM/%YYYY %HH24:%MI:%SS");
  const KVZPTS month13 = Ts(2016, 13, 14, 10, 30, 0);
  const KVZP_CONVERT_FN exports[] = {KVZPCnvKVZPTSToWVarcharSz, KVZPCnvKVZPTSToWVarcharSzOut, KVZPCnvKVZPTSToWchar,
                                     KVZPCnvKVZPTSToWVarchar,   KVZPCnvKVZPTSToChar,          KVZPCnvKVZPTSToVarchar,
                                     KVZPCnvKVZPTSToVarcharSz};
  for (KVZP_CONVERT_FN fn : exports) {
    auto out = Filled(64);
    int32_t length = -7;
    EXPECT_EQ(fn(&month13, nullptr, out.data(), 64, &length, f.desc()), 56);
    EXPECT_EQ(out, Filled(64));
  }
  KVZPDate april31{2016, 4, 31};
  auto out = Filled(64);
  int32_t length = -7;
  EXPECT_EQ(KVZPCnvKVZPDateToWVarcharSz(&april31, nullptr, out.data(), 64, &length, f.desc()), 55);
  EXPECT_EQ(out, Filled(64));
  KVZPTime badMinute{10, 60, 0};
  EXPECT_EQ(KVZPCnvKVZPTimeToWVarcharSz(&badMinute, nullptr, out.data(), 64, &length, f.desc()), 58);
}

// A null record, destination or descriptor gives -1, as does a descriptor whose convert block
// holds no format items.
TEST(RecordToText, MissingArgumentsOrFormat) {
  Format f(u"%YYYY");
  KVZP_WCHAR out[8];
  int32_t length = 0;
  EXPECT_EQ(KVZPCnvKVZPTSToWVarcharSz(nullptr, nullptr, out, 16, &length, f.desc()), -1);
  EXPECT_EQ(KVZPCnvKVZPTSToWVarcharSz(&k14Oct, nullptr, nullptr, 16, &length, f.desc()), -1);
  EXPECT_EQ(KVZPCnvKVZPTSToWVarcharSz(&k14Oct, nullptr, out, 16, &length, nullptr), -1);
  EXPECT_EQ(KVZPCnvKVZPTSToChar(&k14Oct, nullptr, out, 16, &length, nullptr), -1);
  CodePageDesc noItems{};
  ConvertBlock block{};
  noItems.pConvertBlock = &block;
  EXPECT_EQ(KVZPCnvKVZPDateToWVarcharSz(&k14Oct, nullptr, out, 16, &length, &noItems), -1);
}

// ---- Timestamps to the other text forms ----

TEST(TimestampToForms, EachFormReportsItsConversion) {
  Format f(u"%YYYY-%MM-%DD %HH24:%MI");
  const std::string text = "2016-10-14 10:30";
  const int32_t n = static_cast<int32_t>(text.size());
  int32_t length = -7;

  {  // UTF-16 with explicit length: no terminator, length in bytes
    auto out = Filled(64);
    ASSERT_EQ(KVZPCnvKVZPTSToWchar(&k14Oct, nullptr, out.data(), 64, &length, f.desc()), 0);
    EXPECT_EQ(length, 2 * n);
    EXPECT_EQ(Narrow(std::u16string(reinterpret_cast<const char16_t*>(out.data()), n)), text);
  }
  {  // UTF-16 with a prefix in bytes
    auto out = Filled(64);
    ASSERT_EQ(KVZPCnvKVZPTSToWVarchar(&k14Oct, nullptr, out.data(), 64, &length, f.desc()), 0);
    int16_t prefix;
    std::memcpy(&prefix, out.data(), 2);
    EXPECT_EQ(prefix, 2 * n);
    EXPECT_EQ(length, 2 * n + 2);
    EXPECT_EQ(Narrow(std::u16string(reinterpret_cast<const char16_t*>(out.data() + 2), n)), text);
  }
  {  // single-byte with explicit length
    auto out = Filled(64);
    ASSERT_EQ(KVZPCnvKVZPTSToChar(&k14Oct, nullptr, out.data(), 64, &length, f.desc()), 0);
    EXPECT_EQ(length, n);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data()), n), text);
  }
  {  // single-byte with a prefix
    auto out = Filled(64);
    ASSERT_EQ(KVZPCnvKVZPTSToVarchar(&k14Oct, nullptr, out.data(), 64, &length, f.desc()), 0);
    int16_t prefix;
    std::memcpy(&prefix, out.data(), 2);
    EXPECT_EQ(prefix, n);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data() + 2), n), text);
  }
  {  // terminated single-byte
    auto out = Filled(64);
    ASSERT_EQ(KVZPCnvKVZPTSToVarcharSz(&k14Oct, nullptr, out.data(), 64, &length, f.desc()), 0);
    EXPECT_EQ(length, n);
    EXPECT_STREQ(reinterpret_cast<char*>(out.data()), text.c_str());
  }
}

// One byte cannot hold the two-byte prefix, so 1609 comes back with nothing written. The
// terminated single-byte form with 4 bytes copies "2016", then fails for the terminator and leaves
// byte 4 untouched.
TEST(TimestampToForms, SmallDestinations) {
  Format f(u"%YYYY-%MM-%DD");
  auto out = Filled(64);
  int32_t length = -7;
  EXPECT_EQ(KVZPCnvKVZPTSToWVarchar(&k14Oct, nullptr, out.data(), 1, &length, f.desc()), 1609);
  EXPECT_EQ(out, Filled(64));
  EXPECT_EQ(KVZPCnvKVZPTSToVarcharSz(&k14Oct, nullptr, out.data(), 4, &length, f.desc()), 1609);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data()), 4), "2016");
  EXPECT_EQ(out[4], 0xAB);
}

TEST(TimestampToForms, ItemCountSizesTheTemporaryText) {
  Format f(u"%YYYY-%MM-%DD");
  f.mutable_desc()->pConvertBlock->iFormatItemCount = 0;  // one character: no room for any text
  auto out = Filled(64);
  int32_t length = -7;
  EXPECT_EQ(KVZPCnvKVZPTSToVarcharSz(&k14Oct, nullptr, out.data(), 64, &length, f.desc()), 1609);
  // A negative count is treated like zero, so the UTF-16 explicit-length form also fails with 1609
  // rather than -1.
  f.mutable_desc()->pConvertBlock->iFormatItemCount = -5;
  EXPECT_EQ(KVZPCnvKVZPTSToWchar(&k14Oct, nullptr, out.data(), 64, &length, f.desc()), 1609);
}

// ---- Text to records ----

TEST(TextToRecord, TerminatedUtf16) {
  Format f(u"%YYYY-%MM-%DD");
  auto slot = Filled(32);
  int32_t sourceLength = 0, length = -7;
  ASSERT_EQ(KVZPCnvDateTimeWSzToKVZPTS(u"2016-10-14", &sourceLength, slot.data(), 24, &length, f.desc()), 0);
  EXPECT_TRUE(SameTs(TsAt(slot), Ts(2016, 10, 14)));
  EXPECT_TRUE(ZeroFrom(slot, 16, 24));
  EXPECT_EQ(slot[24], 0xAB);
  EXPECT_EQ(length, 24);
  EXPECT_EQ(sourceLength, 20);

  sourceLength = 5;  // a non-zero length is left alone
  EXPECT_EQ(KVZPCnvDateTimeWSzToKVZPTS(u"2016-10-14", &sourceLength, slot.data(), 24, &length, f.desc()), 0);
  EXPECT_EQ(sourceLength, 5);

  auto untouched = Filled(32);
  sourceLength = 0;
  length = -7;
  // Under timestamp validation the year-only text has month 0 and fails with 56; the destination
  // stays untouched, yet the output length and the source length of 8 bytes are still reported.
  EXPECT_EQ(KVZPCnvDateTimeWSzToKVZPTS(u"2016", &sourceLength, untouched.data(), 24, &length, f.desc()), 56);
  EXPECT_EQ(untouched, Filled(32));
  EXPECT_EQ(length, 24);
  EXPECT_EQ(sourceLength, 8);
}

// A timestamp needs 24 bytes, so 16 fails with 1609, reports 24 and writes nothing; a date needs
// 16, holding its fields in the first 6 bytes and zeros after, and 15 fails with 16 reported.
TEST(TextToRecord, DestinationTooSmallOrEmptySource) {
  Format f(u"%YYYY-%MM-%DD");
  auto slot = Filled(32);
  int32_t length = -7;
  EXPECT_EQ(KVZPCnvDateTimeWSzToKVZPTS(u"2016-10-14", nullptr, slot.data(), 16, &length, f.desc()), 1609);
  EXPECT_EQ(length, 24);
  EXPECT_EQ(slot, Filled(32));

  length = -7;
  ASSERT_EQ(KVZPCnvDateTimeWSzToKVZPDate(u"2016-10-14", nullptr, slot.data(), 16, &length, f.desc()), 0);
  EXPECT_EQ(length, 16);
  KVZPDate date;
  std::memcpy(&date, slot.data(), sizeof date);
  EXPECT_EQ(date.year, 2016);
  EXPECT_EQ(date.month, 10);
  EXPECT_EQ(date.day, 14);
  EXPECT_TRUE(ZeroFrom(slot, 6, 16));
  EXPECT_EQ(slot[16], 0xAB);
  EXPECT_EQ(KVZPCnvDateTimeWSzToKVZPDate(u"2016-10-14", nullptr, slot.data(), 15, &length, f.desc()), 1609);
  EXPECT_EQ(length, 16);

  // Empty sources of every form: 30, output length left alone.
  slot = Filled(32);
  length = -7;
  int32_t zero = 0;
  const int16_t emptyPrefix[2] = {0, 0};
  EXPECT_EQ(KVZPCnvDateTimeWSzToKVZPTS(u"", nullptr, slot.data(), 24, &length, f.desc()), 30);
  EXPECT_EQ(KVZPCnvDateTimeWSzToKVZPDate(u"", nullptr, slot.data(), 24, &length, f.desc()), 30);
  EXPECT_EQ(KVZPCnvDateTimeWSzToKVZPTime(u"", nullptr, slot.data(), 24, &length, f.desc()), 30);
  EXPECT_EQ(KVZPCnvDateTimeSzToKVZPTS("", nullptr, slot.data(), 24, &length, f.desc()), 30);
  // A zero explicit length and a null length pointer both count as empty for the explicit-length
  // forms, even with "2016" in the buffer.
  EXPECT_EQ(KVZPCnvDateTimeCharToKVZPTS("2016", &zero, slot.data(), 24, &length, f.desc()), 30);
  EXPECT_EQ(KVZPCnvDateTimeCharToKVZPTS("2016", nullptr, slot.data(), 24, &length, f.desc()), 30);
  EXPECT_EQ(KVZPCnvDateTimeWcharToKVZPTS(u"2016", &zero, slot.data(), 24, &length, f.desc()), 30);
  EXPECT_EQ(KVZPCnvDateTimeVarcharToKVZPTS(emptyPrefix, nullptr, slot.data(), 24, &length, f.desc()), 30);
  EXPECT_EQ(KVZPCnvDateTimeWVarcharToKVZPTS(emptyPrefix, nullptr, slot.data(), 24, &length, f.desc()), 30);
  EXPECT_EQ(length, -7);
  EXPECT_EQ(slot, Filled(32));
}

TEST(TextToRecord, TimeSlot) {
  Format f(u"%HH:%MI:%SS %PM");
  auto slot = Filled(16);
  int32_t sourceLength = 0, length = 0;
  // The time export applies %PM, turning 7 pm into 19, zeroes the rest of the 16-byte slot and
  // reports 16 as the length.
  ASSERT_EQ(KVZPCnvDateTimeWSzToKVZPTime(u"07:15:30 pm", &sourceLength, slot.data(), 16, &length, f.desc()), 0);
  KVZPTime time;
  std::memcpy(&time, slot.data(), sizeof time);
  EXPECT_EQ(time.hour, 19);
  EXPECT_EQ(time.minute, 15);
  EXPECT_EQ(time.second, 30);
  EXPECT_TRUE(ZeroFrom(slot, 6, 16));
  EXPECT_EQ(sourceLength, 0);  // never written by the time export
  EXPECT_EQ(length, 16);
  // A timestamp also validates the date: 0000-00-00 fails.
  EXPECT_EQ(KVZPCnvDateTimeWSzToKVZPTS(u"07:15:30 pm", nullptr, slot.data(), 24, &length, f.desc()), 54);
}

// Explicit UTF-16 lengths are in bytes: 20 bytes take the date and leave the trailing x's unread,
// and 14 bytes end before the day, whose 0 fails with 55.
TEST(TextToRecord, Utf16WithLengthOrPrefix) {
  Format f(u"%YYYY-%MM-%DD");
  const std::u16string text = u"2016-10-14xxxx";
  auto slot = Filled(24);
  int32_t sourceLength = 20, length = 0;
  ASSERT_EQ(KVZPCnvDateTimeWcharToKVZPTS(text.c_str(), &sourceLength, slot.data(), 24, &length, f.desc()), 0);
  EXPECT_TRUE(SameTs(TsAt(slot), Ts(2016, 10, 14)));
  EXPECT_EQ(sourceLength, 20);
  sourceLength = 14;  // seven characters: "2016-10"
  EXPECT_EQ(KVZPCnvDateTimeWcharToKVZPTS(text.c_str(), &sourceLength, slot.data(), 24, &length, f.desc()), 55);

  // Length prefix in bytes; an odd prefix is reported rounded down.
  std::vector<char16_t> prefixed(1 + 10);
  const int16_t prefix = 21;
  std::memcpy(prefixed.data(), &prefix, 2);
  std::memcpy(prefixed.data() + 1, u"2016-10-14", 20);
  sourceLength = 0;
  ASSERT_EQ(KVZPCnvDateTimeWVarcharToKVZPTS(prefixed.data(), &sourceLength, slot.data(), 24, &length, f.desc()), 0);
  EXPECT_TRUE(SameTs(TsAt(slot), Ts(2016, 10, 14)));
  EXPECT_EQ(sourceLength, 20);

  const int16_t negative = -4;
  std::memcpy(prefixed.data(), &negative, 2);
  EXPECT_EQ(KVZPCnvDateTimeWVarcharToKVZPTS(prefixed.data(), nullptr, slot.data(), 24, &length, f.desc()), -1);
}

// The same text goes through all three single-byte forms: an explicit length as given, a two-byte
// prefix whose value is reported back, and a terminated text.
TEST(TextToRecord, SingleByteForms) {
  Format f(u"%DD-%MMM-%YYYY %HH24:%MI:%SS.%FFF");
  const std::string text = "14-Oct-2016 10:30:00.250";
  const KVZPTS expected = Ts(2016, 10, 14, 10, 30, 0, 250);
  auto slot = Filled(24);
  int32_t length = 0;

  int32_t sourceLength = static_cast<int32_t>(text.size());
  ASSERT_EQ(KVZPCnvDateTimeCharToKVZPTS(text.c_str(), &sourceLength, slot.data(), 24, &length, f.desc()), 0);
  EXPECT_TRUE(SameTs(TsAt(slot), expected));
  EXPECT_EQ(length, 24);

  std::vector<char> varchar(2 + text.size());
  const int16_t prefix = static_cast<int16_t>(text.size());
  std::memcpy(varchar.data(), &prefix, 2);
  std::memcpy(varchar.data() + 2, text.data(), text.size());
  sourceLength = 0;
  ASSERT_EQ(KVZPCnvDateTimeVarcharToKVZPTS(varchar.data(), &sourceLength, slot.data(), 24, &length, f.desc()), 0);
  EXPECT_TRUE(SameTs(TsAt(slot), expected));
  EXPECT_EQ(sourceLength, prefix);

  sourceLength = 0;
  ASSERT_EQ(KVZPCnvDateTimeSzToKVZPTS(text.c_str(), &sourceLength, slot.data(), 24, &length, f.desc()), 0);
  EXPECT_TRUE(SameTs(TsAt(slot), expected));
  EXPECT_EQ(sourceLength, static_cast<int32_t>(text.size()));

  // The terminated form reports its length only on success.
  sourceLength = 0;
  EXPECT_EQ(KVZPCnvDateTimeSzToKVZPTS("14-Okt-2016", &sourceLength, slot.data(), 24, &length, f.desc()), 1615);
  EXPECT_EQ(sourceLength, 0);
  EXPECT_EQ(length, 24);
}

// A null descriptor gives -1 whether or not the source is null, and nothing is written.
TEST(TextToRecord, MissingFormat) {
  auto slot = Filled(24);
  int32_t length = 0;
  EXPECT_EQ(KVZPCnvDateTimeWSzToKVZPTS(u"2016", nullptr, slot.data(), 24, &length, nullptr), -1);
  EXPECT_EQ(KVZPCnvDateTimeWSzToKVZPTS(nullptr, nullptr, slot.data(), 24, &length, nullptr), -1);
  EXPECT_EQ(slot, Filled(24));
}

// ---- Record -> text -> record through the exports ----

TEST(ExportRoundTrip, TimestampThroughEveryTextForm) {
  // Each writer is paired with the reader of the same form; the explicit-length forms pass the
  // writer's byte count to the reader, the others carry a prefix or a terminator.
  Format f(u"%YYYY-%MM-%DD-%HH24.%MI.%SS.%FFFFFF");
  const KVZPTS ts = Ts(1999, 12, 31, 23, 59, 58, 123456);
  std::vector<unsigned char> text(128), slot(24);
  int32_t length = 0;

  ASSERT_EQ(KVZPCnvKVZPTSToVarcharSz(&ts, nullptr, text.data(), 128, &length, f.desc()), 0);
  ASSERT_EQ(KVZPCnvDateTimeSzToKVZPTS(text.data(), nullptr, slot.data(), 24, &length, f.desc()), 0);
  EXPECT_TRUE(SameTs(TsAt(slot), ts));

  ASSERT_EQ(KVZPCnvKVZPTSToVarchar(&ts, nullptr, text.data(), 128, &length, f.desc()), 0);
  ASSERT_EQ(KVZPCnvDateTimeVarcharToKVZPTS(text.data(), nullptr, slot.data(), 24, &length, f.desc()), 0);
  EXPECT_TRUE(SameTs(TsAt(slot), ts));

  ASSERT_EQ(KVZPCnvKVZPTSToChar(&ts, nullptr, text.data(), 128, &length, f.desc()), 0);
  int32_t bytes = length;
  ASSERT_EQ(KVZPCnvDateTimeCharToKVZPTS(text.data(), &bytes, slot.data(), 24, &length, f.desc()), 0);
  EXPECT_TRUE(SameTs(TsAt(slot), ts));

  ASSERT_EQ(KVZPCnvKVZPTSToWchar(&ts, nullptr, text.data(), 128, &length, f.desc()), 0);
  bytes = length;
  ASSERT_EQ(KVZPCnvDateTimeWcharToKVZPTS(text.data(), &bytes, slot.data(), 24, &length, f.desc()), 0);
  EXPECT_TRUE(SameTs(TsAt(slot), ts));

  ASSERT_EQ(KVZPCnvKVZPTSToWVarchar(&ts, nullptr, text.data(), 128, &length, f.desc()), 0);
  ASSERT_EQ(KVZPCnvDateTimeWVarcharToKVZPTS(text.data(), nullptr, slot.data(), 24, &length, f.desc()), 0);
  EXPECT_TRUE(SameTs(TsAt(slot), ts));

  ASSERT_EQ(KVZPCnvKVZPTSToWVarcharSzOut(&ts, nullptr, text.data(), 128, &length, f.desc()), 0);
  ASSERT_EQ(KVZPCnvDateTimeWSzToKVZPTS(text.data(), nullptr, slot.data(), 24, &length, f.desc()), 0);
  EXPECT_TRUE(SameTs(TsAt(slot), ts));
}

// ---- Date text exports ----

struct DateTextCase {
  const char16_t* format;
  const char* text;
  int32_t rc;
  // Only checked on success; a failure must leave year and month at their starting values.
  int year, month, day;  // on success
};

TEST(DateText, SingleByteAndUtf16) {
  // The exports read a full date and time text but return only the date: hour 25 fails with 1614,
  // minute 61 fails validation with 58, and April 31 with 55. A format ending in a bare '%' gives
  // 67, empty text 30, and an empty format -1.
  const DateTextCase cases[] = {
      {u"%DD.%MM.%YYYY", "14.10.2016", 0, 2016, 10, 14},
      {u"%DD.%MM.%YYYY %HH24", "14.10.2016 25", 1614, 0, 0, 0},
      {u"%DD.%MM.%YYYY %HH24", "14.10.2016 23", 0, 2016, 10, 14},
      {u"%DD.%MM.%YYYY%", "14.10.2016", 67, 0, 0, 0},
      {u"%DD.%MM.%YYYY", "31.04.2016", 55, 0, 0, 0},
      {u"%MONTH %D", "May 1", 1615, 0, 0, 0},
      {u"%YYYY-%MM-%DD %HH24:%MI:%SS", "2016-10-14 10:61:00", 58, 0, 0, 0},
      {u"%YYYY", "", 30, 0, 0, 0},
      {u"", "2016", -1, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.format) + " / " + c.text);
    // Starting values -1 and 99 show which fields a failure leaves alone.
    DateTextRequest request{-1, 99, 99, c.format};
    EXPECT_EQ(KVZPDateCharToDate(c.text, &request), c.rc);
    if (c.rc == 0) {
      EXPECT_EQ(request.year, c.year);
      EXPECT_EQ(request.month, c.month);
      EXPECT_EQ(request.day, c.day);
    } else {
      EXPECT_EQ(request.year, -1);
      EXPECT_EQ(request.month, 99);
    }

    // The UTF-16 form reads exactly `length` characters of an unterminated text.
    std::u16string wide = Widen(c.text) + u"99999";
    DateTextRequest wideRequest{-1, 99, 99, c.format};
    EXPECT_EQ(KVZPUTF16DateCharToDate(wide.data(), static_cast<int32_t>(std::strlen(c.text)), &wideRequest), c.rc);
    EXPECT_EQ(wideRequest.year, request.year);
    EXPECT_EQ(wideRequest.month, request.month);
    EXPECT_EQ(wideRequest.day, request.day);
  }
}

// A null format, text or request, or a negative length, is refused with -1.
TEST(DateText, MissingArguments) {
  DateTextRequest request{0, 0, 0, nullptr};
  EXPECT_EQ(KVZPDateCharToDate("14.10.2016", &request), -1);
  request.pFormat = u"%DD";
  EXPECT_EQ(KVZPDateCharToDate(nullptr, &request), -1);
  EXPECT_EQ(KVZPDateCharToDate("14", nullptr), -1);
  EXPECT_EQ(KVZPUTF16DateCharToDate(u"14", -1, &request), -1);
}

}  // namespace

// ---- Single-byte text in a code page of the converters ----

TEST(CodePageText, EbcdicThroughTheConverters) {
  // Code-page conversion is set up before use and torn down at the end, both reporting 0.
  ASSERT_EQ(KVZPInitDataConversion(), 0);
  Format f(u"%YYYY-%MM-%DD");
  // These descriptor settings send the single-byte text through the code-page converters.
  f.mutable_desc()->codePage = 37;
  f.mutable_desc()->dbmsType = '*';
  // "2016-10-14" in EBCDIC (code page 37).
  const unsigned char ebcdic[] = {0xF2, 0xF0, 0xF1, 0xF6, 0x60, 0xF1, 0xF0, 0x60, 0xF1, 0xF4, 0x00};
  auto slot = Filled(24);
  int32_t sourceLength = 0, length = 0;
  EXPECT_EQ(KVZPCnvDateTimeSzToKVZPTS(ebcdic, &sourceLength, slot.data(), 24, &length, f.desc()), 0);
  EXPECT_TRUE(SameTs(TsAt(slot), Ts(2016, 10, 14)));
  // The reported source length is 10 bytes, the terminator excluded.
  EXPECT_EQ(sourceLength, 10);

  std::vector<unsigned char> text(32, 0xAB);
  EXPECT_EQ(KVZPCnvKVZPTSToVarcharSz(&k14Oct, nullptr, text.data(), 32, &length, f.desc()), 0);
  EXPECT_EQ(length, 10);
  // Writing the same date back yields the identical 11 bytes, terminator included, so the
  // conversion holds in both directions.
  EXPECT_EQ(std::memcmp(text.data(), ebcdic, 11), 0);
  EXPECT_EQ(KVZPTermDataConversion(), 0);
}
