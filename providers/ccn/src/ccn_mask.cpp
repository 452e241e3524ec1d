// Issuer tables, the Luhn check digit, deterministic and sequence masking,
// and random card numbers.
#include <string.h>

#include "ccn_internal.h"
#include "ccn_trace.h"
#include "kvzp_digits.h"
#include "kvzp_errentry.h"
#include "kvzp_types.h"

// FindIssuerRow takes the first row that matches, so longer prefixes come before the shorter ones
// they begin with ("34" before "3"). The two "4" rows work as a pair: a 13-digit number stops at
// the first, which demands its length, and any other length falls through to the 16-digit row.
const IssuerPrefixRow kIssuerPrefixTable[CCN_ISSUER_ROWS] = {
    {"1800", 0, 4, 15, 1}, {"2014", 0, 4, 15, 1}, {"2131", 0, 4, 15, 1}, {"2149", 0, 4, 15, 1},
    {"300", 0, 3, 14, 1},  {"301", 0, 3, 14, 1},  {"302", 0, 3, 14, 1},  {"303", 0, 3, 14, 1},
    {"304", 0, 3, 14, 1},  {"305", 0, 3, 14, 1},  {"34", 0, 2, 15, 1},   {"36", 0, 2, 14, 1},
    {"37", 0, 2, 15, 1},   {"38", 0, 2, 14, 1},   {"3", 0, 1, 16, 1},    {"4", 1, 1, 13, 1},
    {"4", 0, 1, 16, 1},    {"51", 0, 2, 16, 1},   {"52", 0, 2, 16, 1},   {"53", 0, 2, 16, 1},
    {"54", 0, 2, 16, 1},   {"55", 0, 2, 16, 1},   {"6011", 0, 4, 16, 1},
};

// Rows of the issuer table drawn by random generation, by weight.
const int16_t kIssuerWeightTable[CCN_WEIGHT_ROWS] = {10, 10, 12, 12, 16, 16, 16, 16, 16,
                                                     17, 18, 19, 20, 21, 22, 22, 22, 22};

int LuhnCheckDigit(const char* digits, int32_t count) {
  // The outer % 10 turns a sum of 0 into the check digit 0 rather than 10.
  return (10 - KvzpLuhnSum(digits, count, 1)) % 10;
}

int FindIssuerRow(const IssuerPrefixRow* rows, const char* digits, int32_t length) {
  for (int i = 0; i < CCN_ISSUER_ROWS; ++i) {
    const IssuerPrefixRow& row = rows[i];
    // This also keeps the comparison within the number's own digits.
    if (row.prefixLength > length) continue;
    int16_t k = 0;
    while (k < row.prefixLength && row.prefix[k] == digits[k]) ++k;
    if (k < row.prefixLength) continue;
    // A row that does not demand its length matches on prefix alone. For example, a 15-digit "4…"
    // skips the 13-digit row and matches the 16-digit one, and MaskCCN then reports 4139 with 16
    // expected.
    if (row.lengthMustMatch == 0 || row.cardLength == length) return i;
  }
  return -1;
}

void HiddenCardText(const char* value, int32_t length, char* out) {
  // For 16 digits, 4 are shown after 12 stars. For 25 digits, the stars stop at 16, which fills 21
  // bytes with the terminator.
  const int32_t shown = length < 4 ? (length < 0 ? 0 : length) : 4;
  int32_t stars = length - shown;
  if (stars > 16) stars = 16;
  memset(out, '*', static_cast<size_t>(stars));
  memcpy(out + stars, value + length - shown, static_cast<size_t>(shown));
  out[stars + shown] = 0;
}

namespace {

// Records a row error that names the card number (hidden but for its last
// four digits) and its length tokens.
void RecordCardError(BLKI* block, int32_t row, int32_t code, const char* digits, int32_t length,
                     const int32_t* expected) {
  char hidden[24];
  HiddenCardText(digits, length, hidden);
  // The entry counts three tokens when the expected length is added, and one otherwise.
  AddErrorEntry(block, row, code, static_cast<int16_t>(expected != nullptr ? 3 : 1));
  AddErrorToken(block, hidden, KVZP_DT_VARCHAR_SZ, KVZP_TOKID_SRCDATA, 0);
  if (expected != nullptr) {
    AddErrorToken(block, &length, KVZP_DT_INTEGER, KVZP_TOKID_SRCLEN, 0);
    AddErrorToken(block, expected, KVZP_DT_INTEGER, KVZP_TOKID_EXPSRCLEN, 0);
  }
}

// The scramble pass turns exactly one block into all zeros and then runs
// again, which gives that block the result of the all-zero block. Here that
// one block keeps the all-zero result, so that distinct numbers stay
// distinct.
int ScrambleBlock(const char* source, char* destination, int16_t count, int32_t key, int16_t offset) {
  bool clears = true;
  // A block clears only when every digit d at position i has (d + offset + i) % 10 == 0. With
  // offset 5, "5432" clears, because each sum is 10.
  for (int16_t i = 0; i < count && clears; ++i) clears = (source[i] - '0' + offset + i) % 10 == 0;
  if (clears) {
    memset(destination, '0', static_cast<size_t>(count));
    return 0;
  }
  return ScrambleDigits(source, destination, count, key, offset);
}

// A draw of 0 to 32767 from the process's generator, seeded once per process
// from the system's random source (the C library's RAND_MAX plays no part).
int32_t Draw16() { return KvzpRand(); }

}  // namespace

int MaskCCN(const char* digits, int32_t length, char* output, int32_t* outputLength, BLKI* block,
            int32_t rowIndex) {
  CcnControlBlock* ccn = static_cast<CcnControlBlock*>(block->pProviderBlock);
  const bool sequence = (ccn->flags & KVZP_FLAG_CCN_RANDOM) != 0;
  const int32_t row = rowIndex + 1;
  // The lock spans the counter's read and its increment, so that two rows never take the same
  // sequence value.
  if (sequence) {
    int rc = KVZPLockMutex(&ccn->issuerLock, 0);
    if (rc != 0) return rc;
  }
  int rc = 0;
  const int issuer = FindIssuerRow(ccn->issuers, digits, length);
  // A number with no issuer row uses 1 and advances no counter.
  int32_t seq = 1;
  if (issuer >= 0) {
    const int32_t expected = ccn->issuers[issuer].cardLength;
    if (expected != length) {
      RecordCardError(block, row, CCN_RC_ISSUER_LENGTH, digits, length, &expected);
      CcnTrace(block, KVZP_TRC_ERROR, row, CCN_RC_ISSUER_LENGTH, "MaskCCN", "Credit Card length error",
               {{&length, KVZP_DT_INTEGER, KVZP_TOKID_SRCLEN, 0}, {&expected, KVZP_DT_INTEGER, KVZP_TOKID_EXPSRCLEN, 0}});
      rc = CCN_RC_ISSUER_LENGTH;
    }
    seq = ccn->issuers[issuer].counter;
  }
  // The input must already carry a valid check digit.
  if (rc == 0 && digits[length - 1] - '0' != LuhnCheckDigit(digits, length - 1)) {
    RecordCardError(block, row, CCN_RC_BAD_CHECK_DIGIT, digits, length, nullptr);
    CcnTrace(block, KVZP_TRC_ERROR, row, CCN_RC_BAD_CHECK_DIGIT, "MaskCCN", "Invalid check digit for input credit card");
    rc = CCN_RC_BAD_CHECK_DIGIT;
  }
  if (rc == 0) {
    memcpy(output, digits, static_cast<size_t>(length));
    if (sequence) {
      // Positions 4-5 take a draw from 0 to 98. From position 6 the counter is written,
      // zero-padded to length − 7 digits, which for 16 digits is 9 digits ending at position 14,
      // before the check digit.
      FormatDigits(Draw16() % 99, 2, output + 4);
      if (FormatDigits(seq, static_cast<int16_t>(length - 7), output + 6) != 0) {
        rc = -1;
      } else if (issuer >= 0) {
        // The counter advances only when its value was written.
        ++ccn->issuers[issuer].counter;
      }
    } else {
      uint32_t p = 0;
      uint32_t q = 0;
      if (ParseDigits(digits, 4, 4, &p) != 0 || ParseDigits(digits + 4, 2, 2, &q) != 0) {
        rc = -1;
      } else {
        int16_t offset;
        // An odd p raises q by one and an even p lowers it, wrapping 00 to 99. For example, p =
        // 4111 turns q = 11 into 12 with offset 5.
        if (p % 2 == 1) {
          q = (q + 1) % 100;
          offset = 5;
        } else {
          q = (q + 99) % 100;
          offset = 3;
        }
        // With ISSUER6 the first six digits stay as they were.
        if ((ccn->flags & KVZP_FLAG_CCN_ISSUER6) == 0) FormatDigits(static_cast<int32_t>(q), 2, output + 4);
        // Positions 6-13 or 6-9 are scrambled; any digits between that block and the check digit
        // are copied unchanged.
        const int16_t n = length == 16 ? 8 : 4;
        if (ScrambleBlock(digits + 6, output + 6, n, static_cast<int32_t>(p), offset) != 0) rc = -1;
      }
    }
  }
  // The lock is released on every path, errors included.
  if (sequence) KVZPUnlockMutex(&ccn->issuerLock);
  if (rc != 0) return rc;
  // The check digit is recomputed over the masked digits, so the result passes the Luhn check.
  output[length - 1] = static_cast<char>('0' + LuhnCheckDigit(output, length - 1));
  output[length] = 0;
  *outputLength = length;
  return 0;
}

int RandomCCN(const char*, int32_t, char* output, int32_t* outputLength, BLKI* block) {
  CcnControlBlock* ccn = static_cast<CcnControlBlock*>(block->pProviderBlock);
  const int32_t r = Draw16();
  // Weight entries name issuer rows, so a repeated index is drawn more often. Row 16 (a 16-digit
  // "4") appears 5 times out of 18.
  IssuerPrefixRow& row = ccn->issuers[kIssuerWeightTable[r % CCN_WEIGHT_ROWS]];
  int rc = KVZPLockMutex(&ccn->issuerLock, 0);
  if (rc != 0) return rc;
  const int32_t seq = row.counter;
  // At INT32_MAX the counter stops growing, and later draws reuse that value.
  if (row.counter < INT32_MAX) ++row.counter;
  KVZPUnlockMutex(&ccn->issuerLock);

  const int32_t length = row.cardLength;
  memcpy(output, row.prefix, static_cast<size_t>(row.prefixLength));
  // The writes that follow overwrite everything from position 4 onward. Only the digits between
  // the prefix and position 4 keep this draw, and a 4-digit prefix keeps none of it.
  FormatDigits(Draw16() % 9999, 4, output + row.prefixLength);
  FormatDigits(Draw16() % 99, 2, output + 4);
  // A 14-digit row holds only 7 counter digits, so a value above 9999999 fails here with -1.
  if (FormatDigits(seq, static_cast<int16_t>(length - 7), output + 6) != 0) return -1;
  output[length - 1] = static_cast<char>('0' + LuhnCheckDigit(output, length - 1));
  output[length] = 0;
  *outputLength = length;
  return 0;
}
