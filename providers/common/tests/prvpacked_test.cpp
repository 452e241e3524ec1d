// Packed decimals read whole: digits and a sign where they belong.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "kvzp_prvpacked.h"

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

}  // namespace
