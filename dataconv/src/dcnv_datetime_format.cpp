// Date-time format codes: the code and month tables, the format parser, the
// literal search used by the text reader, and record validation.
#include "dcnv_datetime_internal.h"

namespace kvzp_dt {

// Search order: longest texts first, so that the longest code wins.
const FormatCodeRow FormatCodeTable[19] = {
    {KVZP_FMT_FFFFFF, 6, u"FFFFFF"}, {KVZP_FMT_FFFFF, 5, u"FFFFF"}, {KVZP_FMT_MONTH, 5, u"MONTH"},
    {KVZP_FMT_YYYY, 4, u"YYYY"},     {KVZP_FMT_HH24, 4, u"HH24"},   {KVZP_FMT_FFFF, 4, u"FFFF"},
    {KVZP_FMT_FFF, 3, u"FFF"},       {KVZP_FMT_MMM, 3, u"MMM"},     {KVZP_FMT_FF, 2, u"FF"},
    {KVZP_FMT_MM, 2, u"MM"},         {KVZP_FMT_YY, 2, u"YY"},       {KVZP_FMT_DD, 2, u"DD"},
    {KVZP_FMT_HH, 2, u"HH"},         {KVZP_FMT_MI, 2, u"MI"},       {KVZP_FMT_SS, 2, u"SS"},
    {KVZP_FMT_PM, 2, u"PM"},         {KVZP_FMT_M, 1, u"M"},         {KVZP_FMT_D, 1, u"D"},
    {KVZP_FMT_F, 1, u"F"},
};

// Each row pairs a name's length in UTF-16 units with its text, in calendar order, so "September"
// has 9.
const MonthNameRow MonthNameTable[12] = {
    {7, u"January"}, {8, u"February"}, {5, u"March"},     {5, u"April"},   {3, u"May"},      {4, u"June"},
    {4, u"July"},    {6, u"August"},   {9, u"September"}, {7, u"October"}, {8, u"November"}, {8, u"December"},
};

}  // namespace kvzp_dt

using namespace kvzp_dt;

namespace {

// Says how a format code widens the kind the parser reports.
enum class CodeEffect { kNone, kDate, kTime, kFraction };

// M, D and PM fall to the default and leave the kind as it was.
CodeEffect EffectOf(int32_t code) {
  switch (code) {
    case KVZP_FMT_YYYY:
    case KVZP_FMT_YY:
    case KVZP_FMT_MONTH:
    case KVZP_FMT_MMM:
    case KVZP_FMT_MM:
    case KVZP_FMT_DD:
      return CodeEffect::kDate;
    case KVZP_FMT_HH24:
    case KVZP_FMT_HH:
    case KVZP_FMT_MI:
    case KVZP_FMT_SS:
      return CodeEffect::kTime;
    case KVZP_FMT_FFFFFF:
    case KVZP_FMT_FFFFF:
    case KVZP_FMT_FFFF:
    case KVZP_FMT_FFF:
    case KVZP_FMT_FF:
    case KVZP_FMT_F:
      return CodeEffect::kFraction;
    default:
      return CodeEffect::kNone;  // M, D, PM
  }
}

// A literal keeps its character, and its length and position are 0.
void PutLiteral(FormatCodeItem* item, KVZP_WCHAR c) {
  item->character = c;
  item->code = KVZP_FMT_LITERAL;
  item->length = 0;
  item->position = 0;
}

// The end item has code END and every other field 0.
void PutEnd(FormatCodeItem* item) {
  item->character = 0;
  item->code = KVZP_FMT_END;
  item->length = 0;
  item->position = 0;
}

}  // namespace

extern "C" {

// items must have room for one item per literal character, one per code and the end item; a
// %YYYY-%MM format gives YYYY at position 0, a literal '-', MM at position 6, then END.
KVZP_EXPORT int32_t KVZPGetFormatCodes(const KVZP_WCHAR* format, FormatCodeItem* items, int32_t* kind) {
  if (format == nullptr || items == nullptr || kind == nullptr) return -1;
  int32_t out = 0;
  int32_t pos = 0;
  for (;;) {
    // This ends the parse when the format finishes right after a code.
    if (format[pos] == 0) {
      PutEnd(&items[out]);
      return 0;
    }
    int32_t pct = pos;
    while (format[pct] != 0 && format[pct] != u'%') ++pct;
    // Every character before the next '%' becomes its own literal item.
    for (; pos < pct; ++pos) PutLiteral(&items[out++], format[pos]);
    // No '%' is left, so the remaining text was all literals.
    if (format[pct] == 0) {
      PutEnd(&items[out]);
      return 0;
    }
    const KVZP_WCHAR* after = format + pct + 1;
    const FormatCodeRow* row = nullptr;
    for (const FormatCodeRow& r : FormatCodeTable) {
      // The first matching row wins, so %MMM takes MMM rather than MM.
      if (MatchNoCase(after, r.text, r.length)) {
        row = &r;
        break;
      }
    }
    // An unknown code fails the whole parse, leaving the items written so far with no end item.
    if (row == nullptr) return KVZP_DCNV_RC_INVALID_FORMAT_CODE;

    FormatCodeItem* item = &items[out++];
    item->character = 0;
    item->code = row->code;
    item->length = row->length;
    // The position is the index of the '%' in the format.
    item->position = pct;
    switch (EffectOf(row->code)) {
      case CodeEffect::kDate:
        *kind = (*kind == KVZP_DTK_TIME || *kind == KVZP_DTK_DATETIME) ? KVZP_DTK_DATETIME : KVZP_DTK_DATE;
        break;
      case CodeEffect::kTime:
        *kind = (*kind == KVZP_DTK_DATE || *kind == KVZP_DTK_DATETIME) ? KVZP_DTK_DATETIME : KVZP_DTK_TIME;
        break;
      case CodeEffect::kFraction:
        *kind = KVZP_DTK_DATETIME;
        break;
      case CodeEffect::kNone:
        break;
    }
    // The scan resumes past the '%' and the matched code text.
    pos = pct + 1 + row->length;
  }
}

KVZP_EXPORT int32_t KVZPGetNextCodePosInSourceW(const FormatCodeItem** itemCursor, const KVZP_WCHAR** sourceCursor,
                                                KVZP_WCHAR* pattern) {
  // Collects the literal run before the next code into pattern, then searches the source for it.
  if (itemCursor == nullptr || *itemCursor == nullptr || sourceCursor == nullptr || pattern == nullptr) return -1;
  const FormatCodeItem* item = *itemCursor;
  size_t n = 0;
  while (item->code == KVZP_FMT_LITERAL) pattern[n++] = (item++)->character;
  pattern[n] = 0;
  *itemCursor = item;
  // The item cursor has already moved here, and pattern holds any trailing literals.
  if (item->code == KVZP_FMT_END) return KVZP_DCNV_RC_END_OF_ITEMS;

  const KVZP_WCHAR* src = *sourceCursor;
  if (src == nullptr) return -1;
  // With no literals before the code, the source cursor stays where it is.
  if (n == 0) return 0;  // an empty pattern occurs at the cursor itself
  for (; *src != 0; ++src) {
    size_t i = 0;
    while (i < n && src[i] == pattern[i]) ++i;
    if (i == n) {
      *sourceCursor = src + n;
      return 0;
    }
  }
  *sourceCursor = nullptr;
  return -1;
}

KVZP_EXPORT int32_t KVZPValidateDateTime(const KVZPTS* record, int32_t kind) {
  if (record == nullptr) return -1;
  // Any kind other than the three known ones passes with 0.
  if (kind == KVZP_DTK_DATE || kind == KVZP_DTK_DATETIME) {
    if (record->year < 1 || record->year > 9999) return KVZP_DCNV_RC_INVALID_YEAR;
    if (record->month < 1 || record->month > 12) return KVZP_DCNV_RC_INVALID_MONTH;
    // The month is checked first, so DaysInMonth only ever gets a month from 1 to 12.
    if (record->day < 1 || record->day > DaysInMonth(record->year, record->month)) return KVZP_DCNV_RC_INVALID_DAY;
  }
  if (kind == KVZP_DTK_TIME || kind == KVZP_DTK_DATETIME) {
    // Only upper bounds are tested for the time fields.
    if (record->hour > 23) return KVZP_DCNV_RC_INVALID_HOUR;
    if (record->minute > 59) return KVZP_DCNV_RC_INVALID_MINUTE;
    if (record->second > 59) return KVZP_DCNV_RC_INVALID_SECOND;
  }
  return 0;
}

}  // extern "C"
