// Helpers shared by the number conversions (integers, floating point,
// packed decimal, VARNUM). For the library's sources only.
#ifndef DCNV_NUMBER_INTERNAL_H
#define DCNV_NUMBER_INTERNAL_H

#include <cstdint>
#include <cstring>

#include "kvzp_ctrlblk.h"
#include "kvzp_dcnv_number.h"

namespace dcnv_num {

constexpr int kOk = 0;
constexpr int kFailed = -1;
constexpr int kEmptySource = 30;
constexpr int kZeroValue = KVZP_DCNV_RC_ZERO_VALUE;
constexpr int kTruncated = KVZP_RC_TRUNCATED;
constexpr int kNotANumber = KVZP_DCNV_RC_NOT_A_NUMBER;
constexpr int kFloatRange = KVZP_DCNV_RC_FLOAT_RANGE;
constexpr int kDoubleRange = KVZP_DCNV_RC_DOUBLE_RANGE;

// UTF-16 units are read and written through memcpy: cells of a row need
// not be aligned.
inline KVZP_WCHAR GetUnit(const void* text, int32_t index) {
  KVZP_WCHAR u;
  std::memcpy(&u, static_cast<const unsigned char*>(text) + 2 * static_cast<size_t>(index), 2);
  return u;
}
inline void PutUnit(void* text, int32_t index, KVZP_WCHAR u) {
  std::memcpy(static_cast<unsigned char*>(text) + 2 * static_cast<size_t>(index), &u, 2);
}

// Copies a formatted text of n units into a 16-bit destination of
// destinationSize bytes: 0 when the text and its terminator fit; 1609 when
// not, the destination then holding what fits (with the last unit
// replaced by the terminator when the text alone fits exactly).
int PlaceWideText(const KVZP_WCHAR* text, int32_t n, void* destination, int32_t destinationSize);

// Converts n units of digit text to single-byte text of the descriptor's
// code page into destination. *bytes receives the byte count of the whole
// text. 0 when it fits (terminated when a byte is left); 1609 when it does
// not (the destination holds the bytes that fit); else the conversion's code.
int WideDigitsToSingle(const KVZP_WCHAR* text, int32_t n, void* destination, int32_t destinationSize,
                       int32_t* bytes, const CodePageDesc* codePageDesc);

// Converts terminated single-byte text into a zeroed 16-bit buffer of
// bufferUnits units through the VarcharSz to WVarcharSz conversion (30 for
// an empty text, 1609 when it does not fit the buffer, its other codes).
int SingleToWideDigits(const void* source, int32_t* sourceLength, KVZP_WCHAR* buffer, int32_t bufferUnits,
                       const CodePageDesc* codePageDesc);

}  // namespace dcnv_num

#endif
