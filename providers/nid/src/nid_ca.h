// Canada: the social insurance number; the column set-up and the
// nine-character forms that the United States shares.
#ifndef KVZP_NID_CA_H
#define KVZP_NID_CA_H

#include <stdint.h>

#include "nid_internal.h"

namespace kvzp {
namespace nid {

enum : int32_t {
  kRcPackedPrecision = 4412,
  kRcSinRegion = 4579,
};
// CheckColumnCA and CheckColumnUS: the text types, and the numeric types
// whose values are left-filled with '0' (pad flag). 0, 26, 4354 or 4412.
int32_t CheckNineDigitColumn(const NidCountry& country, BLKI* block, FLDI* field, NidCountryBlock* state);
// The working flags of a separator kind (0 becomes 2; none 2, '-' 4,
// ' ' 8, '.' 0x10). 0 or 4360 (reported).
int32_t NineDigitSeparatorFlags(const NidCountry& country, BLKI* block, NidCountryBlock* state,
                                const char* traceText);
// The trimmed text as nine characters without separators, the second
// separator at index `second` (0-based). 0, 4405 or 4406 (reported).
int32_t ReadNineCharacters(NidCell& cell, const KVZP_WCHAR* text, int32_t length, int32_t second,
                           KVZP_WCHAR* nine);
// The value as nine digits, with the flags' separator after the third
// digit and after digit `second`, terminated.
void WriteNineDigits(int32_t value, int32_t flags, int32_t second, KVZP_WCHAR* out);
// The Luhn sum modulo 10 of a digit text (0: valid); -1 for a non-digit.
int32_t SINLuhnSum(const KVZP_WCHAR* text, int32_t length);
// 0, 4579 (region digit 8) or 4407 (reported with the row number).
int32_t ValidateSIN(BLKI* block, const KVZP_WCHAR* text, int32_t rowNumber);
void ScrambleSINTail(KVZP_WCHAR* text, int32_t key, int32_t offset);
void ScrambleSINHead(KVZP_WCHAR* text, int32_t key, int32_t offset);
// Head (3 digits) and tail (6 digits) into out (9 digits and a terminator)
// with a valid check digit in place of the tail's last.
void FixSINCheckDigit(const KVZP_WCHAR* head, const KVZP_WCHAR* tail, KVZP_WCHAR* out);
// Repetitions of a scramble that looks for an acceptable value.
constexpr int32_t kSinMaxRepeats = 1000;
// The two searches of MaskSIN. The tail scrambled (key: the first group,
// less 100 above 800) until the middle group and the last group of the
// result are not 000: 0, or 4407. The head scrambled (key: the middle group)
// until it does not begin with 8, is not 000 and the result's last group is
// not 000: 0, or 4579.
int32_t ScrambleSINTailUntilValid(const KVZP_WCHAR* head, KVZP_WCHAR* tail, int32_t key, KVZP_WCHAR* result);
int32_t ScrambleSINHeadUntilValid(KVZP_WCHAR* head, const KVZP_WCHAR* tail, KVZP_WCHAR* result);
// 0, or 4579 when a first group with region digit 8 cannot be masked away
// from it, 4407 when no acceptable tail comes up.
int32_t MaskSIN(int32_t value, int32_t* out, int32_t flags);
void RandomSIN(int32_t* out);

}  // namespace nid
}  // namespace kvzp

#endif
