// Floating-point conversions: FloatToString, the DOUBLE and FLOAT
// formatters and parsers.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kvzp_dataconv.h"
#include "number_test_util.h"

using namespace numtest;

namespace {

// The buffer holds 40 units, pre-filled with kMark, and the default size of 80 is in bytes, so it
// covers exactly those 40 units. A non-zero answer fails the calling test through EXPECT_EQ, but
// the text is still returned for comparison.
std::u16string Format(double value, short digits, int size = 80) {
  std::vector<char16_t> out(40, kMark);
  int rc = FloatToString(value, out.data(), size, digits);
  EXPECT_EQ(rc, 0);
  return Text(out);
}

// The digits argument counts the digits after the point, so 16 gives 17 significant digits. A
// three-digit exponent widens the text, and negative zero prints without a sign. Worked case:
// 99.96 with 2 digits is 9.996E+01, which rounds to 10.00 and is renormalised to 1.00E+02.
TEST(FloatToString, WritesScientificTextWithTheGivenDigits) {
  struct Case {
    double value;
    short digits;
    std::u16string text;
  } cases[] = {
      {1.5, 16, u"1.5000000000000000E+00"},
      {123.456, 16, u"1.2345600000000000E+02"},
      {-0.001, 16, u"-1.0000000000000000E-03"},
      {1e100, 16, u"1.0000000000000000E+100"},
      {1e-100, 16, u"1.0000000000000000E-100"},
      {0.0, 16, u"0.0000000000000000E+00"},
      {-0.0, 16, u"0.0000000000000000E+00"},
      {1.5f, 7, u"1.5000000E+00"},
      {0.1f, 7, u"1.0000000E-01"},  // the float widened, rounded to 8 digits
      {2.5, 0, u"2.E+00"},          // round half to even at the last digit
      {9.5, 1, u"9.5E+00"},
      {99.96, 2, u"1.00E+02"},      // rounding carries into the exponent
      {DBL_MAX, 16, u"1.7976931348623157E+308"},
      {DBL_TRUE_MIN, 16, u"4.9406564584124654E-324"},
  };
  // SCOPED_TRACE labels each failure with the expected text, because every case goes through the
  // same assertion.
  for (const auto& c : cases) {
    SCOPED_TRACE(A(c.text));
    EXPECT_EQ(Format(c.value, c.digits), c.text);
  }
}

// Each refusal answers -1; infinities, NaN and a null destination are all refused before anything
// is written.
TEST(FloatToString, RefusesWhatItCannotWrite) {
  char16_t out[40];
  std::fill(std::begin(out), std::end(out), kMark);
  EXPECT_EQ(FloatToString(std::numeric_limits<double>::infinity(), out, 80, 16), -1);
  EXPECT_EQ(FloatToString(-std::numeric_limits<double>::infinity(), out, 80, 16), -1);
  EXPECT_EQ(FloatToString(std::numeric_limits<double>::quiet_NaN(), out, 80, 16), -1);
  EXPECT_EQ(FloatToString(1.0, nullptr, 80, 16), -1);
  // The whole text and its terminator are measured against the size (bytes).
  EXPECT_EQ(FloatToString(1.5, out, 2 * 22, 16), -1);
  EXPECT_EQ(out[0], kMark) << "nothing written";
  EXPECT_EQ(FloatToString(1.5, out, 2 * 23, 16), 0);
  EXPECT_EQ(std::u16string(out), u"1.5000000000000000E+00");
}

// The destination is sizeof out, 160 bytes, which is large enough for the clamped text, so only
// the digit clamp is being tested.
TEST(FloatToString, ClampsALargeDigitCount) {
  char16_t out[80];
  EXPECT_EQ(FloatToString(0.1, out, sizeof out, 500), 0);
  // 41 significant digits: the clamp, not the caller's count.
  EXPECT_EQ(std::u16string(out), u"1.0000000000000000555111512312578270211816E-01");
  // A negative digit count behaves like 0: one digit, then the point, then the exponent.
  EXPECT_EQ(FloatToString(7.0, out, sizeof out, -3), 0);
  EXPECT_EQ(std::u16string(out), u"7.E+00");
}

// The Sz form reports the length in units (22) and the SzOut form reports it in bytes (44). A
// source length passed in as 0 is set to sizeof(double).
TEST(DoubleFormatter, FitsAndTruncates) {
  double v = 1.5;
  auto out = Marked(30);
  int32_t srcLen = 0, outLen = -7;
  EXPECT_EQ(KVZPCnvDblToWVarcharSz(&v, &srcLen, out.data(), 50, &outLen, nullptr), 0);
  EXPECT_EQ(Text(out), u"1.5000000000000000E+00");
  EXPECT_EQ(outLen, 22);
  EXPECT_EQ(srcLen, 8);

  EXPECT_EQ(KVZPCnvDblToWVarcharSzOut(&v, nullptr, out.data(), 50, &outLen, nullptr), 0);
  EXPECT_EQ(outLen, 44);

  // 44 bytes hold 22 units but the text needs 23. The formatter writes 21 units and puts the
  // terminator in the last unit, answers 1609, and still reports the full length.
  out = Marked(30);
  EXPECT_EQ(KVZPCnvDblToWVarcharSz(&v, nullptr, out.data(), 44, &outLen, nullptr), 1609);
  EXPECT_EQ(Text(out), u"1.5000000000000000E+0");
  EXPECT_EQ(out[21], 0);
  EXPECT_EQ(out[22], kMark);
  EXPECT_EQ(outLen, 22);

  // 10 bytes hold 5 units. The SzOut form copies them without a terminator and leaves out[5]
  // untouched, while still reporting the full 44 bytes.
  out = Marked(30);
  EXPECT_EQ(KVZPCnvDblToWVarcharSzOut(&v, nullptr, out.data(), 10, &outLen, nullptr), 1609);
  EXPECT_EQ(std::u16string(out.data(), 5), u"1.500");
  EXPECT_EQ(out[5], kMark);
  EXPECT_EQ(outLen, 44);
}

// The base length is 22. A sign adds one unit and a three-digit exponent adds one: -2.5e-17 is 23,
// 1e-100 is 23, -1e-100 is 24, and 0.0 stays 22.
TEST(DoubleFormatter, TextLengths) {
  struct Case {
    double value;
    size_t length;
  } cases[] = {{-2.5e-17, 23}, {1e-100, 23}, {-1e-100, 24}, {0.0, 22}};
  for (const auto& c : cases) {
    auto out = Marked(30);
    int32_t outLen = 0;
    EXPECT_EQ(KVZPCnvDblToWVarcharSz(&c.value, nullptr, out.data(), 60, &outLen, nullptr), 0);
    EXPECT_EQ(Text(out).size(), c.length);
    EXPECT_EQ(outLen, static_cast<int32_t>(c.length));
  }
}

// The float formatter keeps 7 digits after the point. "-3.2500000E+00" is 14 units, or 28 bytes
// from the Out form, and the source length is set to sizeof(float).
TEST(FloatFormatter, WritesEightDigits) {
  float v = -3.25f;
  auto out = Marked(20);
  int32_t srcLen = 0, outLen = 0;
  EXPECT_EQ(KVZPCnvFltToWVarcharSz(&v, &srcLen, out.data(), 40, &outLen, nullptr), 0);
  EXPECT_EQ(Text(out), u"-3.2500000E+00");
  EXPECT_EQ(outLen, 14);
  EXPECT_EQ(srcLen, 4);
  EXPECT_EQ(KVZPCnvFltToWVarcharSzOut(&v, nullptr, out.data(), 40, &outLen, nullptr), 0);
  EXPECT_EQ(outLen, 28);
}

// A null value or a null destination answers -1. For an unformattable value, the Sz form leaves
// outLen at its sentinel, while the SzOut form sets it to 0.
TEST(FloatingFormatters, NullOrUnformattableAnswerMinusOne) {
  double inf = std::numeric_limits<double>::infinity();
  char16_t out[40];
  int32_t outLen = -7;
  EXPECT_EQ(KVZPCnvDblToWVarcharSz(nullptr, nullptr, out, 80, &outLen, nullptr), -1);
  EXPECT_EQ(KVZPCnvDblToWVarcharSz(&inf, nullptr, nullptr, 80, &outLen, nullptr), -1);
  EXPECT_EQ(KVZPCnvDblToWVarcharSz(&inf, nullptr, out, 80, &outLen, nullptr), -1);
  EXPECT_EQ(outLen, -7);
  EXPECT_EQ(KVZPCnvDblToWVarcharSzOut(&inf, nullptr, out, 80, &outLen, nullptr), -1);
  EXPECT_EQ(outLen, 0);
  float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(KVZPCnvFltToWVarcharSz(&nan, nullptr, out, 80, &outLen, nullptr), -1);
}

// One row of a parser table. The value field is ignored for failing rows, because a failure must
// leave the destination unchanged.
struct ParseCase {
  std::u16string text;
  int rc;
  double value;  // expected value when rc is 0
};

// Rows cover what the parser accepts: empty text reads as zero, and anything after a second point
// is ignored, so "1.2.3" reads as 1.2. Zero with a non-zero exponent digit is refused. Whitespace,
// stray letters, doubled signs, "inf" and non-ASCII digits are also refused.
TEST(DoubleParser, Table) {
  const ParseCase cases[] = {
      {u"0", 0, 0.0},
      {u"0.000", 0, 0.0},
      {u"-0", 0, 0.0},
      {u"0E+00", 0, 0.0},
      {u"", 0, 0.0},
      {u"-0.0e+0", 0, 0.0},
      {u"-0.0e-7", 1617, 0},  // as 0E+05
      {u"1.5000000000000000E+00", 0, 1.5},
      {u"+1.5", 0, 1.5},
      {u"-2.5e-3", 0, -2.5e-3},
      {u".5", 0, 0.5},
      {u"1.2.3", 0, 1.2},
      {u"1e39", 0, 1e39},
      {u"4.9406564584124654E-324", 0, DBL_TRUE_MIN},
      {u"1.7976931348623157e308", 0, DBL_MAX},
      {u"0E+05", 1617, 0},   // a non-zero digit in the exponent, and the number is zero
      {u"1e-400", 1617, 0},  // too small
      {u"1e400", 1617, 0},   // too large
      {u"-1e400", 1617, 0},  // too large in the negative direction
      {u"12abc", 1617, 0},
      {u"1 ", 1617, 0},
      {u" 1", 1617, 0},
      {u"E5", 1617, 0},
      {u"+-1", 1617, 0},
      {u"1e+-5", 1617, 0},
      {u"inf", 1617, 0},
      {u"\uFF11", 1617, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(A(c.text));
    // The -99 and -7 sentinels show that a failing parse writes neither the value nor the output
    // length.
    double v = -99.0;
    int32_t srcLen = 0, outLen = -7;
    EXPECT_EQ(KVZPCnvWVarcharSzToDbl(c.text.c_str(), &srcLen, &v, 8, &outLen, nullptr), c.rc);
    EXPECT_EQ(srcLen, 0) << "the parsers never write the source length";
    if (c.rc == 0) {
      EXPECT_EQ(v, c.value);
      // A text such as "-0" must yield positive zero, which EXPECT_EQ alone cannot distinguish
      // from negative zero.
      EXPECT_FALSE(std::signbit(v) && v == 0.0) << "zero is positive zero";
      EXPECT_EQ(outLen, 8);
    } else {
      EXPECT_EQ(v, -99.0);
      EXPECT_EQ(outLen, -7);
    }
  }
}

// The float parser refuses out-of-range values, in either direction and including underflow such
// as 1e-50, with 1613 rather than clamping them. 1e-45 rounds to the smallest denormal float.
TEST(FloatParser, Table) {
  const ParseCase cases[] = {
      {u"1.5000000E+00", 0, 1.5f},
      {u"-3.4028234e38", 0, -FLT_MAX},
      {u"1e-45", 0, static_cast<double>(std::numeric_limits<float>::denorm_min())},
      {u"0", 0, 0.0},
      {u"1e39", 1613, 0},
      {u"-1e39", 1613, 0},
      {u"3.5e38", 1613, 0},
      {u"1e-50", 1613, 0},
      {u"1e400", 1613, 0},
      {u"x", 1613, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(A(c.text));
    float v = -99.0f;
    int32_t outLen = -7;
    // The source length pointer may be null; the parser accepts it.
    EXPECT_EQ(KVZPCnvWVarcharSzToFlt(c.text.c_str(), nullptr, &v, 4, &outLen, nullptr), c.rc);
    if (c.rc == 0) {
      EXPECT_EQ(v, static_cast<float>(c.value));
      EXPECT_EQ(outLen, 4);
    } else {
      EXPECT_EQ(v, -99.0f);
    }
  }
}

// The destination size is checked before the text is read. Sizes 7 and 3, one byte short of a
// double and a float, answer 1609, report the size needed, and leave every byte at 0xEE.
TEST(FloatingParsers, SmallDestination) {
  unsigned char dest[8];
  std::memset(dest, 0xEE, sizeof dest);
  int32_t outLen = -7;
  EXPECT_EQ(KVZPCnvWVarcharSzToDbl(u"1", nullptr, dest, 7, &outLen, nullptr), 1609);
  EXPECT_EQ(outLen, 8);
  EXPECT_EQ(KVZPCnvWVarcharSzToFlt(u"1", nullptr, dest, 3, &outLen, nullptr), 1609);
  EXPECT_EQ(outLen, 4);
  EXPECT_EQ(dest[0], 0xEE);
}

TEST(FloatingParsers, RefuseAnOverlongText) {
  // This text is 2003 units long, and its value of 1e-2001 is below the double range anyway.
  std::u16string longZero = u"0." + std::u16string(2000, u'0') + u"1";
  double v = -99.0;
  int32_t outLen = 0;
  EXPECT_EQ(KVZPCnvWVarcharSzToDbl(longZero.c_str(), nullptr, &v, 8, &outLen, nullptr), 1617);
  // Two thousand zeros have the value zero, which "0" parses to, so this refusal rests on the
  // text's length alone.
  std::u16string zeros(2000, u'0');
  EXPECT_EQ(KVZPCnvWVarcharSzToDbl(zeros.c_str(), nullptr, &v, 8, &outLen, nullptr), 1617);
}

TEST(FloatingRoundTrip, ZeroReadsBack) {
  double zero = 0.0, back = -1.0;
  char16_t text[40];
  int32_t outLen = 0;
  // sizeof text is 80 bytes. The formatted zero is "0.0000000000000000E+00", which must parse back
  // despite its exponent.
  ASSERT_EQ(KVZPCnvDblToWVarcharSz(&zero, nullptr, text, sizeof text, &outLen, nullptr), 0);
  ASSERT_EQ(KVZPCnvWVarcharSzToDbl(text, nullptr, &back, 8, &outLen, nullptr), 0);
  EXPECT_EQ(back, 0.0);
}

// Random 64-bit patterns cover denormals and both signs. Seventeen significant digits are enough
// to read back any double exactly, so the bit patterns are compared instead of the values.
TEST(FloatingRoundTrip, RandomDoublesReadBackExactlyAt17Digits) {
  std::mt19937_64 rng(20261212);
  int checked = 0;
  for (int i = 0; i < 20000; ++i) {
    uint64_t bits = rng();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    // Only patterns with every exponent bit set are non-finite, about 1 in 2048, so roughly 10 of
    // the 20000 are skipped, well within the 19000 bound checked below.
    if (!std::isfinite(v) || v == 0.0) continue;
    char16_t text[40];
    int32_t outLen = 0;
    ASSERT_EQ(KVZPCnvDblToWVarcharSz(&v, nullptr, text, sizeof text, &outLen, nullptr), 0);
    double back = 0.0;
    ASSERT_EQ(KVZPCnvWVarcharSzToDbl(text, nullptr, &back, 8, &outLen, nullptr), 0) << A(text);
    uint64_t backBits;
    std::memcpy(&backBits, &back, sizeof back);
    ASSERT_EQ(backBits, bits) << A(text);
    ++checked;
  }
  EXPECT_GT(checked, 19000);
}

TEST(FloatingRoundTrip, RandomFloatsReadBackWithinOneStep) {
  // Eight significant digits are one short of what every float needs, so a
  // float may come back as its neighbour, never further away.
  std::mt19937 rng(7);
  for (int i = 0; i < 20000; ++i) {
    uint32_t bits = rng();
    float v;
    std::memcpy(&v, &bits, sizeof v);
    // Denormals are skipped as well, because they carry fewer significant bits and are outside the
    // one-step guarantee tested here.
    if (!std::isfinite(v) || v == 0.0f || std::fabs(v) < FLT_MIN) continue;
    char16_t text[40];
    int32_t outLen = 0;
    ASSERT_EQ(KVZPCnvFltToWVarcharSz(&v, nullptr, text, sizeof text, &outLen, nullptr), 0);
    float back = 0.0f;
    ASSERT_EQ(KVZPCnvWVarcharSzToFlt(text, nullptr, &back, 4, &outLen, nullptr), 0) << A(text);
    // nextafter toward 0 gives the neighbour below in magnitude, and nextafter toward 2 * v gives
    // the neighbour above, for either sign.
    EXPECT_TRUE(back == v || back == std::nextafter(v, 0.0f) || back == std::nextafter(v, 2 * v)) << A(text);
  }
}

}  // namespace
