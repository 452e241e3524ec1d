// The single-byte number forms in a code page other than UTF-8: the text
// goes through the code-page converters (EBCDIC 37: digits 0xF0-0xF9).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kvzp_dataconv.h"
#include "number_test_util.h"

using namespace numtest;

namespace {

// Checks that the integer, packed decimal and VARNUM text conversions write and read bytes of code
// page 37 rather than ASCII when given a CodePageDesc or a code page number. The fixture starts
// the conversion library once for the suite, stops it after the last test, and builds a descriptor
// for each test. Each test compares the exact output bytes, the reported lengths and the return
// codes.
constexpr uint32_t kEbcdic = 37;

class NumberCodePage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(KVZPInitDataConversion(), 0); }
  static void TearDownTestSuite() { EXPECT_EQ(KVZPTermDataConversion(), 0); }

  NumberCodePage() {
    desc_ = CodePageDesc{};
    desc_.codePage = kEbcdic;
    desc_.dbmsType = '*';
  }
  CodePageDesc desc_;
};

TEST_F(NumberCodePage, IntegersFormatIntoTheCodePage) {
  uint64_t v = 9075;
  char out[8];
  std::memset(out, '#', sizeof out);
  int32_t outLen = -7;
  // 9075 formats as the four digit bytes F9 F0 F7 F5 followed by a terminator, and outLen counts
  // only the four digits.
  ASSERT_EQ(KVZPCnvULONGLONGToVarcharSz(&v, nullptr, out, 8, &outLen, &desc_), 0);
  EXPECT_EQ(std::string(out, 5), "\xF9\xF0\xF7\xF5" + std::string(1, '\0'));
  EXPECT_EQ(outLen, 4);

  // One byte short: refused, not cut silently.
  std::memset(out, '#', sizeof out);
  // With a size of 3 the call writes the first three digits, returns 1609, and still reports the 4
  // characters the text needs.
  EXPECT_EQ(KVZPCnvULONGLONGToVarcharSz(&v, nullptr, out, 3, &outLen, &desc_), 1609);
  EXPECT_EQ(std::string(out, 4), "\xF9\xF0\xF7#");
  EXPECT_EQ(outLen, 4);

  int size = 8;
  std::memset(out, '#', sizeof out);
  // This form takes the code page and type directly, and size is both the buffer size and, on
  // return, the text length: -12 gives 0x60, then F1 F2, and size 3.
  EXPECT_EQ(KVZPCnvIntToVarcharSz(-12, out, &size, kEbcdic, '*'), 0);
  EXPECT_EQ(std::string(out, 4), "\x60\xF1\xF2" + std::string(1, '\0'));
  EXPECT_EQ(size, 3);
}

TEST_F(NumberCodePage, IntegersParseFromTheCodePage) {
  uint32_t u = 0;
  int32_t srcLen = 0, outLen = -7;
  EXPECT_EQ(KVZPCnvVarcharSzToUInt("\xF4\xF2", &srcLen, &u, 4, &outLen, &desc_), 0);
  EXPECT_EQ(u, 42u);
  EXPECT_EQ(srcLen, 2);
  // ASCII digits are other characters in EBCDIC.
  EXPECT_EQ(KVZPCnvVarcharSzToUInt("42", nullptr, &u, 4, &outLen, &desc_), 1612);

  int value = 0;
  // The 2 and 3 select the three bytes after "xx", which read as -77.
  EXPECT_EQ(KVZPCnvVarcharSzToInt("xx\x60\xF7\xF7", &value, 2, 3, kEbcdic, '*'), 0);
  EXPECT_EQ(value, -77);
}

TEST_F(NumberCodePage, PackedAndVarnumText) {
  unsigned char packed[] = {0x12, 0x3D};
  char out[8];
  std::memset(out, '#', sizeof out);
  int32_t srcLen = 2, outLen = -7;
  ASSERT_EQ(KVZPCnvDecPkdToVarcharSz(packed, &srcLen, out, 8, &outLen, &desc_), 0);
  EXPECT_EQ(std::string(out, 5), "\x60\xF1\xF2\xF3" + std::string(1, '\0'));

  unsigned char back[4] = {};
  EXPECT_EQ(KVZPCnvVarcharSzToDecPkd(out, nullptr, back, 4, &outLen, &desc_), 0);
  EXPECT_EQ(back[0], 0x12);
  EXPECT_EQ(back[1], 0x3D);

  unsigned char varnum[22] = {3, 193, 13, 51};
  std::memset(out, '#', sizeof out);
  ASSERT_EQ(KVZPCnvOraVarnumToVarcharSz_Unsigned(varnum, &srcLen, out, 8, &outLen, &desc_), 0);
  // The byte 0x4B sits where the point falls in 12.50.
  EXPECT_EQ(std::string(out, 6), "\xF1\xF2\x4B\xF5\xF0" + std::string(1, '\0'));
  EXPECT_EQ(outLen, 5);
}

}  // namespace
