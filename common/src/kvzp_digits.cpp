// Fixed-width digit runs, the digit scramble and set permutations.
#include "kvzp_digits.h"

namespace {

// The scramble table. Masked data depends on these values: never change them.
// Each row maps positions 1-4, 5-8 and 9-12 onto themselves.
const int16_t kScrambleTable[KVZP_SCRAMBLE_ROWS][KVZP_SCRAMBLE_WIDTH] = {
    {1, 2, 4, 3, 5, 7, 8, 6, 9, 12, 11, 10},
    {2, 1, 3, 4, 6, 8, 5, 7, 11, 12, 9, 10},
    {2, 4, 3, 1, 7, 8, 6, 5, 9, 11, 12, 10},
    {3, 4, 1, 2, 5, 6, 7, 8, 11, 10, 9, 12},
    {4, 2, 3, 1, 6, 5, 8, 7, 9, 10, 12, 11},
    {1, 3, 2, 4, 7, 6, 5, 8, 11, 9, 10, 12},
    {2, 1, 4, 3, 8, 6, 7, 5, 12, 11, 10, 9},
    {3, 1, 2, 4, 5, 8, 6, 7, 10, 12, 9, 11},
    {3, 4, 2, 1, 6, 8, 7, 5, 12, 10, 11, 9},
    {4, 3, 1, 2, 8, 5, 6, 7, 10, 11, 9, 12},
    {1, 3, 4, 2, 5, 6, 8, 7, 12, 9, 11, 10},
    {2, 3, 1, 4, 6, 7, 5, 8, 10, 9, 11, 12},
    {3, 1, 4, 2, 7, 6, 8, 5, 11, 12, 10, 9},
    {4, 1, 2, 3, 8, 7, 5, 6, 9, 12, 10, 11},
    {4, 3, 2, 1, 5, 8, 7, 6, 11, 10, 12, 9},
    {1, 4, 2, 3, 7, 5, 6, 8, 9, 11, 10, 12},
    {2, 3, 4, 1, 8, 5, 7, 6, 11, 9, 12, 10},
    {3, 2, 1, 4, 5, 7, 6, 8, 9, 10, 11, 12},
    {4, 1, 3, 2, 6, 7, 8, 5, 10, 12, 11, 9},
    {1, 2, 3, 4, 7, 8, 5, 6, 12, 11, 9, 10},
    {1, 4, 3, 2, 8, 7, 6, 5, 10, 11, 12, 9},
    {2, 4, 1, 3, 6, 5, 7, 8, 12, 10, 9, 11},
    {3, 2, 4, 1, 7, 5, 8, 6, 10, 9, 12, 11},
};

constexpr int kMaxBlanks = 256;

// Parse returns -1 when the blank run after the digits, fieldWidth minus digitCount, is longer
// than this.
template <typename Unit>
int32_t Format(int32_t value, int16_t width, Unit* destination, bool terminate) {
  if (destination == nullptr || value < 0 || width < 0) return -1;
  for (int i = width - 1; i >= 0; --i) {
    destination[i] = static_cast<Unit>('0' + value % 10);
    value /= 10;
  }
  if (terminate) destination[width] = 0;
  // A zero remainder means every digit of value fitted in the width.
  return value == 0 ? 0 : -1;
}

template <typename Unit>
int32_t Parse(const Unit* text, int16_t digitCount, int16_t fieldWidth, uint32_t* value) {
  if (text == nullptr || value == nullptr || digitCount < 0) return -1;
  if (fieldWidth - digitCount > kMaxBlanks) return -1;
  // The 64-bit accumulator lets the overflow test run after each digit: 4294967296 fails at its
  // last digit instead of wrapping.
  uint64_t v = 0;
  for (int i = 0; i < digitCount; ++i) {
    Unit c = text[i];
    if (c < static_cast<Unit>('0') || c > static_cast<Unit>('9')) return -1;
    v = v * 10 + static_cast<uint64_t>(c - static_cast<Unit>('0'));
    if (v > UINT32_MAX) return -1;
  }
  for (int i = digitCount; i < fieldWidth; ++i) {
    if (text[i] != static_cast<Unit>(' ')) return -1;
  }
  *value = static_cast<uint32_t>(v);
  return 0;
}

template <typename Unit>
int32_t Scramble(const Unit* source, Unit* destination, int16_t length, int32_t rowSelector, int16_t offset) {
  if (source == nullptr || destination == nullptr) return -1;
  if (length != 4 && length != 8 && length != 12) return -1;
  if (rowSelector < 0 || offset < 0) return -1;
  int work[KVZP_SCRAMBLE_WIDTH] = {};
  for (int i = 0; i < length; ++i) {
    Unit c = source[i];
    if (c < static_cast<Unit>('0') || c > static_cast<Unit>('9')) return -1;
    work[i] = static_cast<int>(c - static_cast<Unit>('0'));
  }
  if (offset != 0) {
    // Ends: two neighbouring digits cannot both become 0 in one pass from zeros.
    int sum = 0;
    do {
      sum = 0;
      for (int i = 0; i < length; ++i) {
        // Each digit moves by offset plus its position, modulo 10. With offset 3, "0000" becomes
        // 3,4,5,6. The pass repeats only while every digit comes out 0.
        work[i] = (work[i] + offset + i) % 10;
        sum += work[i];
      }
    } while (sum == 0);
  }
  // rowSelector is reduced modulo the row count, so selectors that differ by a multiple of it pick
  // the same row.
  const int16_t* row = kScrambleTable[rowSelector % KVZP_SCRAMBLE_ROWS];
  // Continuing the example with row 0 and length 4, the digits 3,4,5,6 come out as "3465", because
  // row[2] is 4 and takes work[3].
  for (int i = 0; i < length; ++i) destination[i] = static_cast<Unit>('0' + work[row[i] - 1]);
  return 0;
}

}  // namespace

extern "C" {

// This variant leaves the digits unterminated. The W, WByte and Z variants also write a 0 at
// destination[width], so their buffer needs width + 1 units.
int32_t FormatDigits(int32_t value, int16_t width, char* destination) {
  return Format(value, width, destination, false);
}
int32_t FormatDigitsW(int32_t value, int16_t width, KVZP_WCHAR* destination) {
  return Format(value, width, destination, true);
}
int32_t FormatDigitsWByte(int32_t value, int16_t width, KVZP_WCHAR* destination) {
  return Format(value, width, destination, true);
}
int32_t FormatDigitsZ(int32_t value, int16_t width, char* destination) {
  return Format(value, width, destination, true);
}

int32_t ParseDigits(const char* text, int16_t digitCount, int16_t fieldWidth, uint32_t* value) {
  return Parse(text, digitCount, fieldWidth, value);
}
int32_t ParseDigitsW(const KVZP_WCHAR* text, int16_t digitCount, int16_t fieldWidth, uint32_t* value) {
  return Parse(text, digitCount, fieldWidth, value);
}
int32_t ParseDigits2(const char* text, int16_t digitCount, int16_t fieldWidth, uint32_t* value) {
  return Parse(text, digitCount, fieldWidth, value);
}

int32_t ScrambleDigits(const char* source, char* destination, int16_t length, int32_t rowSelector,
                       int16_t offset) {
  return Scramble(source, destination, length, rowSelector, offset);
}
int32_t ScrambleDigitsW(const KVZP_WCHAR* source, KVZP_WCHAR* destination, int16_t length,
                        int32_t rowSelector, int16_t offset) {
  return Scramble(source, destination, length, rowSelector, offset);
}

// Returns a pointer into the table itself, or null for a row outside it.
const int16_t* KvzpScrambleRow(int32_t row) {
  return (row >= 0 && row < KVZP_SCRAMBLE_ROWS) ? kScrambleTable[row] : nullptr;
}

int32_t PermutationFromNumber(int32_t number, int32_t n, uint16_t* destination) {
  // Each step uses number modulo the count still available as an index, takes that value and
  // removes it. For number 5 and n 3, index 2 picks 3, then index 1 picks 2, and the last value is
  // 1, giving 3,2,1.
  if (destination == nullptr || number < 0 || n < 1 || n > 16) return -1;
  uint16_t available[16];
  for (int32_t i = 0; i < n; ++i) available[i] = static_cast<uint16_t>(i + 1);
  int32_t left = n;
  for (int32_t i = 0; i < n - 1; ++i) {
    int32_t j = number % (n - i);
    destination[i] = available[j];
    // Closing the gap keeps the remaining values in order in the first left entries.
    for (int32_t k = j; k < left - 1; ++k) available[k] = available[k + 1];
    --left;
  }
  destination[n - 1] = available[0];
  return 0;
}

}  // extern "C"

namespace {

template <typename C>
int32_t LuhnSum(const C* digits, int32_t count, bool doubled) {
  int32_t sum = 0;
  for (int32_t i = count - 1; i >= 0; --i, doubled = !doubled) {
    if (digits[i] < '0' || digits[i] > '9') return -1;
    int32_t d = digits[i] - '0';
    if (doubled) d = d > 4 ? 2 * d - 9 : 2 * d;
    sum += d;
  }
  return sum % 10;
}

}  // namespace

// A nonzero doubleRightmost starts the doubling at the last digit given.
int32_t KvzpLuhnSum(const char* digits, int32_t count, int32_t doubleRightmost) {
  return LuhnSum(digits, count, doubleRightmost != 0);
}

int32_t KvzpLuhnSumW(const KVZP_WCHAR* digits, int32_t count, int32_t doubleRightmost) {
  return LuhnSum(digits, count, doubleRightmost != 0);
}
