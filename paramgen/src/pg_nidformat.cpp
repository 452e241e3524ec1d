// National-identifier format patterns: which parts of an identifier are
// masked (X) or copied (C), and the separator of the output, per country.
#include "pg_internal.h"

#include "kvzp_wtext.h"

namespace {

// France: every base pattern is followed by its "-" form and its " " form,
// in which the last two masked characters stand behind the separator.
const char16_t* const kFrance[] = {
    u"5X2C8X",     u"5X2C6X-2X",     u"5X2C6X 2X",     u"1X9C5X",     u"1X9C3X-2X",     u"1X9C3X 2X",
    u"3X7C5X",     u"3X7C3X-2X",     u"3X7C3X 2X",     u"1X2C2X5C5X", u"1X2C2X5C3X-2X", u"1X2C2X5C3X 2X",
    u"1X6C8X",     u"1X6C6X-2X",     u"1X6C6X 2X",     u"1X4C10X",    u"1X4C8X-2X",     u"1X4C8X 2X",
    u"5X5C5X",     u"5X5C3X-2X",     u"5X5C3X 2X",     u"3X4C8X",     u"3X4C6X-2X",     u"3X4C6X 2X",
    u"3X2C10X",    u"3X2C8X-2X",     u"3X2C8X 2X",     u"1X2C2X2C8X", u"1X2C2X2C6X-2X", u"1X2C2X2C6X 2X",
    u"1X2C12X",    u"1X2C10X-2X",    u"1X2C10X 2X",    u"15X",        u"13X-2X",        u"13X 2X",
    u"1C2X7C5X",   u"1C2X7C3X-2X",   u"1C2X7C3X 2X",   u"1C4X5C5X",   u"1C4X5C3X-2X",   u"1C4X5C3X 2X",
    u"1C2X4C8X",   u"1C2X4C6X-2X",   u"1C2X4C6X 2X",   u"1C2X2C10X",  u"1C2X2C8X-2X",   u"1C2X2C8X 2X",
    u"1C4X2C8X",   u"1C4X2C6X-2X",   u"1C4X2C6X 2X",   u"1C14X",      u"1C12X-2X",      u"1C12X 2X",
    u"3C2X5C5X",   u"3C2X5C3X-2X",   u"3C2X5C3X 2X",   u"3C2X2C8X",   u"3C2X2C6X-2X",   u"3C2X2C6X 2X",
    u"3C12X",      u"3C10X-2X",      u"3C10X 2X",      u"7C8X",       u"7C6X-2X",       u"7C6X 2X",
    u"5C10X",      u"5C8X-2X",       u"5C8X 2X"};
// Masked parts of each row of three.
const int32_t kFranceFormat[] = {23, 1, 3, 5, 17, 25, 7, 19, 27, 21, 29, 31,
                                 2,  6, 18, 26, 22, 30, 4, 20, 28, 16, 24};
// Indexed by pattern index % 3, the position in its row of three: base, "-" form, " " form. For
// u"1X9C3X 2X" at index 5 that is 5 % 3 = 2, the space separator, while 5 / 3 = 1 picks
// kFranceFormat[1].
const int32_t kFranceSeparator[] = {KVZP_NID_SEP_NONE, KVZP_NID_SEP_DASH, KVZP_NID_SEP_SPACE};

// Three patterns and no format table: the match index picks the separator from kSpainSeparator
// directly.
const char16_t* const kSpain[] = {u"8X", u"7X-1X", u"7X 1X"};
const int32_t kSpainSeparator[] = {KVZP_NID_SEP_NONE, KVZP_NID_SEP_DASH, KVZP_NID_SEP_SPACE};

// Italy: seven unseparated patterns, seven blank-separated, seven "-"-separated.
const char16_t* const kItaly[] = {
    u"16X",           u"6C10X",         u"6X5C5X",        u"11X4C1X",       u"6X9C1X",        u"6C5X4C1X",
    u"11C5X",         u"3X 3X 5X 5X",   u"3C 3C 5X 5X",   u"3X 3X 5C 5X",   u"3X 3X 5X 4C1X", u"3X 3X 5C 4C1X",
    u"3C 3C 5X 4C1X", u"3C 3C 5C 5X",   u"3X-3X-5X-5X",   u"3C-3C-5X-5X",   u"3X-3X-5C-5X",   u"3X-3X-5X-4C1X",
    u"3X-3X-5C-4C1X", u"3C-3C-5X-4C1X", u"3C-3C-5C-5X"};
// Indexed by pattern index % 7, since the same position in each group of seven masks and copies
// the same characters. For u"3C-3C-5X-5X" at index 15, 15 % 7 = 1 gives 6 and 15 / 7 = 2 gives the
// dash.
const int32_t kItalyFormat[] = {7, 6, 5, 3, 1, 2, 4};
// Indexed by pattern index / 7; unlike France, blank comes before dash in this order.
const int32_t kItalySeparator[] = {KVZP_NID_SEP_NONE, KVZP_NID_SEP_SPACE, KVZP_NID_SEP_DASH};

// One row of outputs per pattern, for a table whose values do not follow from index arithmetic.
struct PatternValues {
  int32_t format;
  int32_t separator;
  int32_t flags;
};

const char16_t* const kUk[] = {
    u"8X1C",           u"2C6X1C",         u"2C-6X-1C",       u"2X-6X-1C",       u"2C.6X.1C",       u"2X.6X.1C",
    u"2C 6X 1C",       u"2X 6X 1C",       u"2C-2X-2X-2X-1C", u"2X-2X-2X-2X-1C", u"2C.2X.2X.2X.1C", u"2X.2X.2X.2X.1C",
    u"2C 2X 2X 2X 1C", u"2X 2X 2X 2X 1C", u"9X",             u"2X-6X-1X",       u"2X.6X.1X",       u"2X 6X 1X",
    u"2X-2X-2X-2X-1X", u"2X.2X.2X.2X.1X", u"2X 2X 2X 2X 1X"};
// Row i belongs to kUk[i]. format is 1 exactly on the patterns that mask the first two characters
// and copy the last; flags is 0 without separators, 1 for three separated groups and 2 for five.
const PatternValues kUkValues[] = {
    {1, KVZP_NID_SEP_NONE, 0},  {0, KVZP_NID_SEP_NONE, 0},  {0, KVZP_NID_SEP_DASH, 1},  {1, KVZP_NID_SEP_DASH, 1},
    {0, KVZP_NID_SEP_DOT, 1},   {1, KVZP_NID_SEP_DOT, 1},   {0, KVZP_NID_SEP_SPACE, 1}, {1, KVZP_NID_SEP_SPACE, 1},
    {0, KVZP_NID_SEP_DASH, 2},  {1, KVZP_NID_SEP_DASH, 2},  {0, KVZP_NID_SEP_DOT, 2},   {1, KVZP_NID_SEP_DOT, 2},
    {0, KVZP_NID_SEP_SPACE, 2}, {1, KVZP_NID_SEP_SPACE, 2}, {0, KVZP_NID_SEP_NONE, 0},  {0, KVZP_NID_SEP_DASH, 1},
    {0, KVZP_NID_SEP_DOT, 1},   {0, KVZP_NID_SEP_SPACE, 1}, {0, KVZP_NID_SEP_DASH, 2},  {0, KVZP_NID_SEP_DOT, 2},
    {0, KVZP_NID_SEP_SPACE, 2}};

// Indexes 0-3 mask all nine characters, 4-7 copy the first three; i % 4 gives the same separator
// in both halves.
const char16_t* const kCanada[] = {u"9X",   u"3X-3X-3X", u"3X 3X 3X", u"3X.3X.3X",
                                   u"3C6X", u"3C-3X-3X", u"3C 3X 3X", u"3C.3X.3X"};
const char16_t* const kUs[] = {u"9X",   u"3X-2X-4X", u"3X 2X 4X", u"3X.2X.4X",
                               u"3C6X", u"3C-2X-4X", u"3C 2X 4X", u"3C.2X.4X"};
// Canada and the United States share the order of separators; the first
// four patterns mask everything.
const int32_t kNorthAmericaSeparator[] = {KVZP_NID_SEP_NONE, KVZP_NID_SEP_DASH, KVZP_NID_SEP_SPACE, KVZP_NID_SEP_DOT};

// Element count of a pattern array, deduced from its type so it follows the table when rows
// change.
template <size_t N>
constexpr int32_t Count(const char16_t* const (&)[N]) {
  return static_cast<int32_t>(N);
}

// The lookups index kFranceFormat by i / 3, so 69 patterns must be exactly 23 rows of three.
static_assert(sizeof kFrance / sizeof kFrance[0] == 69 && sizeof kFranceFormat / sizeof kFranceFormat[0] == 23,
              "France");
// Three groups of seven keep i % 7 within kItalyFormat and i / 7 within kItalySeparator.
static_assert(sizeof kItaly / sizeof kItaly[0] == 21, "Italy");
static_assert(sizeof kUk / sizeof kUk[0] == 21 && sizeof kUkValues / sizeof kUkValues[0] == 21, "United Kingdom");
static_assert(sizeof kCanada / sizeof kCanada[0] == 8 && sizeof kUs / sizeof kUs[0] == 8, "North America");

// Writes all three outputs without checking them, so callers must pass valid pointers.
void Set(int32_t* format, int32_t* separator, int32_t* flags, int32_t f, int32_t s, int32_t g) {
  *format = f;
  *separator = s;
  *flags = g;
}

}  // namespace

// Linear scan for the first pattern equal to text ignoring case, so "5x2c8x" also matches index 0;
// -1 for null text or table, no match, or a count of zero or less.
int32_t FindFormatPattern(const KVZP_WCHAR* text, const char16_t* const* table, int32_t count) {
  if (text == nullptr || table == nullptr) return -1;
  for (int32_t i = 0; i < count; ++i) {
    if (CompareNoCaseW(text, reinterpret_cast<const KVZP_WCHAR*>(table[i])) == 0) return i;
  }
  return -1;
}

// Returns 0 whether or not text matches; an unknown pattern shows only as all-zero outputs.
int GetKVZPFormatNidFR(const KVZP_WCHAR* text, int32_t* format, int32_t* separator, int32_t* flags) {
  int32_t i = FindFormatPattern(text, kFrance, Count(kFrance));
  if (i < 0)
    Set(format, separator, flags, 0, 0, 0);
  else
    Set(format, separator, flags, kFranceFormat[i / 3], kFranceSeparator[i % 3], 0);
  return 0;
}

// format and flags are 0 for every pattern; only the separator depends on the match, and it is 0
// when nothing matches.
int GetKVZPFormatNidES(const KVZP_WCHAR* text, int32_t* format, int32_t* separator, int32_t* flags) {
  int32_t i = FindFormatPattern(text, kSpain, Count(kSpain));
  Set(format, separator, flags, 0, i < 0 ? 0 : kSpainSeparator[i], 0);
  return 0;
}

// Format by position in the group (i % 7), separator by group (i / 7), the reverse of the France
// row arithmetic.
int GetKVZPFormatNidIT(const KVZP_WCHAR* text, int32_t* format, int32_t* separator, int32_t* flags) {
  int32_t i = FindFormatPattern(text, kItaly, Count(kItaly));
  if (i < 0)
    Set(format, separator, flags, 0, 0, 0);
  else
    Set(format, separator, flags, kItalyFormat[i % 7], kItalySeparator[i / 7], 0);
  return 0;
}

// Copies the matched row of kUkValues unchanged, flags included.
int GetKVZPFormatNidUK(const KVZP_WCHAR* text, int32_t* format, int32_t* separator, int32_t* flags) {
  int32_t i = FindFormatPattern(text, kUk, Count(kUk));
  if (i < 0)
    Set(format, separator, flags, 0, 0, 0);
  else
    Set(format, separator, flags, kUkValues[i].format, kUkValues[i].separator, kUkValues[i].flags);
  return 0;
}

// format 1 for the fully masked first half, 0 for patterns that copy; u"3C.3X.3X" at index 7 gives
// format 0 and 7 % 4 = 3, the dot.
int GetKVZPFormatNidCA(const KVZP_WCHAR* text, int32_t* format, int32_t* separator, int32_t* flags) {
  int32_t i = FindFormatPattern(text, kCanada, Count(kCanada));
  if (i < 0)
    Set(format, separator, flags, 0, 0, 0);
  else
    Set(format, separator, flags, i < 4 ? 1 : 0, kNorthAmericaSeparator[i % 4], 0);
  return 0;
}

// Unlike Canada, format stays 0 and the fully masked first half sets KVZP_FLAG_US_RANDOM in flags
// instead.
int GetKVZPFormatNidUS(const KVZP_WCHAR* text, int32_t* format, int32_t* separator, int32_t* flags) {
  int32_t i = FindFormatPattern(text, kUs, Count(kUs));
  if (i < 0)
    Set(format, separator, flags, 0, 0, 0);
  else
    Set(format, separator, flags, 0, kNorthAmericaSeparator[i % 4], i < 4 ? KVZP_FLAG_US_RANDOM : 0);
  return 0;
}

// Gives the pattern table for a format key; an unknown key yields {nullptr, 0}, which
// FindFormatPattern answers with -1.
PgPatternTable PgNidPatterns(int32_t formatKey) {
  switch (formatKey) {
    case KVZP_PARSER_PARAM_FMT_FR: return {kFrance, Count(kFrance)};
    case KVZP_PARSER_PARAM_FMT_ES: return {kSpain, Count(kSpain)};
    case KVZP_PARSER_PARAM_FMT_IT: return {kItaly, Count(kItaly)};
    case KVZP_PARSER_PARAM_FMT_UK: return {kUk, Count(kUk)};
    case KVZP_PARSER_PARAM_FMT_CA: return {kCanada, Count(kCanada)};
    case KVZP_PARSER_PARAM_FMT_US: return {kUs, Count(kUs)};
    default: return {nullptr, 0};
  }
}
