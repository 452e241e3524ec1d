// AGE specifications masking rows through parser, generator and framework.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvzp_testkit.h"

namespace {

using kvzp_test::SpecResult;
using kvzp_test::SpecRunner;

class AgeSpecTest : public ::testing::Test {
 protected:
  SpecRunner run;
  void SetUp() override { ASSERT_EQ(run.StartRc(), 0); }
};

TEST_F(AgeSpecTest, AgesDateAndTimestampColumns) {
  // MON=1 applies first and DAY=+1 after it. 1999-12-31 plus a month is 2000-01-31, a real date,
  // so the day step gives 2000-02-01. 2024-01-31 gives February 31; 2024 is a leap year, so that
  // day counts on to March 2, and the added day makes March 3.
  SpecResult r = run.Run(u"PROVIDER=AGE, MON=1, DAY=+1, FLDDEF1=(NAME=BIRTH, DT=DATE)",
                         {{"2023-03-31"}, {"2024-01-31"}, {"1999-12-31"}});
  ASSERT_TRUE(r.Ok()) << r.initRc << " " << r.serviceRc;
  EXPECT_EQ(r.code, "AGE");
  ASSERT_EQ(r.rows.size(), 3u);
  // April 31 and February 31 (2024) count on before the day is added.
  EXPECT_EQ(r.rows[0][0], "2023-05-02");
  EXPECT_EQ(r.rows[1][0], "2024-03-03");
  EXPECT_EQ(r.rows[2][0], "2000-02-01");

  // The short key PRO is accepted for PROVIDER. YEAR sets a fixed year: 2024-02-29 becomes
  // 2023-02-28 because 2023 has no 29 February, and the time of day passes through unchanged.
  r = run.Run(u"PRO=AGE, YEAR=\"2023\", FLDDEF1=(NAME=TS, DT=TIMESTAMP)", {{"2024-02-29 10:11:12"}});
  ASSERT_TRUE(r.Ok());
  EXPECT_EQ(r.rows[0][0], "2023-02-28 10:11:12");
}

TEST_F(AgeSpecTest, AgesDateTextWithFormatsAndPivot) {
  // PIVOT=50 sends two-digit years below 50 into the 2000s and 50 or above into the 1900s, and
  // WK=2 adds 14 days after the year step. For example, 29-Feb-24 becomes 2024-02-29, then
  // 2023-02-28 after YR=-1, then 2023-03-14. The lower-case month name "jan" is also read.
  SpecResult r = run.Run(
      u"PROVIDER=AGE, YR=-1, WK=2, PIVOT=50, SRCDF=\"%DD-%MMM-%YY\", DSTDF=\"%YYYY/%MM/%DD\", "
      u"FLDDEF1=(NAME=HIRED, DT=DATETIME_SZ, LEN=20)",
      {{"29-Feb-24"}, {"01-jan-50"}, {"15-Dec-49"}});
  ASSERT_TRUE(r.Ok()) << r.initRc;
  EXPECT_EQ(r.rows[0][0], "2023/03/14");
  EXPECT_EQ(r.rows[1][0], "1949/01/15");
  EXPECT_EQ(r.rows[2][0], "2048/12/29");

  // The destination format defaults to the source format; UTF-16 text.
  r = run.Run(u"PROVIDER=AGE, DAY=-1, SRCDF=\"%DD.%MM.%YYYY\", FLDDEF1=(NAME=D, DT=DATETIME_WVARCHAR, LEN=10)",
              {{"01.03.2000"}, {"01.03.1900"}});
  ASSERT_TRUE(r.Ok());
  EXPECT_EQ(r.rows[0][0], "29.02.2000");
  EXPECT_EQ(r.rows[1][0], "28.02.1900");
}

TEST_F(AgeSpecTest, AgesTheSourceColumnOnly) {
  // SRC names the column to age. The test checks only column B, whose day step crosses the 2020
  // leap day.
  SpecResult r = run.Run(u"PROVIDER=AGE, DAY=-1, SRC=\"B\", FLDDEF1=(NAME=A, DT=DATE), FLDDEF2=(NAME=B, DT=DATE)",
                         {{"2020-03-01", "2020-03-01"}});
  ASSERT_TRUE(r.Ok()) << r.parseRc << " " << r.generateRc << " " << r.initRc << " " << r.serviceRc;
  EXPECT_EQ(r.rows[0][1], "2020-02-29");
}

TEST_F(AgeSpecTest, InvalidRowsAreReported) {
  // The first row, 2021-02-29, is not a date; the second, 2020-02-29 plus a year, is cut to
  // 2021-02-28. The one error carries code 55 and row 1, so error rows here count from 1.
  SpecResult r = run.Run(u"PROVIDER=AGE, YR=1, SRCDF=\"%YYYY-%MM-%DD\", FLDDEF1=(NAME=D, DT=DATETIME_CHAR, LEN=10)",
                         {{"2021-02-29"}, {"2020-02-29"}});
  ASSERT_TRUE(r.Ok());
  EXPECT_EQ(r.rows[1][0], "2021-02-28");
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_EQ(r.errors[0].code, 55);
  EXPECT_EQ(r.errors[0].row, 1);
  EXPECT_NE(r.errors[0].text.find("Source"), std::string::npos) << r.errors[0].text;
}

// Each spec parses and generates, but Init refuses it. The last error repeats Init's code, and its
// text holds ": " followed by the reason. A zero year count or a pivot alone counts as no ageing
// option. A text datatype needs SRCDF, TIME is refused, and a format ending in a bare % gives 67.
TEST_F(AgeSpecTest, InitRefusals) {
  struct Refusal {
    const char16_t* spec;
    int rc;
    const char* text;
  };
  const Refusal cases[] = {
      {u"PROVIDER=AGE, YR=0, FLDDEF1=(NAME=D, DT=DATE)", 6678, "No Aging option supplied"},
      {u"PROVIDER=AGE, PIVOT=20, FLDDEF1=(NAME=D, DT=DATE)", 6678, "No Aging option supplied"},
      {u"PROVIDER=AGE, DAY=3, FLDDEF1=(NAME=D, DT=DATETIME_SZ, LEN=10)", 6679,
       "Source format string not supplied for source datatype 17."},
      {u"PROVIDER=AGE, DAY=3, FLDDEF1=(NAME=T, DT=TIME)", 6676, "Source field T datatype 15 not supported"},
      {u"PROVIDER=AGE, DAY=3, SRCDF=\"%DD/%MM/%\", FLDDEF1=(NAME=D, DT=DATETIME_SZ, LEN=10)", 67,
       "Invalid Format Code"},
  };
  for (const Refusal& c : cases) {
    SpecResult r = run.Run(c.spec, {{"2020-01-01"}});
    EXPECT_EQ(r.parseRc, 0);
    EXPECT_EQ(r.generateRc, 0);
    EXPECT_EQ(r.initRc, c.rc) << kvzp_test::Utf8(c.spec);
    ASSERT_FALSE(r.errors.empty()) << kvzp_test::Utf8(c.spec);
    EXPECT_EQ(r.errors.back().code, c.rc);
    EXPECT_NE(r.errors.back().text.find(std::string(": ") + c.text), std::string::npos) << r.errors.back().text;
  }
}

}  // namespace
