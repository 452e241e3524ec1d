// Oracle VARNUM numbers to and from digit text, and ConvertBCDToOraVarNum.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kvzp_dataconv.h"
#include "number_test_util.h"

using namespace numtest;

namespace {

using Bytes = std::vector<unsigned char>;

// A VARNUM in a 22-byte buffer.
Bytes Varnum(std::initializer_list<unsigned char> bytes) {
  // Tests conversion between VARNUM numbers and unsigned digit text. A VARNUM is a length byte
  // followed by an exponent byte and base-100 digit bytes. The file also tests how
  // ConvertBCDToOraVarNum builds VARNUMs from arrays of base-100 digits. Varnum pads each literal
  // with zeros to 22 bytes, the size every VARNUM buffer here has. One parse table drives both the
  // UTF-16 and single-byte parsers, and a seeded round trip parses, formats and reparses random
  // decimal text, comparing values through Normal.
  Bytes v(bytes);
  v.resize(22, 0);
  return v;
}

struct FormatCase {
  Bytes varnum;
  int rc;
  std::u16string text;
};

TEST(VarnumFormatter, Table) {
  // Trace for {3, 193, 13, 51}: exponent 193 is 100 to the power 0, and the digits are 13 - 1 = 12
  // and 51 - 1 = 50, giving 12.50; the second pair keeps its trailing zero.
  const FormatCase cases[] = {
      {Varnum({2, 194, 2}), 0, u"100"},
      {Varnum({3, 194, 2, 24}), 0, u"123"},
      {Varnum({3, 193, 13, 51}), 0, u"12.50"},
      {Varnum({2, 192, 51}), 0, u".50"},
      {Varnum({1, 128}), 0, u"0"},
      {Varnum({2, 193, 100}), 0, u"99"},
      {Varnum({2, 192, 6}), 0, u".05"},      // below 0.1: zeros after the point
      {Varnum({2, 191, 6}), 0, u".0005"},
      {Varnum({4, 195, 13, 35, 57}), 0, u"123456"},
      {Varnum({3, 196, 2, 3}), 0, u"1020000"},
      {Varnum({3, 62, 96, 102}), -1, u""},   // negative: -1, no text
  };
  // A success writes the text and its length. The negative case returns -1, writes nothing and
  // sets outLen to 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(A(c.text));
    auto out = Marked(40);
    int32_t srcLen = 0, outLen = -7;
    EXPECT_EQ(KVZPCnvOraVarnumToWVarcharSz_Unsigned(c.varnum.data(), &srcLen, out.data(), 80, &outLen, nullptr),
              c.rc);
    if (c.rc == 0) {
      EXPECT_EQ(Text(out), c.text);
      EXPECT_EQ(outLen, static_cast<int32_t>(c.text.size()));
    } else {
      EXPECT_EQ(out, Marked(40));
      EXPECT_EQ(outLen, 0);
    }
    // srcLen becomes the length byte plus one, except for zero {1, 128}, where it stays 0.
    bool zero = c.varnum[0] == 1 && c.varnum[1] == 128;
    EXPECT_EQ(srcLen, zero ? 0 : c.varnum[0] + 1);
  }
}

TEST(VarnumFormatter, RefusesMalformedNumbers) {
  // The refused inputs are length 0 or 22, an exponent with no digit byte, and the digit bytes 0,
  // 101 and 200, which lie outside 1 to 100. In each case the output stays untouched.
  for (const Bytes& v : {Varnum({0, 193}), Varnum({22, 193, 2}), Varnum({1, 193}), Varnum({2, 193, 0}),
                         Varnum({2, 193, 101}), Varnum({3, 193, 2, 200})}) {
    auto out = Marked(40);
    int32_t srcLen = 0, outLen = -7;
    EXPECT_EQ(KVZPCnvOraVarnumToWVarcharSz_Unsigned(v.data(), &srcLen, out.data(), 80, &outLen, nullptr), -1)
        << int(v[0]) << "," << int(v[1]) << "," << int(v[2]);
    EXPECT_EQ(out, Marked(40));
  }
}

TEST(VarnumFormatter, ChecksTheDestinationSize) {
  Bytes v = Varnum({3, 193, 13, 51});  // 12.50
  struct Case {
    int32_t size;
    int rc;
    std::u16string front;
  } cases[] = {{12, 0, std::u16string(u"12.50") + u'\0'},
               {10, 1609, std::u16string(u"12.5") + u'\0'},
               {4, 1609, u"12"},
               {0, 1609, u""}};
  // Sizes are in bytes. 12 bytes fit 12.50 and a terminator. 10 bytes get 12.5, a terminator and
  // 1609. 4 bytes get only 12. outLen reports 5 each time.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    auto out = Marked(10);
    int32_t srcLen = 0, outLen = -7;
    EXPECT_EQ(KVZPCnvOraVarnumToWVarcharSz_Unsigned(v.data(), &srcLen, out.data(), c.size, &outLen, nullptr),
              c.rc);
    EXPECT_EQ(std::u16string(out.data(), c.front.size()), c.front);
    EXPECT_EQ(out[c.front.size()], kMark);
    EXPECT_EQ(outLen, 5);
  }
}

TEST(VarnumSingleByte, Formats) {
  Bytes v = Varnum({3, 194, 2, 24});
  char out[8];
  std::memset(out, '#', sizeof out);
  int32_t srcLen = 0, outLen = -7;
  EXPECT_EQ(KVZPCnvOraVarnumToVarcharSz_Unsigned(v.data(), &srcLen, out, 8, &outLen, nullptr), 0);
  EXPECT_STREQ(out, "123");
  EXPECT_EQ(outLen, 3);
  EXPECT_EQ(srcLen, 4);
  std::memset(out, '#', sizeof out);
  // Size 2 writes 12, returns 1609 and leaves the third byte alone.
  EXPECT_EQ(KVZPCnvOraVarnumToVarcharSz_Unsigned(v.data(), &srcLen, out, 2, &outLen, nullptr), 1609);
  EXPECT_EQ(std::string(out, 3), "12#");
  Bytes negative = Varnum({3, 62, 96, 102});
  EXPECT_EQ(KVZPCnvOraVarnumToVarcharSz_Unsigned(negative.data(), &srcLen, out, 8, &outLen, nullptr), -1);
  // 10^62 has 63 characters: more than the intermediate holds.
  Bytes huge = Varnum({2, 224, 2});
  // 224 - 193 = 31 base-100 places, so the value is 100^31.
  EXPECT_EQ(KVZPCnvOraVarnumToVarcharSz_Unsigned(huge.data(), &srcLen, out, 8, &outLen, nullptr), 1609);
}

struct ParseCase {
  std::string text;
  int rc;
  Bytes varnum;  // length byte and the bytes it counts
};

// These cases are shared by the UTF-16 and single-byte parser tables. Each expected VARNUM is the
// length byte plus the bytes it counts, and zero, empty text and all-zero text all become {1,
// 128}.
std::vector<ParseCase> ParseCases() {
  // Worked examples. 123 is 1 x 100 + 23, which gives exponent 194 with digit bytes 2 and 24. The
  // 42-digit text forms 21 pairs, so the exponent is 193 + 20; after the cut to 40 digits there
  // are 20 digit bytes and the length is 21. 1 followed by 125 zeros is 63 pairs, whose leading
  // pair 10 gives byte 11 at exponent 62.
  return {
      {"123", 0, {3, 194, 2, 24}},
      {"12.5", 0, {3, 193, 13, 51}},
      {"12.50", 0, {3, 193, 13, 51}},
      {"100", 0, {2, 194, 2}},
      {"0.05", 0, {2, 192, 6}},
      {".5", 0, {2, 192, 51}},
      {"007", 0, {2, 193, 8}},
      {"0", 0, {1, 128}},
      {"000", 0, {1, 128}},
      {"0.0", 0, {1, 128}},
      {"", 0, {1, 128}},
      // 42 significant digits: the first 40 are kept, the exponent follows.
      {"123456789012345678901234567890123456789012", 0,
       {21, 193 + 20, 13, 35, 57, 79, 91, 13, 35, 57, 79, 91, 13, 35, 57, 79, 91, 13, 35, 57, 79, 91}},
      // The cut leaves zero digits at the end: they are not stored (10^42).
      {"1" + std::string(41, '0') + "5", 0, {2, 193 + 21, 2}},
      {"12" + std::string(38, '0') + "34", 0, {2, 193 + 20, 13}},
      // 10^125 is the largest power the form holds; 10^126 is refused.
      {"1" + std::string(125, '0'), 0, {2, 193 + 62, 11}},
      {"1" + std::string(126, '0'), 1612, {}},
      {"-5", 1612, {}},
      {"+5", 1612, {}},
      {"1.2.3", 1612, {}},
      {"12 ", 1612, {}},
      {"1e5", 1612, {}},
      {".", 1612, {}},
      {std::string(289, '1'), 1609, {}},  // more digits than the work area holds
  };
}

TEST(VarnumParser, WideTable) {
  for (const auto& c : ParseCases()) {
    SCOPED_TRACE(c.text);
    std::u16string text = U(c.text);
    // The limit passed is 22, but the buffer has 24 bytes of 0xEE to catch writes past the VARNUM.
    Bytes dest(24, 0xEE);
    int32_t srcLen = 99, outLen = -7;
    EXPECT_EQ(KVZPCnvWVarcharSz_UnsignedToOraVarnum(text.c_str(), &srcLen, dest.data(), 22, &outLen, nullptr),
              c.rc);
    if (c.rc == 0) {
      EXPECT_EQ(Bytes(dest.begin(), dest.begin() + static_cast<long>(c.varnum.size())), c.varnum);
      EXPECT_EQ(dest[c.varnum.size()], 0xEE);
      EXPECT_EQ(outLen, static_cast<int32_t>(c.varnum.size()));
      // Here srcLen counts characters, whereas the packed parser reports bytes.
      EXPECT_EQ(srcLen, static_cast<int32_t>(c.text.size())) << "characters, always written";
    } else {
      EXPECT_EQ(dest, Bytes(24, 0xEE));
      EXPECT_EQ(outLen, -7);
    }
  }
}

TEST(VarnumParser, SingleByteTable) {
  for (const auto& c : ParseCases()) {
    SCOPED_TRACE(c.text);
    Bytes dest(24, 0xEE);
    int32_t srcLen = 99, outLen = -7;
    EXPECT_EQ(KVZPCnvVarcharSz_UnsignedToOraVarnum(c.text.c_str(), &srcLen, dest.data(), 22, &outLen, nullptr),
              c.rc);
    // Only successes are checked here; they must match the UTF-16 results in VARNUM, length and
    // character count.
    if (c.rc == 0) {
      EXPECT_EQ(Bytes(dest.begin(), dest.begin() + static_cast<long>(c.varnum.size())), c.varnum);
      EXPECT_EQ(outLen, static_cast<int32_t>(c.varnum.size()));
      EXPECT_EQ(srcLen, static_cast<int32_t>(c.text.size()));
    }
  }
}

TEST(VarnumParser, NullTextIsZeroAndTheDestinationIsChecked) {
  Bytes dest(4, 0xEE);
  int32_t outLen = -7;
  // Null text with a null srcLen parses as zero.
  EXPECT_EQ(KVZPCnvWVarcharSz_UnsignedToOraVarnum(nullptr, nullptr, dest.data(), 22, &outLen, nullptr), 0);
  EXPECT_EQ(Bytes(dest.begin(), dest.begin() + 2), (Bytes{1, 128}));
  EXPECT_EQ(outLen, 2);

  dest.assign(4, 0xEE);
  // 123 needs 4 bytes, so with 3 the call returns 1609, reports 4 and writes nothing.
  EXPECT_EQ(KVZPCnvWVarcharSz_UnsignedToOraVarnum(u"123", nullptr, dest.data(), 3, &outLen, nullptr), 1609);
  EXPECT_EQ(outLen, 4);
  EXPECT_EQ(dest, Bytes(4, 0xEE));
  EXPECT_EQ(KVZPCnvWVarcharSz_UnsignedToOraVarnum(u"123", nullptr, dest.data(), 4, &outLen, nullptr), 0);
  // Even empty text needs the two bytes of zero, so a size of 1 is refused.
  EXPECT_EQ(KVZPCnvVarcharSz_UnsignedToOraVarnum("", nullptr, dest.data(), 1, &outLen, nullptr), 1609);
}

TEST(ConvertBCDToOraVarNum, Examples) {
  // Digits are base-100 values and scale counts decimal places. {1, 25} at scale 1 is 125 / 10 =
  // 12.5. {12, 34} at scale 1 is 123.4, so the exponent is 194. {1} at scale 132 is 10^-132, which
  // lies below the smallest value and becomes zero.
  struct Case {
    Bytes digits;
    short scale;
    char sign;
    Bytes varnum;
  } cases[] = {
      {{5}, 0, '-', {3, 62, 96, 102}},
      {{1, 23}, 0, '+', {3, 194, 2, 24}},
      {{1, 25}, 1, '+', {3, 193, 13, 51}},
      {{12, 34}, 1, '+', {4, 194, 2, 24, 41}},  // 123.4: realigned to 1, 23, 40
      {{1, 0}, 0, '+', {2, 194, 2}},
      {{0, 5}, 2, '+', {2, 192, 6}},
      {{0, 0}, 0, '-', {1, 128}},
      {{}, 0, '+', {1, 128}},
      {{1}, 132, '+', {1, 128}},   // below the smallest the form holds
      {{1}, 130, '+', {2, 128, 2}},  // 10^-130 is the smallest
      {{1, 23}, 0, '-', {4, 61, 100, 78, 102}},
  };
  for (const auto& c : cases) {
    Bytes digits = c.digits;
    // Each digit array gets one zero byte after the counted digits.
    digits.resize(digits.size() + 1, 0);
    Bytes dest(22, 0xEE);
    EXPECT_EQ(ConvertBCDToOraVarNum(dest.data(), digits.data(), static_cast<short>(c.digits.size()), c.scale,
                                    c.sign),
              0);
    EXPECT_EQ(Bytes(dest.begin(), dest.begin() + static_cast<long>(c.varnum.size())), c.varnum);
  }
}

TEST(ConvertBCDToOraVarNum, TwentyNegativeDigitsHaveNoEndByte) {
  // Twenty digits of 11 with '-' fill all 21 counted bytes. The exponent byte is 62 - 19 for 20
  // pairs, and each digit byte is 101 - 11 = 90. That leaves no room for the 102 end byte the
  // shorter negative cases have.
  Bytes digits(21, 11);
  Bytes dest(22, 0xEE);
  EXPECT_EQ(ConvertBCDToOraVarNum(dest.data(), digits.data(), 20, 0, '-'), 0);
  EXPECT_EQ(dest[0], 21);
  EXPECT_EQ(dest[1], 62 - 19);
  for (int i = 2; i < 22; ++i) EXPECT_EQ(dest[static_cast<size_t>(i)], 90);
}

TEST(ConvertBCDToOraVarNum, RefusesWhatTheFormCannotHold) {
  Bytes dest(22, 0xEE);
  // 100 is not a base-100 digit.
  Bytes bad{1, 100, 0};
  EXPECT_EQ(ConvertBCDToOraVarNum(dest.data(), bad.data(), 2, 0, '+'), -1);
  Bytes big(2, 0);
  big[0] = 1;
  // Scale -126 multiplies by 10^126, one power past the largest the form holds.
  EXPECT_EQ(ConvertBCDToOraVarNum(dest.data(), big.data(), 1, -126, '+'), -1);  // 10^126
  EXPECT_EQ(ConvertBCDToOraVarNum(dest.data(), big.data(), 1, -126, '-'), -1);
  // The refused calls wrote nothing.
  EXPECT_EQ(dest, Bytes(22, 0xEE));
  EXPECT_EQ(ConvertBCDToOraVarNum(nullptr, big.data(), 1, 0, '+'), -1);
}

// Numeric text without redundant zeros, for comparing texts of one value.
std::string Normal(const std::string& text) {
  // Normal strips leading integer zeros and trailing fraction zeros, so 007.50 becomes 7.5, .50
  // becomes .5 and 000 becomes 0. A point stays only when a fraction remains.
  std::string intPart = text, frac;
  size_t point = text.find('.');
  if (point != std::string::npos) {
    intPart = text.substr(0, point);
    frac = text.substr(point + 1);
  }
  intPart.erase(0, intPart.find_first_not_of('0'));
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  if (intPart.empty() && frac.empty()) return "0";
  return frac.empty() ? intPart : intPart + "." + frac;
}

TEST(VarnumRoundTrip, TextToVarnumToText) {
  std::mt19937 rng(4242);
  for (int i = 0; i < 3000; ++i) {
    // Up to 38 significant digits with a point somewhere, or none.
    int intDigits = static_cast<int>(rng() % 25);
    int fracDigits = static_cast<int>(rng() % 14);
    std::string text;
    for (int k = 0; k < intDigits; ++k) text.push_back(static_cast<char>('0' + rng() % 10));
    if (fracDigits > 0 || rng() % 2) {
      text.push_back('.');
      for (int k = 0; k < fracDigits; ++k) text.push_back(static_cast<char>('0' + rng() % 10));
    }
    // A lone point is refused with 1612 and empty text parses as zero, so both are replaced.
    if (text.empty() || text == ".") text = "7";
    SCOPED_TRACE(text);
    std::u16string wide = U(text);
    Bytes v(22, 0);
    int32_t srcLen = 0, outLen = 0;
    ASSERT_EQ(KVZPCnvWVarcharSz_UnsignedToOraVarnum(wide.c_str(), &srcLen, v.data(), 22, &outLen, nullptr), 0);
    auto out = Marked(80);
    int32_t len = 0;
    ASSERT_EQ(KVZPCnvOraVarnumToWVarcharSz_Unsigned(v.data(), &srcLen, out.data(), 160, &len, nullptr), 0);
    // The formatted text can differ from the original in its zeros, for example 12.50 for 12.5, so
    // both are compared through Normal.
    EXPECT_EQ(Normal(A(Text(out))), Normal(text));

    // And back again: the same VARNUM.
    Bytes again(22, 0);
    std::u16string t = Text(out);
    ASSERT_EQ(KVZPCnvWVarcharSz_UnsignedToOraVarnum(t.c_str(), &srcLen, again.data(), 22, &outLen, nullptr), 0);
    // Both buffers start zero-filled, so all 22 bytes must match, not only the counted ones.
    EXPECT_EQ(again, v);
  }
}

}  // namespace
