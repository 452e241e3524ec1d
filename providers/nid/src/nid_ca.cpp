// Canada: the social insurance number, nine digits whose last is a Luhn
// check digit, plain or in three groups of three; text and numeric columns.
// The column set-up and the nine-character forms serve the United States too.
#include <stdint.h>

#include "kvzp_dataconv.h"
#include "kvzp_prvpacked.h"
#include "kvzp_prvrows.h"
#include "kvzp_digits.h"
#include "kvzp_trace.h"
#include "kvzp_types.h"
#include "nid_ca.h"
#include "nid_internal.h"

namespace kvzp {
namespace nid {

namespace {

// Starting work-buffer size that InitCountryCA hands to AllocWorkBuffer.
constexpr int32_t kInitialBufferBytes = 52;

// Working flags.
constexpr int32_t kWriteNone = 0x2;
// ReadNineCharacters records the input's separator as one of these bits, but only for the as-is
// separator kind. WriteNineDigits writes a dash, space or dot, preferring them in that order;
// kWriteNone alone writes the digits bare.
constexpr int32_t kWriteDash = 0x4;
constexpr int32_t kWriteSpace = 0x8;
constexpr int32_t kWriteDot = 0x10;
// InitCountryCA sets this when bit 1 of the format is on. MaskSIN then searches a new first group
// as well as the last six digits.
constexpr int32_t kMaskAll = 0x20;

// Number of rows in kSinHeadTable; ScrambleSINHead picks row key % 35.
constexpr int32_t kHeadRows = 35;

// Output positions (1-based) of the three scrambled head digits; each row
// a permutation of 1, 2, 3.
const int16_t kSinHeadTable[kHeadRows][3] = {
    {1, 2, 3}, {3, 2, 1}, {3, 1, 2}, {2, 3, 1}, {2, 1, 3}, {1, 3, 2}, {1, 3, 2}, {1, 2, 3}, {3, 2, 1},
    {3, 1, 2}, {2, 3, 1}, {2, 1, 3}, {2, 1, 3}, {1, 3, 2}, {1, 2, 3}, {3, 2, 1}, {3, 1, 2}, {2, 3, 1},
    {2, 3, 1}, {2, 1, 3}, {1, 3, 2}, {1, 2, 3}, {3, 2, 1}, {3, 1, 2}, {3, 1, 2}, {2, 3, 1}, {2, 1, 3},
    {1, 3, 2}, {1, 2, 3}, {3, 2, 1}, {3, 2, 1}, {3, 1, 2}, {2, 3, 1}, {2, 1, 3}, {1, 3, 2},
};

// Converters of the numeric column types; their values are left-filled.
const KvzpPrvSlotConversion kDigitColumns[] = {
    {KVZP_DT_U_LONG_LONG, 16, KVZPCnvULONGLONGToWVarcharSz, 106, KVZPCnvWVarcharSzToULONGLONG},
    {KVZP_DT_INTEGER, 18, KVZPCnvUIntToWVarcharSz, 108, KVZPCnvWVarcharSzToUInt},
    {KVZP_DT_U_INTEGER, 18, KVZPCnvUIntToWVarcharSz, 108, KVZPCnvWVarcharSzToUInt},
    {KVZP_DT_DECIMAL_PKD, 19, KvzpPrvDecPkdToWVarcharSz, 109, KvzpPrvWVarcharSzToDecPkd},
    {KVZP_DT_ORA_VARNUM, 17, KVZPCnvOraVarnumToWVarcharSz_Unsigned, 107, KVZPCnvWVarcharSz_UnsignedToOraVarnum},
};

// Maps the character at text index 3 of an 11-character value to its separator bit. It gives 0 for
// any other character, which ReadNineCharacters refuses.
int32_t SeparatorFlag(KVZP_WCHAR c) {
  switch (c) {
    case u'-':
      return kWriteDash;
    case u' ':
      return kWriteSpace;
    case u'.':
      return kWriteDot;
    default:
      return 0;
  }
}

// Reads exactly three units, so callers pass the start of the head, the middle group or the last
// group.
bool IsZeroGroup(const KVZP_WCHAR* group) { return group[0] == u'0' && group[1] == u'0' && group[2] == u'0'; }

int32_t Digit(KVZP_WCHAR c) { return c - u'0'; }
KVZP_WCHAR DigitChar(int32_t d) { return static_cast<KVZP_WCHAR>(u'0' + d); }

int32_t MaskValueCA(NidCell& c, const KVZP_WCHAR* t, int32_t length, KVZP_WCHAR* out) {
  KVZP_WCHAR sin[10];
  int32_t rc = ReadNineCharacters(c, t, length, 7, sin);
  if (rc != 0) return rc;
  // A group of 000 is refused here whether or not input validation is on.
  if (IsZeroGroup(sin) || IsZeroGroup(sin + 3) || IsZeroGroup(sin + 6))
    return Refuse(c, kRcCharacter, sin, 9, "Invalid source data");
  if ((c.block->flags & KVZP_FLAG_VALIDATE_INPUT) != 0) {
    rc = ValidateSIN(c.block, sin, c.rowNumber);
    if (rc != 0) return rc;
  }
  uint32_t value = 0;
  if (ParseDigitsW(sin, 9, 9, &value) != 0) return Refuse(c, kRcCharacter, sin, 9, "Invalid source data");
  int32_t masked = 0;
  // MaskSIN reads kMaskAll from the cell's flags to decide whether the first group is scrambled
  // too.
  rc = MaskSIN(static_cast<int32_t>(value), &masked, c.flags);
  if (rc != 0) return Refuse(c, rc, sin, 9, "Invalid source data");
  // 6 is the digit index before which the second separator goes, so 123456782 with the dash bit is
  // written as "123-456-782".
  WriteNineDigits(masked, c.flags, 6, out);
  return 0;
}

// The source text plays no part; only the separator bits of the cell's flags shape the output.
int32_t RandomValueCA(NidCell& c, KVZP_WCHAR* out) {
  int32_t value = 0;
  RandomSIN(&value);
  WriteNineDigits(value, c.flags, 6, out);
  return 0;
}

int32_t CheckColumnCA(BLKI* block, FLDI* field, NidControlBlock* control) {
  return CheckNineDigitColumn(kCanada, block, field, &control->canada);
}

// Set-up runs in order: column check, format, separator kind, work buffer; the first nonzero code
// is returned. Format 0 scrambles only the last six digits, and any format with bit 1 on scrambles
// all nine, so 3 gives kMaskAll while 2 is reported as invalid parts.
int32_t InitCountryCA(BLKI* block, NidControlBlock* control) {
  int32_t rc = CheckColumnCA(block, block->source.pField, control);
  if (rc != 0) return rc;
  NidCountryBlock& st = control->canada;
  st.workingFlags = 0;
  if ((st.format & 1) != 0) {
    st.workingFlags = kMaskAll;
  } else if (st.format != 0) {
    Report(block, 0, 0, kRcBadFormat, KVZP_TRC_ERROR, kCanada.initFunction, "Invalid parts",
           {CountryToken(kCanada)});
    return kRcBadFormat;
  }
  rc = NineDigitSeparatorFlags(kCanada, block, &st, "Invalid Separator");
  if (rc != 0) return rc;
  return AllocWorkBuffer(kCanada, block, &st, kInitialBufferBytes, 0);
}

int32_t RBPNIDMaskCA(uint16_t method, BLKI* block, DP_ROW_DEF* row, NidControlBlock* control,
                     DP_FIELD_DATA_DEF* cell, int32_t rowNumber) {
  return MaskCell(kCanada, method, block, row, control, cell, rowNumber);
}

const int32_t kCanadaInvalidCodes[] = {kRcSinRegion};

}  // namespace

// A field with a conversion block and a numeric type listed in kDigitColumns gets that type's
// converters and the pad flag, so short values are later left-filled; every other field goes to
// the text check. Packed decimals must have a precision from 9 to 20.
int32_t CheckNineDigitColumn(const NidCountry& country, BLKI* block, FLDI* field, NidCountryBlock* state) {
  state->padFlag = 0;
  const KvzpPrvSlotConversion* numeric = nullptr;
  if (field != nullptr && field->pConvertBlock != nullptr)
    for (const KvzpPrvSlotConversion& d : kDigitColumns)
      if (d.dataType == field->dataType) numeric = &d;
  if (numeric == nullptr) return CheckTextColumn(country, block, field);
  if (numeric->dataType == KVZP_DT_DECIMAL_PKD && (field->precision < 9 || field->precision > 20)) {
    Report(block, 0, 0, kRcPackedPrecision, KVZP_TRC_ERROR, country.checkFunction, nullptr,
           {IntToken(&field->precision, KVZP_TOKID_SRCLEN), SmallIntToken(&field->dataType, KVZP_TOKID_SRC_DATATYPE),
            CountryToken(country)});
    return kRcPackedPrecision;
  }
  KvzpPrvFillSlots(field->pConvertBlock, *numeric);
  state->padFlag = 1;
  return 0;
}

int32_t NineDigitSeparatorFlags(const NidCountry& country, BLKI* block, NidCountryBlock* state,
                                const char* traceText) {
  return ApplySeparatorKind(country, block, state, kWriteNone, kWriteDash, kWriteSpace, traceText, kWriteDot);
}

// With the pad flag, a value shorter than nine is first left-filled: "12345" becomes "000012345".
// Nine characters are copied as they are. Eleven must hold the same separator at index 3 and at
// index `second`, and both are dropped; ten or any other length is refused.
int32_t ReadNineCharacters(NidCell& c, const KVZP_WCHAR* t, int32_t length, int32_t second, KVZP_WCHAR* nine) {
  KVZP_WCHAR padded[10];
  if (c.state->padFlag && length < 9) {
    for (int32_t i = 0; i < 9 - length; ++i) padded[i] = u'0';
    for (int32_t i = 0; i < length; ++i) padded[9 - length + i] = t[i];
    padded[9] = 0;
    t = padded;
    length = 9;
  }
  const bool asIs = c.state->separator == KVZP_NID_SEP_ASIS;
  if (length == 9) {
    for (int32_t i = 0; i < 9; ++i) nine[i] = t[i];
    if (asIs) c.flags |= kWriteNone;
  } else if (length == 11) {
    const int32_t flag = SeparatorFlag(t[3]);
    if (flag == 0 || t[second] != t[3]) return Refuse(c, kRcSeparator, t, length, "Invalid separator");
    if (asIs) c.flags |= flag;
    int32_t at = 0;
    for (int32_t i = 0; i < 11; ++i)
      if (i != 3 && i != second) nine[at++] = t[i];
  } else {
    // Ten characters hold two separators and eight digits, or one separator.
    return Refuse(c, kRcLength, t, length);
  }
  nine[9] = 0;
  return 0;
}

// One separator goes before digit index 3 and one before digit index `second`; with no separator
// bit set, the nine digits are written bare.
void WriteNineDigits(int32_t value, int32_t flags, int32_t second, KVZP_WCHAR* out) {
  KVZP_WCHAR digits[10];
  FormatDigitsW(value, 9, digits);
  KVZP_WCHAR sep = 0;
  if (flags & kWriteDash)
    sep = u'-';
  else if (flags & kWriteSpace)
    sep = u' ';
  else if (flags & kWriteDot)
    sep = u'.';
  int32_t at = 0;
  for (int32_t i = 0; i < 9; ++i) {
    if (sep != 0 && (i == 3 || i == second)) out[at++] = sep;
    out[at++] = digits[i];
  }
  out[at] = 0;
}

int32_t SINLuhnSum(const KVZP_WCHAR* text, int32_t length) { return KvzpLuhnSumW(text, length, 0); }

// The region digit is tested first, so a value starting with 8 gets the region code even if its
// Luhn sum also fails. The two codes are reported with different tokens.
int32_t ValidateSIN(BLKI* block, const KVZP_WCHAR* text, int32_t rowNumber) {
  int32_t code = 0;
  if (text[0] == u'8')
    code = kRcSinRegion;
  else if (SINLuhnSum(text, 9) != 0 || IsZeroGroup(text) || IsZeroGroup(text + 3) || IsZeroGroup(text + 6))
    code = kRcCharacter;
  if (code == kRcSinRegion)
    Report(block, rowNumber, rowNumber, code, KVZP_TRC_ERROR, kCanada.maskFunction, nullptr,
           {WideTextToken(text, KVZP_TOKID_SRCDATA)});
  else if (code != 0)
    Report(block, rowNumber, rowNumber, code, KVZP_TRC_ERROR, kCanada.maskFunction, nullptr,
           {WideTextToken(text, KVZP_TOKID_SRCDATA), CountryToken(kCanada)});
  return code;
}

// The first five tail digits each get an addend: r takes the values 1, 3, 5, 6, 8, and to it is
// added offset at even indices or twice offset at odd ones, all modulo 10. The first digit stays
// in place and the next four are reordered by the permutation of 1 to 4 that key selects. The
// sixth becomes '0' for FixSINCheckDigit to replace. The text is changed in place.
void ScrambleSINTail(KVZP_WCHAR* text, int32_t key, int32_t offset) {
  constexpr int32_t L = 6;
  uint16_t p[L - 2];
  PermutationFromNumber(key, L - 2, p);
  int32_t moved[L - 1];
  int32_t r = 1;
  for (int32_t i = 0; i <= L - 2; ++i) {
    moved[i] = (Digit(text[i]) + r + (i % 2 == 0 ? offset : 2 * offset)) % 10;
    r += r % 5 == 0 ? 1 : 2;
    if (r % 10 == 0) r += 2;
  }
  text[0] = DigitChar(moved[0]);
  for (int32_t k = 0; k < L - 2; ++k) text[k + 1] = DigitChar(moved[p[k]]);
  text[L - 1] = u'0';
}

// The three head digits get 9, 7 and 4, plus offset (twice offset at index 1), modulo 10. They are
// then reordered by row key % 35 of kSinHeadTable, in place.
void ScrambleSINHead(KVZP_WCHAR* text, int32_t key, int32_t offset) {
  const int16_t* row = kSinHeadTable[key % kHeadRows];
  int32_t moved[3];
  int32_t r = 9, s = 2;
  for (int32_t i = 0; i < 3; ++i) {
    moved[i] = (Digit(text[i]) + r + (i % 2 == 0 ? offset : 2 * offset)) % 10;
    r -= s;
    s += 1;
  }
  for (int32_t i = 0; i < 3; ++i) text[i] = DigitChar(moved[row[i] - 1]);
}

// The last digit is not doubled in the Luhn sum, so subtracting the sum from it modulo 10 brings
// the sum to 0. For example, a sum of 8 over a last digit of 0 gives (-8 % 10 + 10) % 10 = 2. A
// negative sum, from a non-digit, leaves the digit unchanged.
void FixSINCheckDigit(const KVZP_WCHAR* head, const KVZP_WCHAR* tail, KVZP_WCHAR* out) {
  for (int32_t i = 0; i < 3; ++i) out[i] = head[i];
  for (int32_t i = 0; i < 6; ++i) out[3 + i] = tail[i];
  out[9] = 0;
  const int32_t sum = SINLuhnSum(out, 9);
  // Modulo that stays non-negative: the check digit is always 0 to 9.
  if (sum > 0) out[8] = DigitChar(((Digit(out[8]) - sum) % 10 + 10) % 10);
}

// Offset is key % 9 on every try; because the tail is scrambled in place, each try starts from the
// previous try's digits.
int32_t ScrambleSINTailUntilValid(const KVZP_WCHAR* head, KVZP_WCHAR* tail, int32_t key, KVZP_WCHAR* result) {
  for (int32_t n = 0; n < kSinMaxRepeats; ++n) {
    ScrambleSINTail(tail, key, key % 9);
    FixSINCheckDigit(head, tail, result);
    if (!IsZeroGroup(tail) && !IsZeroGroup(result + 6)) return 0;
  }
  return kRcCharacter;
}

int32_t ScrambleSINHeadUntilValid(KVZP_WCHAR* head, const KVZP_WCHAR* tail, KVZP_WCHAR* result) {
  // Each head scramble is a permutation of the 1000 heads: a head not found
  // within 1000 repetitions never comes.
  static_assert(kSinMaxRepeats >= 1000, "one full cycle of heads");
  // The key is the middle group of the already scrambled tail, from 0 to 999.
  const int32_t key = Digit(tail[0]) * 100 + Digit(tail[1]) * 10 + Digit(tail[2]);
  for (int32_t n = 0; n < kSinMaxRepeats; ++n) {
    ScrambleSINHead(head, key, key % 9);
    FixSINCheckDigit(head, tail, result);
    if (head[0] != u'8' && !IsZeroGroup(head) && !IsZeroGroup(result + 6)) return 0;
  }
  return kRcSinRegion;
}

// The value is split into a three-digit head and a six-digit tail: 845123456 gives "845" and
// "123456". First groups above 800 are keyed 100 lower, so the tail key here is 745. The tail is
// always scrambled; the head only with kMaskAll.
int32_t MaskSIN(int32_t value, int32_t* out, int32_t flags) {
  const int32_t first = value / 1000000;
  KVZP_WCHAR head[4], tail[7], result[10];
  FormatDigitsW(first, 3, head);
  FormatDigitsW(value % 1000000, 6, tail);
  int32_t rc = ScrambleSINTailUntilValid(head, tail, first > 800 ? first - 100 : first, result);
  if (rc == 0 && (flags & kMaskAll) != 0) rc = ScrambleSINHeadUntilValid(head, tail, result);
  if (rc != 0) return rc;
  uint32_t masked = 0;
  if (ParseDigitsW(result, 9, 9, &masked) != 0) return kRcSourceConversion;
  *out = static_cast<int32_t>(masked);
  return 0;
}

// The first digit is 0 to 7 or 9, because a draw of 8 becomes 9. h is 1 to 99 when g is 0, so the
// first group is never 000, and m keeps the middle group from 1 to 999. The last digit starts at 0
// and is not doubled, so adding 10 - s zeroes the Luhn sum: 123456780 has sum 38, s = 8, and v
// becomes 123456782.
void RandomSIN(int32_t* out) {
  int32_t g = KvzpRand() % 9;
  if (g == 8) g = 9;
  const int32_t h = g != 0 ? KvzpRand() % 100 : KvzpRand() % 99 + 1;
  const int32_t m = KvzpRand() % 999 + 1;
  const int32_t t = KvzpRand() % 100;
  int32_t v = g * 100000000 + h * 1000000 + m * 1000 + t * 10;
  KVZP_WCHAR digits[10];
  FormatDigitsW(v, 9, digits);
  const int32_t s = SINLuhnSum(digits, 9);
  if (s != 0) v += 10 - s;
  // A last group 000: digits 2 and 6 keep the sum (2 doubles to 4, 4 + 6 = 10).
  if (v % 1000 == 0) v += 26;
  *out = v;
}

const NidCountry kCanada = {
    kCountryCanada,
    u"CA",
    u"Canada",
    4578,
    &NidControlBlock::canada,
    "InitCountryCA",
    "CheckColumnCA",
    "RBPNIDMaskCA",
    "Conversion block is NULL",
    kCanadaInvalidCodes,
    1,
    InitCountryCA,
    RBPNIDMaskCA,
    MaskValueCA,
    RandomValueCA,
};

}  // namespace nid
}  // namespace kvzp
