// AgeStep checked against the C++20 calendar (std::chrono::year_month_day).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "age_internal.h"
#include "dt_helpers.h"

namespace {

using dt_test::Ts;

namespace chr = std::chrono;

// Mirrors the control block's fields. A pivot of -1 means no pivot, and the flags decide which
// steps AgeStep applies.
struct Options {
  int years = 0, months = 0, weeks = 0, days = 0, fixedYear = 0, pivot = -1;
  uint32_t flags = 0;
};

// Starts from a zeroed block and sets pivotGiven only for a pivot of 0 or more, so pivot 0 still
// counts as given.
AgeControlBlock Block(const Options& o) {
  AgeControlBlock cb{};
  cb.years = o.years;
  cb.months = o.months;
  cb.weeks = o.weeks;
  cb.days = o.days;
  cb.fixedYear = o.fixedYear;
  cb.optionFlags = o.flags;
  if (o.pivot >= 0) {
    cb.pivotGiven = 1;
    cb.pivot = o.pivot;
  }
  return cb;
}

Options Make(int years, int months, int weeks, int days, int fixedYear = 0) {
  Options o;
  o.years = years;
  o.months = months;
  o.weeks = weeks;
  o.days = days;
  o.fixedYear = fixedYear;
  // A flag is set only for a nonzero count, so a zero count leaves its step off.
  // PivotTableOfTwoDigitYears sets AGE_OPT_DAYS by hand to get a day flag with no days.
  o.flags = (years ? AGE_OPT_YEARS : 0) | (months ? AGE_OPT_MONTHS : 0) | (weeks ? AGE_OPT_WEEKS : 0) |
            (days ? AGE_OPT_DAYS : 0) | (fixedYear ? AGE_OPT_FIXED_YEAR : 0);
  return o;
}

// Prints without zero padding, for example 2024-2-29. Comparing these strings checks only year,
// month and day and shows both dates when a check fails.
std::string Text(const KVZPTS& t) {
  return std::to_string(t.year) + "-" + std::to_string(t.month) + "-" + std::to_string(t.day);
}

// A day past the month's end becomes the month's last day.
chr::year_month_day Clamp(chr::year_month_day d) {
  // year_month_day::ok() is false for a day past the month's end. For example, 2023-04-31 becomes
  // year_month_day_last, which is 2023-04-30.
  if (d.ok()) return d;
  return chr::year_month_day(chr::year_month_day_last(d.year(), chr::month_day_last(d.month())));
}

// A February day past the 28th becomes the 28th in a common year.
chr::year_month_day FixFebruary(chr::year_month_day d) {
  // Only February in a common year is cut: 2023-02-31 becomes 2023-02-28. 2024-02-31 is kept for
  // the later day step or clamp.
  if (d.month() == chr::February && d.day() > chr::day{28} && !d.year().is_leap()) return d.year() / chr::February / 28;
  return d;
}

// The ageing rules on the independent calendar: the calendar steps keep the
// day (April 31 stays April 31; only a February day past the 28th of a
// common year is cut), the day step counts on from it (April 31 is May 1),
// and the clamp to the month's end comes last.
chr::year_month_day Expected(chr::year_month_day d, const Options& o) {
  // This applies only to years below 100, with y < pivot going to 2000 + y. With pivot 50, year 49
  // becomes 2049 and year 50 becomes 1950.
  if (o.pivot >= 0 && static_cast<int>(d.year()) < 100) {
    int y = static_cast<int>(d.year());
    d = FixFebruary(chr::year{y + (y < o.pivot ? 2000 : 1900)} / d.month() / d.day());
  }
  // Adding chrono years or months keeps the day even when that day is not valid. So 2023-01-31
  // plus a month is 2023-02-31, which FixFebruary turns into 2023-02-28.
  if (o.years != 0) d = FixFebruary(d + chr::years{o.years});
  if (o.months != 0) d = FixFebruary(d + chr::months{o.months});
  // Converting to sys_days counts a day past the month's end on into the next month. So 2024-02-31
  // is 2 March, and one more day is 3 March. Weeks add 7 days each.
  if (o.weeks != 0 || o.days != 0) d = chr::year_month_day(chr::sys_days(d) + chr::days{7 * o.weeks + o.days});
  // The fixed year replaces the year after all the steps and before the clamp. So 2024-02-31 under
  // fixed year 2023 becomes 2023-02-28.
  if (o.fixedYear != 0) d = FixFebruary(chr::year{o.fixedYear} / d.month() / d.day());
  return Clamp(d);
}

KVZPTS FromChrono(chr::year_month_day d) {
  return Ts(static_cast<int>(d.year()), static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
}

bool InRange(chr::year_month_day d) {
  int y = static_cast<int>(d.year());
  return y >= 1 && y <= 9999;
}

// rc is the expected return code. When it is nonzero, the test checks only that aged.year is 0,
// not the expected date.
struct Case {
  const char* name;
  KVZPTS source;
  Options options;
  KVZPTS expected;
  int rc;
};

Options WithPivot(int pivot, Options o) {
  o.pivot = pivot;
  return o;
}

TEST(AgeStep, NamedCases) {
  // Calendar steps past year 9999, or below year 1, return 0 and leave the date to validation.
  // Only the day step going below year 1 returns 54, and a fixed year does not undo that, though
  // it does replace the year 10000.
  const Case cases[] = {
      {"leap day plus a year", Ts(2024, 2, 29), Make(1, 0, 0, 0), Ts(2025, 2, 28), 0},
      {"leap day plus four years", Ts(2024, 2, 29), Make(4, 0, 0, 0), Ts(2028, 2, 29), 0},
      {"31 January plus a month, common year", Ts(2023, 1, 31), Make(0, 1, 0, 0), Ts(2023, 2, 28), 0},
      {"31 January plus a month, leap year", Ts(2024, 1, 31), Make(0, 1, 0, 0), Ts(2024, 2, 29), 0},
      {"April 31 counts on into May", Ts(2023, 3, 31), Make(0, 1, 0, 1), Ts(2023, 5, 2), 0},
      {"April 31 counts on by a week", Ts(2023, 3, 31), Make(0, 1, 1, 0), Ts(2023, 5, 8), 0},
      {"April 31 back a day is April 30", Ts(2023, 3, 31), Make(0, 1, 0, -1), Ts(2023, 4, 30), 0},
      {"February 31 of a leap year counts on", Ts(2024, 1, 31), Make(0, 1, 0, 1), Ts(2024, 3, 3), 0},
      {"February 31 of a common year is the 28th", Ts(2023, 1, 31), Make(0, 1, 0, 1), Ts(2023, 3, 1), 0},
      {"month end clamped last after a fixed year", Ts(2024, 1, 31), Make(0, 1, 0, 0, 2023), Ts(2023, 2, 28), 0},
      {"month back over the year", Ts(2023, 1, 15), Make(0, -1, 0, 0), Ts(2022, 12, 15), 0},
      {"twelve months", Ts(2023, 3, 3), Make(0, 12, 0, 0), Ts(2024, 3, 3), 0},
      {"minus thirteen months", Ts(2023, 1, 1), Make(0, -13, 0, 0), Ts(2021, 12, 1), 0},
      {"minus twelve months from January", Ts(2023, 1, 20), Make(0, -12, 0, 0), Ts(2022, 1, 20), 0},
      {"minus 24 months", Ts(2023, 12, 31), Make(0, -24, 0, 0), Ts(2021, 12, 31), 0},
      {"largest month count", Ts(2000, 1, 31), Make(0, 30000, 0, 0), Ts(4500, 1, 31), 0},
      {"weeks and days", Ts(2016, 10, 14), Make(0, 0, 2, -3), Ts(2016, 10, 25), 0},
      {"day before the first day", Ts(1, 1, 1), Make(0, 0, 0, -1), Ts(0, 1, 1), 54},
      {"fixed year cannot mend a day before the first", Ts(1, 1, 1), Make(0, 0, 0, -1, 2020), Ts(0, 1, 1), 54},
      {"day after the last day", Ts(9999, 12, 31), Make(0, 0, 0, 1), Ts(10000, 1, 1), 0},
      {"fixed year after the last day", Ts(9999, 12, 31), Make(0, 0, 0, 1, 2020), Ts(2020, 1, 1), 0},
      {"first day reached", Ts(1, 1, 2), Make(0, 0, 0, -1), Ts(1, 1, 1), 0},
      {"last day reached", Ts(9999, 12, 30), Make(0, 0, 0, 1), Ts(9999, 12, 31), 0},
      {"back to the year 1", Ts(1900, 6, 15), Make(-1899, 0, 0, 0), Ts(1, 6, 15), 0},
      {"year below 1 is left to validation", Ts(1900, 5, 5), Make(-2000, 0, 0, 0), Ts(-100, 5, 5), 0},
      {"days bring a year below 1 back", Ts(2000, 3, 1), Make(-2500, 0, 30000, 99999), Ts(0, 0, 0), 0},
      {"fixed year on 29 February, common", Ts(2024, 2, 29), Make(0, 0, 0, 0, 2023), Ts(2023, 2, 28), 0},
      {"fixed year on 29 February, leap", Ts(2024, 2, 29), Make(0, 0, 0, 0, 2000), Ts(2000, 2, 29), 0},
      {"fixed year on 29 February, 1900", Ts(2024, 2, 29), Make(0, 0, 0, 0, 1900), Ts(1900, 2, 28), 0},
      {"fixed year after the days", Ts(2023, 12, 31), Make(0, 0, 0, 1, 1999), Ts(1999, 1, 1), 0},
      {"pivot: below", Ts(49, 3, 1), WithPivot(50, Make(0, 0, 0, 1)), Ts(2049, 3, 2), 0},
      {"pivot: at", Ts(50, 3, 1), WithPivot(50, Make(0, 0, 0, 1)), Ts(1950, 3, 2), 0},
      {"pivot 65", Ts(64, 1, 1), WithPivot(65, Make(1, 0, 0, 0)), Ts(2065, 1, 1), 0},
      {"pivot 0 widens to the 1900s", Ts(1, 2, 28), WithPivot(0, Make(0, 0, 0, 1)), Ts(1901, 3, 1), 0},
      {"no pivot keeps a short year", Ts(65, 7, 1), Make(0, 0, 0, 1), Ts(65, 7, 2), 0},
      {"pivot leaves four digits", Ts(1965, 7, 1), WithPivot(99, Make(0, 0, 0, 1)), Ts(1965, 7, 2), 0},
  };
  for (const Case& c : cases) {
    AgeControlBlock cb = Block(c.options);
    KVZPTS aged{};
    KVZPTS source = c.source;
    // Nonzero time fields let the test check that AgeStep carries the time of day through
    // untouched.
    source.hour = 13;
    source.fraction = 123456;
    int rc = AgeStep(&cb, &source, &aged);
    EXPECT_EQ(rc, c.rc) << c.name;
    KVZPTS want = c.expected;
    // For this case the wanted date comes from Expected. Minus 2500 years takes 2000 to year -500,
    // and 30000 weeks plus 99999 days (309,999 days) bring it back. InRange confirms the result
    // lands in the years 1 to 9999.
    if (std::string(c.name) == "days bring a year below 1 back") {
      auto d = Expected(chr::year{2000} / 3 / 1, c.options);
      ASSERT_TRUE(InRange(d));
      want = FromChrono(d);
    }
    if (c.rc == 0) {
      EXPECT_EQ(Text(aged), Text(want)) << c.name;
      EXPECT_EQ(aged.hour, 13) << c.name;
      EXPECT_EQ(aged.fraction, 123456u) << c.name;
    } else {
      EXPECT_EQ(aged.year, 0) << c.name;
    }
  }
}

// Every day of a leap and a common year, of the years around 1900 and 2000,
// and of the first and last years, under a set of option combinations.
TEST(AgeStep, AgreesWithTheCalendar) {
  // Each step runs alone with both signs, and also mixed and at extremes: ±30000 months, ±1581
  // years, 30000 weeks with 99999 days, and several fixed years.
  const Options combos[] = {
      Make(1, 0, 0, 0),       Make(-1, 0, 0, 0),     Make(0, 1, 0, 0),       Make(0, -1, 0, 0),
      Make(0, 13, 0, 0),      Make(0, -25, 0, 0),    Make(0, 0, 1, 0),       Make(0, 0, 0, -1),
      Make(0, 0, 0, 366),     Make(0, 0, -52, 0),    Make(3, 7, 2, 11),      Make(-7, -19, -3, -40),
      Make(0, 1, 0, 1),       Make(0, -1, 0, -1),    Make(100, 0, 0, 0),     Make(-1581, 0, 0, 0),
      Make(1581, 0, 0, 0),    Make(0, 30000, 0, 0),  Make(0, -30000, 0, 0),  Make(0, 0, 30000, 99999),
      Make(0, 0, -30000, -99999), Make(-2500, 0, 30000, 99999), Make(0, 0, 0, 0, 2023),
      Make(0, 0, 0, 10, 2024), Make(1, 1, 1, 1, 1582), Make(0, -3, 0, 0, 3999),
      Make(-1, 13, 0, 400),   Make(0, 1, 1, 0),      Make(0, -11, 0, 3),     Make(0, 3, -1, 0),
  };
  std::vector<chr::year_month_day> dates;
  // The years cover the lower bound (1 to 4), the non-leap century 1900, the leap century 2000, a
  // common and a leap year, and the upper bound. That is 4,748 days, times 30 combinations, or
  // 142,440 calls.
  for (int y : {1, 2, 3, 4, 1899, 1900, 1901, 1999, 2000, 2023, 2024, 9998, 9999}) {
    for (chr::sys_days d = chr::sys_days(chr::year{y} / 1 / 1); d <= chr::sys_days(chr::year{y} / 12 / 31);
         d += chr::days{1})
      dates.emplace_back(d);
  }
  int compared = 0;
  for (const Options& o : combos) {
    AgeControlBlock cb = Block(o);
    for (const auto& d : dates) {
      KVZPTS source = FromChrono(d);
      KVZPTS aged{};
      int rc = AgeStep(&cb, &source, &aged);
      auto want = Expected(d, o);
      if (InRange(want)) {
        ASSERT_EQ(rc, 0) << Text(source);
        ASSERT_EQ(Text(aged), Text(FromChrono(want))) << Text(source) << " y" << o.years << " m" << o.months
                                                      << " w" << o.weeks << " d" << o.days << " f" << o.fixedYear;
        ++compared;
      } else {
        // Outside the years 1 to 9999: 54 from the day step, or a year that
        // validation refuses.
        ASSERT_TRUE(rc == 54 || aged.year < 1 || aged.year > 9999) << Text(source);
      }
    }
  }
  // This guards against the range filter skipping most of the dates.
  EXPECT_GT(compared, 100000);
}

// Month steps followed by day or week steps over about 100,000 dates each,
// spread over the years 1 to 9999 with every month end among them.
TEST(AgeStep, MonthsThenDaysOverTheWholeRange) {
  const Options combos[] = {Make(0, 1, 0, 1), Make(0, 1, 1, 0), Make(-1, 13, 0, 400), Make(0, -1, 0, -1),
                            Make(0, 11, -2, 5, 2000)};
  std::vector<chr::year_month_day> dates;
  // A 36-day stride gives about 101,000 dates. Every month end of every seventh year adds 1,429 ×
  // 12 = 17,148 more.
  for (chr::sys_days d = chr::sys_days(chr::year{1} / 1 / 1); d <= chr::sys_days(chr::year{9999} / 12 / 31);
       d += chr::days{36})
    dates.emplace_back(d);
  for (int y = 1; y <= 9999; y += 7)
    for (unsigned m = 1; m <= 12; ++m) dates.emplace_back(chr::year_month_day_last(chr::year{y}, chr::month_day_last(chr::month{m})));
  ASSERT_GT(dates.size(), 100000u);
  for (const Options& o : combos) {
    AgeControlBlock cb = Block(o);
    for (const auto& d : dates) {
      KVZPTS source = FromChrono(d);
      KVZPTS aged{};
      int rc = AgeStep(&cb, &source, &aged);
      auto want = Expected(d, o);
      // Results outside the years 1 to 9999 are skipped here. AgreesWithTheCalendar checks those
      // return codes.
      if (!InRange(want)) continue;
      ASSERT_EQ(rc, 0) << Text(source);
      ASSERT_EQ(Text(aged), Text(FromChrono(want))) << Text(source) << " y" << o.years << " m" << o.months << " w"
                                                    << o.weeks << " d" << o.days << " f" << o.fixedYear;
    }
  }
}

TEST(AgeStep, PivotTableOfTwoDigitYears) {
  // With pivot 0, every year from 1 to 99 goes to the 1900s. With pivot 99, years 1 to 98 go to
  // the 2000s and year 99 to 1999. June 30 is a valid day in every year.
  for (int pivot : {0, 1, 50, 65, 99}) {
    Options o = WithPivot(pivot, Make(0, 0, 0, 0, 0));
    o.flags = AGE_OPT_DAYS;  // a zero day count: no day step
    AgeControlBlock cb = Block(o);
    for (int y = 1; y < 100; ++y) {
      KVZPTS source = Ts(y, 6, 30);
      KVZPTS aged{};
      ASSERT_EQ(AgeStep(&cb, &source, &aged), 0);
      EXPECT_EQ(aged.year, y < pivot ? 2000 + y : 1900 + y) << "pivot " << pivot << " year " << y;
    }
  }
}

}  // namespace
