// The timestamp text engines: reading text into a record, writing a record
// as text, their round trip, and the fixed default text.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>

#include "dt_helpers.h"

using namespace dt_test;

namespace {

// Hands the reader the whole text length and every item of the format, so the parse ends at the
// end item or when the text runs out.
int32_t Read(const Format& f, const std::u16string& text, KVZPTS* ts) {
  return KVZPWVarcharSzToTS(text.c_str(), static_cast<int32_t>(text.size()), f.items(), f.count(), ts);
}

// ---- Reading ----

struct ReadCase {
  const char16_t* format;
  const char16_t* text;
  int32_t rc;
  KVZPTS expected;  // the record as left behind, also after a failure
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << CaseName(c.format, c.text); }

class ReadTest : public ::testing::TestWithParam<ReadCase> {};

// The record starts full of nonzero values so the expected zeros prove it was cleared; after a
// failure it may still hold fields read before it, as "10:" keeps hour 10.
TEST_P(ReadTest, Record) {
  const ReadCase& c = GetParam();
  Format f(c.format);
  ASSERT_EQ(f.rc(), 0);
  KVZPTS ts = Ts(1111, 11, 11, 11, 11, 11, 11);  // cleared by the reader
  EXPECT_EQ(Read(f, c.text, &ts), c.rc);
  EXPECT_TRUE(SameTs(ts, c.expected)) << Show(ts) << " expected " << Show(c.expected);
}

// Text shorter than the format ends the read successfully and trailing text is ignored; text that
// does not match gives 1615, a value out of range 1614. %PM adds 12 to afternoon hours and turns
// 12 AM into 0, before or after the hour, and an unknown marker leaves the hour as read. A
// fraction is scaled to its code's width, so ".5" under %FFF is 500. Month names match in any
// case; %D and %M cannot be read. A '-' after digits is a literal, but "-016" reads as year -16.
INSTANTIATE_TEST_SUITE_P(
    Texts, ReadTest,
    ::testing::Values(
        ReadCase{u"%YYYY-%MM-%DD", u"2016-10-14", 0, Ts(2016, 10, 14)},
        ReadCase{u"%DD/%MM/%YY", u"14/10/16", 0, Ts(16, 10, 14)},
        ReadCase{u"%DD/%MM/%YYYY", u"1/2/2016", 0, Ts(2016, 2, 1)},
        ReadCase{u"%YYYY/%MM/%DD", u"16/10/2016", 1615, Ts(0, 0, 0)},
        ReadCase{u"%YYYY-%MM-%DD", u"2016", 0, Ts(2016, 0, 0)},
        ReadCase{u"%YYYY-%MM-%DD", u"2016-10-14 and more", 0, Ts(2016, 10, 14)},
        ReadCase{u"%HH24:%MI", u"10:", 1615, Ts(0, 0, 0, 10)},
        ReadCase{u"%HH24:%MI", u"24:00", 1614, Ts(0, 0, 0)},
        ReadCase{u"%HH24:%MI", u"-1:00", 1614, Ts(0, 0, 0)},
        ReadCase{u"%YYYY-%MM-%DD %HH24:%MI", u"2016-10-14T10:30", 1615, Ts(2016, 10, 14)},
        ReadCase{u"%DD/%MM", u"01x/02", 0, Ts(0, 2, 1)},
        // Twelve-hour clock and marker, in either order.
        ReadCase{u"%HH:%MI %PM", u"10:30 PM", 0, Ts(0, 0, 0, 22, 30)},
        ReadCase{u"%HH:%MI %PM", u"10:30 pm", 0, Ts(0, 0, 0, 22, 30)},
        ReadCase{u"%HH:%MI %PM", u"12:05 AM", 0, Ts(0, 0, 0, 0, 5)},
        ReadCase{u"%HH:%MI %PM", u"12:05 PM", 0, Ts(0, 0, 0, 12, 5)},
        ReadCase{u"%HH:%MI %PM", u"10:30 XX", 0, Ts(0, 0, 0, 10, 30)},
        ReadCase{u"%HH:%MI %PM", u"10:30 P", 0, Ts(0, 0, 0, 10, 30)},
        ReadCase{u"%HH:%MI %PM", u"13:00 PM", 1614, Ts(0, 0, 0)},
        ReadCase{u"%HH:%MI %PM", u"00:30 AM", 1614, Ts(0, 0, 0)},
        ReadCase{u"%PM %HH:%MI", u"PM 01:00", 0, Ts(0, 0, 0, 13, 0)},
        ReadCase{u"%PM %HH:%MI", u"AM 12:00", 0, Ts(0, 0, 0, 0, 0)},
        ReadCase{u"%PM %HH:%MI", u"-- 07:00", 0, Ts(0, 0, 0, 7, 0)},
        ReadCase{u"%HH:%MI", u"12:30", 0, Ts(0, 0, 0, 12, 30)},
        // Fractions keep the width of the code that read them.
        ReadCase{u"%SS.%FFF", u"05.5", 0, Ts(0, 0, 0, 0, 0, 5, 500)},
        ReadCase{u"%SS.%FFF", u"05.50", 0, Ts(0, 0, 0, 0, 0, 5, 500)},
        ReadCase{u"%SS.%FFFFFF", u"05.123456", 0, Ts(0, 0, 0, 0, 0, 5, 123456)},
        ReadCase{u"%SS.%F", u"05.9", 0, Ts(0, 0, 0, 0, 0, 5, 9)},
        ReadCase{u"%SS.%FFF", u"05.x", 1615, Ts(0, 0, 0, 0, 0, 5)},
        // Month names.
        ReadCase{u"%MONTH %DD, %YYYY", u"October 14, 2016", 0, Ts(2016, 10, 14)},
        ReadCase{u"%MONTH %DD, %YYYY", u"MAY 01, 2016", 0, Ts(2016, 5, 1)},
        ReadCase{u"%MONTH %DD", u"Septober 14", 1615, Ts(0, 0, 0)},
        ReadCase{u"%DD-%MMM-%YY", u"14-oct-16", 0, Ts(16, 10, 14)},
        ReadCase{u"%DD-%MMM-%YY", u"14-Okt-16", 1615, Ts(0, 0, 14)},
        // Codes that cannot be read.
        ReadCase{u"%D.%MM", u"1.2", 1615, Ts(0, 0, 0)},
        ReadCase{u"%DD.%M", u"01.2", 1615, Ts(0, 0, 1)},
        // A minus sign only leads a number, and a number has a digit.
        ReadCase{u"%DD-%MM-%YYYY", u"1-2-2016", 0, Ts(2016, 2, 1)},
        ReadCase{u"%HH24:%MI", u"10:-", 1615, Ts(0, 0, 0, 10)},
        ReadCase{u"%YYYY", u"-016", 0, Ts(-16, 0, 0)},
        // Adjacent codes.
        ReadCase{u"%YYYY%MM%DD%HH24%MI%SS", u"20161014103000", 0, Ts(2016, 10, 14, 10, 30, 0)}));

// The length, not the terminator, bounds the text: 4 units read just the year and still succeed,
// and 0 units succeed with every field zero.
TEST(ReadTs, LengthEndsTheParse) {
  Format f(u"%YYYY-%MM-%DD");
  const std::u16string text = u"2016-10-14";
  KVZPTS ts;
  EXPECT_EQ(KVZPWVarcharSzToTS(text.c_str(), 4, f.items(), f.count(), &ts), 0);
  EXPECT_TRUE(SameTs(ts, Ts(2016, 0, 0)));
  EXPECT_EQ(KVZPWVarcharSzToTS(text.c_str(), 0, f.items(), f.count(), &ts), 0);
  EXPECT_TRUE(SameTs(ts, Ts(0, 0, 0)));
}

// Text of exactly `length` units with no terminator after it: nothing past
// the length is read (the sanitizer build catches any read beyond the
// buffer), and the units past it do not count.
TEST(ReadTs, ReadsNoFurtherThanTheLength) {
  struct Case {
    const char16_t* format;
    const char16_t* text;
    int32_t length;
    int32_t rc;
    KVZPTS expected;
  };
  // A code cut by the length keeps the digits inside it, so "2016-10-14" at 9 reads day 1 and
  // "05.12" scales to 120000, but a cut literal run fails with 1615 and a month name must fit
  // whole.
  const Case cases[] = {
      {u"%DD/%MM", u"12", 2, 0, Ts(0, 0, 12)},
      {u"%DD/%MM", u"12/0", 4, 0, Ts(0, 0, 12)},
      {u"%DD/%MM", u"12/05", 5, 0, Ts(0, 5, 12)},
      {u"%DD/%MM", u"12/05", 4, 0, Ts(0, 0, 12)},       // "/0": month "0"
      {u"%DD/%MM", u"12/", 3, 1615, Ts(0, 0, 12)},      // the literal ends the text
      {u"%YYYY-%MM-%DD", u"2016-10-14", 9, 0, Ts(2016, 10, 1)},
      {u"%YYYY", u"20", 2, 0, Ts(20, 0, 0)},
      {u"%MONTH", u"MAY", 3, 0, Ts(0, 5, 0)},
      {u"%MONTH", u"JUN", 3, 1615, Ts(0, 0, 0)},        // "JUNE" needs four
      {u"%MMM", u"Ma", 2, 1615, Ts(0, 0, 0)},
      {u"%HH:%MI %PM", u"10:30 P", 7, 0, Ts(0, 0, 0, 10, 30)},
      {u"%SS.%FFFFFF", u"05.12", 5, 0, Ts(0, 0, 0, 0, 0, 5, 120000)},
      {u"%DD<-->%MM", u"01<--", 5, 1615, Ts(0, 0, 1)},  // the literal run is cut
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(CaseName(c.format, c.text, std::to_string(c.length)));
    Format f(c.format);
    ASSERT_EQ(f.rc(), 0);
    // Holds exactly length units with nothing after them, so any read past the length leaves the
    // allocation.
    std::vector<KVZP_WCHAR> exact(c.text, c.text + c.length);
    KVZPTS ts = Ts(1, 1, 1);
    EXPECT_EQ(KVZPWVarcharSzToTS(exact.data(), c.length, f.items(), f.count(), &ts), c.rc);
    EXPECT_TRUE(SameTs(ts, c.expected)) << Show(ts) << " expected " << Show(c.expected);
  }
}

// A zero unit inside the length ends the text: the month after it is never read, and the result is
// still success with only the day.
TEST(ReadTs, TerminatorBeforeTheLengthEndsTheText) {
  Format f(u"%DD/%MM");
  const KVZP_WCHAR text[] = {u'1', u'2', 0, u'/', u'0', u'5'};
  KVZPTS ts;
  EXPECT_EQ(KVZPWVarcharSzToTS(text, 6, f.items(), f.count(), &ts), 0);
  EXPECT_TRUE(SameTs(ts, Ts(0, 0, 12)));
}

// A count below one is refused with -1 before the record is cleared, so its earlier values remain.
TEST(ReadTs, ItemCountBelowOneLeavesTheRecordAlone) {
  Format f(u"%YYYY");
  KVZPTS ts = Ts(1, 2, 3);
  EXPECT_EQ(KVZPWVarcharSzToTS(u"2016", 4, f.items(), 0, &ts), -1);
  EXPECT_TRUE(SameTs(ts, Ts(1, 2, 3)));
}

// A count of 1 does not stop the reader at the first item: it still crosses the ten-character
// literal run and reads the month.
TEST(ReadTs, SmallItemCountStillHoldsLongLiteralRuns) {
  Format f(u"%DD<-------->%MM");
  KVZPTS ts;
  EXPECT_EQ(KVZPWVarcharSzToTS(u"01<-------->02", 14, f.items(), 1, &ts), 0);
  EXPECT_TRUE(SameTs(ts, Ts(0, 2, 1)));
}

// The reader gets a 24-byte buffer of 0xAB; every byte past sizeof(KVZPTS) must keep that value,
// so no more than one record is written.
TEST(ReadTs, WritesNoMoreThanTheRecord) {
  Format f(u"%YYYY");
  unsigned char slot[24];
  std::memset(slot, 0xAB, sizeof slot);
  KVZPTS ts;
  std::memcpy(&ts, slot, sizeof ts);
  ASSERT_EQ(KVZPWVarcharSzToTS(u"2016", 4, f.items(), f.count(), reinterpret_cast<KVZPTS*>(slot)), 0);
  for (size_t i = sizeof(KVZPTS); i < sizeof slot; ++i) EXPECT_EQ(slot[i], 0xAB);
}

// ---- Writing ----

struct WriteCase {
  const char16_t* format;
  KVZPTS ts;
  // Which codes produce text; codes outside it write nothing.
  int32_t kind;
  // Room in characters, the terminator included.
  int32_t capacity;
  int32_t rc;
  const char16_t* text;  // on success
};

void PrintTo(const WriteCase& c, std::ostream* os) {
  *os << CaseName(c.format, u"", "_" + Show(c.ts) + "_k" + std::to_string(c.kind) + "_c" + std::to_string(c.capacity));
}

class WriteTest : public ::testing::TestWithParam<WriteCase> {};

// Prefilling with 'X' and -7 shows exactly what was written: the text and its length without the
// terminator on success, an untouched length on failure, and never a unit at or past the capacity.
TEST_P(WriteTest, Text) {
  const WriteCase& c = GetParam();
  Format f(c.format);
  ASSERT_EQ(f.rc(), 0);
  std::u16string out(64, u'X');
  int32_t length = -7;
  EXPECT_EQ(KVZPTSToWVarcharSz(&out[0], c.capacity, f.items(), &c.ts, c.kind, &length), c.rc);
  if (c.rc == 0) {
    EXPECT_EQ(Narrow(out.c_str()), Narrow(c.text));
    EXPECT_EQ(length, static_cast<int32_t>(std::u16string(c.text).size()));
  } else {
    EXPECT_EQ(length, -7);
  }
  for (size_t i = static_cast<size_t>(c.capacity > 0 ? c.capacity : 0); i < out.size(); ++i) {
    ASSERT_EQ(out[i], u'X') << "written past the capacity at " << i;
  }
}

const KVZPTS k14Oct = Ts(2016, 10, 14, 10, 30, 0);

// Codes outside the kind write nothing while literals between them stay, so kind 2 turns the date
// into "//". %PM writes 12 AM for hour 0 and 01 PM for 13, but blanks when the format holds a
// 24-hour code. A fraction is zero-padded to its code's width and a longer value written whole.
// Ten characters need capacity 11, else 1609, but a number wider than the room left gives -1.
// Month names reject months 0 and 13 with 56, while %MM writes 13.
INSTANTIATE_TEST_SUITE_P(
    Records, WriteTest,
    ::testing::Values(
        WriteCase{u"%DD/%MM/%YYYY %HH24:%MI", k14Oct, 1, 40, 0, u"14/10/2016"},
        WriteCase{u"%DD/%MM/%YYYY %HH24:%MI:%SS", k14Oct, 2, 40, 0, u"// 10:30:00"},
        WriteCase{u"%DD/%MM/%YYYY %HH24:%MI:%SS", k14Oct, 3, 40, 0, u"14/10/2016 10:30:00"},
        WriteCase{u"(%YYYY-%MM-%DD)", k14Oct, 1, 40, 0, u"(2016-10-14"},
        WriteCase{u"(%YYYY-%MM-%DD)", k14Oct, 3, 40, 0, u"(2016-10-14)"},
        WriteCase{u"%DD/%MM", k14Oct, 0, 40, 0, u"/"},
        WriteCase{u"%MONTH %D, %YYYY", Ts(2016, 3, 5), 1, 40, 0, u"March 5, 2016"},
        WriteCase{u"%DD-%MMM-%YY", Ts(2016, 3, 5), 1, 40, 0, u"05-Mar-16"},
        WriteCase{u"%MONTH/%MMM", Ts(2016, 9, 5), 1, 40, 0, u"September/Sep"},
        WriteCase{u"%M/%D", Ts(2016, 12, 25), 1, 40, 0, u"12/25"},
        WriteCase{u"%YYYY|%YY", Ts(5, 1, 1), 1, 40, 0, u"0005|05"},
        WriteCase{u"%YYYY|%YY", Ts(-5, 1, 1), 1, 40, 0, u"-0005|-05"},
        WriteCase{u"%HH:%MI %PM", Ts(0, 0, 0, 0, 0), 2, 40, 0, u"12:00 AM"},
        WriteCase{u"%HH:%MI %PM", Ts(0, 0, 0, 13, 0), 2, 40, 0, u"01:00 PM"},
        WriteCase{u"%HH:%MI %PM", Ts(0, 0, 0, 12, 0), 2, 40, 0, u"12:00 PM"},
        WriteCase{u"%HH:%MI %PM", Ts(0, 0, 0, 11, 59), 2, 40, 0, u"11:59 AM"},
        WriteCase{u"%HH24:%MI %PM", Ts(0, 0, 0, 13, 0), 2, 40, 0, u"13:00   "},
        WriteCase{u"%PM %HH:%MI", Ts(0, 0, 0, 13, 0), 2, 40, 0, u"PM 01:00"},
        WriteCase{u"%HH:%MI %PM", Ts(0, 0, 0, 13, 0), 1, 40, 0, u": "},
        // Given-up marker slots read as blanks, never as old bytes.
        WriteCase{u"%PM-%PM %HH:%MI:%SS", Ts(0, 0, 0, 13, 0), 2, 40, 0, u"  -PM 01:00:00"},
        WriteCase{u"%PM %HH24:%MI:%SS", Ts(0, 0, 0, 13, 0), 2, 40, 0, u"   13:00:00"},
        // Fractions: the code's width, a longer value whole.
        WriteCase{u"%SS.%FFF", Ts(0, 0, 0, 0, 0, 5, 5), 3, 40, 0, u"05.005"},
        WriteCase{u"%SS.%FFF", Ts(0, 0, 0, 0, 0, 5, 123456), 3, 40, 0, u"05.123456"},
        WriteCase{u"%SS.%FFF", Ts(0, 0, 0, 0, 0, 5, 123456), 2, 40, 0, u"05."},
        // Room: the terminator needs one more character.
        WriteCase{u"%DD/%MM/%YYYY", k14Oct, 1, 10, 1609, nullptr},
        WriteCase{u"%DD/%MM/%YYYY", k14Oct, 1, 11, 0, u"14/10/2016"},
        WriteCase{u"%YYYY", k14Oct, 1, 3, 1609, nullptr},
        WriteCase{u"ab", k14Oct, 1, 2, 1609, nullptr},
        WriteCase{u"ab", k14Oct, 1, 0, 1609, nullptr},
        WriteCase{u"", k14Oct, 1, 0, 1609, nullptr},
        WriteCase{u"", k14Oct, 1, 1, 0, u""},
        WriteCase{u"%MONTH", Ts(2016, 9, 1), 1, 9, 1609, nullptr},
        WriteCase{u"%PM", Ts(0, 0, 0, 1), 2, 2, 1609, nullptr},
        // A number longer than the room left.
        WriteCase{u"%YYYY", Ts(12345, 1, 1), 1, 4, -1, nullptr},
        WriteCase{u"%YYYY", Ts(12345, 1, 1), 1, 6, 0, u"12345"},
        // Month names need a month of the table.
        WriteCase{u"%MONTH", Ts(2016, 13, 1), 1, 40, 56, nullptr},
        WriteCase{u"%MMM", Ts(2016, 0, 1), 1, 40, 56, nullptr},
        WriteCase{u"%MM", Ts(2016, 13, 1), 1, 40, 0, u"13"}));

// On no room the units that fit are still written but no terminator follows, so unit 10 keeps its
// 'X' and the length stays unset; a caller must discard the buffer on 1609.
TEST(WriteTs, PartialTextStaysUnterminatedOnNoRoom) {
  Format f(u"%DD/%MM/%YYYY");
  std::u16string out(16, u'X');
  int32_t length = -7;
  ASSERT_EQ(KVZPTSToWVarcharSz(&out[0], 10, f.items(), &k14Oct, 1, &length), 1609);
  EXPECT_EQ(Narrow(out.substr(0, 11)), "14/10/2016X");
  EXPECT_EQ(length, -7);
}

// The widest text of each item, as the header gives it, is the most the
// writer puts down for it over records at the edges of every field: never
// more, and reached.
TEST(WriteTs, EachItemsWidestTextIsTheMostItWrites) {
  const char16_t* items[] = {u"x",      u"%YYYY", u"%YY",   u"%MONTH", u"%MMM", u"%MM", u"%M",
                             u"%DD",    u"%D",    u"%HH24", u"%HH",    u"%MI",  u"%SS", u"%FFFFFF",
                             u"%FFFFF", u"%FFFF", u"%FFF",  u"%FF",    u"%F",   u"%PM"};
  // The records cross extreme years, months and fractions with one shared value for day, hour,
  // minute and second; the check below requires them to reach each code's widest text.
  std::vector<KVZPTS> records;
  for (int year : {-32768, -99, -5, 0, 1, 9999, 32767})
    for (int month : {1, 9, 12, 65535})
      for (uint32_t fraction : {0u, 999999999u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu})
        for (int other : {0, 9, 12, 13, 59, 65535})
          records.push_back(Ts(year, month, other, other, other, other, fraction));
  for (const char16_t* text : items) {
    Format f(text);
    ASSERT_EQ(f.rc(), 0) << Narrow(text);
    // Each format here is a single item, so the first item's widest text bounds the whole output.
    const int32_t widest = KvzpFormatItemWidest(f.items()[0].code);
    int32_t most = 0;
    for (const KVZPTS& ts : records) {
      std::u16string out(64, u'X');
      int32_t length = 0;
      const int32_t rc = KVZPTSToWVarcharSz(&out[0], 64, f.items(), &ts, KVZP_DTK_DATETIME, &length);
      if (rc == KVZP_DCNV_RC_INVALID_MONTH) continue;  // a month name of no month
      ASSERT_EQ(rc, 0) << Narrow(text) << " " << Show(ts);
      EXPECT_LE(length, widest) << Narrow(text) << " " << Show(ts);
      most = std::max(most, length);
    }
    // The widest value must also be reached, so a header value larger than any text written fails
    // as well.
    EXPECT_EQ(most, widest) << Narrow(text);
  }
  // The end item and a negative code both have no width.
  EXPECT_EQ(KvzpFormatItemWidest(KVZP_FMT_END), 0);
  EXPECT_EQ(KvzpFormatItemWidest(-1), 0);
}

// ---- Round trips ----

TEST(RoundTrip, WriteThenReadGivesTheRecordBack) {
  const char16_t* formats[] = {
      u"%YYYY-%MM-%DD-%HH24.%MI.%SS.%FFFFFF", u"%DD/%MM/%YYYY %HH:%MI:%SS %PM %FFF",
      u"%MONTH %DD, %YYYY at %HH24h%MI:%SS.%FF", u"%PM %HH.%MI.%SS %DD-%MMM-%YYYY %F",
      u"%YYYY%MM%DD%HH24%MI%SS%FFFF",
  };
  // Each limit is ten to the width of that format's fraction code, so every fraction is written
  // zero-padded and reads back unchanged: 5 under %FFF becomes "005" and reads as 5.
  const uint32_t fractionLimit[] = {1000000, 1000, 100, 10, 10000};
  std::mt19937 rng(20161014);
  for (size_t fi = 0; fi < 5; ++fi) {
    Format f(formats[fi]);
    ASSERT_EQ(f.rc(), 0);
    ASSERT_EQ(f.kind(), 3);
    for (int i = 0; i < 2000; ++i) {
      const int year = 1 + static_cast<int>(rng() % 9999);
      const int month = 1 + static_cast<int>(rng() % 12);
      const int day = 1 + static_cast<int>(rng() % 28);
      const KVZPTS ts = Ts(year, month, day, static_cast<int>(rng() % 24), static_cast<int>(rng() % 60),
                           static_cast<int>(rng() % 60), rng() % fractionLimit[fi]);
      KVZP_WCHAR text[80];
      int32_t length = 0;
      ASSERT_EQ(KVZPTSToWVarcharSz(text, 80, f.items(), &ts, 3, &length), 0);
      KVZPTS back;
      // The writer's length becomes the reader's text length, so the read does not rely on the
      // terminator.
      ASSERT_EQ(KVZPWVarcharSzToTS(text, length, f.items(), f.count(), &back), 0) << Narrow(text);
      ASSERT_TRUE(SameTs(ts, back)) << Narrow(text) << " read as " << Show(back);
    }
  }
}

// Four threads write and reread records through one shared item list at the same time; each
// reports its first mismatch and stops its own loop.
TEST(RoundTrip, ManyThreadsShareOneItemList) {
  Format f(u"%DD.%MM.%YYYY %HH24:%MI:%SS");
  auto work = [&f](int seed) {
    for (int i = 0; i < 500; ++i) {
      // Years stay in 1 to 9999 and days in 1 to 28, so every record passes validation.
      const KVZPTS ts = Ts(1 + (seed * 131 + i) % 9999, 1 + i % 12, 1 + i % 28, i % 24, i % 60, (i * 7) % 60);
      KVZP_WCHAR text[40];
      int32_t length = 0;
      KVZPTS back;
      if (KVZPTSToWVarcharSz(text, 40, f.items(), &ts, 3, &length) != 0 ||
          KVZPWVarcharSzToTS(text, length, f.items(), f.count(), &back) != 0 || !SameTs(ts, back)) {
        ADD_FAILURE() << "thread " << seed << " row " << i;
        return;
      }
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back(work, t);
  for (auto& t : threads) t.join();
}

// ---- Default text ----

TEST(DefaultText, WideAndSingleByte) {
  // The default text has a fixed day/month/year layout with a six-digit fraction, 26 characters;
  // the length leaves out the terminator, and a null length pointer is accepted.
  const KVZPTS ts = Ts(2016, 10, 14, 16, 24, 22, 0);
  KVZP_WCHAR wide[40];
  char narrow[40];
  int32_t length = 0;
  ASSERT_EQ(KVZPGetStringFromTS(&ts, wide, 40, &length), 0);
  EXPECT_EQ(Narrow(wide), "14/10/2016 16:24:22:000000");
  EXPECT_EQ(length, 26);
  ASSERT_EQ(KVZPGetStringAFromTS(&ts, narrow, 40, &length), 0);
  EXPECT_STREQ(narrow, "14/10/2016 16:24:22:000000");
  EXPECT_EQ(length, 26);
  EXPECT_EQ(KVZPGetStringFromTS(&ts, wide, 40, nullptr), 0);
}

// The default text must equal what the formatter writes for this format with kind 3, length
// included, from the smallest to the largest date.
TEST(DefaultText, MatchesTheFormatterUnderItsFormat) {
  Format f(u"%DD/%MM/%YYYY %HH24:%MI:%SS:%FFFFFF");
  for (const KVZPTS& ts : {Ts(1, 1, 1), Ts(9999, 12, 31, 23, 59, 59, 999999), Ts(2016, 2, 29, 0, 0, 0, 42)}) {
    KVZP_WCHAR a[40], b[40];
    int32_t la = 0, lb = 0;
    ASSERT_EQ(KVZPGetStringFromTS(&ts, a, 40, &la), 0);
    ASSERT_EQ(KVZPTSToWVarcharSz(b, 40, f.items(), &ts, 3, &lb), 0);
    EXPECT_EQ(std::u16string(a), std::u16string(b));
    EXPECT_EQ(la, lb);
  }
}

// The all-zero record is written as zeros without validation. Capacities up to 26 fail with -1 in
// both forms because the terminator needs a 27th unit, and the single-byte form writes nothing
// past the capacity given.
TEST(DefaultText, NotValidatedAndBounded) {
  const KVZPTS zero = Ts(0, 0, 0);
  KVZP_WCHAR wide[40];
  char narrow[40];
  int32_t length = 0;
  ASSERT_EQ(KVZPGetStringFromTS(&zero, wide, 40, &length), 0);
  EXPECT_EQ(Narrow(wide), "00/00/0000 00:00:00:000000");

  const KVZPTS ts = Ts(2016, 10, 14, 16, 24, 22, 0);
  for (int32_t capacity : {0, 1, 20, 26}) {
    std::memset(narrow, 'X', sizeof narrow);
    EXPECT_EQ(KVZPGetStringFromTS(&ts, wide, capacity, &length), -1) << capacity;
    EXPECT_EQ(KVZPGetStringAFromTS(&ts, narrow, capacity, &length), -1) << capacity;
    for (size_t i = static_cast<size_t>(capacity); i < sizeof narrow; ++i) ASSERT_EQ(narrow[i], 'X');
  }
  EXPECT_EQ(KVZPGetStringAFromTS(&ts, narrow, 27, &length), 0);
  EXPECT_EQ(KVZPGetStringFromTS(nullptr, wide, 40, &length), -1);
}

}  // namespace
