// Data-type tables, cell lengths, pass-through, day numbers and the small
// helpers of the common library.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "kvzp_types.h"

namespace {

// Builds a zeroed field descriptor that carries only a type code and a length, so each table row
// varies just those two members.
FLDI Field(int16_t type, int32_t length = 0) {
  FLDI f{};
  f.dataType = type;
  f.length = length;
  return f;
}

// Builds a zeroed timestamp with only the date members set, so the time members stay zero; the
// casts let rows pass months such as 0 or 13 through unchanged.
KVZPTS Date(int year, int month, int day) {
  KVZPTS ts{};
  ts.year = static_cast<int16_t>(year);
  ts.month = static_cast<uint16_t>(month);
  ts.day = static_cast<uint16_t>(day);
  return ts;
}

// ---- Data-type tables ----

TEST(TypesTables, StorageSize) {
  // Each row pairs a type code with the expected return code and storage size. Every call starts
  // with size set to -7, so an expected -7 means the size output must be left unwritten when the
  // call fails.
  const struct {
    int16_t type;
    int32_t rc, size;
  } rows[] = {{1, 0, 20},   {2, 0, 20},   {3, 0, 20},   {4, 0, 40},   {5, 0, 40},   {6, 0, 40},  {7, 0, 8},
              {8, 0, 8},    {9, 0, 4},    {10, 0, 4},   {11, 49, -7}, {12, 49, -7}, {13, 0, 16}, {14, 0, 16},
              {15, 0, 16},  {16, 0, 24},  {17, 0, 50},  {18, 0, 100}, {19, 0, 8},   {20, 0, 4},  {21, 0, 2},
              {22, 0, 2},   {23, 0, 1},   {24, 0, 1},   {25, 0, 50},  {26, 0, 50},  {27, 0, 100}, {28, 0, 100},
              {101, 0, 50}, {0, 49, -7},  {29, 49, -7}, {102, 49, -7}, {-1, 49, -7}};
  // Each row goes through both descriptor kinds, FLDI and FLDX, with the same length of 20, so the
  // two overloads must agree. With that length, types 1 to 3 give 20 and types 4 to 6 give 40,
  // twice the declared length.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.type);
    FLDI f = Field(r.type, 20);
    int32_t size = -7;
    EXPECT_EQ(DataTypeStorageSize(&f, &size), r.rc);
    EXPECT_EQ(size, r.size);
    FLDX x{};
    x.dataType = r.type;
    x.length = 20;
    size = -7;
    EXPECT_EQ(DataTypeStorageSize(&x, &size), r.rc);
    EXPECT_EQ(size, r.size);
  }
  // A null descriptor returns its own code, 48, and leaves the size output untouched.
  int32_t size = -7;
  EXPECT_EQ(DataTypeStorageSize(static_cast<const FLDI*>(nullptr), &size), 48);
  EXPECT_EQ(size, -7);
}

TEST(TypesTables, DisplayWidth) {
  // As in the storage table, -7 means the width output was not written. Types 17, 18 and 25 to 28
  // return a nonzero code, 65, yet still write a width of 50.
  const struct {
    int16_t type;
    int32_t rc, width;
  } rows[] = {{1, 50, -7},  {2, 50, -7},  {3, 50, -7},  {4, 50, -7},  {5, 50, -7},  {6, 50, -7},
              {7, 0, 21},   {8, 0, 21},   {9, 0, 11},   {10, 0, 11},  {11, 49, -7}, {12, 49, -7},
              {13, 0, 42},  {14, 0, 50},  {15, 0, 50},  {16, 0, 50},  {17, 65, 50}, {18, 65, 50},
              {19, 0, 32},  {20, 0, 32},  {21, 0, 6},   {22, 0, 6},   {23, 0, 4},   {24, 0, 4},
              {25, 65, 50}, {26, 65, 50}, {27, 65, 50}, {28, 65, 50}, {101, 0, 51}, {30, 49, -7}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.type);
    FLDI f = Field(r.type, 20);
    int32_t width = -7;
    EXPECT_EQ(DataTypeDisplayWidth(&f, &width), r.rc);
    EXPECT_EQ(width, r.width);
  }
  int32_t width = -7;
  // A null descriptor returns the same code, 48, as the storage-size call does.
  EXPECT_EQ(DataTypeDisplayWidth(static_cast<const FLDI*>(nullptr), &width), 48);
}

TEST(TypesTables, NamesAndCharacterClasses) {
  EXPECT_STREQ(DataTypeName(1), "CHAR");
  EXPECT_STREQ(DataTypeName(11), "11");
  EXPECT_STREQ(DataTypeName(12), "12");
  EXPECT_STREQ(DataTypeName(13), "DECIMAL_PKD");
  EXPECT_STREQ(DataTypeName(16), "ODBC_TIMESTAMP");
  EXPECT_STREQ(DataTypeName(22), "USMALLINT");
  EXPECT_STREQ(DataTypeName(28), "DATETIME_WVARCHAR");
  EXPECT_EQ(DataTypeName(0), nullptr);
  EXPECT_EQ(DataTypeName(29), nullptr);
  EXPECT_EQ(DataTypeName(101), nullptr);

  // Sweeps every code from -1 to 102, so any code outside the two listed sets of six must give -1
  // from both predicates. A match gives 0, not 1.
  for (int16_t t = -1; t <= 102; ++t) {
    const bool wide = t == 4 || t == 5 || t == 6 || t == 18 || t == 27 || t == 28;
    const bool narrow = t == 1 || t == 2 || t == 3 || t == 17 || t == 25 || t == 26;
    EXPECT_EQ(IsWideCharType(t), wide ? 0 : -1) << t;
    EXPECT_EQ(IsSingleByteCharType(t), narrow ? 0 : -1) << t;
  }
}

// ---- Cells ----

DP_FIELD_DATA_DEF Cell(void* source, int32_t srcBytes) {
  // Wraps a source pointer and byte count into a zeroed cell; the destination members stay empty
  // until a test sets them.
  DP_FIELD_DATA_DEF c{};
  c.pSrcBuf = source;
  c.srcBytes = srcBytes;
  return c;
}

TEST(TypesCells, ValueByteLength) {
  // A two-byte length prefix of 5 followed by five letters. With a count of 0 the length is worked
  // out as prefix plus data, 2 + 5 = 7. A nonzero count such as 3 is kept as given.
  unsigned char varchar[8] = {5, 0, 'a', 'b', 'c', 'd', 'e'};
  DP_FIELD_DATA_DEF c = Cell(varchar, 0);
  EXPECT_EQ(ValueByteLength(&c, 2), 0);
  EXPECT_EQ(c.srcBytes, 7);
  c.srcBytes = 3;
  EXPECT_EQ(ValueByteLength(&c, 2), 0);
  EXPECT_EQ(c.srcBytes, 3);

  // For type 3 a count of -1 makes the length be measured up to and including the terminator, so
  // "abc" gives 4.
  char text[] = "abc";
  c = Cell(text, -1);
  EXPECT_EQ(ValueByteLength(&c, 3), 0);
  EXPECT_EQ(c.srcBytes, 4);
  // Type 18 measures in two-byte units and includes the terminator: (4 + 1) * 2 = 10.
  char16_t wide[] = u"abcd";
  c = Cell(wide, 0);
  EXPECT_EQ(ValueByteLength(&c, 18), 0);
  EXPECT_EQ(c.srcBytes, 10);

  // Fixed widths are set whatever the cell held; caller-given types stay.
  const struct {
    int16_t type;
    int32_t bytes;
  } fixed[] = {{7, 8}, {8, 8}, {19, 8}, {9, 4}, {10, 4}, {20, 4}, {14, 16}, {15, 16},
               {16, 24}, {21, 2}, {22, 2}, {23, 1}, {24, 1}, {1, 99}, {4, 99}, {13, 99},
               {25, 99}, {27, 99}, {101, 99}};
  // Each pass starts from a null source with a count of 99. Fixed-width types overwrite the count
  // without reading the source. The other listed types keep 99, because a nonzero count is
  // trusted.
  for (const auto& f : fixed) {
    c = Cell(nullptr, 99);
    EXPECT_EQ(ValueByteLength(&c, f.type), 0) << f.type;
    EXPECT_EQ(c.srcBytes, f.bytes) << f.type;
  }
  // Type 11 is rejected with -1 and the count stays 0. A null cell, and a null source whose length
  // would have to be measured, also return -1.
  c = Cell(text, 0);
  EXPECT_EQ(ValueByteLength(&c, 11), -1);
  EXPECT_EQ(c.srcBytes, 0);
  EXPECT_EQ(ValueByteLength(nullptr, 2), -1);
  c = Cell(nullptr, 0);
  EXPECT_EQ(ValueByteLength(&c, 3), -1);
  // For type 5 the value -5 is read as a length prefix; a negative prefix fails with -1 and the
  // count stays 0.
  const int16_t negative = -5;
  c = Cell(const_cast<int16_t*>(&negative), 0);
  EXPECT_EQ(ValueByteLength(&c, 5), -1);
  EXPECT_EQ(c.srcBytes, 0);
}

TEST(TypesCells, ValueByteLengthBeyond16Bits) {
  // A text of 40000 bytes plus its terminator gives 40001, more than a 16-bit count could hold.
  // The 40000-unit wide text gives (40000 + 1) * 2 = 80002.
  std::string longText(40000, 'x');
  DP_FIELD_DATA_DEF c = Cell(&longText[0], 0);
  EXPECT_EQ(ValueByteLength(&c, 17), 0);
  EXPECT_EQ(c.srcBytes, 40001);
  std::u16string longWide(40000, u'x');
  c = Cell(&longWide[0], 0);
  EXPECT_EQ(ValueByteLength(&c, 6), 0);
  EXPECT_EQ(c.srcBytes, 80002);
}

TEST(TypesCells, ValueCharLength) {
  // A cell flagged as null, or one with a null source, still returns 0 but reports a character
  // length of -1.
  int32_t length = 0;
  char text[] = "hello";
  DP_FIELD_DATA_DEF c = Cell(text, 5);
  FLDI f = Field(1);
  c.bSrcNull = 1;
  EXPECT_EQ(ValueCharLength(&c, &f, &length), 0);
  EXPECT_EQ(length, -1);
  c = Cell(nullptr, 5);
  EXPECT_EQ(ValueCharLength(&c, &f, &length), 0);
  EXPECT_EQ(length, -1);

  // The prefix holds the byte count 10. For types 5 and 28 that is 10 / 2 = 5 characters; for type
  // 2 the 10 bytes are 10 characters.
  unsigned char wvarchar[12] = {10, 0};
  c = Cell(wvarchar, 0);
  f = Field(5);
  ValueCharLength(&c, &f, &length);
  EXPECT_EQ(length, 5);
  f = Field(28);
  ValueCharLength(&c, &f, &length);
  EXPECT_EQ(length, 5);
  f = Field(2);
  ValueCharLength(&c, &f, &length);
  EXPECT_EQ(length, 10);

  // With a count of 7, types 1 and 25 take the count as the length. Types 4 and 27 halve it,
  // rounding down to 3. Types 3 and 17 measure up to the terminator, which gives 5 for "hello".
  c = Cell(text, 7);
  for (int16_t t : {1, 25}) {
    f = Field(t);
    ValueCharLength(&c, &f, &length);
    EXPECT_EQ(length, 7);
  }
  for (int16_t t : {4, 27}) {
    f = Field(t);
    ValueCharLength(&c, &f, &length);
    EXPECT_EQ(length, 3);
  }
  for (int16_t t : {3, 17}) {
    f = Field(t);
    ValueCharLength(&c, &f, &length);
    EXPECT_EQ(length, 5);
  }
  // Type 6 counts units up to the terminator, giving 4. Types 9 and 14 ignore the data and report
  // their display widths, 11 and 50, the same values as in the display-width table.
  char16_t wide[] = u"wide";
  c = Cell(wide, 0);
  f = Field(6);
  ValueCharLength(&c, &f, &length);
  EXPECT_EQ(length, 4);
  f = Field(9);
  ValueCharLength(&c, &f, &length);
  EXPECT_EQ(length, 11);
  f = Field(14);
  ValueCharLength(&c, &f, &length);
  EXPECT_EQ(length, 50);
  // The FLDX overload gives the same answer as FLDI for type 6.
  FLDX x{};
  x.dataType = 6;
  ValueCharLength(&c, &x, &length);
  EXPECT_EQ(length, 4);
}

// A positive byte count bounds what is read, each value in an allocation of
// exactly that many bytes: a terminated text without its terminator, a
// prefix the count cannot hold or that names more than it holds.
TEST(TypesCells, ValueCharLengthStaysWithinTheByteCount) {
  // A terminator inside the count ends the text early, so "ab\0c" gives 2. A one-byte prefix gives
  // 0. A prefix naming 9 bytes when the count is 5 or 6 is cut to what follows it: 5 - 2 = 3 bytes
  // for type 2, and 6 - 2 = 4 bytes, or 2 characters, for type 5.
  const struct {
    int16_t type;
    std::string bytes;
    int32_t length;
  } cases[] = {
      {3, "abc", 3},
      {3, std::string("abc\0", 4), 3},
      {3, std::string("ab\0c", 4), 2},
      {17, "2020", 4},
      {6, std::string("a\0b\0c\0", 6), 3},
      {6, std::string("a\0b\0\0\0", 6), 2},
      {6, std::string("a\0\0\0c\0", 6), 1},
      {18, std::string("a\0b\0", 4), 2},
      {2, std::string("\x05", 1), 0},
      {5, std::string("\x05", 1), 0},
      {2, std::string("\x09\0abc", 5), 3},
      {5, std::string("\x09\0a\0b\0", 6), 2},
  };
  for (const auto& c : cases) {
    // The bytes are copied into a vector of exactly their size, so any read past the count falls
    // outside the allocation, where an address sanitizer would report it.
    std::vector<char> exact(c.bytes.begin(), c.bytes.end());
    DP_FIELD_DATA_DEF cell = Cell(exact.data(), static_cast<int32_t>(exact.size()));
    FLDI f = Field(c.type);
    int32_t length = -2;
    ValueCharLength(&cell, &f, &length);
    EXPECT_EQ(length, c.length) << c.type << " " << c.bytes.size();
  }
}

TEST(TypesCells, CopyThroughValue) {
  // The text-like types listed return 74 and the next group returns 75. Types 14 to 16, 11 and 0
  // return -1. The same status must also be stored in the cell.
  const struct {
    int16_t type;
    int32_t status;
  } rows[] = {{1, 74},  {6, 74},  {17, 74}, {18, 74}, {25, 74}, {28, 74}, {7, 75},  {10, 75}, {13, 75},
              {19, 75}, {24, 75}, {101, 75}, {14, -1}, {15, -1}, {16, -1}, {11, -1}, {0, -1}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.type);
    FLDI source = Field(r.type);
    BLKI block{};
    block.source.pField = &source;
    char src[10] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    char dst[4] = {};
    // The destination holds 4 bytes against a 10-byte source, so a copy is cut to the destination
    // size. dstBytesWritten starts at -3 to reveal whether anything was written.
    DP_FIELD_DATA_DEF cell = Cell(src, 10);
    cell.pDstBuf = dst;
    cell.dstBufBytes = 4;
    cell.dstBytesWritten = -3;
    DP_ROW_DEF row{};
    row.bHasError = 1;
    // Without bCopyToDest the call only sets the status and clears the row's error flag; it
    // touches neither the destination nor its byte count.
    EXPECT_EQ(CopyThroughValue(&block, &cell, &row), r.status);
    EXPECT_EQ(cell.status, r.status);
    EXPECT_EQ(row.bHasError, 0);
    EXPECT_EQ(cell.dstBytesWritten, -3);  // no copy asked
    EXPECT_EQ(dst[0], 0);

    // With copying enabled, the first four source bytes are written and the count becomes 4, even
    // for the types whose status is -1.
    block.bCopyToDest = 1;
    EXPECT_EQ(CopyThroughValue(&block, &cell, &row), r.status);
    EXPECT_EQ(cell.dstBytesWritten, 4);
    EXPECT_EQ(std::string(dst, 4), "0123");
  }
}

// An empty terminated value whose buffer holds bytes after the terminator:
// only the terminator is copied, never the bytes after it.
TEST(TypesCells, CopyThroughValueStopsAtTheTerminator) {
  // Types 3 and 17 end at a one-byte terminator, types 6 and 18 at a two-byte one. The destination
  // must stay all zeros, so no byte after the terminator may be copied. The row argument is null
  // here.
  for (int16_t type : {3, 17, 6, 18}) {
    SCOPED_TRACE(type);
    FLDI source = Field(type);
    BLKI block{};
    block.bCopyToDest = 1;
    block.source.pField = &source;
    char src[8] = {0, 0, 's', 'e', 'c', 'r', 'e', 't'};
    char dst[8] = {};
    DP_FIELD_DATA_DEF cell = Cell(src, 8);
    cell.pDstBuf = dst;
    cell.dstBufBytes = 8;
    CopyThroughValue(&block, &cell, nullptr);
    // The terminator is two bytes for the wide types and one byte for the others.
    const int32_t unit = type == 6 || type == 18 ? 2 : 1;
    EXPECT_EQ(cell.dstBytesWritten, unit);
    EXPECT_EQ(std::string(dst, 8), std::string(8, '\0'));
  }
}

TEST(TypesCells, CopyThroughValueShortSource) {
  FLDI source = Field(3);
  BLKI block{};
  block.bCopyToDest = 1;
  block.source.pField = &source;
  char src[2] = {'a', 0};
  char dst[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
  DP_FIELD_DATA_DEF cell = Cell(src, 2);
  cell.pDstBuf = dst;
  cell.dstBufBytes = 8;
  // The 2-byte source, 'a' and its terminator, is copied whole into the larger destination, so the
  // count is 2. A negative source count writes nothing and sets the count to 0.
  EXPECT_EQ(CopyThroughValue(&block, &cell, nullptr), 74);
  EXPECT_EQ(cell.dstBytesWritten, 2);
  EXPECT_STREQ(dst, "a");
  cell.srcBytes = -4;  // nothing to copy
  EXPECT_EQ(CopyThroughValue(&block, &cell, nullptr), 74);
  EXPECT_EQ(cell.dstBytesWritten, 0);
}

// ---- Day numbers ----

TEST(TypesDayNumbers, KnownValues) {
  // Day 0 is 1900-01-01. Day 58 is 1900-02-28 and day 59 is 1900-03-01, so 1900 has no 29
  // February. Negative numbers count backwards, down to -693595 at 0001-01-01.
  const struct {
    int32_t day;
    int year, month, dayOfMonth;
  } rows[] = {{0, 1900, 1, 1},           {-1, 1899, 12, 31},       {59, 1900, 3, 1},
              {58, 1900, 2, 28},         {42655, 2016, 10, 14},    {25567, 1970, 1, 1},
              {36524, 2000, 1, 1},       {36583, 2000, 2, 29},     {-693595, 1, 1, 1},
              {2958463, 9999, 12, 31},   {-109207, 1601, 1, 1}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.day);
    KVZPTS ts = Date(r.year, r.month, r.dayOfMonth);
    // The outputs start from sentinel values so a missing write shows. DaysToDate may set only the
    // date members, so hour 7 and fraction 99 must survive.
    int32_t j = 12345;
    EXPECT_EQ(DateToDays(&ts, &j), 0);
    EXPECT_EQ(j, r.day);
    KVZPTS back{};
    back.hour = 7;
    back.fraction = 99;
    EXPECT_EQ(DaysToDate(&r.day, &back), 0);
    EXPECT_EQ(back.year, r.year);
    EXPECT_EQ(back.month, r.month);
    EXPECT_EQ(back.day, r.dayOfMonth);
    EXPECT_EQ(back.hour, 7);  // the other fields stay
    EXPECT_EQ(back.fraction, 99u);
  }
}

// Walks the calendar a day at a time from 0001-01-01 to 9999-12-31 and
// checks both directions against the running count.
TEST(TypesDayNumbers, WholeRangeAgainstACalendarWalk) {
  // Runs from KVZP_FIRST_DAY_NUMBER to KVZP_LAST_DAY_NUMBER while a Gregorian date advances in
  // step. Only the first five mismatches are printed, so a broken conversion does not flood the
  // output.
  int year = 1, month = 1, day = 1;
  int32_t mismatches = 0;
  for (int32_t j = KVZP_FIRST_DAY_NUMBER; j <= KVZP_LAST_DAY_NUMBER; ++j) {
    KVZPTS ts = Date(year, month, day);
    int32_t n = 0;
    DateToDays(&ts, &n);
    KVZPTS back{};
    DaysToDate(&j, &back);
    if (n != j || back.year != year || back.month != month || back.day != day) {
      if (++mismatches <= 5) ADD_FAILURE() << year << "-" << month << "-" << day << " day " << j;
    }
    static const int kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian leap rule: 2000 is a leap year, but 1900 and 2100 are not.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int length = kLengths[month - 1] + (month == 2 && leap ? 1 : 0);
    if (++day > length) {
      day = 1;
      if (++month > 12) {
        month = 1;
        ++year;
      }
    }
  }
  // After the last day the walk rolls over into year 10000, which shows the range ends exactly at
  // 9999-12-31.
  EXPECT_EQ(year, 10000);
  EXPECT_EQ(mismatches, 0);
}

TEST(TypesDayNumbers, DaysBeyondTheMonthCountOn) {
  // Days and months out of range carry into the next field instead of failing. For example,
  // 2015-02-29 counts as 2015-03-01, month 13 as January of the next year, and month 0 as December
  // of the year before.
  const struct {
    KVZPTS given, same;
  } rows[] = {{Date(2016, 2, 30), Date(2016, 3, 1)},
              {Date(2015, 2, 29), Date(2015, 3, 1)},
              {Date(2016, 4, 31), Date(2016, 5, 1)},
              {Date(2016, 13, 1), Date(2017, 1, 1)},
              {Date(2016, 0, 31), Date(2015, 12, 31)},
              {Date(2016, 12, 32), Date(2017, 1, 1)}};
  for (const auto& r : rows) {
    int32_t a = 0, b = 0;
    DateToDays(&r.given, &a);
    DateToDays(&r.same, &b);
    EXPECT_EQ(a, b);
  }
}

TEST(TypesDayNumbers, OutOfRangeDayNumbers) {
  // One day below the range, one day above it, and both int32 extremes all return 54 and set the
  // year to 0.
  for (int32_t j : {KVZP_FIRST_DAY_NUMBER - 1, KVZP_LAST_DAY_NUMBER + 1, INT32_MIN, INT32_MAX}) {
    KVZPTS ts = Date(2016, 10, 14);
    EXPECT_EQ(DaysToDate(&j, &ts), 54) << j;
    EXPECT_EQ(ts.year, 0);
  }
}

TEST(TypesDayNumbers, FixFebruary29) {
  // Only February in a non-leap year is changed: any day above 28 becomes 28, as with 1900-02-29
  // and 2100-02-31. Leap-year Februaries keep their day, even 2016-02-30. Other months are left
  // alone even when the day is invalid, as with 2015-04-31.
  const struct {
    KVZPTS in;
    int day;
  } rows[] = {{Date(1900, 2, 29), 28}, {Date(2000, 2, 29), 29}, {Date(2016, 2, 29), 29},
              {Date(2015, 2, 30), 28}, {Date(2100, 2, 31), 28}, {Date(2015, 2, 28), 28},
              {Date(2015, 3, 31), 31}, {Date(2015, 4, 31), 31}, {Date(2016, 2, 30), 30}};
  for (auto r : rows) {
    FixFebruary29(&r.in);
    EXPECT_EQ(r.in.day, r.day) << r.in.year << "-" << r.in.month;
  }
}

// ---- Small helpers ----

TEST(TypesHelpers, CurrentTimeTextIsEnglishInAnyLocale) {
  // Expected shape: two-digit day, English month abbreviation, four-digit year, then hours,
  // minutes and seconds separated by colons.
  const std::regex shape(R"(\d{2}/(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)/\d{4} \d{2}:\d{2}:\d{2})");
  // Saves the current locale and restores it afterwards. A locale that is not installed makes
  // setlocale fail and leaves the previous locale in effect.
  const char* before = std::setlocale(LC_ALL, nullptr);
  const std::string saved = before != nullptr ? before : "C";
  for (const char* locale : {"C", "de_DE.UTF-8", "fr_FR.UTF-8", ""}) {
    std::setlocale(LC_ALL, locale);
    char buffer[32];
    EXPECT_EQ(CurrentTimeText(buffer, sizeof buffer), buffer);
    EXPECT_TRUE(std::regex_match(buffer, shape)) << buffer;
  }
  std::setlocale(LC_ALL, saved.c_str());

  // A size of 5 writes at most four characters plus the terminator, and byte 5 keeps its 'X'. A
  // size of 0 writes nothing.
  char small[6];
  std::memset(small, 'X', sizeof small);
  CurrentTimeText(small, 5);
  EXPECT_EQ(std::strlen(small), 4u);
  EXPECT_EQ(small[5], 'X');
  small[0] = 'Q';
  CurrentTimeText(small, 0);
  EXPECT_EQ(small[0], 'Q');
}

TEST(TypesHelpers, RandomBelowStaysInTheClassicRange) {
  // Even with a bound far above 32767, no result exceeds 32767. A maximum above 32000 shows the
  // whole 15-bit range is reached.
  int32_t highest = 0;
  for (int i = 0; i < 100000; ++i) {
    const int32_t r = RandomBelow(5000000, 0);
    ASSERT_GE(r, 0);
    ASSERT_LE(r, 32767);
    if (r > highest) highest = r;
  }
  EXPECT_GT(highest, 32000);
  for (int i = 0; i < 1000; ++i) {
    const int32_t r = RandomBelow(6, 0);
    ASSERT_GE(r, 0);
    ASSERT_LT(r, 6);
  }
  // A bound of 1 always gives 0; a bound of zero or below returns -1.
  EXPECT_EQ(RandomBelow(1, 0), 0);
  EXPECT_EQ(RandomBelow(0, 0), -1);
  EXPECT_EQ(RandomBelow(-3, 0), -1);
}

TEST(TypesHelpers, SeededSequenceIsFixed) {
  // The project's generator: state = state * 214013 + 2531011, bits 16-30.
  KvzpSeedRand(42);
  std::vector<int32_t> first;
  for (int i = 0; i < 8; ++i) first.push_back(KvzpRand());
  // Recomputes the sequence on its own. The first step is 42 * 214013 + 2531011 = 11519557, and
  // 11519557 >> 16 = 175, the value checked for first[0].
  uint32_t state = 42;
  for (int i = 0; i < 8; ++i) {
    state = state * 214013u + 2531011u;
    EXPECT_EQ(first[i], static_cast<int32_t>((state >> 16) & 0x7FFF));
  }
  EXPECT_EQ(first[0], 175);
  // Reseeding with 42 must replay the same eight values.
  KvzpSeedRand(42);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(KvzpRand(), first[i]);
  // Reseeding from the clock gives values of the same range.
  const int32_t r = RandomBelow(100, 1);
  EXPECT_GE(r, 0);
  EXPECT_LT(r, 100);
}

TEST(TypesHelpers, RandomFromManyThreads) {
  // Four threads call KvzpRand at the same time. Each thread writes only its own slot: the highest
  // value it saw, or -1 once a value falls outside 0 to 32767. Every slot must end above 30000.
  std::vector<std::thread> threads;
  std::vector<int32_t> highest(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &highest] {
      for (int i = 0; i < 20000; ++i) {
        const int32_t r = KvzpRand();
        if (r < 0 || r > 32767) highest[t] = -1;
        if (highest[t] >= 0 && r > highest[t]) highest[t] = r;
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int32_t h : highest) EXPECT_GT(h, 30000);
}

TEST(TypesHelpers, AllocZeroedBuffer) {
  void* buffer = nullptr;
  int32_t size = -7;
  // A size of zero or below returns 107 and leaves both the buffer pointer and the size output
  // untouched.
  EXPECT_EQ(AllocZeroedBuffer(&buffer, &size, 0), 107);
  EXPECT_EQ(AllocZeroedBuffer(&buffer, &size, -1), 107);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(size, -7);

  // Every successful call zeroes the whole new size, even after the old contents were filled with
  // 0x5A, whether it grows the buffer to 64 or shrinks it to 8.
  ASSERT_EQ(AllocZeroedBuffer(&buffer, &size, 16), 0);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(size, 16);
  std::memset(buffer, 0x5A, 16);
  ASSERT_EQ(AllocZeroedBuffer(&buffer, &size, 64), 0);
  EXPECT_EQ(size, 64);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(static_cast<unsigned char*>(buffer)[i], 0) << i;
  std::memset(buffer, 0x5A, 64);
  ASSERT_EQ(AllocZeroedBuffer(&buffer, &size, 8), 0);
  for (int i = 0; i < 8; ++i) ASSERT_EQ(static_cast<unsigned char*>(buffer)[i], 0) << i;
  // A failing call on an existing buffer keeps the pointer unchanged, so the buffer can still be
  // released with free.
  void* kept = buffer;
  EXPECT_EQ(AllocZeroedBuffer(&buffer, &size, 0), 107);
  EXPECT_EQ(buffer, kept);
  std::free(buffer);
  EXPECT_EQ(AllocZeroedBuffer(nullptr, &size, 8), 107);
}

TEST(TypesHelpers, ByteOrderAndProviderCodes) {
  // The byte-order check is expected to return 0 on this host.
  EXPECT_EQ(IsBigEndian(), 0);
  const struct {
    const char* name;
    int32_t code;
  } rows[] = {{"CCN", 1},   {"ccn", 1},      {"NID", 2},    {"Eml", 3},     {"AFF", 4},   {"col", 4},
              {"HASH", 5},  {"AGE", 6},      {"lkp", 7},    {"DSWAP", 8},   {"ddswap", 9}, {"CDSwap", 10},
              {"HASHX", 11}, {"HAS", 11},    {"", 11},      {"XYZ", 11},    {"SWAP", 11}};
  for (const auto& r : rows) EXPECT_EQ(ProviderCodeFromName(r.name), r.code) << r.name;
  EXPECT_EQ(ProviderCodeFromName(nullptr), 11);
}

}  // namespace
