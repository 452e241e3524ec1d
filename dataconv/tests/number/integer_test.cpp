// Integer conversions: the eight widths to and from 16-bit text, the
// single-byte forms and the short forms.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "kvzp_dataconv.h"
#include "number_test_util.h"

using namespace numtest;

namespace {

// One row per integer width, bundling its unit-length formatter, byte-length formatter and parser.
// minBits and maxBits are two's-complement bit patterns widened to 64 bits. Unsigned rows leave
// minText and belowMin empty and never read them.
struct Width {
  const char* name;
  Fn format;
  Fn formatOut;
  Fn parse;
  int width;
  bool isSigned;
  uint64_t minBits;
  std::string minText;
  uint64_t maxBits;
  std::string maxText;
  std::string aboveMax;  // one more than the maximum
  std::string belowMin;  // one less than the minimum (signed widths)
  int badCode;           // the parser's answer for text that is not a number
};

const std::vector<Width>& Widths() {
  // Built once on first use. The row index is the test parameter, so the Range in
  // INSTANTIATE_TEST_SUITE_P must match the row count.
  static const std::vector<Width> widths = {
      {"TinyInt", KVZPCnvTinyIntToWVarcharSz, KVZPCnvTinyIntToWVarcharSzOut, KVZPCnvWVarcharSzToTinyInt, 1, true,
       0x80, "-128", 0x7F, "127", "128", "-129", 1612},
      {"TinyUInt", KVZPCnvTinyUIntToWVarcharSz, KVZPCnvTinyUIntToWVarcharSzOut, KVZPCnvWVarcharSzToTinyUInt, 1,
       false, 0, "", 0xFF, "255", "256", "", 1612},
      {"SmallInt", KVZPCnvSmallIntToWVarcharSz, KVZPCnvSmallIntToWVarcharSzOut, KVZPCnvWVarcharSzToSmallInt, 2,
       true, 0x8000, "-32768", 0x7FFF, "32767", "32768", "-32769", -1},
      {"SmallUInt", KVZPCnvSmallUIntToWVarcharSz, KVZPCnvSmallUIntToWVarcharSzOut,
       KVZPCnvWVarcharSzToSmallUInt, 2, false, 0, "", 0xFFFF, "65535", "65536", "", 1612},
      {"Int1", KVZPCnvIntToWVarcharSz1, KVZPCnvIntToWVarcharSz1Out, KVZPCnvWVarcharSzToInt1, 4, true,
       0x80000000u, "-2147483648", 0x7FFFFFFFu, "2147483647", "2147483648", "-2147483649", 1612},
      {"UInt", KVZPCnvUIntToWVarcharSz, KVZPCnvUIntToWVarcharSzOut, KVZPCnvWVarcharSzToUInt, 4, false, 0, "",
       0xFFFFFFFFu, "4294967295", "4294967296", "", 1612},
      {"LongLong", KVZPCnvLongLongToWVarcharSz, KVZPCnvLongLongToWVarcharSzOut, KVZPCnvWVarcharSzToLongLong, 8,
       true, 0x8000000000000000ull, "-9223372036854775808", 0x7FFFFFFFFFFFFFFFull, "9223372036854775807",
       "9223372036854775808", "-9223372036854775809", 1612},
      {"ULONGLONG", KVZPCnvULONGLONGToWVarcharSz, KVZPCnvULONGLONGToWVarcharSzOut, KVZPCnvWVarcharSzToULONGLONG,
       8, false, 0, "", 0xFFFFFFFFFFFFFFFFull, "18446744073709551615", "18446744073709551616", "", 1612},
  };
  return widths;
}

// The value's bytes in memory (little-endian), padded for over-reads.
std::vector<unsigned char> Bytes(uint64_t bits, int width) {
  // All 8 bytes of bits are copied, then the vector is cut to width. On a little-endian target
  // this keeps the low bytes, so ~0ull at width 2 becomes FF FF, which is -1 as a 16-bit integer.
  std::vector<unsigned char> v(8, 0);
  std::memcpy(v.data(), &bits, 8);
  v.resize(static_cast<size_t>(width));
  return v;
}

uint64_t Read(const std::vector<unsigned char>& v) {
  // Only v.size() bytes are copied over a zeroed value, so a width-1 result of 0x80 reads back as
  // 0x80, not sign-extended.
  uint64_t bits = 0;
  std::memcpy(&bits, v.data(), v.size());
  return bits;
}

// Values each width formats: minimum, maximum, -1, 1 and zero.
std::vector<std::pair<uint64_t, std::string>> Samples(const Width& w) {
  // Zero is paired with an empty text because these formatters render zero as nothing and answer
  // 75. Signed rows also add their minimum and ~0ull, which Bytes cuts to -1 at the row's width.
  std::vector<std::pair<uint64_t, std::string>> s = {{w.maxBits, w.maxText}, {1, "1"}, {0, ""}};
  if (w.isSigned) {
    s.push_back({w.minBits, w.minText});
    s.push_back({~0ull, "-1"});
  }
  return s;
}

// Each instance reads one Widths() row through its parameter index.
class IntegerWidth : public ::testing::TestWithParam<size_t> {
 protected:
  const Width& W() const { return Widths()[GetParam()]; }
};

TEST_P(IntegerWidth, FormatsIntoRoomyDestination) {
  const Width& w = W();
  for (const auto& [bits, text] : Samples(w)) {
    SCOPED_TRACE(text);
    auto value = Bytes(bits, w.width);
    auto out = Marked(32);
    int32_t srcLen = 0, outLen = -7;
    int rc = w.format(value.data(), &srcLen, out.data(), 64, &outLen, nullptr);
    // Zero answers 75 with an empty, terminated text; every other sample answers 0.
    EXPECT_EQ(rc, text.empty() ? 75 : 0);
    EXPECT_EQ(Text(out), U(text));
    EXPECT_EQ(out[text.size()], 0);
    EXPECT_EQ(outLen, static_cast<int32_t>(text.size()));
    EXPECT_EQ(srcLen, w.width);

    // The source length is written only when it arrives as 0, and a null pointer is accepted with
    // the same answer.
    int32_t kept = 99;
    w.format(value.data(), &kept, out.data(), 64, &outLen, nullptr);
    EXPECT_EQ(kept, 99) << "a non-zero source length is left alone";
    EXPECT_EQ(w.format(value.data(), nullptr, out.data(), 64, &outLen, nullptr), rc);
  }
}

// Sizes are in bytes, and an odd trailing byte holds nothing. For "127" (n = 3): 8 bytes fit the
// text and terminator; 6 and 7 bytes give "12" plus a terminator with 1609; 4 bytes give "12" with
// no terminator. Sizes 0 and 1 write nothing.
TEST_P(IntegerWidth, DestinationSizesAroundTheText) {
  const Width& w = W();
  for (const auto& [bits, text] : Samples(w)) {
    auto value = Bytes(bits, w.width);
    const int32_t n = static_cast<int32_t>(text.size());
    const std::u16string t = U(text);
    struct Case {
      int32_t size;
      int rc;
      std::u16string expect;  // units at the front of the destination
    };
    std::vector<Case> cases = {
        {0, 1609, u""},
        {1, 1609, u""},
        {2 * n + 2, n == 0 ? 75 : 0, t + u'\0'},
    };
    if (n > 0) {
      // Exactly the text, or one byte more: the last unit becomes the terminator.
      cases.push_back({2 * n, 1609, t.substr(0, static_cast<size_t>(n - 1)) + u'\0'});
      cases.push_back({2 * n + 1, 1609, t.substr(0, static_cast<size_t>(n - 1)) + u'\0'});
      // One unit short: what fits, without terminator.
      cases.push_back({2 * (n - 1), 1609, t.substr(0, static_cast<size_t>(n - 1))});
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(text + " size " + std::to_string(c.size));
      auto out = Marked(32);
      int32_t outLen = -7, outLenBytes = -7;
      EXPECT_EQ(w.format(value.data(), nullptr, out.data(), c.size, &outLen, nullptr), c.rc);
      EXPECT_EQ(std::u16string(out.data(), c.expect.size()), c.expect);
      EXPECT_EQ(out[c.expect.size()], kMark) << "nothing is written past what fits";
      // The unit form reports the full text length even when it truncates.
      EXPECT_EQ(outLen, n) << "the complete text's length";

      auto out2 = Marked(32);
      // The byte-length form must write exactly the same units as the unit form.
      EXPECT_EQ(w.formatOut(value.data(), nullptr, out2.data(), c.size, &outLenBytes, nullptr), c.rc);
      EXPECT_EQ(out2, out);
      // KVZPCnvIntToWVarcharSz1Out stores its byte count only on success; every other byte-length
      // form reports 2 * n on failure too.
      bool int1Out = w.formatOut == KVZPCnvIntToWVarcharSz1Out;
      if (int1Out && c.rc != 0) {
        EXPECT_EQ(outLenBytes, -7) << "stored only on success";
      } else {
        EXPECT_EQ(outLenBytes, 2 * n);
      }
    }
  }
}

TEST_P(IntegerWidth, ParsesTheRangeEnds) {
  const Width& w = W();
  // Empty text parses as zero, and leading zeros are accepted.
  std::vector<std::pair<std::u16string, uint64_t>> good = {{U(w.maxText), w.maxBits}, {u"0", 0}, {u"", 0},
                                                           {u"000123", 123}};
  if (w.isSigned) {
    good.push_back({U(w.minText), w.minBits});
    good.push_back({u"-5", static_cast<uint64_t>(-5)});
    good.push_back({u"-0", 0});
  }
  for (const auto& [text, bits] : good) {
    SCOPED_TRACE(A(text));
    std::vector<unsigned char> dest(static_cast<size_t>(w.width), 0xEE);
    int32_t srcLen = 0, outLen = -7;
    EXPECT_EQ(w.parse(text.c_str(), &srcLen, dest.data(), w.width, &outLen, nullptr), 0);
    // -5 widened to uint64 has its high bits set, so the expectation is masked to the low 8 *
    // width bits. Width 8 uses ~0ull directly, because shifting 1ull by 64 is undefined.
    EXPECT_EQ(Read(dest), bits & (w.width == 8 ? ~0ull : ((1ull << (8 * w.width)) - 1)));
    EXPECT_EQ(outLen, w.width);
    // On success the source length is reported in bytes, two per unit.
    EXPECT_EQ(srcLen, static_cast<int32_t>(2 * text.size()));
  }
}

TEST_P(IntegerWidth, RefusesTextThatIsNotANumberOfTheWidth) {
  const Width& w = W();
  // Only ASCII digits with an optional leading minus are accepted. A plus sign, spaces, decimals,
  // fullwidth or Arabic-Indic digits, trailing letters and a 23-digit text are all refused.
  std::vector<std::u16string> bad = {U(w.aboveMax), u"+5", u" 5", u"5 ", u"1 2", u"5-", u"--5", u"1.0",
                                     u"\uFF11", u"\u0663", u"12a", u"99999999999999999999999"};
  if (!w.isSigned) {
    bad.push_back(u"-5");
    // Unsigned widths refuse a minus sign even on zero.
    bad.push_back(u"-0");
  } else {
    bad.push_back(U(w.belowMin));
  }
  for (const auto& text : bad) {
    SCOPED_TRACE(A(text));
    std::vector<unsigned char> dest(static_cast<size_t>(w.width), 0xEE);
    int32_t srcLen = 0, outLen = -7;
    EXPECT_EQ(w.parse(text.c_str(), &srcLen, dest.data(), w.width, &outLen, nullptr), w.badCode);
    // A refusal leaves the destination, outLen and srcLen all untouched.
    EXPECT_EQ(dest, std::vector<unsigned char>(static_cast<size_t>(w.width), 0xEE));
    EXPECT_EQ(outLen, -7);
    EXPECT_EQ(srcLen, 0);
  }
}

TEST_P(IntegerWidth, ParserChecksTheDestinationBeforeReading) {
  const Width& w = W();
  unsigned char dest[8];
  std::memset(dest, 0xEE, sizeof dest);
  int32_t outLen = -7;
  // The destination is one byte short. The size check answers 1609 before "x" is read, which would
  // otherwise give badCode, and it reports the width needed.
  EXPECT_EQ(w.parse(u"x", nullptr, dest, w.width - 1, &outLen, nullptr), 1609);
  EXPECT_EQ(outLen, w.width);
  EXPECT_EQ(dest[0], 0xEE);
}

TEST_P(IntegerWidth, RoundTripsThroughText) {
  const Width& w = W();
  for (const auto& sample : Samples(w)) {
    uint64_t bits = sample.first;
    auto value = Bytes(bits, w.width);
    // 32 units is 64 bytes, matching the size passed to format. Zero's empty text parses back as
    // zero, so every sample round-trips.
    std::vector<char16_t> text(32, 0);
    int32_t outLen = 0;
    w.format(value.data(), nullptr, text.data(), 64, &outLen, nullptr);
    std::vector<unsigned char> back(static_cast<size_t>(w.width), 0xEE);
    EXPECT_EQ(w.parse(text.data(), nullptr, back.data(), w.width, &outLen, nullptr), 0);
    EXPECT_EQ(back, value);
  }
}

// Range(0, 8) covers all eight rows, and each instance is named after its row.
INSTANTIATE_TEST_SUITE_P(AllWidths, IntegerWidth, ::testing::Range<size_t>(0, 8),
                         [](const ::testing::TestParamInfo<size_t>& info) { return Widths()[info.param].name; });

TEST(IntegerNullArguments, AnswerMinusOne) {
  int32_t v = 5, outLen = 0;
  char16_t buf[16];
  // A null value, destination or output-length pointer answers -1, and so do the short forms given
  // a null buffer or source.
  EXPECT_EQ(KVZPCnvIntToWVarcharSz1(nullptr, nullptr, buf, 32, &outLen, nullptr), -1);
  EXPECT_EQ(KVZPCnvIntToWVarcharSz1(&v, nullptr, nullptr, 32, &outLen, nullptr), -1);
  EXPECT_EQ(KVZPCnvIntToWVarcharSz1(&v, nullptr, buf, 32, nullptr, nullptr), -1);
  EXPECT_EQ(KVZPCnvWVarcharSzToInt1(nullptr, nullptr, &v, 4, &outLen, nullptr), -1);
  EXPECT_EQ(KVZPCnvWVarcharSzToInt1(u"1", nullptr, nullptr, 4, &outLen, nullptr), -1);
  EXPECT_EQ(KVZPCnvIntToWVarcharSz(1, nullptr, &outLen), -1);
  EXPECT_EQ(KVZPCnvWVarcharSzToInt(nullptr, &v, 0, 3), -1);
}

TEST(IntegerFormat, UnalignedSourceAndDestination) {
  // The value and the text both start one byte past an 8-aligned address, so neither pointer is
  // aligned for its type. The result is copied out with memcpy rather than read in place.
  alignas(8) unsigned char cell[16] = {};
  const int64_t value = -1234567890123ll;
  std::memcpy(cell + 1, &value, 8);
  alignas(8) unsigned char out[64];
  int32_t outLen = 0;
  EXPECT_EQ(KVZPCnvLongLongToWVarcharSz(cell + 1, nullptr, out + 1, 40, &outLen, nullptr), 0);
  std::u16string text(static_cast<size_t>(outLen), u'\0');
  std::memcpy(&text[0], out + 1, 2 * text.size());
  EXPECT_EQ(text, u"-1234567890123");
}

// ---- Single-byte forms (code page 0: UTF-8) ----

struct SingleFormatCase {
  // fn receives &bits, which is a uint64_t even for the UInt formatter. On a little-endian target
  // its first four bytes are the low 32 bits, which is the intended value.
  Fn fn;
  uint64_t bits;
  const char* text;
};

TEST(IntegerSingleByte, FormatsWithTheTerminatorRuleOfTheTextConversion) {
  const SingleFormatCase cases[] = {
      {KVZPCnvULONGLONGToVarcharSz, 18446744073709551615ull, "18446744073709551615"},
      {KVZPCnvULONGLONGToVarcharSz, 7, "7"},
      {KVZPCnvUIntToVarcharSz, 4294967295u, "4294967295"},
      {KVZPCnvUIntToVarcharSz, 40, "40"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const int32_t n = static_cast<int32_t>(std::strlen(c.text));
    struct Size {
      int32_t size;
      int rc;
      bool terminated;
    };
    // Unlike the 16-bit forms, a size of exactly n succeeds with no terminator. Only n - 1 fails:
    // it writes n - 1 characters, leaves the next byte as '#', and answers 1609.
    for (Size s : {Size{n + 5, 0, true}, Size{n + 1, 0, true}, Size{n, 0, false}, Size{n - 1, 1609, false}}) {
      SCOPED_TRACE(s.size);
      char out[40];
      std::memset(out, '#', sizeof out);
      int32_t srcLen = 0, outLen = -7;
      EXPECT_EQ(c.fn(&c.bits, &srcLen, out, s.size, &outLen, nullptr), s.rc);
      int32_t shown = s.rc == 0 ? n : s.size;
      EXPECT_EQ(std::string(out, static_cast<size_t>(shown)), std::string(c.text, static_cast<size_t>(shown)));
      EXPECT_EQ(out[shown], s.terminated ? '\0' : '#');
      EXPECT_EQ(outLen, n);
      // The source length is the formatter's input width: 4 for UInt and 8 for ULONGLONG.
      EXPECT_EQ(srcLen, c.fn == KVZPCnvUIntToVarcharSz ? 4 : 8);
    }
  }
}

TEST(IntegerSingleByte, ZeroGives75AndAnEmptyText) {
  uint64_t zero = 0;
  // zero is 8 zero bytes, so the UInt formatter's four-byte read is zero as well.
  for (Fn fn : {KVZPCnvULONGLONGToVarcharSz, KVZPCnvUIntToVarcharSz}) {
    char out[8];
    std::memset(out, '#', sizeof out);
    int32_t outLen = -7;
    EXPECT_EQ(fn(&zero, nullptr, out, 8, &outLen, nullptr), 75);
    EXPECT_EQ(out[0], '\0');
    EXPECT_EQ(outLen, 0);
  }
}

struct SingleParseCase {
  const char* text;
  int rc;
  uint64_t bits;
  int32_t outLen;
};

TEST(IntegerSingleByte, ParsesULONGLONG) {
  // Failing rows expect an outLen of 0, because these parsers overwrite it on failure, unlike the
  // 16-bit parsers. Empty text answers 30 rather than reading as zero.
  const SingleParseCase cases[] = {
      {"18446744073709551615", 0, 18446744073709551615ull, 8},
      {"000000000000000000042", 0, 42, 8},   // 21 characters fit the intermediate
      {"18446744073709551616", 1612, 0, 0},  // above the maximum
      {"0000000000000000000042", 1609, 0, 0},  // 22 characters do not fit
      {"-5", 1612, 0, 0},
      {"+5", 1612, 0, 0},
      {"", 30, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The 0xEE pattern shows the value is written only on success.
    uint64_t v = 0xEEEEEEEEEEEEEEEEull;
    int32_t srcLen = 0, outLen = -7;
    EXPECT_EQ(KVZPCnvVarcharSzToULONGLONG(c.text, &srcLen, &v, 8, &outLen, nullptr), c.rc);
    EXPECT_EQ(outLen, c.outLen);
    if (c.rc == 0) {
      EXPECT_EQ(v, c.bits);
      EXPECT_EQ(srcLen, static_cast<int32_t>(std::strlen(c.text)));
    } else {
      EXPECT_EQ(v, 0xEEEEEEEEEEEEEEEEull);
    }
  }
}

TEST(IntegerSingleByte, ParsesUInt) {
  // A 12-character text is refused with 1609 even though its value is 7, so the length alone
  // decides.
  const SingleParseCase cases[] = {
      {"4294967295", 0, 4294967295u, 4},
      {"4294967296", 1612, 0, 0},  // wrapped to 0 before; now refused
      {"00000000007", 0, 7, 4},
      {"000000000007", 1609, 0, 0},  // 12 characters do not fit the intermediate
      {"", 30, 0, 0},
      {"1x", 1612, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    uint32_t v = 0xEEEEEEEEu;
    int32_t outLen = -7;
    EXPECT_EQ(KVZPCnvVarcharSzToUInt(c.text, nullptr, &v, 4, &outLen, nullptr), c.rc);
    EXPECT_EQ(outLen, c.outLen);
    EXPECT_EQ(v, c.rc == 0 ? c.bits : 0xEEEEEEEEu);
  }
  uint32_t v = 0;
  int32_t outLen = -7;
  // A 3-byte destination answers 1609 before "x" is parsed and reports the 4 bytes needed.
  EXPECT_EQ(KVZPCnvVarcharSzToUInt("x", nullptr, &v, 3, &outLen, nullptr), 1609);
  EXPECT_EQ(outLen, 4);
}

// ---- Short forms ----

TEST(IntegerShortForms, IntToWVarcharSz) {
  struct Case {
    int value;
    int rc;
    std::u16string text;
  } cases[] = {{0, 75, u""}, {INT_MIN, 0, u"-2147483648"}, {INT_MAX, 0, u"2147483647"}, {-7, 0, u"-7"}};
  // This short form takes the value directly and reports the length in units. Its 12-unit buffer
  // fits INT_MIN's 11 units plus the terminator, and zero answers 75 with an empty text.
  for (const auto& c : cases) {
    char16_t out[12];
    std::fill(std::begin(out), std::end(out), kMark);
    int length = -7;
    EXPECT_EQ(KVZPCnvIntToWVarcharSz(c.value, out, &length), c.rc);
    EXPECT_EQ(std::u16string(out), c.text);
    EXPECT_EQ(length, static_cast<int>(c.text.size()));
  }
}

TEST(IntegerShortForms, IntToVarcharSz) {
  struct Case {
    int value;
    int sizeIn;
    int rc;
    int sizeOut;
    std::string text;
  } cases[] = {
      {12345, 16, 0, 5, "12345"}, {-42, 4, 0, 3, "-42"},   {-42, 3, 0, 3, "-42"},
      {-42, 2, 1609, 2, "-4"},    {0, 8, 75, 0, ""},       {INT_MIN, 12, 0, 11, "-2147483648"},
  };
  // The size is in and out. -42 fits in 3 bytes with no terminator, while size 2 writes "-4",
  // answers 1609 and keeps 2. Zero answers 75 with a size of 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    char out[16];
    std::memset(out, '#', sizeof out);
    int size = c.sizeIn;
    EXPECT_EQ(KVZPCnvIntToVarcharSz(c.value, out, &size, 0, 0), c.rc);
    EXPECT_EQ(size, c.sizeOut) << "the size is left alone on failure";
    EXPECT_EQ(std::string(out, c.text.size()), c.text);
  }
}

TEST(IntegerShortForms, VarcharSzToInt) {
  struct Case {
    const char* source;
    int offset;
    int count;
    int rc;
    int value;
  } cases[] = {
      {"KVZP1234_17.trc", 9, 2, 0, 17},
      {"-2147483648", 0, 11, 0, INT_MIN},
      {"2147483648", 0, 11, 1612, -99},   // beyond the range
      {"42", 0, 11, 0, 42},               // the copy ends at the text's end
      {"42", 0, 30, 0, 42},               // a count above 11 over a short text
      {"000000000042", 0, 12, 1612, -99}, // more than the 11-byte buffer holds
      {"123", 0, 0, 30, -99},
      {"12a", 0, 3, 1612, -99},
      {"123", -1, 2, -1, -99},
  };
  // The parse starts at offset and covers count characters. In "KVZP1234_17.trc", offset 9 with
  // count 2 selects "17". A count of 0 answers 30, a negative offset answers -1, and failures
  // leave value at -99.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " " + std::to_string(c.offset) + "/" + std::to_string(c.count));
    int value = -99;
    EXPECT_EQ(KVZPCnvVarcharSzToInt(c.source, &value, c.offset, c.count, 0, 0), c.rc);
    EXPECT_EQ(value, c.value);
  }
}

TEST(IntegerShortForms, WVarcharSzToIntAndInt2) {
  struct Case {
    std::u16string text;
    int start;
    int count;
    int rc;
    int value;
    int next;
  } cases[] = {
      {u"12-3", 0, 4, 0, -123, 4},
      {u"1-2-", 0, 4, -1, 12, -5},  // the second minus sign: digits so far, not negated
      {u"123", 1, 1, 0, 2, 2},
      {u"123", 0, 10, 0, 123, 3},
      {u"12x4", 0, 4, -1, 12, -5},
      {u"123", 0, 0, 0, 0, 0},
      {u"2147483647", 0, 11, 0, INT_MAX, 10},
      {u"-2147483648", 0, 11, 0, INT_MIN, 11},
      {u"2147483648", 0, 11, -1, 0, -5},     // above the maximum
      {u"99999999999", 0, 11, -1, 0, -5},    // wrapped before
      {u"", 0, 5, 0, 0, 0},
  };
  // A minus sign anywhere negates the digits, so "12-3" reads as -123. Non-digits and a second
  // minus stop the parse with -1 and keep the digits read so far. Overflow gives -1 with 0. On
  // success, next is the index after the last unit read, and a count beyond the text stops at its
  // end, as "123" with count 10 gives 3.
  for (const auto& c : cases) {
    SCOPED_TRACE(A(c.text));
    int value = -99;
    EXPECT_EQ(KVZPCnvWVarcharSzToInt(c.text.c_str(), &value, c.start, c.count), c.rc);
    EXPECT_EQ(value, c.value);
    int value2 = -99, next = -5;
    EXPECT_EQ(KVZPCnvWVarcharSzToInt2(c.text.c_str(), &next, &value2, c.start, c.count), c.rc);
    EXPECT_EQ(value2, c.value);
    EXPECT_EQ(next, c.next);
  }
}

}  // namespace
