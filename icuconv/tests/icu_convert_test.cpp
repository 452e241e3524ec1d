// Multibyte <-> UTF-16 conversion: fit-and-count rules, bad input, counting.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "icu_test_support.h"

namespace kvzp_icu_test {
namespace {

// Checks the two converting calls, KVZP_IcuMultibyteToWide and KVZP_IcuWideToMultibyte, and the
// character counter KVZP_MBStrLen on entries looked up through Info, mostly the 819 entry the
// fixture opens. Table tests fill each destination with a sentinel (0xAAAA for UTF-16 units, '#'
// for bytes), so any unit the call must not write shows up as a mismatch. kNoDestination marks
// rows that pass a null destination with capacity 0. Other tests feed malformed or unrepresentable
// input, or change the cached converter's callbacks or state through ICU directly, and then check
// that the next conversion on the same entry starts clean.
constexpr char16_t kWideSentinel = 0xAAAA;
constexpr char kByteSentinel = '#';
constexpr int kNoDestination = -1;

// Every test of this fixture starts the conversion layer once and holds the 819 entry for type
// 'N'. A failed start or lookup stops SetUp, so the test body never runs.
class IcuConvertTest : public IcuTest {
 protected:
  void SetUp() override {
    IcuTest::SetUp();
    ASSERT_EQ(0, Start());
    latin1_ = Info(819, 'N');
    ASSERT_NE(nullptr, latin1_);
  }
  KVZP_ICU_CONVERTER* latin1_ = nullptr;
};

// One row of the multibyte-to-UTF-16 table. A sourceLength of -1 or -2 means the source is
// zero-terminated, and expectedCount is compared only when the call does not answer -1.
struct ToWideCase {
  const char* label;
  int32_t sourceLength;
  int capacity;        // kNoDestination: null destination
  int expectedRc;
  int32_t expectedCount;
  const char16_t* expectedText;  // the destination's first units
};

TEST_F(IcuConvertTest, MultibyteToWideFitAndCount) {
  const char* source = "abcdef";
  // An explicit length that is cut answers 0 with the units written: 6 bytes into 3 units gives
  // count 3. A terminated text that cannot fit its terminator answers 1609 with the units it
  // needs, terminator included: 7 for "abcdef". With no destination or capacity 0 that count is 1.
  // An explicit length with no room, an empty explicit source and a length below -2 all answer -1.
  const ToWideCase cases[] = {
      {"explicit, cut", 6, 3, 0, 3, u"abc"},
      {"explicit, fits exactly", 6, 6, 0, 6, u"abcdef"},
      {"explicit, room", 6, 10, 0, 6, u"abcdef"},
      {"terminated, cut", -1, 3, 1609, 4, u"abc"},
      {"minus two as minus one", -2, 3, 1609, 4, u"abc"},
      {"terminated, no room for terminator", -1, 6, 1609, 7, u"abcdef"},
      {"terminated, fits", -1, 7, 0, 7, u"abcdef"},
      {"terminated, no destination", -1, kNoDestination, 1609, 1, nullptr},
      {"terminated, capacity 0", -1, 0, 1609, 1, nullptr},
      {"explicit, no destination", 6, kNoDestination, -1, 0, nullptr},
      {"explicit, capacity 0", 6, 0, -1, 0, nullptr},
      {"empty source", 0, 10, -1, 0, u""},
      {"other negative length", -3, 10, -1, 0, u""},
  };
  for (const ToWideCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Exact-size buffer (one unit when capacity is 0, never to be touched).
    size_t size = c.capacity > 0 ? static_cast<size_t>(c.capacity) : 1;
    std::vector<char16_t> dst(size, kWideSentinel);
    // -7 is a count no row expects, so a call that leaves the count unset fails the check.
    int32_t count = -7;
    int rc = KVZP_IcuMultibyteToWide(latin1_, source, c.sourceLength,
                                     c.capacity == kNoDestination ? nullptr : dst.data(),
                                     c.capacity == kNoDestination ? 0 : c.capacity, &count);
    EXPECT_EQ(c.expectedRc, rc);
    // On -1 the count is not compared, so the 0 in those rows is never checked.
    if (rc != -1) {
      EXPECT_EQ(c.expectedCount, count);
    }
    // With no room, the one-unit buffer is either not passed at all or passed with capacity 0, so
    // its sentinel must survive.
    if (c.capacity < 1) {
      EXPECT_EQ(kWideSentinel, dst[0]);
    }
    if (c.expectedText != nullptr) {
      std::u16string want(c.expectedText);
      // An empty expected text marks rows that fail or convert nothing; even there the call must
      // zero the first unit.
      if (want.empty()) {
        EXPECT_EQ(0, dst[0]);
      } else {
        EXPECT_EQ(want, std::u16string(dst.data(), want.size()));
        // The terminator is counted, never written.
        if (want.size() < dst.size()) {
          EXPECT_EQ(kWideSentinel, dst[want.size()]);
        }
      }
    }
  }
}

// Unlike the "terminated, fits" row, an empty terminated text does get its zero written, and the
// count of 1 is that terminator alone.
TEST_F(IcuConvertTest, MultibyteToWideOfAnEmptyTerminatedText) {
  char16_t dst[4] = {kWideSentinel, kWideSentinel, kWideSentinel, kWideSentinel};
  int32_t count = 0;
  EXPECT_EQ(0, KVZP_IcuMultibyteToWide(latin1_, "", -1, dst, 4, &count));
  EXPECT_EQ(1, count);
  EXPECT_EQ(0, dst[0]);
}

// One row of the UTF-16-to-multibyte table. The first expectedSize bytes of expectedBytes are
// compared, which takes in the zero byte whenever expectedSize is one past the text.
struct ToBytesCase {
  const char* label;
  int32_t sourceLength;
  int capacity;
  int expectedRc;
  int32_t expectedCount;
  const char* expectedBytes;  // with its terminator where one is written
  size_t expectedSize;
};

TEST_F(IcuConvertTest, WideToMultibyteFitAndCount) {
  const char16_t* source = u"abcdef";
  // In this direction a cut terminated text still answers 0 with the bytes written: capacity 3
  // gives "abc" and count 3. A terminator that does not fit is neither written nor counted:
  // capacity 6 gives count 6. 1609 appears only without a destination, with count 1. An explicit
  // length 0 answers 0 and writes one zero byte; -3 answers -1 and also writes it.
  const ToBytesCase cases[] = {
      {"terminated, room", -1, 10, 0, 7, "abcdef", 7},
      {"terminated, room for terminator", -1, 7, 0, 7, "abcdef", 7},
      {"terminated, fills exactly", -1, 6, 0, 6, "abcdef", 6},
      {"terminated, cut", -1, 3, 0, 3, "abc", 3},
      {"minus two as minus one", -2, 10, 0, 7, "abcdef", 7},
      {"explicit, cut", 6, 3, 0, 3, "abc", 3},
      {"explicit, room", 6, 10, 0, 6, "abcdef", 6},
      {"explicit length 0", 0, 10, 0, 0, "", 1},
      {"terminated, no destination", -1, kNoDestination, 1609, 1, nullptr, 0},
      {"terminated, capacity 0", -1, 0, 1609, 1, nullptr, 0},
      {"explicit, no destination", 6, kNoDestination, -1, 0, nullptr, 0},
      {"other negative length", -3, 10, -1, 0, "", 1},
  };
  for (const ToBytesCase& c : cases) {
    SCOPED_TRACE(c.label);
    size_t size = c.capacity > 0 ? static_cast<size_t>(c.capacity) : 1;
    std::vector<char> dst(size, kByteSentinel);
    int32_t count = -7;
    int rc = KVZP_IcuWideToMultibyte(latin1_, source, c.sourceLength,
                                     c.capacity == kNoDestination ? nullptr : dst.data(),
                                     c.capacity == kNoDestination ? 0 : c.capacity, &count);
    EXPECT_EQ(c.expectedRc, rc);
    if (rc != -1) {
      EXPECT_EQ(c.expectedCount, count);
    }
    if (c.capacity < 1) {
      EXPECT_EQ(kByteSentinel, dst[0]);
    }
    if (c.expectedBytes != nullptr) {
      // Comparing expectedSize bytes also checks the zero byte in rows that write a terminator,
      // for example 7 bytes for "abcdef" with capacity 10.
      EXPECT_EQ(std::string(c.expectedBytes, c.expectedSize), std::string(dst.data(), c.expectedSize));
      if (c.expectedSize < dst.size()) {
        EXPECT_EQ(kByteSentinel, dst[c.expectedSize]);
      }
    }
  }
}

// The empty terminated text gives one zero byte and a count of 1, the same as in the UTF-16
// direction.
TEST_F(IcuConvertTest, WideToMultibyteOfAnEmptyTerminatedText) {
  char dst[4] = {kByteSentinel, kByteSentinel, kByteSentinel, kByteSentinel};
  int32_t count = 0;
  EXPECT_EQ(0, KVZP_IcuWideToMultibyte(latin1_, u"", -1, dst, 4, &count));
  EXPECT_EQ(1, count);
  EXPECT_EQ(0, dst[0]);
}

// Malformed UTF-8 answers -1 whether it is met in the middle, at the start, or cut off at the end
// of a terminated text. The units converted before the bad bytes stay in the destination; when
// there are none, the first unit is zeroed.
TEST_F(IcuConvertTest, InvalidBytesFail) {
  KVZP_ICU_CONVERTER* utf8 = Info(1208, 'N');
  ASSERT_NE(nullptr, utf8);
  struct {
    const char* bytes;
    int32_t length;
    const char16_t* before;
  } cases[] = {
      {"ab\xFF" "cd", 5, u"ab"},
      {"\xC3\x28", 2, u""},
      {"a\xE2\x82", -1, u"a"},  // cut at the end of the text
      {"\xED\xA0\x80", 3, u""},  // encoded surrogate
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    char16_t dst[16];
    std::fill(std::begin(dst), std::end(dst), kWideSentinel);
    int32_t count = -7;
    EXPECT_EQ(-1, KVZP_IcuMultibyteToWide(utf8, c.bytes, c.length, dst, 16, &count));
    std::u16string before(c.before);
    EXPECT_EQ(before, std::u16string(dst, before.size()));
    if (before.empty()) {
      EXPECT_EQ(0, dst[0]);
    }
  }
}

// With the 819 entry, each text holds a character the call refuses, a lone or cut-off surrogate,
// or U+FFFD next to other characters. Every case answers -1 and keeps the bytes converted before
// the refused character.
TEST_F(IcuConvertTest, UnrepresentableCharactersFail) {
  struct {
    const char16_t* text;
    int32_t length;
    const char* before;
  } cases[] = {
      {u"a\u4e00b", -1, "a"},
      {u"\u20ac", 1, ""},
      {u"a\xD800" u"b", 3, "a"},   // lone lead surrogate
      {u"a\xDC00", -1, "a"},       // lone trail surrogate
      {u"a\xD800", 2, "a"},        // lead surrogate at the end
      {u"a\uFFFD", -1, "a"},       // a replacement character among others
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    char dst[16];
    std::fill(std::begin(dst), std::end(dst), kByteSentinel);
    int32_t count = -7;
    EXPECT_EQ(-1, KVZP_IcuWideToMultibyte(latin1_, c.text, c.length, dst, 16, &count));
    std::string before(c.before);
    EXPECT_EQ(before, std::string(dst, before.size()));
  }
}

// A lone U+FFFD is handled differently depending on the length. With explicit length 1 the call
// answers -1 and zeroes the first byte. Terminated, it answers 0 with count 1, which is the
// terminator alone, so the character is dropped.
TEST_F(IcuConvertTest, LoneReplacementCharacterIsDroppedWhenUnrepresentable) {
  char dst[4] = {kByteSentinel, kByteSentinel, kByteSentinel, kByteSentinel};
  int32_t count = -7;
  EXPECT_EQ(-1, KVZP_IcuWideToMultibyte(latin1_, u"\uFFFD", 1, dst, 4, &count));
  EXPECT_EQ(0, dst[0]);
  EXPECT_EQ(0, KVZP_IcuWideToMultibyte(latin1_, u"\uFFFD", -1, dst, 4, &count));
  EXPECT_EQ(1, count);
  EXPECT_EQ(0, dst[0]);
  // A code page that has it converts it.
  KVZP_ICU_CONVERTER* utf8 = Info(1208, 'N');
  ASSERT_NE(nullptr, utf8);
  // Through the 1208 entry the same character gives three bytes and count 3; an explicit length
  // adds no terminator.
  EXPECT_EQ(0, KVZP_IcuWideToMultibyte(utf8, u"\uFFFD", 1, dst, 4, &count));
  EXPECT_EQ(3, count);
  EXPECT_EQ(std::string("\xEF\xBF\xBD"), std::string(dst, 3));
}

// The call stops at the first unrepresentable character, yet the converter it leaves behind
// substitutes again: a direct ucnv_fromUChars of U+4E00 succeeds with one substitution byte.
TEST_F(IcuConvertTest, ConverterIsBackInSubstitutionModeAfterAFailure) {
  char dst[8];
  int32_t count = 0;
  ASSERT_EQ(-1, KVZP_IcuWideToMultibyte(latin1_, u"\u4e00", 1, dst, 8, &count));
  UErrorCode status = U_ZERO_ERROR;
  const UChar han[] = {0x4E00};
  EXPECT_EQ(1, ucnv_fromUChars(latin1_->pConverter, dst, sizeof dst, han, 1, &status));
  EXPECT_TRUE(U_SUCCESS(status));
  // The next conversion starts afresh.
  ASSERT_EQ(0, KVZP_IcuWideToMultibyte(latin1_, u"ok", -1, dst, 8, &count));
  // EXPECT_STREQ can be used because, for a terminated source with room, the call writes the zero
  // byte.
  EXPECT_STREQ("ok", dst);
}

// A caller that replaced the callbacks of its cached converter does not turn
// the conversions into substituting ones.
TEST_F(IcuConvertTest, ReplacedCallbacksStillStopAtBadInput) {
  UErrorCode status = U_ZERO_ERROR;
  // UCNV_FROM_U_CALLBACK_SKIP would drop U+4E00 silently. The call must still answer -1, so it
  // cannot depend on whatever callback the cached converter carries.
  ucnv_setFromUCallBack(latin1_->pConverter, UCNV_FROM_U_CALLBACK_SKIP, nullptr, nullptr, nullptr, &status);
  ASSERT_TRUE(U_SUCCESS(status));
  char dst[8];
  int32_t count = 0;
  EXPECT_EQ(-1, KVZP_IcuWideToMultibyte(latin1_, u"a\u4e00", 2, dst, 8, &count));
  // Between the conversions the converter substitutes again.
  status = U_ZERO_ERROR;
  const UChar han[] = {0x4E00};
  // One byte out, rather than the zero a skipping callback gives, shows that the substituting
  // callback is back in place of the caller's skip.
  EXPECT_EQ(1, ucnv_fromUChars(latin1_->pConverter, dst, sizeof dst, han, 1, &status));
  EXPECT_TRUE(U_SUCCESS(status));
}

// A null entry, a value-initialized entry whose converter is null, and a null source all answer
// -1. The counter answers 0 for a missing entry or converter.
TEST_F(IcuConvertTest, MissingEntryOrConverterFails) {
  char16_t wide[4];
  char bytes[4];
  int32_t count = 0;
  KVZP_ICU_CONVERTER empty{};
  EXPECT_EQ(-1, KVZP_IcuMultibyteToWide(nullptr, "a", 1, wide, 4, &count));
  EXPECT_EQ(-1, KVZP_IcuMultibyteToWide(&empty, "a", 1, wide, 4, &count));
  EXPECT_EQ(-1, KVZP_IcuWideToMultibyte(nullptr, u"a", 1, bytes, 4, &count));
  EXPECT_EQ(-1, KVZP_IcuWideToMultibyte(&empty, u"a", 1, bytes, 4, &count));
  EXPECT_EQ(-1, KVZP_IcuMultibyteToWide(latin1_, nullptr, 3, wide, 4, &count));
  EXPECT_EQ(-1, KVZP_IcuWideToMultibyte(latin1_, nullptr, 3, bytes, 4, &count));
  EXPECT_EQ(0, KVZP_MBStrLen(nullptr, "abc", -1));
  EXPECT_EQ(0, KVZP_MBStrLen(&empty, "abc", -1));
}

// The terminated call counts 6, five bytes plus the terminator. The return trip with explicit
// length 5 counts exactly 5 and gives back the same text.
TEST_F(IcuConvertTest, RoundTripThroughAnEbcdicCodePage) {
  KVZP_ICU_CONVERTER* ebcdic = Info(37, 'N');
  ASSERT_NE(nullptr, ebcdic);
  char bytes[16];
  int32_t count = 0;
  ASSERT_EQ(0, KVZP_IcuWideToMultibyte(ebcdic, u"Az 9\\", -1, bytes, sizeof bytes, &count));
  EXPECT_EQ(6, count);
  EXPECT_EQ(std::string("\xC1\xA9\x40\xF9\xE0", 5), std::string(bytes, 5));
  char16_t wide[16];
  ASSERT_EQ(0, KVZP_IcuMultibyteToWide(ebcdic, bytes, 5, wide, 16, &count));
  EXPECT_EQ(5, count);
  EXPECT_EQ(std::u16string(u"Az 9\\"), std::u16string(wide, 5));
}

// A conversion's converter state never reaches the next conversion on the
// entry, whether the previous one flushed, overflowed, failed or was made by a
// caller on the converter it was handed.
class IcuConverterStateTest : public IcuConvertTest {
 protected:
  // Converts with an explicit length into a buffer of the given capacity. Any answer other than 0
  // or 1609 gives "<error>"; otherwise it returns the first min(count, capacity) units, so a count
  // larger than the buffer cannot read past it. Storing the raw answer in rc is optional.
  std::u16string ToWide(KVZP_ICU_CONVERTER* e, const std::string& bytes, int capacity = 16, int* rc = nullptr) {
    std::vector<char16_t> dst(static_cast<size_t>(capacity));
    int32_t count = 0;
    int r = KVZP_IcuMultibyteToWide(e, bytes.data(), static_cast<int32_t>(bytes.size()), dst.data(), capacity, &count);
    if (rc != nullptr) *rc = r;
    if (r != 0 && r != 1609) return u"<error>";
    return std::u16string(dst.data(), static_cast<size_t>(std::min(count, capacity)));
  }
  // Same as ToWide in the other direction, returning "<error>" on failure.
  std::string ToBytes(KVZP_ICU_CONVERTER* e, const std::u16string& text, int capacity = 16, int* rc = nullptr) {
    std::vector<char> dst(static_cast<size_t>(capacity));
    int32_t count = 0;
    int r = KVZP_IcuWideToMultibyte(e, text.data(), static_cast<int32_t>(text.size()), dst.data(), capacity, &count);
    if (rc != nullptr) *rc = r;
    if (r != 0 && r != 1609) return "<error>";
    return std::string(dst.data(), static_cast<size_t>(std::min(count, capacity)));
  }
};

TEST_F(IcuConverterStateTest, StatefulCodePageStartsEachConversionInSingleByteMode) {
  KVZP_ICU_CONVERTER* mixed = Info(939, 'N');
  ASSERT_NE(nullptr, mixed);
  // A double-byte character is wrapped in shift-out / shift-in; the next
  // text starts in single-byte mode again.
  const std::string han = ToBytes(mixed, u"\u4e00");
  // Four bytes: the leading 0x0E, two bytes for the character, and the closing 0x0F.
  ASSERT_EQ(4u, han.size());
  EXPECT_EQ('\x0E', han.front());
  EXPECT_EQ('\x0F', han.back());
  EXPECT_EQ("\x81", ToBytes(mixed, u"a"));
  // A text that ends in double-byte mode leaves no mode behind either.
  EXPECT_EQ(u"\u4e00", ToWide(mixed, han.substr(0, 3)));
  EXPECT_EQ(u"a", ToWide(mixed, "\x81"));
}

TEST_F(IcuConverterStateTest, OverflowAndFailureLeaveNothingBehind) {
  KVZP_ICU_CONVERTER* utf8 = Info(1208, 'N');
  ASSERT_NE(nullptr, utf8);
  // A pair cut by the capacity: its second unit waits in the converter.
  EXPECT_EQ(std::u16string(1, u"\U0001F600"[0]), ToWide(utf8, "\xF0\x9F\x98\x80", 1));
  // The pending second unit of U+1F600 must not appear before "ab".
  EXPECT_EQ(u"ab", ToWide(utf8, "ab"));
  // A two-byte sequence cut by the capacity.
  EXPECT_EQ("\xC3", ToBytes(utf8, u"\u00e9", 1));
  // The second byte of U+00E9, still pending after the cut, must not come before "ab".
  EXPECT_EQ("ab", ToBytes(utf8, u"ab"));
  // Bad input in the middle and a text that ends inside a sequence.
  int rc = 0;
  EXPECT_EQ(u"<error>", ToWide(utf8, "a\xFF" "b", 16, &rc));
  EXPECT_EQ(-1, rc);
  EXPECT_EQ(u"cd", ToWide(utf8, "cd"));
  // The text ends inside a three-byte sequence; the lead bytes must not leak into the next
  // conversion.
  EXPECT_EQ(u"<error>", ToWide(utf8, "a\xE4\xB8", 16, &rc));
  EXPECT_EQ(u"cd", ToWide(utf8, "cd"));
  EXPECT_EQ("<error>", ToBytes(utf8, u"a\xD800", 16, &rc));
  EXPECT_EQ("cd", ToBytes(utf8, u"cd"));
}

// KVZP_GetICUConverter hands out the very UConverter the entry holds. A caller can therefore leave
// it halfway through a character in both directions by converting without flushing, and the next
// converting call on the entry must reset it before use.
TEST_F(IcuConverterStateTest, ConverterUsedByTheCallerItWasHandedIsResetFirst) {
  KVZP_ICU_CONVERTER* utf8 = Info(1208, 'N');
  ASSERT_NE(nullptr, utf8);
  EXPECT_EQ(u"ok", ToWide(utf8, "ok"));
  EXPECT_EQ("ok", ToBytes(utf8, u"ok"));
  UConverter* handed = KVZP_GetICUConverter(anchor_, thread_, 1208, 'N', nullptr);
  ASSERT_EQ(utf8->pConverter, handed);
  // The caller stops inside a sequence in both directions, without flushing.
  UErrorCode status = U_ZERO_ERROR;
  const char lead[] = "\xE4\xB8";
  const char* src = lead;
  char16_t wide[4];
  char16_t* target = wide;
  // With flush false, the two lead bytes of a three-byte sequence stay inside the converter.
  ucnv_toUnicode(handed, &target, wide + 4, &src, lead + 2, nullptr, false, &status);
  ASSERT_TRUE(U_SUCCESS(status));
  const char16_t high[] = {0xD83D};
  const char16_t* wsrc = high;
  char bytes[8];
  char* btarget = bytes;
  // 0xD83D is a lead surrogate; without its trail unit it waits in the converter.
  ucnv_fromUnicode(handed, &btarget, bytes + 8, &wsrc, high + 1, nullptr, false, &status);
  ASSERT_TRUE(U_SUCCESS(status));
  EXPECT_EQ(u"a", ToWide(utf8, "a"));
  EXPECT_EQ("a", ToBytes(utf8, u"a"));
}

// With 943, each two-byte character counts once. A byte that starts no valid character ends the
// count, leaving the characters before it: "ab" gives 2. A zero byte ends the count even inside an
// explicit length. A character cut off by the length is not counted: the two bytes "a\x82" give 1.
TEST_F(IcuConvertTest, MultibyteCharacterCount) {
  KVZP_ICU_CONVERTER* sjis = Info(943, 'N');
  KVZP_ICU_CONVERTER* utf8 = Info(1208, 'N');
  ASSERT_NE(nullptr, sjis);
  ASSERT_NE(nullptr, utf8);
  struct {
    const char* label;
    KVZP_ICU_CONVERTER* cnv;
    const char* text;
    int32_t length;
    int32_t expected;
  } cases[] = {
      {"double-byte characters", sjis, "a\x82\xA0" "b\x88\x9F", -1, 4},
      {"explicit length", sjis, "a\x82\xA0" "b", 3, 2},
      {"character cut by the length", sjis, "a\x82\xA0", 2, 1},
      {"unassigned byte", sjis, "ab\x80" "cd", -1, 2},
      {"invalid sequence in the middle", utf8, "ab\xFF" "cd", -1, 2},
      {"supplementary character counts once", utf8, "\xF0\x9F\x98\x80x", -1, 2},
      {"zero byte inside the length", utf8, "ab\0cd", 5, 2},
      {"empty", utf8, "", -1, 0},
      {"length 0", utf8, "abc", 0, 0},
      {"null text", utf8, nullptr, 3, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.expected, KVZP_MBStrLen(c.cnv, c.text, c.length));
  }
}

TEST_F(IcuConvertTest, CharacterCountStopsAtTheGivenLength) {
  // No zero byte after the text: the count must not read past it.
  std::unique_ptr<char[]> text(new char[3]{'a', 'b', 'c'});
  KVZP_ICU_CONVERTER* utf8 = Info(1208, 'N');
  ASSERT_NE(nullptr, utf8);
  EXPECT_EQ(3, KVZP_MBStrLen(utf8, text.get(), 3));
}

}  // namespace
}  // namespace kvzp_icu_test
