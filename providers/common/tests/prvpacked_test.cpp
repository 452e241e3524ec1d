// Packed decimals read whole: digits and a sign where they belong; Oracle
// numbers of their form; a value that is not text written over its source.
#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>

#include "kvzp_prvpacked.h"
#include "kvzp_prvrows.h"

namespace {

TEST(PrvPacked, DigitsAndSignWhereTheyBelong) {
#define B(s) std::string(s, sizeof(s) - 1)
  const struct {
    std::string bytes;
    bool whole;
  } cases[] = {
      {B("\x12\x34\x5c"), true},
      {B("\x00\x12\x3d"), true},
      {B("\x00\x0c"), true},
      {B("\x1f"), true},
      {B("\x1a"), true},
      {B("\x1b"), true},
      {B("\x1e"), true},
      {B("\x1a\x2c"), false},                              // a digit of 10
      {B("\xa1\x2c"), false},                              // a bad half-byte in front
      {B("\x12\x30"), false},                              // sign 0
      {B("\x12\x35"), false},                              // sign 5
      {B("\x12\x39"), false},                              // sign 9
      {B("\x41\x11\x11\x11\x11\x11\x11\x11\xac"), false},  // 4111111111111111a
      {B("\x12\xfc"), false},                              // a digit of 15
  };
#undef B
  for (const auto& c : cases) {
    EXPECT_EQ(c.whole, KvzpPrvPackedReadsWhole(c.bytes.data(), static_cast<int32_t>(c.bytes.size())))
        << testing::PrintToString(c.bytes);
  }
  // Measured from the field itself: the first sign-like half-byte ends it.
  EXPECT_TRUE(KvzpPrvPackedReadsWhole("\x12\x3c\x99", 0));
  EXPECT_FALSE(KvzpPrvPackedReadsWhole("\xa2\x3c", 0));
  EXPECT_FALSE(KvzpPrvPackedReadsWhole("\x12\x3c", -1));
  EXPECT_FALSE(KvzpPrvPackedReadsWhole(nullptr, 2));

  // The conversions answer -1 for a value that does not read whole and the
  // library's own answer for any other.
  char16_t wide[8] = {};
  char narrow[8] = {};
  int32_t length = 2, written = 99;
  EXPECT_EQ(-1, KvzpPrvDecPkdToWVarcharSz("\x1a\x2c", &length, wide, sizeof wide, &written, nullptr));
  EXPECT_EQ(0, written);
  written = 99;
  EXPECT_EQ(-1, KvzpPrvDecPkdToVarcharSz("\x12\x35", &length, narrow, sizeof narrow, &written, nullptr));
  EXPECT_EQ(0, written);
  EXPECT_EQ(0, KvzpPrvDecPkdToWVarcharSz("\x12\x3c", &length, wide, sizeof wide, &written, nullptr));
  EXPECT_EQ(std::u16string(u"123"), std::u16string(wide));
  EXPECT_EQ(75, KvzpPrvDecPkdToWVarcharSz("\x00\x0c", &length, wide, sizeof wide, &written, nullptr));
}

// A field's PRECISION bounds the significant digits read and written, in
// both directions and both widths; leading zeros do not count.
TEST(PrvPacked, PrecisionBoundsTheDigits) {
  FLDI field;
  memset(&field, 0, sizeof field);
  field.dataType = KVZP_DT_DECIMAL_PKD;
  field.precision = 3;
  const struct {
    std::string packed;  // a source value
    const char* text;    // a result
    bool fits;
  } cases[] = {
      {std::string("\x99\x9c", 2), "999", true},
      {std::string("\x00\x12\x3d", 3), "000123", true},
      {std::string("\x01\x23\x4c", 3), "1234", false},
      {std::string("\x10\x00\x0c", 3), "10000", false},
      {std::string("\x0c", 1), "0", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    char16_t wide[16] = {};
    char narrow[16] = {};
    int32_t length = static_cast<int32_t>(c.packed.size()), written = 99;
    const int in = KvzpPrvDecPkdToWVarcharSz(c.packed.data(), &length, wide, sizeof wide, &written, &field);
    EXPECT_EQ(c.fits, in == 0 || in == 75) << in;
    length = static_cast<int32_t>(c.packed.size());
    const int inNarrow = KvzpPrvDecPkdToVarcharSz(c.packed.data(), &length, narrow, sizeof narrow, &written, &field);
    EXPECT_EQ(c.fits, inNarrow == 0 || inNarrow == 75) << inNarrow;

    std::u16string text16(c.text, c.text + strlen(c.text));
    unsigned char out[16];
    memset(out, 0xEE, sizeof out);
    length = 0;
    written = 99;
    EXPECT_EQ(c.fits ? 0 : 1609, KvzpPrvWVarcharSzToDecPkd(text16.c_str(), &length, out, sizeof out, &written, &field));
    if (!c.fits) {
      EXPECT_EQ(0, written);
    }
    if (!c.fits) {
      EXPECT_EQ(0xEE, out[0]) << "nothing written";
    }
    length = 0;
    EXPECT_EQ(c.fits ? 0 : 1609, KvzpPrvVarcharSzToDecPkd(c.text, &length, out, sizeof out, &written, &field));
  }
  // Without a PRECISION, or for a description that is not the field, the
  // bytes alone bound the value.
  char16_t wide[16] = {};
  unsigned char out[16];
  int32_t length = 3, written = 0;
  field.precision = 0;
  EXPECT_EQ(0, KvzpPrvDecPkdToWVarcharSz("\x01\x23\x4c", &length, wide, sizeof wide, &written, &field));
  EXPECT_EQ(0, KvzpPrvWVarcharSzToDecPkd(u"12345", &length, out, sizeof out, &written, &field));
  field.precision = 3;
  field.dataType = KVZP_DT_VARCHAR;
  EXPECT_EQ(0, KvzpPrvWVarcharSzToDecPkd(u"12345", &length, out, sizeof out, &written, &field));
}

// An Oracle number within its count: its length byte, zero alone of
// length 1, a positive number's digits 1 to 100, a negative one's 2 to 101
// and its terminator.
TEST(PrvPacked, OracleNumbersOfTheirForm) {
  const struct {
    std::string bytes;
    bool fits;
  } cases[] = {
      {std::string("\x01\x80", 2), true},          // zero
      {std::string("\x03\xc2\x02\x18", 4), true},  // 123
      {std::string("\x02\xc1\x65", 3), false},     // a positive digit byte of 101
      {std::string("\x02\xc1\x64", 3), true},      // 99
      {std::string("\x02\xc1\x01", 3), true},      // a trailing zero digit reads as the converters read it
      {std::string("\x02\xc1\xff", 3), false},
      {std::string("\x03\xc1\x02\x00", 4), false},  // a digit byte of 0
      {std::string("\x01\xc1", 2), false},          // a length of 1 that is not zero
      {std::string("\x01\x23", 2), false},
      {std::string("\x01\x80\x99", 3), true},  // the count may hold more than the number
      {std::string("\x00\x80", 2), false},
      {std::string("\x03\x3e\x60\x66", 4), true},                    // -5
      {std::string("\x03\x3e\x65\x66", 4), true},                    // a negative digit byte of 101 (digit 0)
      {std::string("\x03\x3e\x01\x66", 4), false},                   // a negative digit byte of 1
      {std::string("\x02\x3e\x60", 3), false},                       // no terminator
      {std::string("\x02\x3e\x66", 3), false},                       // a terminator without a digit
      {std::string("\x15\x3e", 2) + std::string(20, '\x60'), true},  // 20 digits, no terminator
      {std::string("\x15\x3e", 2) + std::string(19, '\x60') + "\x66", true},
      {std::string("\x15\xc1", 2) + std::string(20, '\x02'), true},
      {std::string("\x16\xc1", 2) + std::string(21, '\x02'), false},  // 22 bytes after its length byte
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    std::unique_ptr<unsigned char[]> exact(new unsigned char[c.bytes.size()]);
    memcpy(exact.get(), c.bytes.data(), c.bytes.size());
    EXPECT_EQ(c.fits, KvzpPrvVarnumFits(exact.get(), static_cast<int32_t>(c.bytes.size())));
    // The count bounds it: one byte fewer never holds a number whose length
    // byte names them all.
    if (static_cast<size_t>(static_cast<unsigned char>(c.bytes[0])) + 1 == c.bytes.size())
      EXPECT_FALSE(KvzpPrvVarnumFits(exact.get(), static_cast<int32_t>(c.bytes.size()) - 1));
  }
  EXPECT_FALSE(KvzpPrvVarnumFits(nullptr, 2));
}

// A value that is not text written over its source leaves nothing of the
// source: the value as its conversion writes it, zeros to the end of the
// capacity (past the bound too); into a destination the bytes past it stay,
// and a value that does not fit leaves either as it was.
TEST(PrvPacked, AValueWrittenOverItsSourceLeavesNothingOfIt) {
  void* to = nullptr;
  void* from = nullptr;
  const struct {
    int16_t type;
    const char16_t* text;
    std::string value;  // the bytes written
  } cases[] = {
      {KVZP_DT_DECIMAL_PKD, u"57347", std::string("\x57\x34\x7c", 3)},
      {KVZP_DT_DECIMAL_PKD, u"7", std::string("\x7c", 1)},
      {KVZP_DT_ORA_VARNUM, u"57347", std::string("\x04\xc3\x06\x4a\x30", 5)},
      {KVZP_DT_ORA_VARNUM, u"7", std::string("\x02\xc1\x08", 3)},
      {KVZP_DT_INTEGER, u"7", std::string("\x07\0\0\0", 4)},
      {KVZP_DT_SMALLINT, u"7", std::string("\x07\0", 2)},
      {KVZP_DT_TINYINT, u"7", std::string("\x07", 1)},
      {KVZP_DT_LONG_LONG, u"7", std::string("\x07\0\0\0\0\0\0\0", 8)},
      {KVZP_DT_U_LONG_LONG, u"7", std::string("\x07\0\0\0\0\0\0\0", 8)},
      {KVZP_DT_DOUBLE, u"2", std::string("\0\0\0\0\0\0\0\x40", 8)},
      {KVZP_DT_FLOAT, u"2", std::string("\0\0\0\x40", 4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.value.size()));
    ASSERT_TRUE(KvzpPrvValueConversion(c.type, &to, &from));
    const KVZP_CONVERT_FN convert = reinterpret_cast<KVZP_CONVERT_FN>(from);
    FLDI field{};
    field.dataType = c.type;
    const int32_t capacity = 24;
    for (int32_t bound : {0, 12}) {
      for (bool over : {true, false}) {
        std::string cell(static_cast<size_t>(capacity), '\x99');
        int32_t length = 0, written = -1;
        ASSERT_EQ(
            0, KvzpPrvFromTextOverSource(convert, c.text, &length, &cell[0], capacity, bound, &written, &field, over));
        ASSERT_EQ(static_cast<int32_t>(c.value.size()), written);
        EXPECT_EQ(c.value, cell.substr(0, c.value.size()));
        const std::string rest = cell.substr(c.value.size());
        EXPECT_EQ(over ? std::string(rest.size(), '\0') : std::string(rest.size(), '\x99'), rest)
            << (over ? "over the source" : "into a destination") << ", bound " << bound;
      }
    }
    // A room a byte short of the value: the buffer as it was.
    std::string cell(c.value.size() + 4, '\x99');
    const std::string before = cell;
    int32_t length = 0, written = 0;
    EXPECT_NE(0, KvzpPrvFromTextOverSource(convert, c.text, &length, &cell[0], static_cast<int32_t>(c.value.size()) - 1,
                                           0, &written, &field, true));
    EXPECT_EQ(before, cell);
  }
}

}  // namespace
