// Format parsing, the literal search and record validation.
#include <gtest/gtest.h>

#include <vector>

#include "dt_helpers.h"

using namespace dt_test;

namespace {

// Expected item: a literal character, or a code with its position.
struct Expect {
  // Only the field that fits the code is compared: the character for a literal, the position for a
  // code; the two builders below leave the other one zero.
  int32_t code;
  char16_t character;  // literals
  int32_t position;    // codes
};
Expect Lit(char16_t c) { return {KVZP_FMT_LITERAL, c, 0}; }
Expect Code(int32_t code, int32_t position) { return {code, 0, position}; }

// Gives the length the parser must record for a code, using the code's value as an index into the
// twenty-entry table, so only code values 0 to 19 may be passed.
int32_t CodeLength(int32_t code) {
  static const int kLengths[] = {0, 4, 2, 5, 3, 2, 1, 2, 1, 4, 2, 2, 2, 6, 5, 4, 3, 2, 1, 2};
  return kLengths[code];
}

struct ParseCase {
  const char16_t* format;
  std::vector<Expect> items;  // without the end item
  int32_t kind;               // starting from 0
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << CaseName(c.format); }

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

// Every expected item is compared at its index, and the slot just after the last one must be the
// end item, so a parse that yields extra items fails too. Positions count format characters from
// zero, each '%' included: in "%dd.%mm.%yyyy" the month code sits at 4, because "%dd" fills 0 to 2
// and the dot is 3.
TEST_P(ParseTest, ItemsAndKind) {
  const ParseCase& c = GetParam();
  Format f(c.format);
  ASSERT_EQ(f.rc(), 0);
  EXPECT_EQ(f.kind(), c.kind);
  for (size_t i = 0; i < c.items.size(); ++i) {
    SCOPED_TRACE(i);
    const FormatCodeItem& got = f.items()[i];
    EXPECT_EQ(got.code, c.items[i].code);
    if (c.items[i].code == KVZP_FMT_LITERAL) {
      EXPECT_EQ(got.character, c.items[i].character);
      EXPECT_EQ(got.length, 0);
      EXPECT_EQ(got.position, 0);
    } else {
      EXPECT_EQ(got.length, CodeLength(c.items[i].code));
      EXPECT_EQ(got.position, c.items[i].position);
    }
  }
  EXPECT_EQ(f.items()[c.items.size()].code, KVZP_FMT_END);
}

// Codes match longest first and in any case: "%MON" is only %M plus two literals because "MONTH"
// is incomplete, "%MMMM" is %MMM then a literal M, and "%FFFFFFF" stops at six F. The kind is 1
// for date codes, 2 for time codes and 3 once both or a fraction code appear, while %D, %M and %PM
// leave it at 0.
INSTANTIATE_TEST_SUITE_P(
    Formats, ParseTest,
    ::testing::Values(
        ParseCase{u"", {}, 0}, ParseCase{u"abc", {Lit(u'a'), Lit(u'b'), Lit(u'c')}, 0},
        ParseCase{u"%dd.%mm.%yyyy",
                  {Code(KVZP_FMT_DD, 0), Lit(u'.'), Code(KVZP_FMT_MM, 4), Lit(u'.'), Code(KVZP_FMT_YYYY, 8)},
                  1},
        // Longest match, and text that does not complete a longer code.
        ParseCase{u"%MON", {Code(KVZP_FMT_M, 0), Lit(u'O'), Lit(u'N')}, 0},
        ParseCase{u"%MIN", {Code(KVZP_FMT_MI, 0), Lit(u'N')}, 2},
        ParseCase{u"%MONTH", {Code(KVZP_FMT_MONTH, 0)}, 1}, ParseCase{u"%MMM", {Code(KVZP_FMT_MMM, 0)}, 1},
        ParseCase{u"%MMMM", {Code(KVZP_FMT_MMM, 0), Lit(u'M')}, 1},
        ParseCase{u"%HH24", {Code(KVZP_FMT_HH24, 0)}, 2},
        ParseCase{u"%HH2", {Code(KVZP_FMT_HH, 0), Lit(u'2')}, 2},
        ParseCase{u"%FFFFFFF", {Code(KVZP_FMT_FFFFFF, 0), Lit(u'F')}, 3},
        ParseCase{u"%DDD", {Code(KVZP_FMT_DD, 0), Lit(u'D')}, 1},
        ParseCase{u"%month", {Code(KVZP_FMT_MONTH, 0)}, 1}, ParseCase{u"%Hh24", {Code(KVZP_FMT_HH24, 0)}, 2},
        ParseCase{u"%pm", {Code(KVZP_FMT_PM, 0)}, 0},
        ParseCase{u"x%YY%FF", {Lit(u'x'), Code(KVZP_FMT_YY, 1), Code(KVZP_FMT_FF, 4)}, 3},
        // Kinds.
        ParseCase{u"%YYYY-%MM-%DD-%HH24.%MI.%SS.%FFFFFF",
                  {Code(KVZP_FMT_YYYY, 0), Lit(u'-'), Code(KVZP_FMT_MM, 6), Lit(u'-'), Code(KVZP_FMT_DD, 10),
                   Lit(u'-'), Code(KVZP_FMT_HH24, 14), Lit(u'.'), Code(KVZP_FMT_MI, 20), Lit(u'.'),
                   Code(KVZP_FMT_SS, 24), Lit(u'.'), Code(KVZP_FMT_FFFFFF, 28)},
                  3},
        ParseCase{u"%HH24.%MI.%SS", {Code(KVZP_FMT_HH24, 0), Lit(u'.'), Code(KVZP_FMT_MI, 6), Lit(u'.'),
                                     Code(KVZP_FMT_SS, 10)},
                  2},
        ParseCase{u"%HH24:%MI:%SS:%FFF", {Code(KVZP_FMT_HH24, 0), Lit(u':'), Code(KVZP_FMT_MI, 6), Lit(u':'),
                                          Code(KVZP_FMT_SS, 10), Lit(u':'), Code(KVZP_FMT_FFF, 14)},
                  3},
        ParseCase{u"%D.%M", {Code(KVZP_FMT_D, 0), Lit(u'.'), Code(KVZP_FMT_M, 3)}, 0},
        ParseCase{u"%HH:%MI %PM", {Code(KVZP_FMT_HH, 0), Lit(u':'), Code(KVZP_FMT_MI, 4), Lit(u' '),
                                   Code(KVZP_FMT_PM, 8)},
                  2}));

// Each code alone must yield one item at position 0, followed directly by the end item, with the
// same length in capitals and in lower case.
TEST(FormatCodes, EveryCodeInEitherCase) {
  const struct {
    const char16_t* upper;
    const char16_t* lower;
    int32_t code;
  } rows[] = {{u"%YYYY", u"%yyyy", KVZP_FMT_YYYY}, {u"%YY", u"%yy", KVZP_FMT_YY},
              {u"%MONTH", u"%month", KVZP_FMT_MONTH}, {u"%MMM", u"%mmm", KVZP_FMT_MMM},
              {u"%MM", u"%mm", KVZP_FMT_MM},          {u"%M", u"%m", KVZP_FMT_M},
              {u"%DD", u"%dd", KVZP_FMT_DD},          {u"%D", u"%d", KVZP_FMT_D},
              {u"%HH24", u"%hh24", KVZP_FMT_HH24},    {u"%HH", u"%hh", KVZP_FMT_HH},
              {u"%MI", u"%mi", KVZP_FMT_MI},          {u"%SS", u"%ss", KVZP_FMT_SS},
              {u"%FFFFFF", u"%ffffff", KVZP_FMT_FFFFFF}, {u"%FFFFF", u"%fffff", KVZP_FMT_FFFFF},
              {u"%FFFF", u"%ffff", KVZP_FMT_FFFF},    {u"%FFF", u"%fff", KVZP_FMT_FFF},
              {u"%FF", u"%ff", KVZP_FMT_FF},          {u"%F", u"%f", KVZP_FMT_F},
              {u"%PM", u"%pm", KVZP_FMT_PM}};
  for (const auto& r : rows) {
    for (const char16_t* text : {r.upper, r.lower}) {
      Format f(text);
      SCOPED_TRACE(Narrow(text));
      ASSERT_EQ(f.rc(), 0);
      EXPECT_EQ(f.items()[0].code, r.code);
      EXPECT_EQ(f.items()[0].length, CodeLength(r.code));
      EXPECT_EQ(f.items()[0].position, 0);
      EXPECT_EQ(f.items()[1].code, KVZP_FMT_END);
    }
  }
}

// The second constructor argument is the starting kind. Text without date or time codes, %D, %M
// and %PM keep it; a date code on 2 or a time code on 1 gives 3; a fraction code gives 3 from 0 or
// 1; starts of 7 and 5 are replaced by 1 and 2. The order of a date and a time code does not
// matter.
TEST(FormatCodes, KindFolding) {
  const struct {
    const char16_t* format;
    int32_t start, end;
  } rows[] = {
      {u"", 2, 2},           {u"abc", 1, 1},           {u"%D.%M", 2, 2},    {u"%PM", 1, 1},
      {u"%YYYY", 2, 3},      {u"%YYYY", 3, 3},         {u"%YYYY", 7, 1},    {u"%HH24", 1, 3},
      {u"%MI", 3, 3},        {u"%SS", 5, 2},           {u"%F", 0, 3},       {u"%F", 1, 3},
      {u"%DD %HH", 0, 3},    {u"%HH %DD", 0, 3},
  };
  for (const auto& r : rows) {
    Format f(r.format, r.start);
    SCOPED_TRACE(Narrow(r.format));
    ASSERT_EQ(f.rc(), 0);
    EXPECT_EQ(f.kind(), r.end);
  }
}

// An unrecognised '%' sequence fails, including a lone or trailing '%', "%%", and "%Y", "%H",
// "%S", which only begin longer codes. Literals before it are still stored, and the prefilled
// slots prove no end item was written anywhere, even after a valid prefix.
TEST(FormatCodes, UnknownCodeStopsWithoutEndItem) {
  const struct {
    const char16_t* format;
    int literalsBefore;
  } rows[] = {{u"%%", 0},  {u"abc%", 3}, {u"%Y", 0},   {u"%H", 0},    {u"%S", 0},
              {u"%A", 0},  {u"ab%Q", 2}, {u"%", 0},    {u"%-%DD", 0}, {u"%DD.%MM.%YYYY%", 0}};
  for (const auto& r : rows) {
    SCOPED_TRACE(Narrow(r.format));
    std::vector<FormatCodeItem> items(32);
    for (auto& it : items) it.code = 99;  // no item may claim the end
    int32_t kind = 0;
    EXPECT_EQ(KVZPGetFormatCodes(r.format, items.data(), &kind), KVZP_DCNV_RC_INVALID_FORMAT_CODE);
    for (int i = 0; i < r.literalsBefore; ++i) EXPECT_EQ(items[i].code, KVZP_FMT_LITERAL);
    for (const auto& it : items) EXPECT_NE(it.code, KVZP_FMT_END);
  }
}

// The kind output changes as codes are parsed, so it already reads 1 after %YYYY when the later %Q
// fails, and the items before the failure stay in the buffer.
TEST(FormatCodes, EarlierCodesHaveChangedTheKind) {
  std::vector<FormatCodeItem> items(16);
  int32_t kind = 0;
  EXPECT_EQ(KVZPGetFormatCodes(u"%YYYY-%Q", items.data(), &kind), KVZP_DCNV_RC_INVALID_FORMAT_CODE);
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(items[0].code, KVZP_FMT_YYYY);
  EXPECT_EQ(items[1].character, u'-');
}

TEST(FormatCodes, NullArgumentsAreRefused) {
  FormatCodeItem items[4] = {};
  int32_t kind = 0;
  EXPECT_EQ(KVZPGetFormatCodes(nullptr, items, &kind), -1);
  EXPECT_EQ(KVZPGetFormatCodes(u"%DD", nullptr, &kind), -1);
  EXPECT_EQ(KVZPGetFormatCodes(u"%DD", items, nullptr), -1);
}

// ---- Literal search ----

TEST(NextCodePos, SkipsSourceTextBeforeThePattern) {
  // The literal run at the cursor becomes the pattern, searched at or after the source position:
  // "x" at offset 2 is skipped, the slash is found at 3, the source moves to 4 and the cursor to
  // %MM.
  Format f(u"%DD/%MM");
  const FormatCodeItem* cursor = f.items() + 1;  // the slash
  const std::u16string source = u"01x/02";
  const KVZP_WCHAR* pos = source.c_str() + 2;
  KVZP_WCHAR pattern[8];
  EXPECT_EQ(KVZPGetNextCodePosInSourceW(&cursor, &pos, pattern), 0);
  EXPECT_EQ(pos, source.c_str() + 4);
  EXPECT_EQ(cursor, f.items() + 2);
  EXPECT_EQ(cursor->code, KVZP_FMT_MM);
  EXPECT_EQ(std::u16string(pattern), u"/");
}

// Consecutive literal items form one pattern, so the lone ':' at offset 2 does not match; "::" is
// found at 4 and the source moves to 6.
TEST(NextCodePos, MultiCharacterPatternMustOccurWhole) {
  Format f(u"%DD::%MM");
  const FormatCodeItem* cursor = f.items() + 1;
  const std::u16string source = u"01:x::02";
  const KVZP_WCHAR* pos = source.c_str() + 2;
  KVZP_WCHAR pattern[8];
  EXPECT_EQ(KVZPGetNextCodePosInSourceW(&cursor, &pos, pattern), 0);
  EXPECT_EQ(pos, source.c_str() + 6);
}

// On a miss the result is -1 and the source pointer is set to null, so callers must check it
// before reading through it again.
TEST(NextCodePos, NotFoundNullsTheSourceCursor) {
  Format f(u"%DD/%MM");
  const FormatCodeItem* cursor = f.items() + 1;
  const std::u16string source = u"01-02";
  const KVZP_WCHAR* pos = source.c_str() + 2;
  KVZP_WCHAR pattern[8];
  EXPECT_EQ(KVZPGetNextCodePosInSourceW(&cursor, &pos, pattern), -1);
  EXPECT_EQ(pos, nullptr);
}

// A cursor already on a code item means an empty pattern: the source stays at offset 2 and the
// cursor stays on %MI, so adjacent codes read back to back.
TEST(NextCodePos, AdjacentCodesLeaveTheCursorAlone) {
  Format f(u"%HH24%MI");
  const FormatCodeItem* cursor = f.items() + 1;
  const std::u16string source = u"1030";
  const KVZP_WCHAR* pos = source.c_str() + 2;
  KVZP_WCHAR pattern[4];
  EXPECT_EQ(KVZPGetNextCodePosInSourceW(&cursor, &pos, pattern), 0);
  EXPECT_EQ(pos, source.c_str() + 2);
  EXPECT_EQ(cursor->code, KVZP_FMT_MI);
}

// When the literal run ends in the end item, that result comes back with the cursor on the end
// item and the source not advanced, so the closing bracket is not consumed.
TEST(NextCodePos, EndItemAnswers6444AndKeepsTheSource) {
  Format f(u"(%YYYY)");
  const FormatCodeItem* cursor = f.items() + 2;  // the closing bracket
  const std::u16string source = u"(2016)";
  const KVZP_WCHAR* pos = source.c_str() + 5;
  KVZP_WCHAR pattern[4];
  EXPECT_EQ(KVZPGetNextCodePosInSourceW(&cursor, &pos, pattern), KVZP_DCNV_RC_END_OF_ITEMS);
  EXPECT_EQ(pos, source.c_str() + 5);
  EXPECT_EQ(cursor->code, KVZP_FMT_END);
}

// ---- Validation ----

struct ValidateCase {
  KVZPTS ts;
  int32_t kind;
  int32_t rc;
};

// Year must be 1 to 9999 (54), then month 1 to 12 (56), then day within the month (55), with
// Gregorian leap years, so 1900 and 2100 fail. Hour 0 to 23 (57) is checked before minute (58) and
// second (59). Kind 1 ignores time, kind 3 reports the year first, the fraction is never checked,
// and kinds 0, 4 and -1 check nothing.
TEST(Validate, Boundaries) {
  const ValidateCase cases[] = {
      {Ts(2000, 2, 29), 1, 0},          {Ts(2016, 2, 29), 1, 0},
      {Ts(1900, 2, 29), 1, 55},         {Ts(2100, 2, 29), 1, 55},
      {Ts(2015, 2, 29), 1, 55},         {Ts(2016, 4, 31), 1, 55},
      {Ts(2016, 4, 30), 1, 0},          {Ts(2016, 1, 0), 1, 55},
      {Ts(2016, 0, 1), 1, 56},          {Ts(2016, 13, 1), 1, 56},
      {Ts(0, 1, 1), 1, 54},             {Ts(10000, 1, 1), 1, 54},
      {Ts(-1, 1, 1), 1, 54},            {Ts(1, 1, 1), 1, 0},
      {Ts(9999, 12, 31), 1, 0},         {Ts(0, 13, 0), 1, 54},
      {Ts(2016, 13, 40), 3, 56},        {Ts(2016, 10, 14, 24), 1, 0},
      {Ts(0, 0, 0, 23, 59, 59), 2, 0},  {Ts(0, 0, 0, 24, 0, 0), 2, 57},
      {Ts(0, 0, 0, 0, 60, 0), 2, 58},   {Ts(0, 0, 0, 0, 0, 60), 2, 59},
      {Ts(0, 0, 0, 24, 60, 60), 3, 54}, {Ts(2016, 10, 14, 24, 60, 60), 3, 57},
      {Ts(2016, 10, 14, 0, 0, 60, 4000000000u), 3, 59},
      {Ts(0, 0, 0, 99, 99, 99), 0, 0},  {Ts(0, 0, 0, 99, 99, 99), 4, 0},
      {Ts(-5, 99, 99, 99, 99, 99), -1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Show(c.ts) + " kind " + std::to_string(c.kind));
    EXPECT_EQ(KVZPValidateDateTime(&c.ts, c.kind), c.rc);
  }
}

// Each month's last day must pass and the next fail with 55, over years covering every branch of
// the leap rule: 4 and 2004, centuries 100 and 1900, and 400 and 2000.
TEST(Validate, EveryMonthEndInCommonAndLeapYears) {
  const int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (int year : {1, 4, 100, 400, 1900, 1999, 2000, 2004, 2100, 2400, 9996, 9999}) {
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    for (int m = 1; m <= 12; ++m) {
      const int last = lengths[m - 1] + (m == 2 && leap ? 1 : 0);
      KVZPTS ok = Ts(year, m, last), over = Ts(year, m, last + 1);
      EXPECT_EQ(KVZPValidateDateTime(&ok, 1), 0) << Show(ok);
      EXPECT_EQ(KVZPValidateDateTime(&over, 1), 55) << Show(over);
    }
  }
}

}  // namespace
