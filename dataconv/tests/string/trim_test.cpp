// TrimSpaces, TrimSpacesW and TrimAllSpacesTabsW.
#include <gtest/gtest.h>

#include <string>

#include "dcnv_test_util.h"
#include "kvzp_dataconv.h"

using dcnvtest::ExactBuffer;

namespace {

// A UTF-16 text in a block of exactly its units (no room for a terminator).
ExactBuffer WideBlock(const std::u16string& s) { return ExactBuffer(s.data(), s.size() * 2); }
// Reads n UTF-16 units from the start of the block, zero units included.
std::u16string Units(ExactBuffer& b, size_t n) { return std::u16string(b.units(), n); }

// One TrimSpacesW case. A flag turns trimming on only when it is 1, `after` is the whole block
// compared unit by unit, and `length` is the count TrimSpacesW must leave behind.
struct TrimCase {
  const char* name;
  std::u16string text;
  uint8_t leading;
  uint8_t trailing;
  std::u16string after;  // the whole block afterwards
  int32_t length;
};

// Kept units move to the front, and depending on the flags a terminator follows them. Units past
// that point keep their old values: in "leading only" the old trailing blanks follow "ab", and in
// the zero-unit case one blank is dropped, leaving the last 'a' doubled.
TEST(TrimSpacesW, Table) {
  const TrimCase cases[] = {
      {"both", u"  ab  ", 1, 1, std::u16string(u"ab\0   ", 6), 2},
      {"leading only writes no terminator", u"  ab  ", 1, 0, u"ab    ", 4},
      {"trailing only", u"ab  ", 0, 1, std::u16string(u"ab\0 ", 4), 2},
      {"all blanks", u"      ", 1, 1, u"      ", 0},
      {"all blanks, leading flag", u"      ", 1, 0, u"      ", 0},
      {"all blanks, trailing flag", u"   ", 0, 1, std::u16string(u"\0  ", 3), 0},
      {"nothing to trim writes nothing", u"abc", 1, 1, u"abc", 3},
      {"nothing trailing after a leading trim", u" ab", 1, 1, std::u16string(u"ab\0", 3), 2},
      {"flags other than 1 ask for nothing", u" ab ", 2, 255, u" ab ", 4},
      {"tabs are no blanks", u"\tab\t", 1, 1, u"\tab\t", 4},
      {"zero unit stops the leading count", std::u16string(u" \0 a", 4), 1, 0, std::u16string(u"\0 aa", 4), 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExactBuffer b = WideBlock(c.text);
    int32_t len = static_cast<int32_t>(c.text.size());
    // The length is read as the unit count and rewritten with the kept count; every case answers
    // 0.
    EXPECT_EQ(TrimSpacesW(b.units(), &len, c.leading, c.trailing), 0);
    EXPECT_EQ(len, c.length);
    EXPECT_EQ(Units(b, c.text.size()), c.after);
  }
}

TEST(TrimSpacesW, EmptyAndBadArguments) {
  ExactBuffer b(0);
  int32_t len = 0;
  EXPECT_EQ(TrimSpacesW(b.units(), &len, 1, 1), 0);
  EXPECT_EQ(len, 0);
  // With a zero-byte block and length 0 the call answers 0, and the sentinel shows that nothing
  // was written.
  EXPECT_EQ(b.data()[0], dcnvtest::kSentinel);
  len = -3;
  EXPECT_EQ(TrimSpacesW(b.units(), &len, 0, 1), KVZP_DCNV_RC_FAILED);
  EXPECT_EQ(TrimSpacesW(nullptr, &len, 1, 1), KVZP_DCNV_RC_FAILED);
  EXPECT_EQ(TrimSpacesW(b.units(), nullptr, 1, 1), KVZP_DCNV_RC_FAILED);
}

// Runs under plain TEST, without the fixture that starts the library. Code page 0 with dbms 0
// trims the bytes directly, as TrimSpacesW does with units.
TEST(TrimSpaces, CodePageZeroWorksOnBytes) {
  std::string text = "  ab  ";
  ExactBuffer b(text.data(), text.size());
  int32_t len = 6;
  EXPECT_EQ(TrimSpaces(b.chars(), &len, 1, 1, 0, 0), 0);
  EXPECT_EQ(len, 2);
  EXPECT_EQ(b.bytes(), std::string("ab\0   ", 6));
  ExactBuffer full("abc", 3);
  len = 3;
  EXPECT_EQ(TrimSpaces(full.chars(), &len, 1, 1, 0, 0), 0);
  EXPECT_EQ(len, 3);
}

TEST(TrimAllSpacesTabsW, DropsBlanksAndTabs) {
  ExactBuffer b = WideBlock(u"a b\tc");
  int32_t len = 5;
  // Blanks and tabs are removed anywhere, not only at the ends. "a b\tc" packs to "abc" in units 0
  // to 2, followed by a zero unit.
  EXPECT_EQ(TrimAllSpacesTabsW(b.units(), &len), 0);
  EXPECT_EQ(len, 3);
  EXPECT_EQ(Units(b, 4), std::u16string(u"abc\0", 4));
  // Nothing dropped: nothing written past the text.
  ExactBuffer full = WideBlock(u"abc");
  len = 3;
  EXPECT_EQ(TrimAllSpacesTabsW(full.units(), &len), 0);
  EXPECT_EQ(len, 3);
  // A zero unit ends the walk.
  ExactBuffer z = WideBlock(std::u16string(u"a \0 b", 5));
  len = 5;
  EXPECT_EQ(TrimAllSpacesTabsW(z.units(), &len), 0);
  // The zero unit at index 2 ends the walk once the blank is dropped, so the length is 1 and "a"
  // is followed by a zero unit.
  EXPECT_EQ(len, 1);
  EXPECT_EQ(Units(z, 2), std::u16string(u"a\0", 2));
  len = -1;
  EXPECT_EQ(TrimAllSpacesTabsW(z.units(), &len), KVZP_DCNV_RC_FAILED);
}

// Starts and stops the library around the code-page trims, as the string-form fixture does.
class TrimSpacesCodePage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(KVZPInitDataConversion(), 0); }
  static void TearDownTestSuite() { EXPECT_EQ(KVZPTermDataConversion(), 0); }
};

TEST_F(TrimSpacesCodePage, TrimsThroughUtf16) {
  struct Case {
    const char* name;
    std::string text;
    int32_t length;  // given
    uint8_t leading, trailing;
    std::string after;
    int32_t lengthAfter;
  };
  // The text is trimmed through UTF-16 and written back terminated, so the old tail cannot show. A
  // given length of 0 makes the call measure to the terminator, and a text of blanks only keeps
  // its bytes with length 0.
  const Case cases[] = {
      {"both", "  caf\xE9  ", 9, 1, 1, "caf\xE9", 4},
      {"leading only: the old tail does not come back", "  ab", 4, 1, 0, "ab", 2},
      {"measured when the length is 0", " ab ", 0, 1, 1, "ab", 2},
      {"blanks only: unchanged", "   ", 3, 1, 1, "   ", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExactBuffer b(c.text.c_str(), c.text.size() + 1);
    int32_t len = c.length;
    EXPECT_EQ(TrimSpaces(b.chars(), &len, c.leading, c.trailing, 1252, '*'), 0);
    EXPECT_EQ(len, c.lengthAfter);
    EXPECT_EQ(std::string(b.chars()), c.after);
  }
}

TEST_F(TrimSpacesCodePage, ShortGivenLengthDoesNotFit) {
  ExactBuffer b(" abcdef", 8);
  int32_t len = 3;
  // With a given length of 3 the call answers KVZP_RC_TRUNCATED and leaves the bytes as they were.
  EXPECT_EQ(TrimSpaces(b.chars(), &len, 1, 1, 1252, '*'), KVZP_RC_TRUNCATED);
  EXPECT_EQ(std::string(b.chars()), " abcdef");
}

// UTF-7 (code page 65000) writes the text back longer than it came: the
// text keeps its terminator in its own room, or is left alone with 1609.
TEST_F(TrimSpacesCodePage, TextThatComesBackLongerIsLeftAlone) {
  const std::string text = "EE+EEE00E+EEE0";  // back as "EE+EEE00E+EEE0-"
  ExactBuffer b(text.c_str(), text.size() + 1);
  int32_t len = static_cast<int32_t>(text.size());
  // The 14 bytes would come back as 15 plus a terminator, one more than the 15-byte block holds.
  // The call answers KVZP_DCNV_RC_TRUNCATED and leaves the length and every byte unchanged.
  EXPECT_EQ(TrimSpaces(b.chars(), &len, 1, 1, 65000, '*'), KVZP_DCNV_RC_TRUNCATED);
  EXPECT_EQ(len, static_cast<int32_t>(text.size()));
  EXPECT_EQ(b.bytes(), text + std::string(1, '\0'));
  // With room to spare (a longer text ends in blanks) it fits.
  const std::string padded = text + "  ";
  ExactBuffer p(padded.c_str(), padded.size() + 1);
  len = static_cast<int32_t>(padded.size());
  // The two trailing blanks make a 17-byte block. The 15 converted bytes and their terminator fit,
  // and the length becomes 15.
  EXPECT_EQ(TrimSpaces(p.chars(), &len, 1, 1, 65000, '*'), 0);
  EXPECT_EQ(len, static_cast<int32_t>(text.size() + 1));
  EXPECT_EQ(std::string(p.chars()), text + "-");
}

TEST_F(TrimSpacesCodePage, ConversionCodesPassThrough) {
  ExactBuffer b(" ab ", 5);
  int32_t len = 4;
  // A dbms type with no converter passes KVZP_DCNV_RC_NO_CONVERTER through and leaves the text
  // untouched.
  EXPECT_EQ(TrimSpaces(b.chars(), &len, 1, 1, 1252, 'Z'), KVZP_DCNV_RC_NO_CONVERTER);
  EXPECT_EQ(std::string(b.chars()), " ab ");
}

}  // namespace

// SCSU (1212, 1213) and BOCU-1 (1214, 1215) write a run of supplementary
// characters at about a byte each, two UTF-16 units: the copy the text is
// trimmed in holds them all.
TEST_F(TrimSpacesCodePage, ARunOfTwoUnitsAByteIsTrimmed) {
  std::u16string run;
  // Ten supplementary characters make 20 UTF-16 units.
  for (int i = 0; i < 10; ++i) run += u"\U0001F600";
  for (uint32_t page : {1212u, 1213u, 1214u, 1215u}) {
    SCOPED_TRACE(page);
    FLDI desc{};
    desc.codePage = page;
    std::string bytes[2];
    for (int k = 0; k < 2; ++k) {
      // k 0 is the bare run and k 1 the run with one blank on each side; the page under test
      // encodes both.
      const std::u16string text = k == 0 ? run : u" " + run + u" ";
      bytes[k].assign(text.size() * 4 + 64, '\0');
      // length 0 asks the converter to measure, and written gives the encoded size used to cut the
      // string.
      int32_t length = 0, written = 0;
      ASSERT_EQ(0, KVZPCnvWVarcharSzToVarcharSz(text.c_str(), &length, &bytes[k][0],
                                                static_cast<int32_t>(bytes[k].size()), &written, &desc));
      bytes[k].resize(static_cast<size_t>(written));
    }
    // Confirms that the page packs the padded text into fewer bytes than its 22 UTF-16 units, the
    // case this test is about.
    ASSERT_LT(bytes[1].size(), run.size() + 2);  // fewer bytes than units
    ExactBuffer b(bytes[1].c_str(), bytes[1].size() + 1);
    int32_t len = static_cast<int32_t>(bytes[1].size());
    ASSERT_EQ(TrimSpaces(b.chars(), &len, 1, 1, page, '*'), 0);
    // Trimming the padded bytes must give exactly the bare run's encoding, with a terminator right
    // after it.
    EXPECT_EQ(len, static_cast<int32_t>(bytes[0].size()));
    EXPECT_EQ(std::string(b.chars(), static_cast<size_t>(len)), bytes[0]);
    EXPECT_EQ(b.chars()[len], '\0');
  }
}
