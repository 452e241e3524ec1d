/* Fixed-width decimal digit runs and keyed shuffles of digits and small sets.
 * Single-byte and UTF-16 forms; no state, no allocation, any thread. */
#ifndef KVZP_DIGITS_H
#define KVZP_DIGITS_H

#include <stdint.h>
#include "kvzp_ctrlblk.h"
#include "kvzp_export.h"

KVZP_BEGIN_C

/* Writes the value's decimal digits right-aligned over exactly `width`
 * positions with leading zeros: 0 when it fit, -1 when digits were left over
 * (the lowest `width` digits are written). A negative value or width, or no
 * destination: -1 and nothing written. The W and Z forms add a terminator at
 * position `width`. */
int32_t FormatDigits(int32_t value, int16_t width, char* destination);
int32_t FormatDigitsW(int32_t value, int16_t width, KVZP_WCHAR* destination);
int32_t FormatDigitsWByte(int32_t value, int16_t width, KVZP_WCHAR* destination);
int32_t FormatDigitsZ(int32_t value, int16_t width, char* destination);

/* Reads exactly `digitCount` leading digits; when `fieldWidth` is larger,
 * the (fieldWidth - digitCount) characters after them must be blanks (at
 * most 256 of them). 0 with *value set, else -1 (*value untouched; also for
 * a negative count and a value above 4294967295). */
int32_t ParseDigits(const char* text, int16_t digitCount, int16_t fieldWidth, uint32_t* value);
int32_t ParseDigitsW(const KVZP_WCHAR* text, int16_t digitCount, int16_t fieldWidth, uint32_t* value);
int32_t ParseDigits2(const char* text, int16_t digitCount, int16_t fieldWidth, uint32_t* value);

/* Keyed shuffle of a run of 4, 8 or 12 decimal digits: with a non-zero
 * offset each digit i first becomes (digit + offset + i) mod 10 (repeated
 * while the digits add up to 0), then the digits are reordered by row
 * (rowSelector mod 23) of the scramble table, which keeps each block of four
 * positions within itself. No terminator is written. 0, or -1 for another
 * length, a non-digit, a negative selector or offset. */
int32_t ScrambleDigits(const char* source, char* destination, int16_t length, int32_t rowSelector,
                       int16_t offset);
int32_t ScrambleDigitsW(const KVZP_WCHAR* source, KVZP_WCHAR* destination, int16_t length,
                        int32_t rowSelector, int16_t offset);

/* Rows and width of the scramble table; a row holds 1-based positions. */
#define KVZP_SCRAMBLE_ROWS 23
#define KVZP_SCRAMBLE_WIDTH 12
/* Row `row` (0 to 22) of the table, or null. */
const int16_t* KvzpScrambleRow(int32_t row);

/* A permutation of 1..n (n at most 16) chosen by a non-negative number:
 * position i takes the (number mod (n - i))-th value still available.
 * 0, or -1 (nothing written) for a negative number, n outside 1..16 or no
 * destination. */
int32_t PermutationFromNumber(int32_t number, int32_t n, uint16_t* destination);

/* The Luhn sum modulo 10 of `count` decimal digits, every second digit
 * doubled counting from the right, starting with the rightmost when
 * `doubleRightmost` is not 0. A whole number is valid when its sum (rightmost
 * not doubled) is 0; for a number still without its check digit, the sum with
 * the rightmost doubled gives that digit as (10 - sum) % 10. -1 for a
 * character that is not a digit. */
int32_t KvzpLuhnSum(const char* digits, int32_t count, int32_t doubleRightmost);
int32_t KvzpLuhnSumW(const KVZP_WCHAR* digits, int32_t count, int32_t doubleRightmost);

KVZP_END_C

#endif
