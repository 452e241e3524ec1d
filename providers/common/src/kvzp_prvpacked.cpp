// Packed decimal values read whole: a digit in every digit half-byte and a
// sign in the last one.
#include "kvzp_prvpacked.h"

#include <string.h>

#include "kvzp_dataconv.h"
#include "kvzp_dcnv_number.h"

namespace {

// A field given with length 0 is measured up to its sign within this many
// bytes, as the conversions measure it.
constexpr int32_t kMaxMeasuredBytes = 44;

// An Oracle number: the most bytes after its length byte, the most base-100
// digits, the exponent byte of zero and a negative number's terminator.
constexpr int32_t kVarnumMostLength = 21;
constexpr int32_t kVarnumMostDigits = 20;
constexpr unsigned char kVarnumZeroExponent = 0x80;
constexpr unsigned char kVarnumNegativeEnd = 102;

// Whether a packed value has more significant digits than its field's
// PRECISION (desc is the field; one without a precision holds what its
// bytes hold). A length of 0 is measured as the conversions measure it.
// Significant digits of a packed decimal of `bytes` bytes.
int32_t SignificantDigits(const unsigned char* field, int32_t bytes) {
  int32_t significant = 0;
  for (int32_t i = 0; i < bytes; ++i) {
    const unsigned high = field[i] >> 4, low = field[i] & 0x0Fu;
    if (significant > 0 || high != 0) ++significant;
    if (i + 1 < bytes && (significant > 0 || low != 0)) ++significant;
  }
  return significant;
}

bool SourceOverPrecision(const void* value, int32_t bytes, const CodePageDesc* desc) {
  if (desc == nullptr || desc->dataType != KVZP_DT_DECIMAL_PKD || desc->precision <= 0) return false;
  const unsigned char* field = static_cast<const unsigned char*>(value);
  if (bytes == 0)
    for (int32_t i = 0; i < kMaxMeasuredBytes && bytes == 0; ++i)
      if ((field[i] & 0x0F) > 9) bytes = i + 1;
  return SignificantDigits(field, bytes) > desc->precision;
}

// A text converted to packed decimal by `convert`, refused with 1609 and
// nothing written when the packed value has more digits than its field's
// PRECISION (the digits are counted in the result, whatever the text's code
// page).
int PackWithinPrecision(KVZP_CONVERT_FN convert, const void* source, int32_t* sourceLength, void* destination,
                        int32_t destinationSize, int32_t* outputLength, const CodePageDesc* desc) {
  if (desc == nullptr || desc->dataType != KVZP_DT_DECIMAL_PKD || desc->precision <= 0 || destination == nullptr ||
      destinationSize <= 0)
    return convert(source, sourceLength, destination, destinationSize, outputLength, desc);
  // A PRECISION of up to 254 digits takes at most 128 bytes: a longer value
  // is over it whatever the destination holds.
  unsigned char packed[128];
  const int32_t room = destinationSize < static_cast<int32_t>(sizeof packed) ? destinationSize
                                                                           : static_cast<int32_t>(sizeof packed);
  int32_t written = 0;
  int rc = convert(source, sourceLength, packed, room, &written, desc);
  if ((rc == KVZP_DCNV_RC_TRUNCATED && room < destinationSize) ||
      (rc == 0 && written > 0 && written <= room && SourceOverPrecision(packed, written, desc))) {
    if (outputLength != nullptr) *outputLength = 0;
    return KVZP_DCNV_RC_TRUNCATED;
  }
  if (rc == 0 && written > 0 && written <= room) memcpy(destination, packed, static_cast<size_t>(written));
  if (outputLength != nullptr) *outputLength = written;
  return rc;
}

}  // namespace

bool KvzpPrvPackedReadsWhole(const void* value, int32_t bytes) {
  if (value == nullptr || bytes < 0) return false;
  const unsigned char* field = static_cast<const unsigned char*>(value);
  if (bytes == 0) {
    for (int32_t i = 0; i < kMaxMeasuredBytes && bytes == 0; ++i)
      if ((field[i] & 0x0F) > 9) bytes = i + 1;
    if (bytes == 0) return false;
  }
  for (int32_t i = 0; i < bytes; ++i) {
    if ((field[i] >> 4) > 9) return false;
    const unsigned low = field[i] & 0x0Fu;
    if (i + 1 < bytes ? low > 9 : low < 0xA) return false;
  }
  return true;
}

bool KvzpPrvPackedFits(const void* value, int32_t bytes, int32_t precision) {
  if (bytes <= 0 || !KvzpPrvPackedReadsWhole(value, bytes)) return false;
  return precision <= 0 || SignificantDigits(static_cast<const unsigned char*>(value), bytes) <= precision;
}

bool KvzpPrvVarnumFits(const void* value, int32_t bytes) {
  if (value == nullptr || bytes < 2) return false;
  const unsigned char* v = static_cast<const unsigned char*>(value);
  const int32_t length = v[0];
  if (length < 1 || length > kVarnumMostLength || length >= bytes) return false;
  if (length == 1) return v[1] == kVarnumZeroExponent;
  if ((v[1] & 0x80) != 0) {
    for (int32_t i = 2; i <= length; ++i)
      if (v[i] < 1 || v[i] > 100) return false;
    return true;
  }
  // Negative: the terminator closes fewer than the most digits.
  int32_t last = length;
  if (v[length] == kVarnumNegativeEnd)
    --last;
  else if (length - 1 < kVarnumMostDigits)
    return false;
  if (last < 2) return false;
  for (int32_t i = 2; i <= last; ++i)
    if (v[i] < 2 || v[i] > 101) return false;
  return true;
}

int KvzpPrvDecPkdToWVarcharSz(const void* source, int32_t* sourceLength, void* destination, int32_t destinationSize,
                              int32_t* outputLength, const CodePageDesc* desc) {
  if (!KvzpPrvPackedReadsWhole(source, sourceLength != nullptr ? *sourceLength : -1) ||
      SourceOverPrecision(source, *sourceLength, desc)) {
    if (outputLength != nullptr) *outputLength = 0;
    return KVZP_DCNV_RC_FAILED;
  }
  return KVZPCnvDecPkdToWVarcharSz(source, sourceLength, destination, destinationSize, outputLength, desc);
}

int KvzpPrvDecPkdToVarcharSz(const void* source, int32_t* sourceLength, void* destination, int32_t destinationSize,
                             int32_t* outputLength, const CodePageDesc* desc) {
  if (!KvzpPrvPackedReadsWhole(source, sourceLength != nullptr ? *sourceLength : -1) ||
      SourceOverPrecision(source, *sourceLength, desc)) {
    if (outputLength != nullptr) *outputLength = 0;
    return KVZP_DCNV_RC_FAILED;
  }
  return KVZPCnvDecPkdToVarcharSz(source, sourceLength, destination, destinationSize, outputLength, desc);
}

int KvzpPrvWVarcharSzToDecPkd(const void* source, int32_t* sourceLength, void* destination, int32_t destinationSize,
                              int32_t* outputLength, const CodePageDesc* desc) {
  return PackWithinPrecision(KVZPCnvWVarcharSzToDecPkd, source, sourceLength, destination, destinationSize,
                             outputLength, desc);
}

int KvzpPrvVarcharSzToDecPkd(const void* source, int32_t* sourceLength, void* destination, int32_t destinationSize,
                             int32_t* outputLength, const CodePageDesc* desc) {
  return PackWithinPrecision(KVZPCnvVarcharSzToDecPkd, source, sourceLength, destination, destinationSize,
                             outputLength, desc);
}
