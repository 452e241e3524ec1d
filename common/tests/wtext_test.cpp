// Character and wide-string helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kvzp_utfstring.h"
#include "kvzp_wchar.h"
#include "kvzp_wtext.h"

namespace {

TEST(CaseChange, OnlyAsciiLettersChange) {
  // Only ASCII letters change case; the high bytes, the blank, digits and punctuation stay. The
  // function returns its argument.
  char b[] = "aZ\xE9\xC9 1-q";
  EXPECT_EQ(UpperCaseString(b), b);
  EXPECT_STREQ(b, "AZ\xE9\xC9 1-Q");
  LowerCaseString(b);
  EXPECT_STREQ(b, "az\xE9\xC9 1-q");
  // The wide forms follow the same rule, so U+00E9, U+00C9 and U+0131 are left as they are.
  std::u16string w = u"aZ\u00E9\u00C9\u0131x";
  UpperCaseStringW(&w[0]);
  EXPECT_EQ(w, u"AZ\u00E9\u00C9\u0131X");
  LowerCaseStringW(&w[0]);
  EXPECT_EQ(w, u"az\u00E9\u00C9\u0131x");
  EXPECT_EQ(AsciiUpperW(u'q'), u'Q');
  EXPECT_EQ(AsciiUpperW(u'\u00E9'), u'\u00E9');
  EXPECT_EQ(AsciiLowerW(u'Q'), u'q');
  EXPECT_EQ(AsciiLowerW(u'['), u'[');
  // A null string gives back null.
  EXPECT_EQ(UpperCaseString(nullptr), nullptr);
}

TEST(CaseChange, SameUnderAnotherLocale) {
  const char* old = std::setlocale(LC_ALL, nullptr);
  std::string saved = old != nullptr ? old : "C";
  // Switches to a UTF-8 locale, or to the environment's locale if that one is missing. 'i' must
  // still become 'I' and the high byte must stay, so the result does not depend on the locale.
  if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) std::setlocale(LC_ALL, "");
  char b[] = "i\xE9";
  UpperCaseString(b);
  EXPECT_STREQ(b, "I\xE9");
  std::setlocale(LC_ALL, saved.c_str());
}

TEST(ByteSwap, Values) {
  EXPECT_EQ(ByteSwap16(0x1234), 0x3412);
  EXPECT_EQ(ByteSwap32(0x12345678u), 0x78563412u);
  KVZP_WCHAR w[] = {0x0041, 0x1234, 0x00FF, 0};
  ByteSwapString16(w);
  EXPECT_EQ(w[0], 0x4100);
  EXPECT_EQ(w[1], 0x3412);
  EXPECT_EQ(w[2], 0xFF00);
  // ByteSwapString16N takes a byte count. 4 bytes swap two units and leave the third, and an odd
  // count of 5 swaps no partial unit.
  KVZP_WCHAR n[] = {0x0041, 0x0042, 0x0043, 0};
  ByteSwapString16N(n, 4);
  EXPECT_EQ(n[1], 0x4200);
  EXPECT_EQ(n[2], 0x0043);  // two units only
  ByteSwapString16N(n, 5);  // half a unit is not swapped
  EXPECT_EQ(n[2], 0x0043);
  // The terminated form swaps both values. ByteSwapString32N with 4 bytes then swaps back only the
  // first.
  uint32_t d[] = {0x11223344u, 0x55667788u, 0};
  ByteSwapString32(d);
  EXPECT_EQ(d[0], 0x44332211u);
  EXPECT_EQ(d[1], 0x88776655u);
  ByteSwapString32N(d, 4);
  EXPECT_EQ(d[0], 0x11223344u);
  EXPECT_EQ(d[1], 0x88776655u);
}

TEST(ReverseByteBits, ReversesEachByte) {
  // Mirrors the bit order inside each byte: 0x01 becomes 0x80 and 0xF0 becomes 0x0F. A
  // mirror-symmetric pattern such as 0xA5 stays the same.
  const uint8_t src[] = {0x01, 0x80, 0xF0, 0xA5, 0x00};
  uint8_t dst[5] = {};
  ReverseByteBits(dst, src, 5);
  EXPECT_EQ(dst[0], 0x80);
  EXPECT_EQ(dst[1], 0x01);
  EXPECT_EQ(dst[2], 0x0F);
  EXPECT_EQ(dst[3], 0xA5);
  EXPECT_EQ(dst[4], 0x00);
}

TEST(ConvertBytes, Utf16AndUtf32ByByteCounts) {
  // Counts are in bytes: 8 bytes are four UTF-16 units. The surrogate pair merges into U+1F600,
  // giving 3 code points, and a zero is written after them at out[3].
  const KVZP_WCHAR src[] = {u'a', 0xD83D, 0xDE00, u'b'};
  uint32_t out[8];
  int32_t units = -7;
  EXPECT_EQ(Convert16To32Bytes(src, 8, out, 8, &units), 0);
  EXPECT_EQ(units, 3);
  EXPECT_EQ(out[1], 0x1F600u);
  EXPECT_EQ(out[3], 0u);
  KVZP_WCHAR back[8];
  // 12 bytes are three code points, which expand back into four units, the pair included.
  EXPECT_EQ(Convert32To16Bytes(out, 12, back, 8, &units), 0);
  EXPECT_EQ(units, 4);
  EXPECT_EQ(std::u16string(back), std::u16string(src, 4));
  // A code leaves the count untouched.
  units = -7;
  // A lone low surrogate fails with 22. A 2-byte destination too small for three code points fails
  // with 1609. In both cases units keeps -7.
  const KVZP_WCHAR lone[] = {0xDC00};
  EXPECT_EQ(Convert16To32Bytes(lone, 2, out, 8, &units), 22);
  EXPECT_EQ(units, -7);
  const uint32_t wide[] = {u'a', 0x1F600u, u'b'};
  EXPECT_EQ(Convert32To16Bytes(wide, 12, back, 2, &units), 1609);
  EXPECT_EQ(units, -7);
}

TEST(CompareNoCase, Table) {
  struct Case {
    std::u16string a, b;
    int sign;
  };
  // Only the sign of the result is compared. U+00E9 sorts after U+00C9 because non-ASCII letters
  // are not folded.
  const Case cases[] = {
      {u"abc", u"ABD", -1}, {u"abc", u"ABC", 0}, {u"abcd", u"ABC", 1}, {u"AB", u"abc", -1}, {u"", u"", 0},
      {u"\u00E9", u"\u00C9", 1},
  };
  for (const auto& c : cases) {
    int r = CompareNoCaseW(c.a.c_str(), c.b.c_str());
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << std::string(c.a.begin(), c.a.end());
  }
  // The N form compares at most the given count and stops where both texts end. A count of 0
  // always gives equal.
  EXPECT_EQ(CompareNoCaseNW(u"abcX", u"ABCy", 3), 0);
  EXPECT_LT(CompareNoCaseNW(u"abcX", u"ABCy", 4), 0);
  EXPECT_EQ(CompareNoCaseNW(u"ab", u"AB", 10), 0);
  EXPECT_EQ(CompareNoCaseNW(u"ab", u"xy", 0), 0);
}

// A counted text against a whole terminated name: a segment of a longer
// text, never read past its count, never reading past the name.
TEST(EqualsNoCaseNW, Table) {
  struct Case {
    const KVZP_WCHAR* text;
    int32_t units;
    const KVZP_WCHAR* name;
    int32_t equal;
  };
  // A text matches only when its whole count equals the whole name. A count of zero matches only
  // an empty name, a negative count never matches, and a null text or null name never matches.
  const Case cases[] = {
      {u"kvzp_tokid_seed%", 15, u"KVZP_TOKID_SEED", 1},  // stops at the count
      {u"Oracle", 6, u"ORACLE", 1},
      {u"ORACL", 5, u"ORACLE", 0},       // a prefix of the name
      {u"ORACLEX", 7, u"ORACLE", 0},     // the name is a prefix
      {u"\u00E9", 1, u"\u00C9", 0},     // only a-z/A-Z fold
      {u"[", 1, u"{", 0},                // '[' and '{' are 0x20 apart, not letters
      {u"", 0, u"", 1},
      {u"A", 0, u"A", 0},
      {u"A", -1, u"A", 0},
      {nullptr, 0, u"", 0},
      {u"A", 1, nullptr, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EqualsNoCaseNW(c.text, c.units, c.name), c.equal)
        << (c.text != nullptr ? std::string(c.text, c.text + (c.units > 0 ? c.units : 0)) : "<null>");
  }
}

TEST(KvzpWideLength, CountsUnitsBeforeTheZeroOrTheBound) {
  // Counts UTF-16 units and stops at the first zero unit.
  EXPECT_EQ(KvzpWideLength(u""), 0u);
  EXPECT_EQ(KvzpWideLength(u"ab\U0001F600"), 4u);  // a surrogate pair is two units
  const KVZP_WCHAR inner[] = {u'x', 0, u'y', 0};
  EXPECT_EQ(KvzpWideLength(inner), 1u);
  // The bounded form never reads past its bound.
  const KVZP_WCHAR unterminated[3] = {u'a', u'b', u'c'};
  EXPECT_EQ(KvzpWideLengthN(unterminated, 3), 3u);
  EXPECT_EQ(KvzpWideLengthN(unterminated, 2), 2u);
  EXPECT_EQ(KvzpWideLengthN(unterminated, 0), 0u);
  EXPECT_EQ(KvzpWideLengthN(inner, 4), 1u);
}

// Every bound up to two steps of four and a zero unit at every place (or
// none), each text in an allocation of exactly its bound.
TEST(KvzpWideLength, BoundedAtEveryPlaceOfTheZeroAndTheBound) {
  for (size_t max = 0; max <= 9; ++max)
    for (size_t zero = 0; zero <= max; ++zero) {  // zero == max: no zero unit
      // Each buffer is exactly max units long, so reading past the bound leaves the allocation.
      // The expected length is the zero's index, or max when no zero was placed.
      std::unique_ptr<KVZP_WCHAR[]> exact(new KVZP_WCHAR[max]);
      for (size_t i = 0; i < max; ++i) exact[i] = i == zero ? 0 : static_cast<KVZP_WCHAR>(u'a' + i);
      EXPECT_EQ(KvzpWideLengthN(exact.get(), max), zero) << max << " " << zero;
    }
}

// Over a cell's whole count: a zero last unit (or byte) lets the scan run
// unbounded; any other count bounds it. Each text in an exact allocation.
TEST(KvzpWideLength, WithinACountTheLastUnitDecidesTheScanNotTheAnswer) {
  // Within a count, the length is the index of the first zero unit, or the whole count when none
  // is present.
  const struct {
    std::u16string units;
    size_t length;
  } wide[] = {
      {std::u16string(u"abc\0", 4), 3}, {std::u16string(u"a\0c\0", 4), 1}, {std::u16string(u"abc", 3), 3},
      {std::u16string(u"a\0c", 3), 1},  {std::u16string(u"\0", 1), 0},     {std::u16string(), 0},
  };
  for (const auto& c : wide) {
    std::unique_ptr<KVZP_WCHAR[]> exact(new KVZP_WCHAR[c.units.size()]);
    std::copy(c.units.begin(), c.units.end(), exact.get());
    EXPECT_EQ(KvzpWideLengthIn(exact.get(), c.units.size()), c.length) << c.units.size();
  }
  const struct {
    std::string bytes;
    size_t length;
  } narrow[] = {
      {std::string("abc\0", 4), 3}, {std::string("a\0c\0", 4), 1}, {"abc", 3},
      {std::string("a\0c", 3), 1},  {std::string("\0", 1), 0},     {"", 0},
  };
  // The byte form follows the same rules for narrow text.
  for (const auto& c : narrow) {
    std::unique_ptr<char[]> exact(new char[c.bytes.size()]);
    std::copy(c.bytes.begin(), c.bytes.end(), exact.get());
    EXPECT_EQ(KvzpByteLengthIn(exact.get(), c.bytes.size()), c.length) << c.bytes.size();
  }
}

TEST(KvzpEncodeUtf8, EachLengthAndItsBounds) {
  struct Case {
    uint32_t c;
    std::string bytes;
  };
  // The boundary code points for each UTF-8 length: 0x7F is the last one-byte value, 0x7FF two,
  // 0xFFFF three, 0x10FFFF four. The returned n is the number of bytes written.
  const Case cases[] = {
      {0x00, std::string(1, '\0')}, {0x41, "A"},          {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},          {0x7FF, "\xDF\xBF"},    {0x800, "\xE0\xA0\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},    {0x10000, "\xF0\x90\x80\x80"}, {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    char out[4] = {};
    const int n = KvzpEncodeUtf8(c.c, out);
    EXPECT_EQ(std::string(out, static_cast<size_t>(n)), c.bytes) << std::hex << c.c;
  }
}

// Each step of the UTF-8 reading: the offset after the character and its
// code point; a malformed byte is taken alone as U+FFFD. The UTF-16 text is
// the steps' code points.
TEST(KvzpUtf8Step, EachLengthAndMalformedBytes) {
  struct Case {
    std::string bytes;
    std::vector<std::pair<size_t, uint32_t>> steps;
  };
  const Case cases[] = {
      {"A", {{1, 0x41}}},
      {"\xC3\xA9", {{2, 0xE9}}},
      {"\xE6\x97\xA5", {{3, 0x65E5}}},
      {"\xF0\x9F\x98\x80", {{4, 0x1F600}}},
      {"\xE6\x97", {{1, 0xFFFD}, {2, 0xFFFD}}},                // cut at the end
      {"\xE6" "A\xA5", {{1, 0xFFFD}, {2, 0x41}, {3, 0xFFFD}}},  // a continuation missing; a lone one
      {"\xFF\n", {{1, 0xFFFD}, {2, 0x0A}}},
      {"\xF4\x90\x80\x80", {{4, 0xFFFD}}},  // above U+10FFFF, taken whole
      {"\xED\xA0\x80", {{3, 0xD800}}},      // a surrogate's form passes as it is
  };
  for (const auto& c : cases) {
    std::vector<std::pair<size_t, uint32_t>> steps;
    std::u16string units;
    // Each returned offset becomes the next start. Code points above 0xFFFF are split into a
    // surrogate pair: 0x1F600 - 0x10000 = 0xF600 gives 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 =
    // 0xDE00.
    for (size_t i = 0; i < c.bytes.size();) {
      uint32_t cp = 0;
      i = KvzpUtf8Step(c.bytes, i, &cp);
      steps.emplace_back(i, cp);
      if (cp >= 0x10000) {
        units += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
        units += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
      } else {
        units += static_cast<char16_t>(cp);
      }
    }
    EXPECT_EQ(steps, c.steps) << testing::PrintToString(c.bytes);
    EXPECT_EQ(KvzpUtf8ToU16(c.bytes), units) << testing::PrintToString(c.bytes);
  }
}

TEST(CopyWideString, AllocatesOrFills) {
  KVZP_WCHAR* p = nullptr;
  // With flag 1 a new buffer is allocated and the caller frees it with free; with 0 the caller's
  // buffer is filled. An empty source, a null source, or flag 0 with a null buffer returns -1.
  EXPECT_EQ(CopyWideString(u"abc", &p, 1), 0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::u16string(p), u"abc");
  std::free(p);
  KVZP_WCHAR buf[4] = {9, 9, 9, 9};
  KVZP_WCHAR* q = buf;
  EXPECT_EQ(CopyWideString(u"xyz", &q, 0), 0);
  EXPECT_EQ(std::u16string(buf), u"xyz");
  KVZP_WCHAR* none = nullptr;
  EXPECT_EQ(CopyWideString(u"", &none, 1), -1);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(CopyWideString(u"a", &none, 0), -1);  // no buffer given
  EXPECT_EQ(CopyWideString(nullptr, &none, 1), -1);
}

// ---- WideTokenize ----

struct Token {
  // rc is WideTokenize's return for one call and text the token it produced.
  int32_t rc;
  std::u16string text;
};

// Calls WideTokenize repeatedly, each time from the index the previous call returned, until a
// negative code comes back; the guard caps this at 50 calls. The buffer size is passed in bytes,
// twice the unit count.
std::vector<Token> TokenizeAll(const std::u16string& text, KVZP_WCHAR delimiter = u',') {
  std::vector<Token> out;
  std::vector<KVZP_WCHAR> buffer(text.size() + 1);
  int32_t index = 0;
  for (int guard = 0; guard < 50; ++guard) {
    int32_t len = -9;
    int32_t rc = WideTokenize(text.c_str(), buffer.data(), &len, delimiter,
                              static_cast<int32_t>(buffer.size() * 2), index);
    // Codes from -1 upward carry a token whose length must equal len. Lower codes carry no token
    // and are recorded as empty.
    std::u16string tok = rc >= -1 ? std::u16string(buffer.data()) : u"";
    if (rc >= -1) {
      EXPECT_EQ(len, static_cast<int32_t>(tok.size()));
    }
    out.push_back({rc, tok});
    if (rc < 0) break;
    index = rc;
  }
  return out;
}

// Asserts the call count first, so the per-token checks never index past either list.
void ExpectTokens(const std::u16string& text, const std::vector<Token>& expected) {
  std::vector<Token> got = TokenizeAll(text);
  ASSERT_EQ(got.size(), expected.size()) << std::string(text.begin(), text.end());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].rc, expected[i].rc) << "token " << i;
    EXPECT_EQ(got[i].text, expected[i].text) << "token " << i;
  }
}

TEST(WideTokenize, ColumnList) {
  // Plain tokens are trimmed and upper-cased, while quoted ones keep their quotes and case. Each
  // returned index points just past the delimiter: "name," has its comma at 4, so the next start
  // is 5.
  const std::u16string text = u"name, \"Ab c\", city";
  ExpectTokens(text, {{5, u"NAME"}, {13, u"\"Ab c\""}, {-1, u"CITY"}});
}

TEST(WideTokenize, Table) {
  struct Case {
    const char* name;
    std::u16string text;
    std::vector<Token> tokens;
  };
  // -3 marks a quote inside a plain token or after a closing quote, and -2 means no token is left.
  // A backslash keeps the next quote, backslash or blank and drops itself, but does not escape the
  // delimiter.
  const Case cases[] = {
      {"plain token loses trailing blanks", u"ab  ,c", {{5, u"AB"}, {-1, u"C"}}},
      {"quoted token keeps its blanks", u"\" a b \" ,x", {{9, u"\" a b \""}, {-1, u"X"}}},
      {"quote inside a plain token", u"ab\"c", {{-3, u""}}},
      {"quote after the closing quote", u"\"ab\"x\"", {{-3, u""}}},
      {"text after the closing quote is passed over", u"\"ab\" x,y", {{7, u"\"ab\""}, {-1, u"Y"}}},
      {"escaped quote inside quotes", u"\"a\\\"b\",c", {{7, u"\"a\"b\""}, {-1, u"C"}}},
      {"escaped quote in a plain token", u"a\\\"b", {{-1, u"A\"B"}}},
      {"escaped backslash", u"a\\\\b", {{-1, u"A\\B"}}},
      {"backslash does not escape the delimiter", u"a\\,b", {{3, u"A"}, {-1, u"B"}}},
      {"delimiter inside quotes", u"\"a,b\",c", {{6, u"\"a,b\""}, {-1, u"C"}}},
      {"unclosed quote takes the rest", u"\"a,b  ", {{-1, u"\"a,b"}}},
      {"blanks only", u"   ", {{-2, u""}}},
      {"empty text", u"", {{-2, u""}}},
      {"empty item", u",a", {{1, u""}, {-1, u"A"}}},
      {"blank item before a delimiter", u"a, ,b", {{2, u"A"}, {4, u""}, {-1, u"B"}}},
      {"trailing delimiter", u"a,", {{2, u"A"}, {-2, u""}}},
      {"escaped blank stays", u"\\ ", {{-1, u" "}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectTokens(c.text, c.tokens);
  }
}

TEST(WideTokenize, TokenBufferIsBounded) {
  const std::u16string text = u"abcdef,x";
  KVZP_WCHAR buf[8];
  int32_t len = 0;
  // Six characters need seven units.
  EXPECT_EQ(WideTokenize(text.c_str(), buf, &len, u',', 12, 0), KVZP_TOKEN_NO_ROOM);
  EXPECT_EQ(WideTokenize(text.c_str(), buf, &len, u',', 14, 0), 7);
  EXPECT_EQ(std::u16string(buf), u"ABCDEF");
  EXPECT_EQ(WideTokenize(text.c_str(), buf, &len, u',', 0, 0), KVZP_TOKEN_NO_ROOM);
  // A start index at the terminator, beyond it, or negative.
  EXPECT_EQ(WideTokenize(text.c_str(), buf, &len, u',', 16, 8), KVZP_TOKEN_NONE);
  EXPECT_EQ(WideTokenize(text.c_str(), buf, &len, u',', 16, 9), KVZP_TOKEN_NO_ROOM);
  EXPECT_EQ(WideTokenize(text.c_str(), buf, &len, u',', 16, -1), KVZP_TOKEN_NO_ROOM);
  EXPECT_EQ(WideTokenize(nullptr, buf, &len, u',', 16, 0), KVZP_TOKEN_NO_ROOM);
}

// ---- StripDelimitersW ----

TEST(StripDelimitersW, WriteBack) {
  // Every delimiter unit is removed. With flag 1 the result is also written back over the text,
  // and len becomes 3.
  std::u16string text = u"-a-b--c-";
  std::vector<KVZP_WCHAR> buf(text.size() + 1);
  int32_t len = -7;
  EXPECT_EQ(StripDelimitersW(&text[0], &len, u"-", buf.data(), static_cast<int32_t>(buf.size() * 2), 1), 0);
  EXPECT_EQ(len, 3);
  EXPECT_EQ(std::u16string(text.c_str()), u"abc");
  EXPECT_EQ(std::u16string(buf.data()), u"abc");
}

TEST(StripDelimitersW, WithoutWriteBackTheTextStays) {
  std::u16string text = u"a b,c";
  std::vector<KVZP_WCHAR> buf(text.size() + 1);
  int32_t len = -7;
  // Any unit from the set is removed, here blank and comma. With flag 0 the text and len are left
  // as they were.
  EXPECT_EQ(StripDelimitersW(&text[0], &len, u" ,", buf.data(), static_cast<int32_t>(buf.size() * 2), 0), 0);
  EXPECT_EQ(std::u16string(buf.data()), u"abc");
  EXPECT_EQ(text, u"a b,c");
  EXPECT_EQ(len, -7);
}

TEST(StripDelimitersW, Failures) {
  std::u16string text = u"abc";
  KVZP_WCHAR buf[4];
  int32_t len = 0;
  // A null text returns -1. A null buffer, or 6 bytes where 8 are needed, returns -2 and leaves
  // the text unchanged. A null set copies the text as it is.
  EXPECT_EQ(StripDelimitersW(nullptr, &len, u"-", buf, 8, 1), -1);
  EXPECT_EQ(StripDelimitersW(&text[0], &len, u"-", nullptr, 8, 1), -2);
  EXPECT_EQ(StripDelimitersW(&text[0], &len, u"-", buf, 6, 1), -2);  // needs four units
  EXPECT_EQ(text, u"abc");
  EXPECT_EQ(StripDelimitersW(&text[0], &len, nullptr, buf, 8, 1), 0);  // no set: a copy
  EXPECT_EQ(len, 3);
}

// ---- UpperCaseUnlessQuotedW ----

TEST(UpperCaseUnlessQuotedW, Table) {
  struct Case {
    std::u16string text;
    int32_t count;
    std::u16string after;
  };
  // Only a text that begins with a quote and closes it within the count is left unchanged. If the
  // closing quote falls beyond the count or is missing, the whole text is upper-cased. Quotes in
  // the middle are not treated as quoting.
  const Case cases[] = {
      {u"\"Name\"", 6, u"\"Name\""},
      {u"\"Name\"", 3, u"\"NAME\""},  // no second quote within the count
      {u"\"Name", 10, u"\"NAME"},
      {u"name", 4, u"NAME"},
      {u"na\"me\"", 6, u"NA\"ME\""},
  };
  for (const auto& c : cases) {
    std::u16string t = c.text;
    EXPECT_EQ(UpperCaseUnlessQuotedW(&t[0], c.count), 0);
    EXPECT_EQ(t, c.after);
  }
  // A null text returns -1.
  EXPECT_EQ(UpperCaseUnlessQuotedW(nullptr, 3), -1);
}

}  // namespace
