// Packed decimal values read whole: a digit in every digit half-byte and a
// sign in the last one.
#include "kvzp_prvpacked.h"

#include "kvzp_dataconv.h"
#include "kvzp_dcnv_number.h"

namespace {

// A field given with length 0 is measured up to its sign within this many
// bytes, as the conversions measure it.
constexpr int32_t kMaxMeasuredBytes = 44;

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

int KvzpPrvDecPkdToWVarcharSz(const void* source, int32_t* sourceLength, void* destination, int32_t destinationSize,
                              int32_t* outputLength, const CodePageDesc* desc) {
  if (!KvzpPrvPackedReadsWhole(source, sourceLength != nullptr ? *sourceLength : -1)) {
    if (outputLength != nullptr) *outputLength = 0;
    return KVZP_DCNV_RC_FAILED;
  }
  return KVZPCnvDecPkdToWVarcharSz(source, sourceLength, destination, destinationSize, outputLength, desc);
}

int KvzpPrvDecPkdToVarcharSz(const void* source, int32_t* sourceLength, void* destination, int32_t destinationSize,
                             int32_t* outputLength, const CodePageDesc* desc) {
  if (!KvzpPrvPackedReadsWhole(source, sourceLength != nullptr ? *sourceLength : -1)) {
    if (outputLength != nullptr) *outputLength = 0;
    return KVZP_DCNV_RC_FAILED;
  }
  return KVZPCnvDecPkdToVarcharSz(source, sourceLength, destination, destinationSize, outputLength, desc);
}
