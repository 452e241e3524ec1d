// France: the INSEE number, sex, year and month of birth, department,
// commune, serial and key, with or without a separator before the key.
#include "nid_fr.h"

#include <stdint.h>

#include "kvzp_dcnv_number.h"
#include "kvzp_digits.h"
#include "kvzp_trace.h"
#include "kvzp_types.h"

namespace kvzp {
namespace nid {

namespace {

// Starting work-buffer size that InitCountryFR hands to AllocWorkBuffer.
constexpr int32_t kInitialBufferBytes = 42;
constexpr int32_t kDigits = 15;  // without separator
// Layout of the 15 units: sex (1), year (2), month (2), department (2, the second possibly 'A' or
// 'B'), commune (3), serial (3), then the two key digits from this index.
constexpr int32_t kKeyAt = 13;
static_assert(kMaxOutputUnits >= kInseeSeparatedUnits, "room for a number with its separator");

// Refusal codes of the sex, department, month, commune and key checks, all listed in
// kFranceInvalidCodes.
constexpr int32_t kRcSex = 4454;
constexpr int32_t kRcDepartment = 4455;
constexpr int32_t kRcMonth = 4456;
constexpr int32_t kRcCommune = 4457;
constexpr int32_t kRcKey = 4458;

// Rows of one-based positions the serial digits are taken from; the fourth
// entry plays no part.
const int16_t kSerialPermutationTable[5][4] = {
    {2, 3, 1, 0}, {3, 1, 2, 0}, {1, 3, 2, 0}, {3, 2, 1, 0}, {2, 1, 3, 0},
};

bool IsDigit(KVZP_WCHAR c) { return c >= u'0' && c <= u'9'; }

int32_t Digit(KVZP_WCHAR c) { return c - u'0'; }

int32_t Two(const KVZP_WCHAR* t) { return Digit(t[0]) * 10 + Digit(t[1]); }

int32_t Three(const KVZP_WCHAR* t) { return Digit(t[0]) * 100 + Digit(t[1]) * 10 + Digit(t[2]); }

// The department of a number whose form has been checked: 0 to 97.
int32_t DepartmentOf(const KVZP_WCHAR* t) {
  if (t[6] == u'A') return kDepartment2A;
  if (t[6] == u'B') return kDepartment2B;
  return Two(t + 5);
}

// Writes "2A" or "2B" for those two department values, and two digits otherwise.
void WriteDepartment(int32_t department, KVZP_WCHAR* out) {
  if (department == kDepartment2A || department == kDepartment2B) {
    out[0] = u'2';
    out[1] = department == kDepartment2A ? u'A' : u'B';
  } else {
    FormatDigitsW(department, 2, out);
  }
}

// The key after the 13 characters in out, then the terminator.
int32_t WriteKey(KVZP_WCHAR* out) {
  int32_t key = 0;
  int32_t rc = InseeKey(out, &key);
  if (rc != 0) return rc;
  FormatDigitsW(key, 2, out + kKeyAt);
  return 0;
}

// The next commune in use in the department after c, upward or downward,
// counting round through 1 to the department's highest number.
int32_t NextCommune(int32_t department, int32_t c, bool upward) {
  // A highest number below 1 means no communes, and the walk fails with -1. The walk takes h steps
  // round 1..h, so it can end on c itself. With h = 5, upward from 5 tries 1 first, and downward
  // from 1 tries 5 first.
  const int32_t h = kCommuneExclusionTable[department].highest;
  if (h < 1) return -1;
  int32_t candidate = c;
  for (int32_t i = 0; i < h; ++i) {
    candidate = upward ? (candidate + 1) % h : (candidate - 1 + h) % h;
    if (candidate == 0) candidate = h;
    if (IsCommuneInUse(department, candidate)) return candidate;
  }
  return -1;
}

// Moves the separator-free text into a 15-unit copy, or refuses the form.
int32_t CheckForm(NidCell& c, const KVZP_WCHAR* t, int32_t length, KVZP_WCHAR* plain) {
  const bool asIs = c.state->separator == KVZP_NID_SEP_ASIS;
  // A 16-unit value must have '-' or ' ' at index 13, which the copy drops. Index 6 may hold 'A'
  // or 'B'; every other unit must be a digit.
  if (length != kDigits && length != kDigits + 1) return Refuse(c, kRcLength, t, length);
  if (length == kDigits + 1) {
    if (t[kKeyAt] != u'-' && t[kKeyAt] != u' ') return Refuse(c, kRcSeparator, t, length);
    if (asIs) c.flags |= t[kKeyAt] == u'-' ? kFrWriteDash : kFrWriteSpace;
  } else if (asIs) {
    c.flags |= kFrWriteNone;
  }
  for (int32_t i = 0, at = 0; i < length; ++i)
    if (length == kDigits || i != kKeyAt) plain[at++] = t[i];
  plain[kDigits] = 0;
  if (plain[6] != u'A' && plain[6] != u'B' && !IsDigit(plain[6])) return Refuse(c, kRcCharacter, t, length);
  for (int32_t i = 0; i < kDigits; ++i)
    if (i != 6 && !IsDigit(plain[i])) return Refuse(c, kRcCharacter, t, length);
  return 0;
}

// Places the separator the cell's flags ask for before the key.
void PlaceSeparator(int32_t flags, KVZP_WCHAR* out) {
  // The two key digits move one place right and the separator takes index 13, so "...34512"
  // becomes "...345-12". With no dash or space bit, the text is left as it is.
  KVZP_WCHAR separator = 0;
  if (flags & kFrWriteDash)
    separator = u'-';
  else if (flags & kFrWriteSpace)
    separator = u' ';
  if (separator == 0) return;
  out[kKeyAt + 3] = 0;
  out[kKeyAt + 2] = out[kKeyAt + 1];
  out[kKeyAt + 1] = out[kKeyAt];
  out[kKeyAt] = separator;
}

// Form, sex (1, 2, 7 or 8), department (2A, 2B, or 1 to 97 except 20 and 96) and month are always
// checked. The commune list and the key are checked only under input validation. Masking follows
// the working flags, and the separator follows the cell's flags.
int32_t MaskValueFR(NidCell& c, const KVZP_WCHAR* t, int32_t length, KVZP_WCHAR* out) {
  KVZP_WCHAR plain[kInseeUnits];
  int32_t rc = CheckForm(c, t, length, plain);
  if (rc != 0) return rc;

  const KVZP_WCHAR sex = plain[0];
  if (sex != u'1' && sex != u'2' && sex != u'7' && sex != u'8') return Refuse(c, kRcSex, t, length);
  int32_t department;
  if (plain[5] == u'2' && plain[6] == u'A') {
    department = kDepartment2A;
    c.flags |= kFrSource2A;
  } else if (plain[5] == u'2' && plain[6] == u'B') {
    department = kDepartment2B;
    c.flags |= kFrSource2B;
  } else {
    if (!IsDigit(plain[6])) return Refuse(c, kRcDepartment, t, length);
    department = Two(plain + 5);
    if (department < 1 || department > 97 || department == 20 || department == 96)
      return Refuse(c, kRcDepartment, t, length);
  }
  const int32_t month = Two(plain + 3);
  if (month < 1 || month > 12) return Refuse(c, kRcMonth, t, length);

  if ((c.block->flags & KVZP_FLAG_VALIDATE_INPUT) != 0) {
    if (!IsCommuneInUse(department, Three(plain + 7))) return Refuse(c, kRcCommune, t, length);
    int32_t key = 0;
    rc = InseeKey(plain, &key);
    if (rc != 0) {
      Report(c.block, c.rowNumber, c.rowNumber, rc, KVZP_TRC_ERROR, kFrance.maskFunction, "Error in source conversion",
             {CountryToken(kFrance)});
      return rc;
    }
    if (Two(plain + kKeyAt) != key) return Refuse(c, kRcKey, t, length);
  }

  rc = MaskINSEE(plain, c.state->workingFlags, out);
  if (rc != 0) {
    Report(c.block, c.rowNumber, c.rowNumber, rc, KVZP_TRC_ERROR, kFrance.maskFunction, "Failed to mask MaskINSEE",
           {WideTextToken(t, KVZP_TOKID_SRCDATA), CountryToken(kFrance)});
    return rc;
  }
  PlaceSeparator(c.flags, out);
  return 0;
}

int32_t RandomValueFR(NidCell& c, KVZP_WCHAR* out) {
  int32_t rc = RandomINSEE(out);
  if (rc != 0) {
    Report(c.block, c.rowNumber, c.rowNumber, rc, KVZP_TRC_ERROR, kFrance.maskFunction, "Failed to mask RandomINSEE",
           {CountryToken(kFrance)});
    return rc;
  }
  PlaceSeparator(c.flags, out);
  return 0;
}

int32_t CheckColumnFR(BLKI* block, FLDI* field, NidControlBlock*) { return CheckTextColumn(kFrance, block, field); }

int32_t InitCountryFR(BLKI* block, NidControlBlock* control) {
  int32_t rc = CheckColumnFR(block, block->source.pField, control);
  if (rc != 0) return rc;
  NidCountryBlock& st = control->france;
  st.workingFlags = 0;
  // Format 0 masks sex, year, month and commune but keeps the department. Any other format must
  // name at least one known part. The department part also masks the commune, because MaskINSEE
  // looks the commune up in the new department.
  if (st.format == 0) {
    st.workingFlags = kFrMaskSex | kFrMaskYear | kFrMaskMonth | kFrMaskCommune;
  } else {
    if (st.format & KVZP_NID_FR_SEX) st.workingFlags |= kFrMaskSex;
    if (st.format & KVZP_NID_FR_YEAR) st.workingFlags |= kFrMaskYear;
    if (st.format & KVZP_NID_FR_MONTH) st.workingFlags |= kFrMaskMonth;
    if (st.format & KVZP_NID_FR_DEPT) st.workingFlags |= kFrMaskDepartment | kFrMaskCommune;
    if (st.format & KVZP_NID_FR_COMMUNE) st.workingFlags |= kFrMaskCommune;
    if (st.workingFlags == 0) {
      Report(block, 0, 0, kRcBadFormat, KVZP_TRC_ERROR, kFrance.initFunction, nullptr, {CountryToken(kFrance)});
      return kRcBadFormat;
    }
  }
  rc = ApplySeparatorKind(kFrance, block, &st, kFrWriteNone, kFrWriteDash, kFrWriteSpace, nullptr);
  if (rc != 0) return rc;
  return AllocWorkBuffer(kFrance, block, &st, kInitialBufferBytes, 0);
}

int32_t RBPNIDMaskFR(uint16_t method, BLKI* block, DP_ROW_DEF* row, NidControlBlock* control, DP_FIELD_DATA_DEF* cell,
                     int32_t rowNumber) {
  return MaskCell(kFrance, method, block, row, control, cell, rowNumber);
}

const int32_t kFranceInvalidCodes[] = {kRcSex, kRcDepartment, kRcMonth, kRcCommune, kRcKey};

}  // namespace

// Binary search of the department's not-in-use list, which must be sorted ascending. A commune
// from 1 to the department's highest that is not listed counts as in use; out-of-range departments
// and communes never do.
bool IsCommuneInUse(int32_t department, int32_t commune) {
  if (department < 0 || department >= kDepartmentRows) return false;
  const CommuneRow& row = kCommuneExclusionTable[department];
  if (commune < 1 || commune > row.highest) return false;
  int32_t low = 0, high = row.count - 1;
  while (low <= high) {
    const int32_t mid = (low + high) / 2;
    const int32_t cmp = commune - row.notInUse[mid];
    if (cmp == 0) return false;
    if (cmp < 0)
      high = mid - 1;
    else
      low = mid + 1;
  }
  return true;
}

int32_t InseeKey(const KVZP_WCHAR* number, int32_t* key) {
  // The converter reads up to the terminator: a terminated copy of the 13.
  KVZP_WCHAR copy[kKeyAt + 1];
  for (int32_t i = 0; i < kKeyAt; ++i) copy[i] = number[i];
  copy[kKeyAt] = 0;
  // For the key, departments 2A and 2B count as 20: the letter becomes '0'.
  if (copy[6] == u'A' || copy[6] == u'B') copy[6] = u'0';
  uint64_t n = 0;
  int32_t length = 0;
  int32_t written = 0;
  // The key is 97 less the remainder modulo 97, so it runs from 1 to 97; a number divisible by 97
  // has key 97.
  if (KVZPCnvWVarcharSzToULONGLONG(copy, &length, &n, sizeof n, &written, nullptr) != 0) return kRcSourceConversion;
  *key = 97 - static_cast<int32_t>(n % 97);
  return 0;
}

int32_t MaskINSEE(const KVZP_WCHAR* source, int32_t flags, KVZP_WCHAR* out) {
  const int32_t year = Two(source + 1);
  const int32_t month = Two(source + 3);
  const int32_t department = DepartmentOf(source);
  const int32_t commune = Three(source + 7);

  if (flags & kFrMaskSex) {
    static const KVZP_WCHAR kSexes[] = u"1278";
    int32_t index = -1;
    for (int32_t i = 0; i < 4; ++i)
      if (source[0] == kSexes[i]) index = i;
    if (index < 0) return kRcSex;
    uint16_t p[4];
    // The month selects a permutation of the four sex codes, so within one month each code always
    // maps to the same code.
    PermutationFromNumber(month, 4, p);
    out[0] = kSexes[p[index] - 1];
  } else {
    out[0] = source[0];
  }

  int32_t y = year;
  // Even years move up 2 and odd years down 2, modulo 100, keeping parity: 98 becomes 00 and 01
  // becomes 99.
  if (flags & kFrMaskYear) y = year % 2 == 0 ? (year + 2) % 100 : (year + 98) % 100;
  FormatDigitsW(y, 2, out + 1);

  int32_t m = month;
  if (flags & kFrMaskMonth) {
    static const int32_t kShift[3] = {1, 8, 4};
    // The shift depends on the source year modulo 3, and the result stays in 1..12. For example,
    // month 12 of year 30 gives (12 + 1) % 12 + 1 = 2.
    m = (month + kShift[year % 3]) % 12 + 1;
  }
  FormatDigitsW(m, 2, out + 3);

  int32_t d = department;
  // Swaps the two digits, so 13 becomes 31. 69 and 89 are kept, as their swaps 96 and 98 are
  // values MaskValueFR refuses as departments.
  if ((flags & kFrMaskDepartment) && department != 69 && department != 89) d = department % 10 * 10 + department / 10;
  WriteDepartment(d, out + 5);

  int32_t cm = commune;
  if (flags & kFrMaskCommune) {
    if (commune < 1) return kRcCommune;
    // The search runs in the new department d, upward for an even source department and downward
    // for an odd one.
    cm = NextCommune(d, commune, department % 2 == 0);
    if (cm < 0) return kRcCommune;
  }
  FormatDigitsW(cm, 3, out + 7);

  // The serial digits are shifted by 3, 5 or 7 (chosen by source department modulo 3) plus their
  // index, then reordered by the table row that their sum modulo 5 selects.
  static const int32_t kAddend[3] = {3, 5, 7};
  const int32_t k = kAddend[department % 3];
  int32_t e[3];
  for (int32_t i = 0; i < 3; ++i) e[i] = (Digit(source[10 + i]) + k + i) % 10;
  const int16_t* row = kSerialPermutationTable[(e[0] + e[1] + e[2]) % 5];
  for (int32_t i = 0; i < 3; ++i) out[10 + i] = static_cast<KVZP_WCHAR>(u'0' + e[row[i] - 1]);

  // The key is recomputed from the 13 masked units.
  out[kKeyAt] = 0;
  int32_t rc = WriteKey(out);
  return rc;
}

// Sex draws give 1 and 2 four times in ten each, and 7 and 8 once each. Departments come from the
// whole table except 96, and commune draws repeat until one is in use.
int32_t RandomINSEE(KVZP_WCHAR* out) {
  static const KVZP_WCHAR kSexes[10] = {u'1', u'1', u'1', u'1', u'2', u'2', u'2', u'2', u'7', u'8'};
  out[0] = kSexes[KvzpRand() % 10];
  FormatDigitsW(KvzpRand() % 100, 2, out + 1);
  FormatDigitsW(KvzpRand() % 12 + 1, 2, out + 3);
  int32_t department;
  do {
    department = KvzpRand() % kDepartmentRows;
  } while (department == 96);
  WriteDepartment(department, out + 5);
  const int32_t highest = kCommuneExclusionTable[department].highest;
  int32_t commune;
  do {
    commune = KvzpRand() % highest + 1;
  } while (!IsCommuneInUse(department, commune));
  FormatDigitsW(commune, 3, out + 7);
  FormatDigitsW(KvzpRand() % 1000, 3, out + 10);
  out[kKeyAt] = 0;
  return WriteKey(out);
}

const NidCountry kFrance = {
    kCountryFrance,
    u"FR",
    u"France",
    4453,
    &NidControlBlock::france,
    "InitCountryFR",
    "CheckColumnFR",
    "RBPNIDMaskFR",
    "conversion block is NULL",
    kFranceInvalidCodes,
    5,
    InitCountryFR,
    RBPNIDMaskFR,
    MaskValueFR,
    RandomValueFR,
};

}  // namespace nid
}  // namespace kvzp
