// The providers' text helpers: how much of a UTF-8 value the codec reads,
// and the Unicode case mapping.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kvzp_prvtext.h"

namespace {

TEST(PrvText, Utf8ConsumedStopsWhereTheCodecEndsTheText) {
  struct Case {
    std::string bytes;
    int32_t consumed;
  };
  const Case cases[] = {
      {"plain", 5},
      {"jos\xc3\xa9", 5},             // a whole two-byte character
      {"\xc3\x41lice", 0},            // a lead byte before ASCII
      {"ab\xed\x31\x32", 2},          // a lead byte in the middle
      {"abc\xe2\x82", 3},             // cut at the end
      {"ab\xc3", 2},                  // a lone lead byte at the end
      {std::string("ab\0cd", 5), 2},  // a zero byte ends the text
      {"a\xc0\x80\x62", 1},           // an overlong zero
      {"a\xf4\x90\x80\x80", 1},       // above U+10FFFF
      {"\xa9x", 2},                   // a byte that is no lead byte reads as itself
      {"\xf0\x9f\x98\x80!", 5},       // a four-byte character
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.consumed, KvzpPrvUtf8Consumed(c.bytes.data(), static_cast<int32_t>(c.bytes.size())))
        << ::testing::PrintToString(c.bytes);
  EXPECT_EQ(0, KvzpPrvUtf8Consumed(nullptr, 4));
}

TEST(PrvText, ValuesReadWholeByTypeAndCodePage) {
  FLDI utf8{};
  FLDI ebcdic{};
  ebcdic.codePage = 37;
  const char bad[] = "ab\xc3\x63\x64";
  const char good[] = "ab\xc3\xa9\x63\x64";
  EXPECT_FALSE(KvzpPrvValueReadsWhole(KVZP_DT_CHAR, &utf8, bad, 5));
  EXPECT_FALSE(KvzpPrvValueReadsWhole(KVZP_DT_CHAR, nullptr, bad, 5));
  EXPECT_TRUE(KvzpPrvValueReadsWhole(KVZP_DT_CHAR, &utf8, bad, 2));  // only what the length covers
  EXPECT_TRUE(KvzpPrvValueReadsWhole(KVZP_DT_CHAR, &utf8, good, 6));
  EXPECT_FALSE(KvzpPrvValueReadsWhole(KVZP_DT_VARCHAR_SZ, &utf8, bad, 0));
  EXPECT_FALSE(KvzpPrvValueReadsWhole(KVZP_DT_DATETIME_SZ, &utf8, bad, 0));
  EXPECT_TRUE(KvzpPrvValueReadsWhole(KVZP_DT_CHAR, &ebcdic, bad, 5));  // the converter's to refuse
  const char padded[] = "ab\0\0";
  EXPECT_TRUE(KvzpPrvValueReadsWhole(KVZP_DT_CHAR, &utf8, padded, 4));  // ends at its terminator

  char varchar[8] = {};
  const int16_t prefix = 4;
  std::memcpy(varchar, &prefix, 2);
  std::memcpy(varchar + 2, "a\xed\x62\x63", 4);
  EXPECT_FALSE(KvzpPrvValueReadsWhole(KVZP_DT_VARCHAR, &utf8, varchar, 8));
  std::memcpy(varchar + 2, "abcd", 4);
  EXPECT_TRUE(KvzpPrvValueReadsWhole(KVZP_DT_VARCHAR, &utf8, varchar, 8));

  // UTF-16 and numbers are not single-byte text.
  EXPECT_TRUE(KvzpPrvValueReadsWhole(KVZP_DT_WCHAR, &utf8, bad, 4));
  EXPECT_TRUE(KvzpPrvValueReadsWhole(KVZP_DT_INTEGER, &utf8, bad, 4));
}

TEST(PrvText, ToTextRefusesWhatDoesNotReadWhole) {
  FLDI field{};
  KVZP_WCHAR out[16] = {};
  int32_t length = 6, written = 99;
  EXPECT_EQ(-1, KvzpPrvToText(KVZPCnvCharToWVarcharSz, KVZP_DT_CHAR, "\xc3\x41lice", &length, out, sizeof out, &written,
                              &field));
  EXPECT_EQ(0, written);
  EXPECT_EQ(0, out[0]);
  length = 6;
  ASSERT_EQ(0, KvzpPrvToText(KVZPCnvCharToWVarcharSz, KVZP_DT_CHAR, "jos\xc3\xa9!", &length, out, sizeof out, &written,
                             &field));
  EXPECT_EQ(std::u16string(u"jos\u00e9!"), std::u16string(out, static_cast<size_t>(written)));
}

TEST(PrvText, CaseMappingCoversUnicodeLetters) {
  struct Case {
    std::u16string text, upper, lower;
  };
  const Case cases[] = {
      {u"jos\u00e9", u"JOS\u00c9", u"jos\u00e9"},
      {u"\u00c9MILE", u"\u00c9MILE", u"\u00e9mile"},
      {u"stra\u00dfe", u"STRA\u00dfE", u"stra\u00dfe"},                       // simple mapping: the sharp s stays
      {u"\u0434\u043e\u043c", u"\u0414\u041e\u041c", u"\u0434\u043e\u043c"},  // Cyrillic
      {u"\U00010428x", u"\U00010400X", u"\U00010428x"},                       // a pair: Deseret
      {u"a1-_@", u"A1-_@", u"a1-_@"},
      {u"x\xd800y", u"X\xd800Y", u"x\xd800y"},  // a lone surrogate stays
  };
  for (const Case& c : cases) {
    std::u16string up = c.text, low = c.text;
    KvzpPrvUpperCase(&up[0]);
    KvzpPrvLowerCase(&low[0]);
    EXPECT_EQ(c.upper, up);
    EXPECT_EQ(c.lower, low);
  }
  EXPECT_EQ(nullptr, KvzpPrvUpperCase(nullptr));
}

}  // namespace
