// Tables and small helpers shared by the date-time sources of the library.
#ifndef DCNV_DATETIME_INTERNAL_H
#define DCNV_DATETIME_INTERNAL_H

#include <cstddef>
#include <cstdint>

#include "kvzp_dcnv_datetime.h"
#include "kvzp_wchar.h"

namespace kvzp_dt {

// One row of the format code table.
struct FormatCodeRow {
  int32_t code;
  int16_t length;
  KVZP_WCHAR text[7];
};

// One row of the month name table.
struct MonthNameRow {
  int16_t length;
  KVZP_WCHAR name[10];
};

extern const FormatCodeRow FormatCodeTable[19];
extern const MonthNameRow MonthNameTable[12];

inline KVZP_WCHAR FoldAscii(KVZP_WCHAR c) {
  return (c >= u'a' && c <= u'z') ? static_cast<KVZP_WCHAR>(c - u'a' + u'A') : c;
}

// Compares `n` characters of `text` with `word` without regard to ASCII
// case. Stops at the first difference, so a terminator in `text` ends it.
inline bool MatchNoCase(const KVZP_WCHAR* text, const KVZP_WCHAR* word, int n) {
  for (int i = 0; i < n; ++i) {
    if (FoldAscii(text[i]) != FoldAscii(word[i])) return false;
  }
  return true;
}

inline bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Length of a month (1..12) of a year.
inline int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && IsLeapYear(year)) return 29;
  return kDays[month - 1];
}

}  // namespace kvzp_dt

#endif
