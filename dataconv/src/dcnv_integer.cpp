// Integer conversions: the eight integer widths to and from decimal text.
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "dcnv_internal.h"
#include "dcnv_number_internal.h"
#include "kvzp_dcnv_number.h"

using namespace dcnv_num;

namespace {

// Longest text: a minus sign and 20 digits.
constexpr int kMaxIntText = 21;

// Decimal text of a value: the minus sign for a negative value, then the
// digits of its magnitude; zero has no digits. Returns the unit count.
template <typename T>
int32_t IntToText(T value, KVZP_WCHAR* text) {
  uint64_t magnitude;
  bool negative = false;
  // For a signed T a negative value is widened to int64_t and negated in unsigned arithmetic, so
  // the most negative value works too: INT64_MIN becomes 0 - 2^63 mod 2^64 = 2^63, with no signed
  // overflow.
  if constexpr (std::is_signed_v<T>) {
    if (value < 0) {
      negative = true;
      magnitude = 0ULL - static_cast<uint64_t>(static_cast<int64_t>(value));
    } else {
      magnitude = static_cast<uint64_t>(value);
    }
  } else {
    magnitude = static_cast<uint64_t>(value);
  }
  // Digits are written from the end of the buffer backward, so no reversal is needed; 21 slots
  // cover the 20 digits of the largest uint64_t. Example: -305 fills slots 18 to 20 with 3, 0, 5,
  // first ends at 18, and the text becomes "-305" with n = 4.
  KVZP_WCHAR digits[kMaxIntText];
  int32_t first = kMaxIntText;
  // A zero value never enters the loop, so it yields no digits and n = 0; callers turn that into
  // kZeroValue.
  while (magnitude != 0) {
    digits[--first] = static_cast<KVZP_WCHAR>(u'0' + magnitude % 10);
    magnitude /= 10;
  }
  // The text is not terminated; callers rely on the returned count alone.
  int32_t n = 0;
  if (negative) text[n++] = u'-';
  for (int32_t i = first; i < kMaxIntText; ++i) text[n++] = digits[i];
  return n;
}

// Formatter of the standard form. *count receives the text's unit count.
template <typename T>
int FormatInteger(const void* source, int32_t* sourceLength, void* destination, int32_t destinationSize,
                  int32_t* outputLength, int32_t* count) {
  *count = 0;
  // The count was cleared before these checks, so a caller reading it after kFailed sees 0.
  if (source == nullptr || destination == nullptr || outputLength == nullptr) return kFailed;
  if (DcnvShortSource(sourceLength, static_cast<int32_t>(sizeof(T)))) return kFailed;
  T value;
  // Copying with memcpy means source needs no particular alignment for T.
  std::memcpy(&value, source, sizeof value);
  KVZP_WCHAR text[kMaxIntText];
  int32_t n = IntToText(value, text);
  *count = n;
  // PlaceWideText decides whether the n units fit destinationSize and its code is returned as is,
  // but outputLength gets the unit count either way, so a failed placement still reports the
  // needed length.
  int rc = PlaceWideText(text, n, destination, destinationSize);
  *outputLength = n;
  // A zero source length from the caller is replaced by the width of T in bytes.
  if (sourceLength != nullptr && *sourceLength == 0) *sourceLength = static_cast<int32_t>(sizeof(T));
  if (rc != kOk) return rc;
  // Zero is reported as kZeroValue with an empty text, not as kOk with the digit 0.
  return n == 0 ? kZeroValue : kOk;
}

// Parser of the standard form: an optional leading minus (signed widths),
// then digits 0-9 up to the terminator; an empty text is 0. A text whose
// value lies outside the width's range is refused like a bad character.
template <typename T>
int ParseInteger(const void* source, int32_t* sourceLength, void* destination, int32_t destinationSize,
                 int32_t* outputLength, int badCode) {
  if (source == nullptr || destination == nullptr || outputLength == nullptr) return kFailed;
  // The size is checked before any text is read, so a short buffer reports kTruncated and the
  // needed width even for text that would be refused.
  if (destinationSize < static_cast<int32_t>(sizeof(T))) {
    *outputLength = static_cast<int32_t>(sizeof(T));
    return kTruncated;
  }
  int32_t i = 0;
  bool negative = false;
  // For unsigned widths a minus is not skipped, so it fails as a bad character in the loop.
  if (std::is_signed_v<T> && GetUnit(source, 0) == u'-') {
    negative = true;
    i = 1;
  }
  using Limits = std::numeric_limits<T>;
  // The negative side allows one more than max: for int8_t, "-128" has limit 128 while "128" has
  // limit 127. For uint64_t the limit is UINT64_MAX itself, which still fits the accumulator.
  const uint64_t limit =
      negative ? static_cast<uint64_t>(Limits::max()) + 1u : static_cast<uint64_t>(Limits::max());
  uint64_t magnitude = 0;
  for (;; ++i) {
    KVZP_WCHAR c = GetUnit(source, i);
    if (c == 0) break;
    // Any other character, a plus sign or a second minus included, gives the caller's badCode;
    // destination and outputLength are then left untouched.
    if (c < u'0' || c > u'9') return badCode;
    unsigned digit = static_cast<unsigned>(c - u'0');
    // Testing before the multiply keeps magnitude * 10 + digit within limit without overflow. For
    // int8_t "128": after "12", (127 - 8) / 10 = 11 and 12 > 11, so it is refused; for "-128",
    // (128 - 8) / 10 = 12, so 128 is accepted.
    if (magnitude > (limit - digit) / 10) return badCode;
    magnitude = magnitude * 10 + digit;
  }
  // Unsigned negation then narrowing to T keeps the low bits, so magnitude 128 with a minus
  // becomes -128 in int8_t. An empty text or a lone minus leaves magnitude 0 and stores 0.
  uint64_t bits = negative ? 0ULL - magnitude : magnitude;
  T value = static_cast<T>(bits);
  std::memcpy(destination, &value, sizeof value);
  *outputLength = static_cast<int32_t>(sizeof(T));
  // The consumed length is in bytes, two per unit, counting the minus but not the terminator:
  // "-42" gives 6.
  if (sourceLength != nullptr && *sourceLength == 0) *sourceLength = 2 * i;
  return kOk;
}

// Out variant: the base result, and the unit count times 2 in outputLength.
template <typename T>
int FormatIntegerOut(const void* source, int32_t* sourceLength, void* destination, int32_t destinationSize,
                     int32_t* outputLength) {
  int32_t n = 0;
  int rc = FormatInteger<T>(source, sourceLength, destination, destinationSize, outputLength, &n);
  // kTruncated and kZeroValue also pass this test, so after them the byte count replaces the unit
  // count: 0 for a zero value, 8 for "1234".
  if (rc != kFailed) *outputLength = 2 * n;
  return rc;
}

// Single-byte formatter: 16-bit text in a local intermediate, then the
// descriptor's code page into the destination.
template <typename T>
int FormatIntegerSingle(const void* source, int32_t* sourceLength, void* destination, int32_t destinationSize,
                        int32_t* outputLength, const CodePageDesc* codePageDesc, int32_t intermediateUnits) {
  if (source == nullptr || destination == nullptr || outputLength == nullptr) return kFailed;
  // 22 units hold the longest uint64_t text; intermediateUnits limits how much of it FormatInteger
  // may use, passed as a byte size of twice that count.
  KVZP_WCHAR text[22] = {};
  int32_t n = 0;
  int32_t units = 0;
  // The unit count FormatInteger stores through its output parameter is dropped; n carries the
  // count onward.
  int rc = FormatInteger<T>(source, sourceLength, text, 2 * intermediateUnits, &units, &n);
  // kZeroValue still goes on to the conversion with n = 0, so a zero value reaches the single-byte
  // side as an empty text.
  if (rc != kOk && rc != kZeroValue) {
    *outputLength = 0;
    return rc;
  }
  int32_t bytes = 0;
  // WideDigitsToSingle writes the n units in the code page of codePageDesc; its byte count becomes
  // the output length even when it fails.
  rc = WideDigitsToSingle(text, n, destination, destinationSize, &bytes, codePageDesc);
  *outputLength = bytes;
  if (rc != kOk) return rc;
  // Zero bytes written is reported as kZeroValue, as in the 16-bit formatter.
  return bytes == 0 ? kZeroValue : kOk;
}

// Single-byte parser: the text into a local 16-bit intermediate through the
// descriptor's code page, then the 16-bit parser.
template <typename T>
int ParseIntegerSingle(const void* source, int32_t* sourceLength, void* destination, int32_t destinationSize,
                       int32_t* outputLength, const CodePageDesc* codePageDesc, int32_t intermediateUnits) {
  if (source == nullptr || destination == nullptr || outputLength == nullptr) return kFailed;
  // The intermediate starts zeroed, so units the converter leaves unwritten read as terminators in
  // ParseInteger.
  KVZP_WCHAR text[22] = {};
  // The caller's sourceLength goes to the converter; ParseInteger gets nullptr and reports no
  // consumed length of its own.
  int rc = SingleToWideDigits(source, sourceLength, text, intermediateUnits, codePageDesc);
  if (rc != kOk) {
    *outputLength = 0;
    return rc;
  }
  rc = ParseInteger<T>(text, nullptr, destination, destinationSize, outputLength, kNotANumber);
  // A bad character or out-of-range value gives kNotANumber with a zero output length; kTruncated
  // keeps the width ParseInteger stored.
  if (rc == kNotANumber) *outputLength = 0;
  return rc;
}

// Reader of the short forms: at most maxCount units from startIndex on, the
// first minus sign anywhere making the value negative.
int ReadShortInt(const KVZP_WCHAR* text, int32_t* nextIndex, int32_t* value, int32_t startIndex,
                 int32_t maxCount) {
  if (text == nullptr || value == nullptr) return kFailed;
  *value = 0;
  // A non-positive count reads nothing: the value is 0 and kOk is returned before startIndex is
  // checked, so even a negative startIndex passes here.
  if (maxCount <= 0) {
    if (nextIndex != nullptr) *nextIndex = startIndex;
    return kOk;
  }
  if (startIndex < 0) return kFailed;
  // Digits accumulate as a magnitude of at most 2^31 (the most negative value).
  constexpr uint64_t kLimit = 2147483648ULL;
  uint64_t magnitude = 0;
  bool negative = false;
  int32_t index = startIndex;
  // The loop stops at whichever comes first, maxCount units or a zero unit.
  while (maxCount > 0 && text[index] != 0) {
    KVZP_WCHAR c = text[index];
    ++index;
    --maxCount;
    // Only the first minus counts, wherever it stands: "12-3" reads as -123; a second minus is a
    // bad character.
    if (c == u'-' && !negative) {
      negative = true;
      continue;
    }
    if (c < u'0' || c > u'9') {
      *value = static_cast<int32_t>(static_cast<uint32_t>(magnitude));
      return kFailed;
    }
    magnitude = magnitude * 10 + static_cast<unsigned>(c - u'0');
    // Checking after each digit keeps magnitude at most 2^31 before the next multiply, far inside
    // uint64_t; on this failure the value stays 0.
    if (magnitude > kLimit) return kFailed;
  }
  // 2^31 is valid only when negative: "-2147483648" gives INT32_MIN while "2147483648" is refused.
  if (!negative && magnitude == kLimit) return kFailed;
  uint32_t bits = static_cast<uint32_t>(negative ? 0ULL - magnitude : magnitude);
  *value = static_cast<int32_t>(bits);
  // nextIndex is the index just past the last unit read, where the terminator or the maxCount
  // limit stopped the loop.
  if (nextIndex != nullptr) *nextIndex = index;
  return kOk;
}

}  // namespace

extern "C" {

// ---- Unsigned 64-bit ----

KVZP_EXPORT int KVZPCnvULONGLONGToWVarcharSz(const void* source, int32_t* sourceLength, void* destination,
                                             int32_t destinationSize, int32_t* outputLength,
                                             const CodePageDesc*) {
  // n is only the place FormatInteger requires for its count; this form does not report it.
  int32_t n;
  return FormatInteger<uint64_t>(source, sourceLength, destination, destinationSize, outputLength, &n);
}

KVZP_EXPORT int KVZPCnvULONGLONGToWVarcharSzOut(const void* source, int32_t* sourceLength, void* destination,
                                                int32_t destinationSize, int32_t* outputLength,
                                                const CodePageDesc*) {
  return FormatIntegerOut<uint64_t>(source, sourceLength, destination, destinationSize, outputLength);
}

KVZP_EXPORT int KVZPCnvULONGLONGToVarcharSz(const void* source, int32_t* sourceLength, void* destination,
                                            int32_t destinationSize, int32_t* outputLength,
                                            const CodePageDesc* codePageDesc) {
  // 22 units of intermediate fit the 20 digits of the largest uint64_t.
  return FormatIntegerSingle<uint64_t>(source, sourceLength, destination, destinationSize, outputLength,
                                       codePageDesc, 22);
}

KVZP_EXPORT int KVZPCnvWVarcharSzToULONGLONG(const void* source, int32_t* sourceLength, void* destination,
                                             int32_t destinationSize, int32_t* outputLength,
                                             const CodePageDesc*) {
  return ParseInteger<uint64_t>(source, sourceLength, destination, destinationSize, outputLength,
                                kNotANumber);
}

KVZP_EXPORT int KVZPCnvVarcharSzToULONGLONG(const void* source, int32_t* sourceLength, void* destination,
                                            int32_t destinationSize, int32_t* outputLength,
                                            const CodePageDesc* codePageDesc) {
  return ParseIntegerSingle<uint64_t>(source, sourceLength, destination, destinationSize, outputLength,
                                      codePageDesc, 22);
}

// ---- Unsigned 32-bit ----

KVZP_EXPORT int KVZPCnvUIntToWVarcharSz(const void* source, int32_t* sourceLength, void* destination,
                                        int32_t destinationSize, int32_t* outputLength, const CodePageDesc*) {
  int32_t n;
  return FormatInteger<uint32_t>(source, sourceLength, destination, destinationSize, outputLength, &n);
}

KVZP_EXPORT int KVZPCnvUIntToWVarcharSzOut(const void* source, int32_t* sourceLength, void* destination,
                                           int32_t destinationSize, int32_t* outputLength,
                                           const CodePageDesc*) {
  return FormatIntegerOut<uint32_t>(source, sourceLength, destination, destinationSize, outputLength);
}

// 12 units cover the 10 digits of UINT32_MAX.
KVZP_EXPORT int KVZPCnvUIntToVarcharSz(const void* source, int32_t* sourceLength, void* destination,
                                       int32_t destinationSize, int32_t* outputLength,
                                       const CodePageDesc* codePageDesc) {
  return FormatIntegerSingle<uint32_t>(source, sourceLength, destination, destinationSize, outputLength,
                                       codePageDesc, 12);
}

KVZP_EXPORT int KVZPCnvWVarcharSzToUInt(const void* source, int32_t* sourceLength, void* destination,
                                        int32_t destinationSize, int32_t* outputLength, const CodePageDesc*) {
  return ParseInteger<uint32_t>(source, sourceLength, destination, destinationSize, outputLength,
                                kNotANumber);
}

KVZP_EXPORT int KVZPCnvVarcharSzToUInt(const void* source, int32_t* sourceLength, void* destination,
                                       int32_t destinationSize, int32_t* outputLength,
                                       const CodePageDesc* codePageDesc) {
  // A short destination is reported here before the code-page conversion and before the null
  // checks of ParseIntegerSingle; the needed size of 4 is stored only when outputLength is given.
  if (outputLength != nullptr && destinationSize < 4) {
    *outputLength = 4;
    return kTruncated;
  }
  return ParseIntegerSingle<uint32_t>(source, sourceLength, destination, destinationSize, outputLength,
                                      codePageDesc, 12);
}

// ---- Signed 64-bit ----

KVZP_EXPORT int KVZPCnvLongLongToWVarcharSz(const void* source, int32_t* sourceLength, void* destination,
                                            int32_t destinationSize, int32_t* outputLength,
                                            const CodePageDesc*) {
  int32_t n;
  return FormatInteger<int64_t>(source, sourceLength, destination, destinationSize, outputLength, &n);
}

KVZP_EXPORT int KVZPCnvLongLongToWVarcharSzOut(const void* source, int32_t* sourceLength, void* destination,
                                               int32_t destinationSize, int32_t* outputLength,
                                               const CodePageDesc*) {
  return FormatIntegerOut<int64_t>(source, sourceLength, destination, destinationSize, outputLength);
}

KVZP_EXPORT int KVZPCnvWVarcharSzToLongLong(const void* source, int32_t* sourceLength, void* destination,
                                            int32_t destinationSize, int32_t* outputLength,
                                            const CodePageDesc*) {
  return ParseInteger<int64_t>(source, sourceLength, destination, destinationSize, outputLength,
                               kNotANumber);
}

// ---- Signed 32-bit ----

KVZP_EXPORT int KVZPCnvIntToWVarcharSz1(const void* source, int32_t* sourceLength, void* destination,
                                        int32_t destinationSize, int32_t* outputLength, const CodePageDesc*) {
  int32_t n;
  return FormatInteger<int32_t>(source, sourceLength, destination, destinationSize, outputLength, &n);
}

KVZP_EXPORT int KVZPCnvIntToWVarcharSz1Out(const void* source, int32_t* sourceLength, void* destination,
                                           int32_t destinationSize, int32_t* outputLength,
                                           const CodePageDesc*) {
  // Unlike the other Out variants, the byte count is stored only on success.
  if (outputLength == nullptr) return kFailed;
  // units takes FormatInteger's unit count and is discarded; only the doubled n reaches the
  // caller, so a zero value, which returns kZeroValue, leaves outputLength unchanged.
  int32_t units = 0;
  int32_t n = 0;
  int rc = FormatInteger<int32_t>(source, sourceLength, destination, destinationSize, &units, &n);
  if (rc == kOk) *outputLength = 2 * n;
  return rc;
}

KVZP_EXPORT int KVZPCnvWVarcharSzToInt1(const void* source, int32_t* sourceLength, void* destination,
                                        int32_t destinationSize, int32_t* outputLength, const CodePageDesc*) {
  return ParseInteger<int32_t>(source, sourceLength, destination, destinationSize, outputLength, kNotANumber);
}

// ---- 16-bit ----

KVZP_EXPORT int KVZPCnvSmallIntToWVarcharSz(const void* source, int32_t* sourceLength, void* destination,
                                            int32_t destinationSize, int32_t* outputLength,
                                            const CodePageDesc*) {
  int32_t n;
  return FormatInteger<int16_t>(source, sourceLength, destination, destinationSize, outputLength, &n);
}

KVZP_EXPORT int KVZPCnvSmallIntToWVarcharSzOut(const void* source, int32_t* sourceLength, void* destination,
                                               int32_t destinationSize, int32_t* outputLength,
                                               const CodePageDesc*) {
  return FormatIntegerOut<int16_t>(source, sourceLength, destination, destinationSize, outputLength);
}

KVZP_EXPORT int KVZPCnvWVarcharSzToSmallInt(const void* source, int32_t* sourceLength, void* destination,
                                            int32_t destinationSize, int32_t* outputLength,
                                            const CodePageDesc*) {
  // This member answers -1, not 1612, for text that is not a number.
  return ParseInteger<int16_t>(source, sourceLength, destination, destinationSize, outputLength, kFailed);
}

KVZP_EXPORT int KVZPCnvSmallUIntToWVarcharSz(const void* source, int32_t* sourceLength, void* destination,
                                             int32_t destinationSize, int32_t* outputLength,
                                             const CodePageDesc*) {
  int32_t n;
  return FormatInteger<uint16_t>(source, sourceLength, destination, destinationSize, outputLength, &n);
}

KVZP_EXPORT int KVZPCnvSmallUIntToWVarcharSzOut(const void* source, int32_t* sourceLength, void* destination,
                                                int32_t destinationSize, int32_t* outputLength,
                                                const CodePageDesc*) {
  return FormatIntegerOut<uint16_t>(source, sourceLength, destination, destinationSize, outputLength);
}

KVZP_EXPORT int KVZPCnvWVarcharSzToSmallUInt(const void* source, int32_t* sourceLength, void* destination,
                                             int32_t destinationSize, int32_t* outputLength,
                                             const CodePageDesc*) {
  return ParseInteger<uint16_t>(source, sourceLength, destination, destinationSize, outputLength,
                                kNotANumber);
}

// ---- 8-bit ----

KVZP_EXPORT int KVZPCnvTinyIntToWVarcharSz(const void* source, int32_t* sourceLength, void* destination,
                                           int32_t destinationSize, int32_t* outputLength,
                                           const CodePageDesc*) {
  int32_t n;
  return FormatInteger<int8_t>(source, sourceLength, destination, destinationSize, outputLength, &n);
}

KVZP_EXPORT int KVZPCnvTinyIntToWVarcharSzOut(const void* source, int32_t* sourceLength, void* destination,
                                              int32_t destinationSize, int32_t* outputLength,
                                              const CodePageDesc*) {
  return FormatIntegerOut<int8_t>(source, sourceLength, destination, destinationSize, outputLength);
}

KVZP_EXPORT int KVZPCnvWVarcharSzToTinyInt(const void* source, int32_t* sourceLength, void* destination,
                                           int32_t destinationSize, int32_t* outputLength,
                                           const CodePageDesc*) {
  return ParseInteger<int8_t>(source, sourceLength, destination, destinationSize, outputLength, kNotANumber);
}

KVZP_EXPORT int KVZPCnvTinyUIntToWVarcharSz(const void* source, int32_t* sourceLength, void* destination,
                                            int32_t destinationSize, int32_t* outputLength,
                                            const CodePageDesc*) {
  int32_t n;
  return FormatInteger<uint8_t>(source, sourceLength, destination, destinationSize, outputLength, &n);
}

KVZP_EXPORT int KVZPCnvTinyUIntToWVarcharSzOut(const void* source, int32_t* sourceLength, void* destination,
                                               int32_t destinationSize, int32_t* outputLength,
                                               const CodePageDesc*) {
  return FormatIntegerOut<uint8_t>(source, sourceLength, destination, destinationSize, outputLength);
}

KVZP_EXPORT int KVZPCnvWVarcharSzToTinyUInt(const void* source, int32_t* sourceLength, void* destination,
                                            int32_t destinationSize, int32_t* outputLength,
                                            const CodePageDesc*) {
  return ParseInteger<uint8_t>(source, sourceLength, destination, destinationSize, outputLength,
                               kNotANumber);
}

// ---- Short forms ----

KVZP_EXPORT int KVZPCnvIntToWVarcharSz(int value, KVZP_WCHAR* destination, int* length) {
  // The caller must provide room for up to 12 units, a minus, 10 digits and the terminator; the
  // text is written unit by unit with PutUnit.
  if (destination == nullptr) return kFailed;
  KVZP_WCHAR text[kMaxIntText];
  int32_t n = IntToText<int32_t>(value, text);
  for (int32_t i = 0; i < n; ++i) PutUnit(destination, i, text[i]);
  // A zero value writes only the terminator, so its text is empty and kZeroValue is returned.
  PutUnit(destination, n, 0);
  if (length != nullptr) *length = n;
  return n == 0 ? kZeroValue : kOk;
}

KVZP_EXPORT int KVZPCnvIntToVarcharSz(int value, char* destination, int* size, uint32_t codePage,
                                      char dbmsType) {
  if (destination == nullptr || size == nullptr) return kFailed;
  // 12 units, 24 bytes, hold the longest int32_t text of 11 units; FormatInteger reads the address
  // of value as its source, with no source length.
  KVZP_WCHAR text[12] = {};
  int32_t units = 0;
  int32_t n = 0;
  int rc = FormatInteger<int32_t>(&value, nullptr, text, static_cast<int32_t>(sizeof text), &units, &n);
  if (rc != kOk && rc != kZeroValue) return rc;
  // The descriptor is built from the code page and the dbmsType byte for this call only.
  CodePageDesc desc = DcnvMakeDesc(codePage, static_cast<uint8_t>(dbmsType));
  int32_t bytes = 0;
  // *size is read as the destination capacity in bytes and replaced by the bytes written only on
  // success.
  rc = WideDigitsToSingle(text, n, destination, *size, &bytes, &desc);
  if (rc != kOk) return rc;
  *size = bytes;
  return bytes == 0 ? kZeroValue : kOk;
}

KVZP_EXPORT int KVZPCnvVarcharSzToInt(const char* source, int* value, int offset, int count, uint32_t codePage,
                                      char dbmsType) {
  // offset must not be negative; reading starts that many bytes into source.
  if (source == nullptr || value == nullptr || offset < 0) return kFailed;
  // The count is bounded by the 11 bytes of the work buffer; the copy ends
  // at the text's zero byte. A text that goes on past the buffer is not
  // read short: it is refused.
  char text[12] = {};
  const char* from = source + offset;
  int32_t copied = 0;
  while (copied < count && copied < 11 && from[copied] != 0) {
    text[copied] = from[copied];
    ++copied;
  }
  // Refusal needs all 11 slots filled, a count above 11 and a nonzero twelfth byte: count 14 over
  // "00000000012345" is kNotANumber, while count 11 over the same text reads "00000000012", giving
  // 12.
  if (copied == 11 && count > 11 && from[11] != 0) return kNotANumber;
  CodePageDesc desc = DcnvMakeDesc(codePage, static_cast<uint8_t>(dbmsType));
  KVZP_WCHAR wide[12] = {};
  // The converter reads the zero-terminated work buffer and passes back no length; the 12-unit
  // wide buffer starts zeroed.
  int rc = SingleToWideDigits(text, nullptr, wide, 12, &desc);
  if (rc != kOk) return rc;
  int32_t width = 0;
  // The destination is the caller's int, given as 4 bytes; the stored width is discarded, and a
  // non-digit or out-of-range text gives kNotANumber.
  return ParseInteger<int32_t>(wide, nullptr, value, 4, &width, kNotANumber);
}

KVZP_EXPORT int KVZPCnvWVarcharSzToInt(const KVZP_WCHAR* text, int* value, int startIndex, int maxCount) {
  // This form passes no nextIndex, so where the reader stopped is not reported.
  return ReadShortInt(text, nullptr, value, startIndex, maxCount);
}

KVZP_EXPORT int KVZPCnvWVarcharSzToInt2(const KVZP_WCHAR* text, int* nextIndex, int* value, int startIndex,
                                        int maxCount) {
  // The same reader, also storing the index past the last unit read, but only on success.
  return ReadShortInt(text, nextIndex, value, startIndex, maxCount);
}

}  // extern "C"
