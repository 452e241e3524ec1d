// Spain: the DNI (seven digits and a check letter) and the NIE ('X', seven
// digits and a check letter), with or without separators.
#include <stdint.h>

#include "kvzp_digits.h"
#include "kvzp_trace.h"
#include "kvzp_types.h"
#include "nid_internal.h"

namespace kvzp {
namespace nid {

namespace {

// DniLetter indexes this by number % 23; for example, 1234567 % 23 = 19 gives 'L'.
constexpr char16_t kDniLetters[] = u"TRWAGMYFPDXBNJZSQVHLCKE";
constexpr int32_t kDigits = 7;
constexpr int32_t kInitialBufferBytes = 32;
constexpr int32_t kRcCheckLetter = 4479;
constexpr int32_t kNieLimit = 930000;  // random draws below it are written as NIEs

// Working flags.
constexpr int32_t kWriteNone = 2;
// Separator bits, set in a cell's flags for the as-is kind or in the working flags.
// OutputSeparator prefers the dash, and kWriteNone alone gives no separator.
constexpr int32_t kWriteDash = 4;
constexpr int32_t kWriteSpace = 8;

bool AllDigits(const KVZP_WCHAR* text, int32_t count) {
  for (int32_t i = 0; i < count; ++i)
    if (text[i] < u'0' || text[i] > u'9') return false;
  return true;
}

int32_t Number(const int32_t* digits) {
  int32_t n = 0;
  for (int32_t i = 0; i < kDigits; ++i) n = n * 10 + digits[i];
  return n;
}

// Any character but '-' gives the space bit; callers have already checked that it is '-' or ' '.
int32_t SeparatorFlag(KVZP_WCHAR separator) { return separator == u'-' ? kWriteDash : kWriteSpace; }

KVZP_WCHAR OutputSeparator(int32_t flags) {
  if (flags & kWriteDash) return u'-';
  if (flags & kWriteSpace) return u' ';
  return 0;
}

// Writes a DNI (digits, separator, letter) or an NIE ('X', separator,
// digits, separator, letter) of the number n, terminated.
void WriteIdentifier(KVZP_WCHAR* out, bool nie, int32_t n, int32_t flags) {
  const KVZP_WCHAR separator = OutputSeparator(flags);
  int32_t at = 0;
  if (nie) {
    out[at++] = u'X';
    if (separator != 0) out[at++] = separator;
  }
  FormatDigitsW(n, kDigits, out + at);
  at += kDigits;
  if (separator != 0) out[at++] = separator;
  out[at++] = DniLetter(n);
  out[at] = 0;
}

// Accepted lengths are 8 (seven digits and a letter) and 9 ('X', seven digits and a letter, or
// seven digits, a separator and a letter). Also accepted is 11 ('X', a separator, seven digits,
// the same separator, a letter). Ten is refused as a character error and other lengths as length
// errors. The letter is checked only under input validation, and the output keeps the source's DNI
// or NIE kind.
int32_t MaskValueES(NidCell& c, const KVZP_WCHAR* t, int32_t length, KVZP_WCHAR* out) {
  const bool asIs = c.state->separator == KVZP_NID_SEP_ASIS;
  const KVZP_WCHAR* digits = t;
  bool nie = false;
  switch (length) {
    case 8:
      if (!AllDigits(t, kDigits)) return Refuse(c, kRcCharacter, t, length);
      if (asIs) c.flags |= kWriteNone;
      break;
    case 9:
      if (t[0] == u'X') {
        nie = true;
        digits = t + 1;
        if (!AllDigits(digits, kDigits)) return Refuse(c, kRcCharacter, t, length);
        if (asIs) c.flags |= kWriteNone;
      } else {
        if (t[7] != u'-' && t[7] != u' ') return Refuse(c, kRcSeparator, t, length);
        if (asIs) c.flags |= SeparatorFlag(t[7]);
        if (!AllDigits(t, kDigits)) return Refuse(c, kRcCharacter, t, length);
      }
      break;
    case 10:
      return Refuse(c, kRcCharacter, t, length);
    case 11:
      if (t[0] != u'X' || t[1] != t[9] || (t[1] != u'-' && t[1] != u' '))
        return Refuse(c, kRcSeparator, t, length);
      if (asIs) c.flags |= SeparatorFlag(t[1]);
      nie = true;
      digits = t + 2;
      if (!AllDigits(digits, kDigits)) return Refuse(c, kRcCharacter, t, length);
      break;
    default:
      return Refuse(c, kRcLength, t, length);
  }

  if ((c.block->flags & KVZP_FLAG_VALIDATE_INPUT) != 0) {
    int32_t source[kDigits];
    for (int32_t i = 0; i < kDigits; ++i) source[i] = digits[i] - u'0';
    if (t[length - 1] != DniLetter(Number(source))) return Refuse(c, kRcCheckLetter, t, length);
  }

  int32_t masked[kDigits];
  // Only the seven digits are scrambled; WriteIdentifier recomputes the letter from the masked
  // number.
  ScrambleDNIDigits(digits, masked);
  WriteIdentifier(out, nie, Number(masked), c.flags);
  return 0;
}

int32_t RandomValueES(NidCell& c, KVZP_WCHAR* out) {
  int32_t n = 0;
  RandomDNINumber(&n);
  // The separator here comes from the column's working flags, not from the cell's flags.
  WriteIdentifier(out, n < kNieLimit, n, c.state->workingFlags);
  return 0;
}

int32_t CheckColumnES(BLKI* block, FLDI* field, NidControlBlock*) { return CheckTextColumn(kSpain, block, field); }

// Spain has no format options: after the text-column check, only the separator kind and a 32-byte
// work buffer are set up.
int32_t InitCountryES(BLKI* block, NidControlBlock* control) {
  int32_t rc = CheckColumnES(block, block->source.pField, control);
  if (rc != 0) return rc;
  NidCountryBlock& st = control->spain;
  st.workingFlags = 0;
  rc = ApplySeparatorKind(kSpain, block, &st, kWriteNone, kWriteDash, kWriteSpace, nullptr);
  if (rc != 0) return rc;
  return AllocWorkBuffer(kSpain, block, &st, kInitialBufferBytes, 0);
}

int32_t RBPNIDMaskES(uint16_t method, BLKI* block, DP_ROW_DEF* row, NidControlBlock* control,
                     DP_FIELD_DATA_DEF* cell, int32_t rowNumber) {
  return MaskCell(kSpain, method, block, row, control, cell, rowNumber);
}

const int32_t kSpainInvalidCodes[] = {kRcCheckLetter};

}  // namespace

KVZP_WCHAR DniLetter(int32_t number) { return kDniLetters[number % 23]; }

// Each digit is shifted by k + i modulo 10, where k is 3 when the last source digit is even and 1
// otherwise. The shifted digits plus one are multiplied modulo 5040 into p, which selects the
// order of the last six; the first stays put. For 1234567: k = 1, the shifted digits are 2468024,
// and p = 14175 % 5040 = 4095.
void ScrambleDNIDigits(const KVZP_WCHAR* digits, int32_t* out) {
  int32_t d[kDigits];
  for (int32_t i = 0; i < kDigits; ++i) d[i] = digits[i] - u'0';
  const int32_t k = d[6] % 2 == 0 ? 3 : 1;
  int32_t p = 1;
  for (int32_t i = 0; i < kDigits; ++i) {
    d[i] = (d[i] + k + i) % 10;
    p = p * (d[i] + 1) % 5040;
  }
  uint16_t positions[6];
  PermutationFromNumber(p, 6, positions);
  out[0] = d[0];
  for (int32_t j = 0; j < 6; ++j) out[j + 1] = d[positions[j]];
}

// Two draws: the two leading digits, then the five others (this one from
// two values of the 15-bit generator, so that all five digits vary).
void RandomDNINumber(int32_t* number) {
  const int32_t a = KvzpRand() % 100;
  const int32_t high = KvzpRand();
  const int32_t b = (high * 32768 + KvzpRand()) % 100000;
  *number = a * 100000 + b;
}

const NidCountry kSpain = {
    kCountrySpain,
    u"ES",
    u"Spain",
    4478,
    &NidControlBlock::spain,
    "InitCountryES",
    "CheckColumnES",
    "RBPNIDMaskES",
    "conversion block is NULL",
    kSpainInvalidCodes,
    1,
    InitCountryES,
    RBPNIDMaskES,
    MaskValueES,
    RandomValueES,
};

}  // namespace nid
}  // namespace kvzp
