// Packed decimals read whole: digits and a sign where they belong.
#include <gtest/gtest.h>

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

}  // namespace
