// Floating-point conversions: DOUBLE and FLOAT to and from scientific text.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "dcnv_internal.h"
#include "dcnv_number_internal.h"
#include "kvzp_dcnv_number.h"
#include "kvzp_wchar.h"

using namespace dcnv_num;

namespace {

// Most significant digits after the first that FloatToString writes; a
// larger count is clamped to it.
constexpr int kMaxFractionDigits = 40;
// Local text of the formatters: 33 units, told as 66 bytes.
constexpr int32_t kFormatterUnits = 33;
// Longest text the parsers read; longer texts are refused.
constexpr int32_t kMaxParseUnits = 1024;

int FormatFloating(double value, short digits, void* destination, int32_t* sourceLength,
                   int32_t destinationSize, int32_t* outputLength, int32_t width, int32_t* count) {
  *count = 0;
  KVZP_WCHAR text[kFormatterUnits] = {};
  int rc = FloatToString(value, text, static_cast<int32_t>(sizeof text), digits);
  if (rc != kOk) return rc;
  const int32_t n = static_cast<int32_t>(KvzpWideLength(text));
  *count = n;
  rc = PlaceWideText(text, n, destination, destinationSize);
  *outputLength = n;
  if (sourceLength != nullptr && *sourceLength == 0) *sourceLength = width;
  return rc;
}

// The characters the parsers accept: an optional leading sign, then 0-9,
// full stop, E or e, an E or e possibly followed by one sign. Sets
// *nonZero when a digit 1-9 occurs and *units to the text's length.
bool CheckFloatText(const void* source, bool* nonZero, int32_t* units) {
  *nonZero = false;
  int32_t i = 0;
  KVZP_WCHAR c = GetUnit(source, 0);
  if (c == u'+' || c == u'-') ++i;
  for (;; ++i) {
    if (i >= kMaxParseUnits) return false;
    c = GetUnit(source, i);
    if (c == 0) break;
    if (c == u'.' || c == u'0') continue;
    if (c >= u'1' && c <= u'9') {
      *nonZero = true;
      continue;
    }
    if (c == u'E' || c == u'e') {
      KVZP_WCHAR next = GetUnit(source, i + 1);
      if (next == u'+' || next == u'-') ++i;
      continue;
    }
    return false;
  }
  *units = i;
  return true;
}

// Reads the decimal number at the start of an accepted text. False when
// no number can be read or its value is beyond a double's range (either
// way); the caller also refuses a zero and an infinite result.
bool ReadDouble(const void* source, int32_t units, double* value) {
  char text[kMaxParseUnits + 1];
  for (int32_t i = 0; i < units; ++i) text[i] = static_cast<char>(GetUnit(source, i));
  const char* begin = text;
  const char* end = text + units;
  if (begin < end && *begin == '+') ++begin;
  double v = 0.0;
  std::from_chars_result r = std::from_chars(begin, end, v, std::chars_format::general);
  if (r.ec != std::errc()) return false;
  *value = v;
  return true;
}

// Smallest magnitude that rounds to infinity in T.
template <typename T>
constexpr double OverflowBound() {
  if constexpr (sizeof(T) == sizeof(float)) {
    return 0x1.ffffffp+127;
  } else {
    return HUGE_VAL;
  }
}

// Parser of the standard form; rangeCode is 1617 (double) or 1613 (float).
template <typename T>
int ParseFloating(const void* source, void* destination, int32_t destinationSize, int32_t* outputLength,
                  int rangeCode) {
  if (source == nullptr || destination == nullptr || outputLength == nullptr) return kFailed;
  constexpr int32_t width = static_cast<int32_t>(sizeof(T));
  if (destinationSize < width) {
    *outputLength = width;
    return kTruncated;
  }
  bool nonZero = false;
  int32_t units = 0;
  if (!CheckFloatText(source, &nonZero, &units)) return rangeCode;
  T result = 0;
  if (nonZero) {
    double v = 0.0;
    if (!ReadDouble(source, units, &v)) return rangeCode;
    // Beyond the type's range in either direction, or too small for it.
    if (std::isinf(v) || std::fabs(v) >= OverflowBound<T>()) return rangeCode;
    result = static_cast<T>(v);
    if (result == 0) return rangeCode;
  }
  std::memcpy(destination, &result, sizeof result);
  *outputLength = width;
  return kOk;
}

}  // namespace

extern "C" {

KVZP_EXPORT int FloatToString(double value, KVZP_WCHAR* destination, int size, short digits) {
  if (destination == nullptr) return kFailed;
  // Infinities and NaN have no digits.
  if (!std::isfinite(value)) return kFailed;
  int precision = digits < 0 ? 0 : (digits > kMaxFractionDigits ? kMaxFractionDigits : digits);
  char raw[96];
  std::to_chars_result r =
      std::to_chars(raw, raw + sizeof raw, value, std::chars_format::scientific, precision);
  if (r.ec != std::errc()) return kFailed;
  // raw: [-]d[.ddd]e(+|-)dd[d]
  const char* p = raw;
  const char* end = r.ptr;
  bool negative = false;
  if (p < end && *p == '-') {
    negative = value != 0.0;  // no sign for negative zero
    ++p;
  }
  char digitText[kMaxFractionDigits + 1];
  int nDigits = 0;
  while (p < end && *p != 'e') {
    if (*p >= '0' && *p <= '9' && nDigits < kMaxFractionDigits + 1) digitText[nDigits++] = *p;
    ++p;
  }
  if (p == end) return kFailed;
  if (nDigits == 0) return kTruncated;
  int exponent = 0;
  std::from_chars_result e = std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exponent);
  if (e.ec != std::errc()) return kFailed;
  char exponentText[16];
  int exponentLength = std::snprintf(exponentText, sizeof exponentText, "%+2.2d", exponent);
  if (exponentLength <= 0 || exponentLength >= static_cast<int>(sizeof exponentText)) return kFailed;

  // The whole text and its terminator must fit the destination's size.
  int32_t length = (negative ? 1 : 0) + 2 + (nDigits - 1) + 1 + exponentLength;
  int32_t capacity = size > 0 ? size / 2 : 0;
  if (length + 1 > capacity) return kFailed;
  int32_t n = 0;
  if (negative) destination[n++] = u'-';
  destination[n++] = static_cast<KVZP_WCHAR>(digitText[0]);
  destination[n++] = u'.';
  for (int i = 1; i < nDigits; ++i) destination[n++] = static_cast<KVZP_WCHAR>(digitText[i]);
  destination[n++] = u'E';
  for (int i = 0; i < exponentLength; ++i) destination[n++] = static_cast<KVZP_WCHAR>(exponentText[i]);
  destination[n] = 0;
  return kOk;
}

KVZP_EXPORT int KVZPCnvDblToWVarcharSz(const void* source, int32_t* sourceLength, void* destination,
                                       int32_t destinationSize, int32_t* outputLength, const CodePageDesc*) {
  if (source == nullptr || destination == nullptr || outputLength == nullptr) return kFailed;
  if (DcnvShortSource(sourceLength, static_cast<int32_t>(sizeof(double)))) return kFailed;
  double value;
  std::memcpy(&value, source, sizeof value);
  int32_t n;
  return FormatFloating(value, 16, destination, sourceLength, destinationSize, outputLength, 8, &n);
}

KVZP_EXPORT int KVZPCnvDblToWVarcharSzOut(const void* source, int32_t* sourceLength, void* destination,
                                          int32_t destinationSize, int32_t* outputLength,
                                          const CodePageDesc*) {
  if (source == nullptr || destination == nullptr || outputLength == nullptr) return kFailed;
  if (DcnvShortSource(sourceLength, static_cast<int32_t>(sizeof(double)))) return kFailed;
  double value;
  std::memcpy(&value, source, sizeof value);
  int32_t n = 0;
  int rc = FormatFloating(value, 16, destination, sourceLength, destinationSize, outputLength, 8, &n);
  *outputLength = 2 * n;
  return rc;
}

KVZP_EXPORT int KVZPCnvWVarcharSzToDbl(const void* source, int32_t*, void* destination, int32_t destinationSize,
                                       int32_t* outputLength, const CodePageDesc*) {
  return ParseFloating<double>(source, destination, destinationSize, outputLength, kDoubleRange);
}

KVZP_EXPORT int KVZPCnvFltToWVarcharSz(const void* source, int32_t* sourceLength, void* destination,
                                       int32_t destinationSize, int32_t* outputLength, const CodePageDesc*) {
  if (source == nullptr || destination == nullptr || outputLength == nullptr) return kFailed;
  if (DcnvShortSource(sourceLength, static_cast<int32_t>(sizeof(float)))) return kFailed;
  float value;
  std::memcpy(&value, source, sizeof value);
  int32_t n;
  return FormatFloating(value, 7, destination, sourceLength, destinationSize, outputLength, 4, &n);
}

KVZP_EXPORT int KVZPCnvFltToWVarcharSzOut(const void* source, int32_t* sourceLength, void* destination,
                                          int32_t destinationSize, int32_t* outputLength,
                                          const CodePageDesc*) {
  if (source == nullptr || destination == nullptr || outputLength == nullptr) return kFailed;
  if (DcnvShortSource(sourceLength, static_cast<int32_t>(sizeof(float)))) return kFailed;
  float value;
  std::memcpy(&value, source, sizeof value);
  int32_t n = 0;
  int rc = FormatFloating(value, 7, destination, sourceLength, destinationSize, outputLength, 4, &n);
  *outputLength = 2 * n;
  return rc;
}

KVZP_EXPORT int KVZPCnvWVarcharSzToFlt(const void* source, int32_t*, void* destination, int32_t destinationSize,
                                       int32_t* outputLength, const CodePageDesc*) {
  return ParseFloating<float>(source, destination, destinationSize, outputLength, kFloatRange);
}

}  // extern "C"
