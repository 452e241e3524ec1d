// The ageing of one date: century pivot, years, months, weeks and days,
// fixed year, month-end clamp. The month step keeps the day (31 January plus
// a month is 31 February), the day step counts on from it (3 March in a leap
// year) and the clamp to the month's end comes last.
#include "age_internal.h"
#include "kvzp_types.h"

const KVZP_WCHAR kAgeDefaultFormat[] = u"%DD/%MM/%YYYY %HH24:%MI:%SS:%FFFFFF";

namespace {

// February 29: the leap-year rule is FixFebruary29's.
const uint16_t kDaysInMonth[13] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

void ClampDay(KVZPTS* d) {
  if (d->month >= 1 && d->month <= 12 && d->day > kDaysInMonth[d->month]) d->day = kDaysInMonth[d->month];
  FixFebruary29(d);
}

// Day number of any year: years before 1 are moved by whole 400-year
// cycles (146097 days) into the range where DateToDays is exact.
int64_t DayNumber(const KVZPTS* d) {
  KVZPTS t = *d;
  int64_t shift = 0;
  if (t.year < 1) {
    const int cycles = (1 - t.year + 399) / 400;
    t.year = static_cast<int16_t>(t.year + 400 * cycles);
    shift = -146097LL * cycles;
  }
  int32_t days = 0;
  DateToDays(&t, &days);
  return days + shift;
}

}  // namespace

int AgeStep(const AgeControlBlock* cb, const KVZPTS* source, KVZPTS* aged) {
  *aged = *source;

  if (cb->pivotGiven == 1 && aged->year >= 0 && aged->year < 100)
    aged->year = static_cast<int16_t>(aged->year + (aged->year < cb->pivot ? 2000 : 1900));
  FixFebruary29(aged);

  if ((cb->optionFlags & AGE_OPT_YEARS) != 0 && cb->years != 0)
    aged->year = static_cast<int16_t>(aged->year + cb->years);
  FixFebruary29(aged);

  if ((cb->optionFlags & AGE_OPT_MONTHS) != 0 && cb->months != 0) {
    const int16_t m = static_cast<int16_t>(aged->month + cb->months);
    if (m > 12) {
      aged->year = static_cast<int16_t>(aged->year + (m - 1) / 12);
      aged->month = static_cast<uint16_t>((m - 1) % 12 + 1);
    } else if (m < 1) {
      const int k = (-m) / 12 + 1;
      aged->year = static_cast<int16_t>(aged->year - k);
      aged->month = static_cast<uint16_t>(m + 12 * k);
    } else {
      aged->month = static_cast<uint16_t>(m);
    }
  }
  FixFebruary29(aged);

  if (((cb->optionFlags & AGE_OPT_DAYS) != 0 && cb->days != 0) ||
      ((cb->optionFlags & AGE_OPT_WEEKS) != 0 && cb->weeks != 0)) {
    int64_t sum = DayNumber(aged);
    if ((cb->optionFlags & AGE_OPT_WEEKS) != 0) sum += 7LL * cb->weeks;
    if ((cb->optionFlags & AGE_OPT_DAYS) != 0) sum += cb->days;
    if (sum < KVZP_FIRST_DAY_NUMBER) {
      aged->year = 0;
      return AGE_RC_INVALID_YEAR;
    }
    // Past the year 9999 the date is still counted (a fixed year may follow;
    // else validation refuses it), by whole 400-year cycles.
    int cycles = 0;
    while (sum > KVZP_LAST_DAY_NUMBER) {
      sum -= 146097;
      ++cycles;
    }
    const int32_t dayNumber = static_cast<int32_t>(sum);
    if (DaysToDate(&dayNumber, aged) != 0) {
      aged->year = 0;
      return AGE_RC_INVALID_YEAR;
    }
    aged->year = static_cast<int16_t>(aged->year + 400 * cycles);
  }
  FixFebruary29(aged);

  if ((cb->optionFlags & AGE_OPT_FIXED_YEAR) != 0) aged->year = static_cast<int16_t>(cb->fixedYear);
  FixFebruary29(aged);

  ClampDay(aged);
  return 0;
}
