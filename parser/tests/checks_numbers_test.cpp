// Numeric values in the checks: ranges and their bounds, the 11-character
// limit, the plus sign, trimmed quoted numbers, and values beyond 32 bits,
// which are out of range rather than wrapped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser_test_support.h"

namespace {

using kvzptest::Outcome;
using kvzptest::Parse;
using kvzptest::Record;

::testing::Environment* const kEnv = ::testing::AddGlobalTestEnvironment(new kvzptest::ParserEnvironment);

// Appended after each option so the specification is complete and only the option under test can
// make a check fail.
const std::string kField = ", FLDDEF1=(NAME=A, DT=CHAR)";

// One option as written and whether its value is in range.
struct Case {
  std::string option;
  bool passes;
};

// Each option after `head`: it passes, or it records `number` alone.
void ExpectRange(const std::string& head, int number, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // Built as head, comma, option and field, e.g. "PROVIDER=AGE, YEAR=-2501, FLDDEF1=(NAME=A,
    // DT=CHAR)".
    const std::string spec = head + ", " + c.option + kField;
    const Outcome o = Parse(spec);
    // The counting pass succeeds even for an out-of-range option, since checks run only in the
    // filling pass.
    EXPECT_EQ(o.countRc, 0) << spec << ": " << o;
    if (c.passes)
      EXPECT_TRUE(o.errors.empty()) << spec << ": " << o;
    else
      EXPECT_EQ(o.errors, (std::vector<Record>{{number, {}}})) << spec << ": " << o;
  }
}

TEST(ChecksNumbers, YearIncrement) {
  // Bare YEAR and YR accept -2500 through 1581 with an optional sign. "-0000002500" is 11
  // characters counting the sign and passes, while one more zero fails on length alone.
  ExpectRange("PROVIDER=AGE", 7126,
              {
                  {"YEAR=-2500", true},
                  {"YEAR=-2501", false},
                  {"YEAR=1581", true},
                  {"YEAR=+1581", true},
                  {"YR=1582", false},
                  {"YR=+1582", false},
                  {"YEAR=0", true},
                  {"YEAR=-0", true},
                  // At most 11 characters, the sign included.
                  {"YEAR=-0000002500", true},
                  {"YEAR=-00000002500", false},
                  {"YEAR=+0000001581", true},
                  {"YEAR=+00000001581", false},
                  {"YEAR=00000000005", true},
                  {"YEAR=000000000005", false},
                  // Beyond 32 bits: 2^32 would wrap to 0, 2^32 + 1 to 1.
                  {"YEAR=-4294967296", false},
                  {"YEAR=4294967297", false},
                  {"YEAR=4294967296", false},
                  {"YEAR=99999999999", false},
                  {"YEAR=-2147483648", false},
              });
}

TEST(ChecksNumbers, MonthWeekDay) {
  // MONTH and WEEK accept -30000 through 30000, and DAY -99999 through 99999. -4294967295 is
  // -(2^32 - 1), which a 32-bit wrap would turn into 1, and 4294967297 would wrap to 1 as well.
  ExpectRange("PROVIDER=AGE", 7127,
              {{"MON=-30000", true},
               {"MON=+30000", true},
               {"MONTH=30001", false},
               {"MON=-30001", false},
               {"MON=4294967297", false},
               {"MON=-4294967295", false}});
  ExpectRange("PROVIDER=AGE", 7128,
              {{"WK=-30000", true},
               {"WEEK=+30000", true},
               {"WK=30001", false},
               {"WK=-30001", false},
               {"WK=4294967297", false}});
  ExpectRange("PROVIDER=AGE", 7129,
              {{"DAY=-99999", true},
               {"DAY=+99999", true},
               {"DAY=100000", false},
               {"DAY=-100000", false},
               {"DAY=+0000099999", true},
               {"DAY=+00000099999", false},
               {"DAY=4294967297", false}});
}

TEST(ChecksNumbers, SpecificYear) {
  // A quoted YEAR is the specific year, accepted from 1582 through 3999 once the blanks and tabs
  // around it are removed. The length limit applies to the trimmed text, so "   00000001582   "
  // counts 11 characters and passes.
  ExpectRange("PROVIDER=AGE", 7130,
              {
                  {"YEAR=\"1581\"", false},
                  {"YEAR=\"1582\"", true},
                  {"YEAR=\"3999\"", true},
                  {"YEAR=\"4000\"", false},
                  // Blanks and tabs around the digits are trimmed.
                  {"YEAR=\" 1582 \"", true},
                  {"YEAR=\"\t3999\t\"", true},
                  {"YEAR=\"  \t 2000\"", true},
                  {"YEAR=\" 1581\"", false},
                  {"YEAR=\"4000 \"", false},
                  // Nothing else is: no plus sign, nothing inside.
                  {"YEAR=\"+2000\"", false},
                  {"YEAR=\"20 00\"", false},
                  {"YEAR=\"2000x\"", false},
                  {"YEAR=\" \"", false},
                  {"YEAR=\"-\"", false},
                  // 1 to 11 characters after trimming.
                  {"YEAR=\"   00000001582   \"", true},
                  {"YEAR=\"000000001582\"", false},
                  // 2^32 + 2000 must not pass as 2000.
                  {"YEAR=\"4294969296\"", false},
              });
}

TEST(ChecksNumbers, Pivot) {
  // PIVOT accepts 0 through 99 without any sign. 4294967301 is 2^32 + 5 and would pass as 5 if it
  // were wrapped.
  ExpectRange("PROVIDER=AGE", 7131,
              {
                  {"PIVOT=0", true},
                  {"PIV=99", true},
                  {"PIV=100", false},
                  {"PIV=-1", false},
                  // No plus sign here.
                  {"PIVOT=+5", false},
                  {"PIV=00000000099", true},
                  {"PIV=000000000099", false},
                  {"PIV=4294967301", false},
              });
}

TEST(ChecksNumbers, CacheSize) {
  // CACHESIZE accepts 0 through 2147483647, the largest 32-bit signed value, with no sign.
  // 18446744073709551617 is 2^64 + 1, so a 64-bit wrap to 1 is refused too.
  ExpectRange("PROVIDER=LKP, SEARCH=\"A\", REPLACE=\"B\"", 7142,
              {
                  {"CACHESIZE=0", true},
                  {"CACHESIZE=2147483647", true},
                  {"CACHESIZE=2147483648", false},
                  {"CACHESIZE=4294967297", false},
                  {"CACHESIZE=18446744073709551617", false},
                  {"CACHESIZE=-1", false},
                  {"CACHESIZE=+5", false},
                  {"CACHESIZE=00000000010", true},
                  {"CACHESIZE=000000000010", false},
              });
  // The hash lookup provider has the same range and the same record number.
  ExpectRange("PROVIDER=HASH_LKP, SRC=\"A\", REP=\"B\"", 7142,
              {{"CACHESIZE=2147483647", true}, {"CACHESIZE=4294967297", false}});
}

TEST(ChecksNumbers, RowLimit) {
  // LIMIT and LIM accept 0 through 2000000000 with no sign; one above the top fails, and so does
  // 2^32 + 1.
  ExpectRange("PROVIDER=RAN_LKP, REPLACE=\"C\"", 7137,
              {
                  {"LIMIT=0", true},
                  {"LIMIT=2000000000", true},
                  {"LIM=2000000001", false},
                  {"LIMIT=4294967297", false},
                  {"LIMIT=-5", false},
                  {"LIMIT=+5", false},
                  {"LIMIT=00000000005", true},
                  {"LIMIT=000000000005", false},
              });
}

TEST(ChecksNumbers, LiteralSeed) {
  // The literal seed has the same rules and the same record under both providers: quoted, trimmed,
  // digits only, 0 through 2000000000, with no sign, and 1 to 11 characters after trimming.
  for (const char* head : {"PROVIDER=HASH, DSTFLD=OUT", "PROVIDER=HASH_LKP, SRC=\"A\", REP=\"B\""}) {
    ExpectRange(head, 7136,
                {
                    {"SEED=\"0\"", true},
                    {"SEED=\"2000000000\"", true},
                    {"SEED=\" 5 \"", true},
                    {"SEED=\"\t7\"", true},
                    {"SEED=\"2000000001\"", false},
                    {"SEED=\"-1\"", false},
                    {"SEED=\"+5\"", false},
                    {"SEED=\"abc\"", false},
                    {"SEED=\" \"", false},
                    {"SEED=\"4294967297\"", false},
                    {"SEED=\"  00000000005  \"", true},
                    {"SEED=\"000000000005\"", false},
                });
  }
}

}  // namespace
