// Text helpers of the number conversions: placing a formatted text into a
// 16-bit destination, and the single-byte legs through the code page.
#include "dcnv_number_internal.h"

#include "dcnv_internal.h"

namespace dcnv_num {

int PlaceWideText(const KVZP_WCHAR* text, int32_t n, void* destination, int32_t destinationSize) {
  int32_t capacity = destinationSize > 0 ? destinationSize / 2 : 0;
  int32_t copy = n < capacity ? n : capacity;
  for (int32_t i = 0; i < copy; ++i) PutUnit(destination, i, text[i]);
  if (capacity < n) return kTruncated;
  if (capacity == n) {
    if (n > 0) PutUnit(destination, n - 1, 0);
    return kTruncated;
  }
  PutUnit(destination, n, 0);
  return kOk;
}

int WideDigitsToSingle(const KVZP_WCHAR* text, int32_t n, void* destination, int32_t destinationSize,
                       int32_t* bytes, const CodePageDesc* codePageDesc) {
  // Number texts are short (at most a few hundred units): convert into a
  // local buffer large enough for any code page, then measure the result
  // against the caller's destination.
  char local[1024];
  int32_t needed = 0;
  int32_t written = 0;
  *bytes = 0;
  if (n > 200) return kTruncated;
  if (n > 0) {
    int rc = DcnvWideToMultibyte(codePageDesc, text, n, local, static_cast<int32_t>(sizeof local), &needed,
                                 &written);
    if (rc != 0) {
      *bytes = needed;
      return rc;
    }
  }
  char* out = static_cast<char*>(destination);
  int32_t size = destinationSize > 0 ? destinationSize : 0;
  *bytes = written;
  if (written > size) {
    std::memcpy(out, local, static_cast<size_t>(size));
    return kTruncated;
  }
  std::memcpy(out, local, static_cast<size_t>(written));
  if (written < size) out[written] = 0;
  return kOk;
}

int SingleToWideDigits(const void* source, int32_t* sourceLength, KVZP_WCHAR* buffer, int32_t bufferUnits,
                       const CodePageDesc* codePageDesc) {
  const char* text = static_cast<const char*>(source);
  size_t length = std::strlen(text);
  if (length == 0) return kEmptySource;
  int32_t bytes = length > INT32_MAX ? INT32_MAX : static_cast<int32_t>(length);
  int32_t units = 0;
  int rc = DcnvMultibyteToWide(codePageDesc, text, bytes, buffer, bufferUnits, &units, nullptr);
  if (rc != 0) return rc;
  if (units >= bufferUnits) {
    buffer[bufferUnits - 1] = 0;
    return kTruncated;
  }
  buffer[units] = 0;
  if (sourceLength != nullptr && *sourceLength == 0) *sourceLength = bytes;
  return kOk;
}

}  // namespace dcnv_num
