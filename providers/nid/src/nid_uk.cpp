// United Kingdom: the national insurance number, two prefix letters, six
// digits and an optional suffix letter A-D, plain or in three or five parts.
#include <stdint.h>

#include "kvzp_digits.h"
#include "kvzp_trace.h"
#include "kvzp_types.h"
#include "kvzp_wtext.h"
#include "nid_internal.h"

namespace kvzp {
namespace nid {

namespace {

// The initial byte size handed to AllocWorkBuffer for the UK work buffer.
constexpr int32_t kInitialBufferBytes = 36;
// These are the UK's own return codes. The prefix, number and suffix codes are also listed in
// kUKInvalidCodes.
constexpr int32_t kRcBadFormFlags = 4529;
constexpr int32_t kRcPrefix = 4530;
constexpr int32_t kRcNumber = 4531;
constexpr int32_t kRcSuffix = 4532;

// Working flags.
constexpr int32_t kMovePrefix = 0x1;
// When more than one separator bit is set, SeparatorOf picks the dash first, then the space, then
// the dot.
constexpr int32_t kSepDot = 0x2;
constexpr int32_t kSepSpace = 0x4;
constexpr int32_t kSepDash = 0x8;
// These are the grouping bits. kNoSuffix keeps WriteNino from writing a ninth unit in a grouped
// output.
constexpr int32_t kThreeParts = 0x40;
constexpr int32_t kFiveParts = 0x80;
constexpr int32_t kNoSuffix = 0x400;

// This count must equal the number of table rows. NinoPrefixIndex relies on the rows being in
// ascending order.
constexpr int32_t kPrefixCount = 239;

// Every valid prefix, in ascending order.
const char16_t kNinoPrefixTable[kPrefixCount][3] = {
    u"AA", u"AB", u"AE", u"AH", u"AK", u"AL", u"AM", u"AP", u"AR", u"AS", u"AT", u"AW", u"AX", u"AY", u"AZ",
    u"BA", u"BB", u"BE", u"BH", u"BK", u"BL", u"BM", u"BT",
    u"CA", u"CB", u"CE", u"CH", u"CK", u"CL", u"CR",
    u"EA", u"EB", u"EE", u"EH", u"EK", u"EL", u"EM", u"EP", u"ER", u"ES", u"ET", u"EW", u"EX", u"EY", u"EZ",
    u"GY",
    u"HA", u"HB", u"HE", u"HH", u"HK", u"HL", u"HM", u"HP", u"HR", u"HS", u"HT", u"HW", u"HX", u"HY", u"HZ",
    u"JA", u"JB", u"JC", u"JE", u"JG", u"JH", u"JJ", u"JK", u"JL", u"JM", u"JN", u"JP", u"JR", u"JS", u"JT", u"JW", u"JX", u"JY", u"JZ",
    u"KA", u"KB", u"KE", u"KH", u"KK", u"KL", u"KM", u"KP", u"KR", u"KS", u"KT", u"KW", u"KX", u"KY", u"KZ",
    u"LA", u"LB", u"LE", u"LH", u"LK", u"LL", u"LM", u"LP", u"LR", u"LS", u"LT", u"LW", u"LX", u"LY", u"LZ",
    u"MA", u"MW", u"MX",
    u"NA", u"NB", u"NE", u"NH", u"NL", u"NM", u"NP", u"NR", u"NS", u"NW", u"NX", u"NY", u"NZ",
    u"OA", u"OB", u"OE", u"OH", u"OK", u"OL", u"OM", u"OP", u"OR", u"OS", u"OX",
    u"PA", u"PB", u"PC", u"PE", u"PG", u"PH", u"PJ", u"PK", u"PL", u"PM", u"PN", u"PP", u"PR", u"PS", u"PT", u"PW", u"PX", u"PY",
    u"RA", u"RB", u"RE", u"RH", u"RK", u"RM", u"RP", u"RR", u"RS", u"RT", u"RW", u"RX", u"RY", u"RZ",
    u"SA", u"SB", u"SC", u"SE", u"SG", u"SH", u"SJ", u"SK", u"SL", u"SM", u"SN", u"SP", u"SR", u"SS", u"ST", u"SW", u"SX", u"SY", u"SZ",
    u"TA", u"TB", u"TE", u"TH", u"TK", u"TL", u"TM", u"TP", u"TR", u"TS", u"TT", u"TW", u"TX", u"TY", u"TZ",
    u"WA", u"WB", u"WE", u"WK", u"WL", u"WM", u"WP",
    u"YA", u"YB", u"YE", u"YH", u"YK", u"YL", u"YM", u"YP", u"YR", u"YS", u"YT", u"YW", u"YX", u"YY", u"YZ",
    u"ZA", u"ZB", u"ZE", u"ZH", u"ZK", u"ZL", u"ZM", u"ZP", u"ZR", u"ZS", u"ZT", u"ZW", u"ZX", u"ZY",
};

// Positions (1-based) the masked digits are taken from; the last six
// entries of a row are not used.
const int16_t kNinoDigitTable[47][12] = {
    {1, 4, 6, 5, 3, 2, 10, 8, 9, 12, 7, 11},
    {1, 3, 6, 4, 2, 5, 10, 9, 8, 12, 11, 7},
    {2, 1, 5, 4, 3, 6, 7, 10, 8, 9, 12, 11},
    {6, 4, 1, 2, 3, 5, 9, 8, 11, 12, 10, 7},
    {3, 2, 6, 1, 4, 5, 12, 10, 9, 11, 7, 8},
    {6, 1, 4, 5, 2, 3, 12, 8, 9, 10, 7, 11},
    {4, 5, 3, 6, 1, 2, 8, 7, 12, 11, 10, 9},
    {6, 2, 1, 5, 3, 4, 7, 12, 9, 11, 8, 10},
    {6, 2, 3, 1, 5, 4, 12, 10, 11, 9, 7, 8},
    {4, 1, 5, 3, 6, 2, 11, 7, 9, 12, 10, 8},
    {1, 5, 2, 3, 6, 4, 9, 10, 12, 7, 11, 8},
    {4, 5, 3, 2, 1, 6, 12, 9, 7, 10, 8, 11},
    {4, 5, 2, 1, 6, 3, 8, 11, 9, 12, 7, 10},
    {3, 6, 5, 1, 2, 4, 11, 7, 10, 8, 12, 9},
    {4, 5, 6, 2, 3, 1, 9, 10, 12, 11, 8, 7},
    {4, 1, 3, 6, 5, 2, 7, 11, 9, 12, 10, 8},
    {5, 4, 6, 3, 1, 2, 8, 9, 11, 7, 10, 12},
    {6, 4, 1, 2, 5, 3, 8, 12, 11, 10, 7, 9},
    {5, 1, 2, 6, 3, 4, 8, 10, 12, 7, 9, 11},
    {4, 2, 6, 5, 3, 1, 11, 9, 12, 8, 7, 10},
    {1, 4, 6, 3, 2, 5, 11, 7, 9, 10, 8, 12},
    {1, 2, 3, 4, 6, 5, 8, 7, 10, 12, 9, 11},
    {1, 3, 6, 4, 5, 2, 12, 10, 9, 11, 7, 8},
    {6, 1, 5, 4, 2, 3, 10, 12, 8, 7, 9, 11},
    {4, 5, 3, 2, 6, 1, 9, 10, 8, 11, 7, 12},
    {2, 3, 5, 6, 1, 4, 8, 12, 7, 10, 9, 11},
    {1, 4, 6, 2, 5, 3, 8, 12, 11, 10, 7, 9},
    {5, 4, 1, 3, 6, 2, 10, 12, 9, 8, 11, 7},
    {3, 6, 1, 2, 4, 5, 12, 11, 8, 7, 9, 10},
    {3, 4, 6, 5, 2, 1, 7, 10, 8, 12, 9, 11},
    {4, 3, 6, 5, 2, 1, 7, 8, 10, 12, 11, 9},
    {5, 3, 4, 2, 6, 1, 12, 9, 7, 11, 10, 8},
    {6, 2, 5, 4, 3, 1, 9, 10, 7, 11, 12, 8},
    {1, 5, 2, 4, 3, 6, 9, 11, 10, 7, 8, 12},
    {3, 1, 6, 2, 4, 5, 12, 10, 8, 11, 9, 7},
    {6, 4, 1, 3, 2, 5, 7, 9, 12, 8, 10, 11},
    {2, 1, 6, 5, 4, 3, 11, 8, 7, 9, 10, 12},
    {2, 6, 4, 3, 1, 5, 8, 11, 12, 7, 10, 9},
    {4, 6, 2, 3, 1, 5, 12, 8, 7, 10, 11, 9},
    {1, 2, 3, 5, 6, 4, 9, 12, 8, 7, 11, 10},
    {2, 1, 4, 6, 5, 3, 10, 9, 12, 11, 8, 7},
    {2, 4, 3, 6, 5, 1, 11, 12, 7, 9, 8, 10},
    {5, 1, 3, 4, 2, 6, 11, 7, 10, 9, 12, 8},
    {5, 6, 1, 3, 2, 4, 9, 12, 8, 10, 7, 11},
    {1, 5, 3, 6, 2, 4, 9, 11, 8, 7, 12, 10},
    {2, 6, 1, 5, 4, 3, 12, 10, 9, 11, 7, 8},
    {4, 6, 1, 5, 2, 3, 12, 11, 8, 7, 9, 10},
};

// RandomNINO indexes this string with r-1 for r from 1 to 4.
constexpr char16_t kSuffixes[] = u"ABCD";

bool IsSeparator(KVZP_WCHAR c) { return c == u'-' || c == u'.' || c == u' '; }

// Any character other than a dash or a space maps to the dot bit, so callers first test the
// character with IsSeparator.
int32_t SeparatorBit(KVZP_WCHAR c) { return c == u'-' ? kSepDash : c == u' ' ? kSepSpace : kSepDot; }

KVZP_WCHAR SeparatorOf(int32_t flags) {
  if (flags & kSepDash) return u'-';
  if (flags & kSepSpace) return u' ';
  return u'.';
}

// After upper-casing, 'A' gives 1 and 'Z' gives 26.
int32_t LetterNumber(KVZP_WCHAR c) { return AsciiUpperW(c) - u'A' + 1; }

// Substitution and permutation of six digits under the key.
void ScrambleNino(const int32_t* in, int32_t key, int32_t* out) {
  // The added offset s runs 5, 3, 1, 2, 4, 6 across the six digits, and k is added to each. For
  // example, the input 000000 with key 27 (k=2) gives 7,5,3,4,6,8. Row 27, {5,4,1,3,6,2}, then
  // yields 647385.
  const int32_t k = key % 5;
  int32_t sub[6];
  int32_t s = 5;
  for (int32_t i = 0; i < 6; ++i) {
    sub[i] = (in[i] + s + k) % 10;
    if (s % 2 != 0) {
      s -= 2;
      if (s < 0) s += 3;
    } else {
      s += 2;
    }
  }
  // Only the first six entries of the row are used, and they permute sub. Every digit stays in
  // 0-9.
  const int16_t* row = kNinoDigitTable[key % 47];
  for (int32_t i = 0; i < 6; ++i) out[i] = sub[row[i] - 1];
}

// Writes the plain text (8 or 9 units) in the grouping the flags ask for.
void WriteNino(const KVZP_WCHAR* plain, int32_t length, int32_t flags, KVZP_WCHAR* out) {
  // Starts with the two letters. Three parts puts a separator only before the digits, as in
  // AB-123456-C. Five parts also splits the digits in pairs, as in AB 12 34 56 C. The out buffer
  // needs up to 14 units.
  int32_t at = 0;
  out[at++] = plain[0];
  out[at++] = plain[1];
  if ((flags & (kThreeParts | kFiveParts)) == 0) {
    for (int32_t i = 2; i < length; ++i) out[at++] = plain[i];
    out[at] = 0;
    return;
  }
  const KVZP_WCHAR sep = SeparatorOf(flags);
  for (int32_t i = 2; i < 8; ++i) {
    if (i == 2 || ((flags & kFiveParts) != 0 && i % 2 == 0)) out[at++] = sep;
    out[at++] = plain[i];
  }
  // In the grouped form the suffix needs both nine units and no kNoSuffix flag. The ungrouped
  // branch above copies every unit.
  if (length == 9 && (flags & kNoSuffix) == 0) {
    out[at++] = sep;
    out[at++] = plain[8];
  }
  out[at] = 0;
}

// Refuses the plain text (separators removed) with one of the UK's codes.
int32_t RefusePlain(NidCell& c, int32_t code, const KVZP_WCHAR* plain, const char* traceText) {
  Report(c.block, c.rowNumber, c.rowNumber, code, KVZP_TRC_ERROR, kUK.maskFunction, traceText,
         {WideTextToken(plain, KVZP_TOKID_SRCDATA)});
  return code;
}

int32_t MaskValueUK(NidCell& c, const KVZP_WCHAR* t, int32_t length, KVZP_WCHAR* out) {
  // With the as-is separator, the output copies the grouping and separator found in the source.
  const bool asIs = c.state->separator == KVZP_NID_SEP_ASIS;
  KVZP_WCHAR plain[10] = {};
  int32_t plainLength = 0;
  int32_t found = 0;  // grouping and separator bits of the source
  // Copies the source into plain, skipping the listed positions.
  auto keep = [&](std::initializer_list<int32_t> skip) {
    for (int32_t i = 0; i < length; ++i) {
      bool skipped = false;
      for (int32_t s : skip) skipped = skipped || s == i;
      if (!skipped) plain[plainLength++] = t[i];
    }
  };
  // The accepted shapes are: 8 units, AB123456; 9 units, AB123456C or AB-123456; 11 units,
  // AB-123456-C or AB-12-34-56; 13 units, AB-12-34-56-C. Every separator in a grouped source must
  // equal the one at position 2.
  switch (length) {
    case 8:
      keep({});
      c.flags |= kNoSuffix;
      break;
    case 9:
      if (IsSeparator(t[2])) {
        keep({2});
        c.flags |= kNoSuffix;
        found = kThreeParts | SeparatorBit(t[2]);
      } else if (t[2] >= u'0' && t[2] <= u'9') {
        keep({});
      } else {
        return Refuse(c, kRcSeparator, t, length);
      }
      break;
    case 11:
      if (!IsSeparator(t[2])) return Refuse(c, kRcSeparator, t, length);
      // A separator at position 9 is tested first, so a source such as AB-123456-C is read as
      // three parts with a suffix.
      if (t[9] == t[2]) {
        keep({2, 9});
        found = kThreeParts | SeparatorBit(t[2]);
      } else if (t[5] == t[2] && t[8] == t[2]) {
        keep({2, 5, 8});
        c.flags |= kNoSuffix;
        found = kFiveParts | SeparatorBit(t[2]);
      } else {
        return Refuse(c, kRcSeparator, t, length);
      }
      break;
    case 13:
      if (!IsSeparator(t[2]) || t[5] != t[2] || t[8] != t[2] || t[11] != t[2])
        return Refuse(c, kRcSeparator, t, length);
      keep({2, 5, 8, 11});
      found = kFiveParts | SeparatorBit(t[2]);
      break;
    default:
      return Refuse(c, kRcLength, t, length);
  }
  // Without as-is, found is discarded and the grouping comes from the existing flags.
  if (asIs) c.flags |= found;

  // The prefix is checked against the table without regard to case.
  if (NinoPrefixIndex(plain) < 0) return RefusePlain(c, kRcPrefix, plain, "Invalid prefix");
  // Six digits, not all zero: a sign or any other character is refused.
  uint32_t number = 0;
  if (ParseDigitsW(plain + 2, 6, 6, &number) != 0 || number == 0) return RefusePlain(c, kRcNumber, plain, "Invalid number part");
  if (plainLength == 9) {
    // The suffix is upper-cased only for this test. MaskNINO copies it as it was written.
    const KVZP_WCHAR s = AsciiUpperW(plain[8]);
    if (s < u'A' || s > u'D') return RefusePlain(c, kRcSuffix, plain, "Invalid suffix");
  }

  KVZP_WCHAR masked[10];
  // The masked value has the same plain layout. WriteNino then applies the grouping.
  MaskNINO(plain, plainLength, masked, c.flags);
  WriteNino(masked, plainLength, c.flags, out);
  return 0;
}

// The grouping comes from the configured working flags, not the cell's. With the as-is separator
// no grouping bit is set, so the output is plain, and a drawn suffix is always shown.
int32_t RandomValueUK(NidCell& c, KVZP_WCHAR* out) {
  KVZP_WCHAR plain[14];
  RandomNINO(plain);
  int32_t length = 0;
  while (plain[length] != 0) ++length;
  WriteNino(plain, length, c.state->workingFlags, out);
  return 0;
}

int32_t CheckColumnUK(BLKI* block, FLDI* field, NidControlBlock*) { return CheckTextColumn(kUK, block, field); }

// An odd format turns on prefix moving, zero keeps the prefix, and any other even value is
// refused.
int32_t InitCountryUK(BLKI* block, NidControlBlock* control) {
  int32_t rc = CheckColumnUK(block, block->source.pField, control);
  if (rc != 0) return rc;
  NidCountryBlock& st = control->uk;
  st.workingFlags = 0;
  if ((st.format & 1) != 0) {
    st.workingFlags = kMovePrefix;
  } else if (st.format != 0) {
    Report(block, 0, 0, kRcBadFormat, KVZP_TRC_ERROR, kUK.initFunction, "Invalid parts", {CountryToken(kUK)});
    return kRcBadFormat;
  }
  // A separator of 0 is treated as as-is and stored back.
  switch (st.separator) {
    case 0:
      st.separator = KVZP_NID_SEP_ASIS;
      break;
    case KVZP_NID_SEP_NONE:
    case KVZP_NID_SEP_ASIS:
      break;
    case KVZP_NID_SEP_DOT:
      st.workingFlags |= kSepDot;
      break;
    case KVZP_NID_SEP_DASH:
      st.workingFlags |= kSepDash;
      break;
    case KVZP_NID_SEP_SPACE:
      st.workingFlags |= kSepSpace;
      break;
    default:
      Report(block, 0, 0, kRcBadSeparatorKind, KVZP_TRC_ERROR, kUK.initFunction, "Invalid separator",
             {SmallIntToken(&st.separator, KVZP_TOKID_SEP), CountryToken(kUK)});
      return kRcBadSeparatorKind;
  }
  // A grouping is chosen only when an explicit separator is set. Country flags of 0 default to
  // three parts.
  if ((st.workingFlags & (kSepDot | kSepDash | kSepSpace)) != 0) {
    if (st.countryFlags == 0 || st.countryFlags == KVZP_FLAG_UK_FORM_3_PART) {
      st.workingFlags |= kThreeParts;
    } else if (st.countryFlags == KVZP_FLAG_UK_FORM_5_PART) {
      st.workingFlags |= kFiveParts;
    } else {
      Report(block, 0, 0, kRcBadFormFlags, KVZP_TRC_ERROR, kUK.initFunction, nullptr,
             {WideTextToken(u"KVZP_FLAG_UK_FORM_3_PART", KVZP_TOKID_FLAG), WideTextToken(u"KVZP_FLAG_UK_FORM_5_PART", KVZP_TOKID_FLAG)});
      return kRcBadFormFlags;
    }
  }
  // The result of AllocWorkBuffer becomes the result of the start.
  return AllocWorkBuffer(kUK, block, &st, kInitialBufferBytes, 0);
}

int32_t RBPNIDMaskUK(uint16_t method, BLKI* block, DP_ROW_DEF* row, NidControlBlock* control,
                     DP_FIELD_DATA_DEF* cell, int32_t rowNumber) {
  return MaskCell(kUK, method, block, row, control, cell, rowNumber);
}

const int32_t kUKInvalidCodes[] = {kRcPrefix, kRcNumber, kRcSuffix};

}  // namespace

// A binary search over the 239 sorted prefixes, comparing two units without regard to case. It
// needs at most 8 probes and returns -1 when the prefix is absent.
int32_t NinoPrefixIndex(const KVZP_WCHAR* prefix) {
  int32_t low = 0, high = kPrefixCount - 1;
  while (low <= high) {
    const int32_t mid = (low + high) / 2;
    const int32_t cmp = CompareNoCaseNW(prefix, kNinoPrefixTable[mid], 2);
    if (cmp == 0) return mid;
    if (cmp < 0)
      high = mid - 1;
    else
      low = mid + 1;
  }
  return -1;
}

// There is no range check, so the index must lie in 0-238.
const char16_t* NinoPrefix(int32_t index) { return kNinoPrefixTable[index]; }

void MaskNINO(const KVZP_WCHAR* text, int32_t length, KVZP_WCHAR* out, int32_t flags) {
  // The key combines both letters. For example, AB gives 26*1+2=28, and ZY gives 26*26+25=701.
  const int32_t key = 26 * LetterNumber(text[0]) + LetterNumber(text[1]);
  int32_t digits[6];
  for (int32_t i = 0; i < 6; ++i) digits[i] = text[2 + i] - u'0';
  int32_t masked[6];
  ScrambleNino(digits, key, masked);
  int32_t n = 0;
  for (int32_t i = 0; i < 6; ++i) n = n * 10 + masked[i];
  // An all-zero result is scrambled once more. Each digit of that pass is (s+k)%10 for six
  // different s, and at most one of them can reach 10, so the new number is never zero.
  if (n == 0) {
    ScrambleNino(masked, key, digits);
    n = 0;
    for (int32_t i = 0; i < 6; ++i) {
      masked[i] = digits[i];
      n = n * 10 + masked[i];
    }
  }
  if ((flags & kMovePrefix) != 0) {
    // The offset is the first three masked digits minus the last three, so 647385 gives 262. For
    // AA (index 0, base 0) the moved index is 262%239=23, which is CA. The double modulo keeps the
    // index in 0-238 even for an offset as low as -999.
    const int32_t offset = n / 1000 - n % 1000;
    const int32_t index = NinoPrefixIndex(text);
    const int32_t base = index < 0 ? -1 : index / 2;
    const int32_t moved = ((base + offset) % kPrefixCount + kPrefixCount) % kPrefixCount;
    out[0] = kNinoPrefixTable[moved][0];
    out[1] = kNinoPrefixTable[moved][1];
  } else {
    out[0] = text[0];
    out[1] = text[1];
  }
  for (int32_t i = 0; i < 6; ++i) out[2 + i] = static_cast<KVZP_WCHAR>(u'0' + masked[i]);
  // The suffix is copied unchanged, and the terminator goes at the source length.
  if (length == 9) out[8] = text[8];
  out[length] = 0;
}

void RandomNINO(KVZP_WCHAR* out) {
  // The modulo picks any of the 239 prefixes.
  const char16_t* prefix = kNinoPrefixTable[KvzpRand() % kPrefixCount];
  out[0] = prefix[0];
  out[1] = prefix[1];
  // Two draws of the 15-bit generator, so that every number can come.
  const int32_t high = KvzpRand();
  // The two 15-bit draws make a value up to 2^30-1, which fits in int32. Taking it modulo 999999
  // and adding 1 gives a number from 1 to 999999.
  FormatDigitsW((high * 32768 + KvzpRand()) % 999999 + 1, 6, out + 2);
  // When r is 0, which is one draw in five, there is no suffix. Otherwise the suffix is A-D, and
  // out needs 10 units.
  const int32_t r = KvzpRand() % 5;
  if (r == 0) {
    out[8] = 0;
  } else {
    out[8] = kSuffixes[r - 1];
    out[9] = 0;
  }
}

// This is the UK country entry. InitCountryUK starts it, RBPNIDMaskUK masks its cells, and
// MaskValueUK and RandomValueUK do the work for each value.
const NidCountry kUK = {
    kCountryUK,
    u"UK",
    u"UK",
    4528,
    &NidControlBlock::uk,
    "InitCountryUK",
    "CheckColumnUK",
    "RBPNIDMaskUK",
    "Conversion block is NULL",
    kUKInvalidCodes,
    3,
    InitCountryUK,
    RBPNIDMaskUK,
    MaskValueUK,
    RandomValueUK,
};

}  // namespace nid
}  // namespace kvzp
