// Italy: the codice fiscale, name letters, birth date, municipality and
// check character, plain or grouped 3-3-5-5 with '-' or ' '.
#include "nid_it.h"

#include <stdint.h>

#include "kvzp_digits.h"
#include "kvzp_trace.h"
#include "kvzp_types.h"
#include "kvzp_wtext.h"

namespace kvzp {
namespace nid {

namespace {

// 48 bytes hold 24 units, enough for the 19-character grouped form and its terminator (40 bytes).
// ReadSource grows the buffer for longer values.
constexpr int32_t kInitialBufferBytes = 48;
// The plain code has 16 characters; the grouped one adds three separators.
constexpr int32_t kLength = 16;
constexpr int32_t kGroupedLength = 19;
static_assert(kMaxOutputUnits >= kGroupedUnits, "room for the grouped form");

// Italy's own refusal codes. They are listed in kItalyInvalidCodes, so the frame may keep the
// source on them.
constexpr int32_t kRcName = 4504;
constexpr int32_t kRcSubstitution = 4505;
constexpr int32_t kRcCharacters = 4506;
constexpr int32_t kRcSurname = 4507;
constexpr int32_t kRcFirstName = 4508;
constexpr int32_t kRcBirthDate = 4509;
constexpr int32_t kRcMunicipality = 4510;
constexpr int32_t kRcCheck = 4511;

// Letter tables, each ascending.
constexpr char16_t kMonthLetters[] = u"ABCDEHLMPRST";
// Months of 30 days in kMonthLetters. 'B' is included but MonthLength tests it first for 28 or 29
// days.
constexpr char16_t kShortMonths[] = u"BDHPS";
// A letter's index is the digit it replaces, 'L' for 0 to 'V' for 9.
constexpr char16_t kSubstitutionLetters[] = u"LMNPQRSTUV";
constexpr char16_t kVowels[] = u"AEIOU";
constexpr char16_t kConsonants[] = u"BCDFGHJKLMNPQRSTVWXYZ";
// Twelve municipality letters; MaskCF walks their indexes 0 to 11 in a cycle.
constexpr char16_t kMunicipalityLetters[] = u"ABCDEFGHILMZ";
// Check-character values of A to Z in odd places.
const int32_t kOddValues[26] = {1,  0,  5, 7, 9, 13, 15, 17, 19, 21, 2,  4,  18,
                                20, 11, 3, 6, 8, 12, 14, 16, 10, 22, 25, 24, 23};

// The digit positions, in reading order; letters replace digits from the right.
constexpr int32_t kDigitPositions[7] = {6, 7, 9, 10, 12, 13, 14};

// Binary search over the letters of a string literal, ignoring its terminator (last index N-2).
// The table must be ascending. Returns -1 when the character is absent.
template <int32_t N>
int32_t IndexIn(const char16_t (&table)[N], KVZP_WCHAR c) {
  int32_t low = 0, high = N - 2;
  while (low <= high) {
    const int32_t mid = (low + high) / 2;
    if (table[mid] == c) return mid;
    if (table[mid] < c)
      low = mid + 1;
    else
      high = mid - 1;
  }
  return -1;
}

bool IsLetter(KVZP_WCHAR c) { return c >= u'A' && c <= u'Z'; }
bool IsDigit(KVZP_WCHAR c) { return c >= u'0' && c <= u'9'; }
bool IsVowel(KVZP_WCHAR c) { return IndexIn(kVowels, c) >= 0; }

// A digit, or the digit a substitution letter stands for.
int32_t DigitOf(KVZP_WCHAR c) { return IsDigit(c) ? c - u'0' : IndexIn(kSubstitutionLetters, c); }

// Reads count characters as decimal, substitution letters included. For example, "1M" gives 1*10+1
// = 11.
int32_t Number(const KVZP_WCHAR* t, int32_t count) {
  int32_t n = 0;
  for (int32_t i = 0; i < count; ++i) n = n * 10 + DigitOf(t[i]);
  return n;
}

// The year has two digits only, so 00 counts as a leap year.
int32_t MonthLength(int32_t monthIndex, int32_t year) {
  const KVZP_WCHAR letter = kMonthLetters[monthIndex];
  if (letter == u'B') return year % 4 == 0 ? 29 : 28;
  return IndexIn(kShortMonths, letter) >= 0 ? 30 : 31;
}

// Consonants, then vowels, then only 'X'.
bool NameLettersValid(const KVZP_WCHAR* t) {
  bool vowel = false;
  bool padding = false;
  for (int32_t i = 0; i < 3; ++i) {
    if (padding) {
      if (t[i] != u'X') return false;
    } else if (IsVowel(t[i])) {
      vowel = true;
    } else if (vowel) {
      if (t[i] != u'X') return false;
      padding = true;
    }
  }
  return true;
}

// The checks run in order: surname letters, first-name letters, birth date, municipality. The
// first failure is reported under "ValidateCF" with the code as its only token; the two name codes
// carry no trace text.
int32_t ValidateCF(NidCell& c, const KVZP_WCHAR* t) {
  int32_t code = 0;
  const char* text = nullptr;
  if (!NameLettersValid(t)) {
    code = kRcSurname;
  } else if (!NameLettersValid(t + 3)) {
    code = kRcFirstName;
  } else {
    int32_t day = Number(t + 9, 2);
    const int32_t year = Number(t + 6, 2);
    // Days 41 to 71 mark women and are checked as 1 to 31.
    if (day > 40) day -= 40;
    const int32_t month = IndexIn(kMonthLetters, t[8]);
    // A month character outside kMonthLetters gives -1 and fails here, before MonthLength would
    // index with it.
    if (month < 0 || day < 1 || day > MonthLength(month, year)) {
      code = kRcBirthDate;
      text = "Invalid birth date";
    } else {
      // The municipality is rebuilt from its letter and its number read through Number, so
      // substitution letters count as digits. For example, "H50M" becomes H, then 501 written as
      // three digits.
      KVZP_WCHAR municipality[5] = {t[11], 0, 0, 0, 0};
      FormatDigitsW(Number(t + 12, 3), 3, municipality + 1);
      if (!IsValidMunicipalityCode(municipality)) {
        code = kRcMunicipality;
        text = "Invalid region code";
      }
    }
  }
  if (code != 0)
    Report(c.block, c.rowNumber, c.rowNumber, code, KVZP_TRC_ERROR, "ValidateCF", text,
           {WideTextToken(t, KVZP_TOKID_SRCDATA)});
  return code;
}

// The plain code, or the grouped one with the separator the flags name.
void WriteCode(const KVZP_WCHAR* code, int32_t flags, KVZP_WCHAR* out) {
  KVZP_WCHAR separator = 0;
  if (flags & kItWriteSpace)
    separator = u' ';
  else if (flags & kItWriteDash)
    separator = u'-';
  int32_t at = 0;
  for (int32_t i = 0; i < kLength; ++i) {
    if (separator != 0 && (i == 3 || i == 6 || i == 11)) out[at++] = separator;
    out[at++] = code[i];
  }
  out[at] = 0;
}

int32_t MaskValueIT(NidCell& c, const KVZP_WCHAR* t, int32_t length, KVZP_WCHAR* out) {
  // "As is" means the output keeps the form of this value, recorded through the write bits added
  // below.
  const bool asIs = c.state->separator == KVZP_NID_SEP_ASIS;
  if (length != kLength && length != kGroupedLength) return Refuse(c, kRcLength, t, length);
  KVZP_WCHAR code[kCodeUnits];
  if (length == kGroupedLength) {
    const KVZP_WCHAR s = t[3];
    // The three separators of a grouped value, at 3, 7 and 13, must be the same '-' or ' '.
    if ((s != u'-' && s != u' ') || t[7] != s || t[13] != s) return Refuse(c, kRcSeparator, t, length);
    if (asIs) c.flags |= s == u'-' ? kItWriteDash : kItWriteSpace;
    for (int32_t i = 0, at = 0; i < length; ++i)
      if (i != 3 && i != 7 && i != 13) code[at++] = t[i];
  } else {
    if (asIs) c.flags |= kItWriteNone;
    for (int32_t i = 0; i < kLength; ++i) code[i] = t[i];
  }
  // The code is terminated at 16 and upper-cased, so lower-case input passes the letter checks.
  code[kLength] = 0;
  UpperCaseStringW(code);

  // The six name characters must be letters; their vowel order is checked later in ValidateCF.
  for (int32_t i = 0; i < 6; ++i)
    if (!IsLetter(code[i])) return Refuse(c, kRcName, code, kLength);
  bool letters = false;
  // Positions are scanned left to right. Once one holds a substitution letter, every later
  // position must too, so letters replace digits only from the right. Each letter adds the year,
  // day or number bit for its position.
  for (int32_t p : kDigitPositions) {
    const KVZP_WCHAR ch = code[p];
    if (IsLetter(ch)) {
      if (IndexIn(kSubstitutionLetters, ch) < 0) return Refuse(c, kRcSubstitution, code, kLength);
      letters = true;
      c.flags |= p < 8 ? kItYearLetters : p < 11 ? kItDayLetters : kItNumberLetters;
    } else if (!IsDigit(ch)) {
      return Refuse(c, kRcCharacters, code, kLength);
    } else if (letters) {
      return Refuse(c, kRcSubstitution, code, kLength);
    }
  }
  // Position 8 (month) and 11 (municipality letter) are refused here only when both are not
  // letters; ValidateCF checks each one further.
  if (!IsLetter(code[8]) && !IsLetter(code[11])) return Refuse(c, kRcCharacters, code, kLength);

  int32_t rc = ValidateCF(c, code);
  if (rc != 0) return rc;
  // The check character is compared only when the block asks for input validation.
  if ((c.block->flags & KVZP_FLAG_VALIDATE_INPUT) != 0) {
    KVZP_WCHAR expected[kCodeUnits];
    for (int32_t i = 0; i < kCodeUnits; ++i) expected[i] = code[i];
    // CheckCharCF overwrites position 15 of the copy with the computed character.
    CheckCharCF(expected);
    if (expected[15] != code[15]) return Refuse(c, kRcCheck, code, kLength);
  }

  KVZP_WCHAR masked[kCodeUnits];
  // Masking uses the per-value flags, so the substitution and write bits found above shape the
  // output.
  MaskCF(code, masked, c.flags);
  WriteCode(masked, c.flags, out);
  return 0;
}

// Random codes use the country's working flags, without per-value bits; with "as is" no write bit
// is set and the plain form is written.
int32_t RandomValueIT(NidCell& c, KVZP_WCHAR* out) {
  KVZP_WCHAR code[kCodeUnits];
  RandomCF(code);
  WriteCode(code, c.state->workingFlags, out);
  return 0;
}

int32_t CheckColumnIT(BLKI* block, FLDI* field, NidControlBlock*) { return CheckTextColumn(kItaly, block, field); }

// The column check comes first. Format 0 masks birth date and municipality, and other formats keep
// only the three part bits, refusing a format with none of them (4362).
int32_t InitCountryIT(BLKI* block, NidControlBlock* control) {
  int32_t rc = CheckColumnIT(block, block->source.pField, control);
  if (rc != 0) return rc;
  NidCountryBlock& st = control->italy;
  st.workingFlags = 0;
  if (st.format == 0) {
    st.workingFlags = kItMaskBirth | kItMaskMunicipality;
  } else {
    st.workingFlags = st.format & (KVZP_NID_IT_NAMES | KVZP_NID_IT_BIRTH | KVZP_NID_IT_MUNICIPALITY);
    if (st.workingFlags == 0) {
      Report(block, 0, 0, kRcBadFormat, KVZP_TRC_ERROR, kItaly.initFunction, "Invalid parts", {CountryToken(kItaly)});
      return kRcBadFormat;
    }
  }
  // Italy accepts none, dash or space; a dot kind is refused because no dot bit is given.
  rc = ApplySeparatorKind(kItaly, block, &st, kItWriteNone, kItWriteDash, kItWriteSpace, "Invalid separator");
  if (rc != 0) return rc;
  return AllocWorkBuffer(kItaly, block, &st, kInitialBufferBytes, 0);
}

int32_t RBPNIDMaskIT(uint16_t method, BLKI* block, DP_ROW_DEF* row, NidControlBlock* control, DP_FIELD_DATA_DEF* cell,
                     int32_t rowNumber) {
  return MaskCell(kItaly, method, block, row, control, cell, rowNumber);
}

// Eight codes, matching the count 8 given in kItaly.
const int32_t kItalyInvalidCodes[] = {kRcName,      kRcSubstitution, kRcCharacters,   kRcSurname,
                                      kRcFirstName, kRcBirthDate,    kRcMunicipality, kRcCheck};

}  // namespace

// Returns 1 or 0. The letter is compared in upper case, the three characters must be digits and
// not "000", and the four characters must be absent from the exclusion list. That list is searched
// by case-insensitive binary search, so it must be sorted that way.
int32_t IsValidMunicipalityCode(const KVZP_WCHAR* code) {
  if (code == nullptr) return 0;
  const KVZP_WCHAR letter = AsciiUpperW(code[0]);
  if (IndexIn(kMunicipalityLetters, letter) < 0) return 0;
  for (int32_t i = 1; i <= 3; ++i)
    if (!IsDigit(code[i])) return 0;
  if (code[1] == u'0' && code[2] == u'0' && code[3] == u'0') return 0;
  int32_t low = 0, high = kMunicipalityExclusions - 1;
  while (low <= high) {
    const int32_t mid = (low + high) / 2;
    const int32_t cmp = CompareNoCaseNW(kMunicipalityExclusionList[mid], code, 4);
    if (cmp == 0) return 0;
    if (cmp < 0)
      low = mid + 1;
    else
      high = mid - 1;
  }
  return 1;
}

// Digits are mapped to 'A' to 'J' so one table serves both. Odd places (1st, 3rd and so on) use
// kOddValues and even ones the alphabet index; non-letters are skipped without changing parity.
// For example, '0' scores 1 in an odd place and 0 in an even one. The sum mod 26 gives the letter.
void CheckCharCF(KVZP_WCHAR* code) {
  int32_t sum = 0;
  bool odd = true;
  for (int32_t i = 0; i < 15; ++i) {
    KVZP_WCHAR ch = code[i];
    if (IsDigit(ch)) ch = static_cast<KVZP_WCHAR>(u'A' + (ch - u'0'));
    if (!IsLetter(ch)) continue;
    sum += odd ? kOddValues[ch - u'A'] : ch - u'A';
    odd = !odd;
  }
  code[15] = static_cast<KVZP_WCHAR>(u'A' + sum % 26);
}

// Vowels shift within a cycle of 5 and consonants within 21, forward at even places and backward
// at odd ones. The shift grows by i+1 after each place (s, s+1, s+3). Padding after the first
// vowel and non-letters are copied. For example, 'B' at place 0 with shift 1 gives index 0+1+1 =
// 2, 'D'.
int32_t ShiftNameCF(const KVZP_WCHAR* letters, KVZP_WCHAR* out, int16_t shift) {
  int32_t s = shift;
  bool vowel = false;
  for (int32_t i = 0; i < 3; ++i) {
    const int32_t k = IndexIn(kVowels, letters[i]);
    const int32_t consonant = k < 0 ? IndexIn(kConsonants, letters[i]) : -1;
    if (k < 0 && (vowel || consonant < 0)) {
      out[i] = letters[i];
    } else {
      if (k >= 0) vowel = true;
      const int32_t n = k >= 0 ? 5 : 21;
      int32_t v = (k >= 0 ? k : consonant) + 1;
      v = i % 2 == 0 ? v + s : v - s;
      v = (v % n + n) % n;
      out[i] = k >= 0 ? kVowels[v] : kConsonants[v];
    }
    s += i + 1;
  }
  out[3] = 0;
  return 1;
}

int32_t MaskCF(const KVZP_WCHAR* t, KVZP_WCHAR* out, int32_t flags) {
  int32_t day = Number(t + 9, 2);
  const int32_t year = Number(t + 6, 2);
  // The month is 1-based here, 0 when the letter is absent.
  const int32_t month = IndexIn(kMonthLetters, t[8]) + 1;
  const bool woman = day >= 40;
  if (woman) day -= 40;

  if (flags & kItMaskNames) {
    ShiftNameCF(t, out, static_cast<int16_t>(month));
    ShiftNameCF(t + 3, out + 3, static_cast<int16_t>(month));
  } else {
    for (int32_t i = 0; i < 6; ++i) out[i] = t[i];
  }

  const int32_t number = Number(t + 12, 3);
  // n joins the municipality letter's alphabet place to its number. For example, 'H' and 501 give
  // 8*1000+501 = 8501.
  const int32_t n = (t[11] - u'A' + 1) * 1000 + number;
  int32_t y = year, m = month - 1, d = day;
  if (flags & kItMaskBirth) {
    // For example, year 80, month 5, day 10 and n 8501 give y 83, month index 3 ('D'), and day
    // 17013 % 30 + 1 = 4.
    y = (year + 2 * n + 1) % 100;
    m = (month + 2 * n) % 12;
    d = (day + 2 * n + 1) % MonthLength(m, y) + 1;
  }
  if (woman) d += 40;

  KVZP_WCHAR municipality[5] = {t[11], t[12], t[13], t[14], 0};
  if (flags & kItMaskMunicipality) {
    // Year 00 steps by 100, so the walk always moves.
    const int32_t k = y == 0 ? 100 : y;
    int32_t letter = IndexIn(kMunicipalityLetters, t[11]);
    int32_t walked = number;
    // Letter and number move together round a cycle that holds the source's
    // own valid code, so the walk ends within 12 x 999 steps.
    for (int32_t step = 0; step < 12 * 999; ++step) {
      letter = (letter + k) % 12;
      // The number drops by 3k+7 per step and wraps into 1 to 999. If no candidate passes, the
      // source's municipality stays.
      walked -= 3 * k + 7;
      while (walked < 1) walked += 999;
      KVZP_WCHAR candidate[5] = {kMunicipalityLetters[letter], 0, 0, 0, 0};
      FormatDigitsW(walked, 3, candidate + 1);
      if (IsValidMunicipalityCode(candidate)) {
        for (int32_t i = 0; i < 4; ++i) municipality[i] = candidate[i];
        break;
      }
    }
  }

  // The output is assembled with a placeholder check character, which CheckCharCF replaces below.
  FormatDigitsW(y, 2, out + 6);
  out[8] = kMonthLetters[m];
  FormatDigitsW(d, 2, out + 9);
  for (int32_t i = 0; i < 4; ++i) out[11 + i] = municipality[i];
  out[15] = u'A';
  out[16] = 0;

  // From the right, each position that held a letter in the source gets the letter of its new
  // digit. The walk stops at the first source digit.
  if (flags & (kItDayLetters | kItYearLetters | kItNumberLetters)) {
    for (int32_t i = 6; i >= 0; --i) {
      const int32_t p = kDigitPositions[i];
      if (IsDigit(t[p])) break;
      if (IsDigit(out[p])) out[p] = kSubstitutionLetters[out[p] - u'0'];
    }
  }
  CheckCharCF(out);
  return 0;
}

// Each name group takes random letters until one is a vowel, then vowels or 'X' padding to the
// group's end, which satisfies NameLettersValid.
int32_t RandomCF(KVZP_WCHAR* out) {
  for (int32_t group = 0; group < 6; group += 3) {
    bool vowel = false;
    for (int32_t i = group; i < group + 3; ++i) {
      if (!vowel) {
        out[i] = static_cast<KVZP_WCHAR>(u'A' + KvzpRand() % 26);
        vowel = IsVowel(out[i]);
        continue;
      }
      // A draw of 5 (of 0 to 5) pads the rest of the group with 'X'; 0 to 4 pick a vowel.
      const int32_t r = KvzpRand() % 6;
      if (r == 5) {
        for (; i < group + 3; ++i) out[i] = u'X';
        break;
      }
      out[i] = kVowels[r];
    }
  }
  // The year is 0 to 98, and the day falls within that month, plus 40 in about half of the draws.
  const int32_t year = KvzpRand() % 99;
  FormatDigitsW(year, 2, out + 6);
  const int32_t month = KvzpRand() % 12;
  out[8] = kMonthLetters[month];
  int32_t day = 1 + KvzpRand() % MonthLength(month, year);
  if (KvzpRand() % 2 == 1) day += 40;
  FormatDigitsW(day, 2, out + 9);
  // The letter and a number from 0 to 999 are drawn again until IsValidMunicipalityCode accepts
  // them, "000" included among the rejects.
  do {
    out[11] = kMunicipalityLetters[KvzpRand() % 12];
    FormatDigitsW(KvzpRand() % 1000, 3, out + 12);
  } while (!IsValidMunicipalityCode(out + 11));
  out[16] = 0;
  CheckCharCF(out);
  return 0;
}

// Start failures add 4503. The eight refusal codes let the frame keep a refused source.
const NidCountry kItaly = {
    kCountryItaly,
    u"IT",
    u"Italy",
    4503,
    &NidControlBlock::italy,
    "InitCountryIT",
    "CheckColumnIT",
    "RBPNIDMaskIT",
    "Conversion block is NULL",
    kItalyInvalidCodes,
    8,
    InitCountryIT,
    RBPNIDMaskIT,
    MaskValueIT,
    RandomValueIT,
};

}  // namespace nid
}  // namespace kvzp
