// Conversion between multibyte text and UTF-16 with a cached converter; bad
// input stops the conversion instead of being substituted.
#include <cstring>

#include "icu_internal.h"
#include "kvzp_wchar.h"

namespace kvzp_icu {

namespace {

// Callback modes (KVZP_ICU_CONVERTER.ucCallbackMode and the constants below):
// ICU's substitution, stop at bad input, or skip it.
constexpr uint8_t kModeSubstitute = 0;
constexpr uint8_t kModeStop = 1;
constexpr uint8_t kModeSkip = 2;

const uint8_t kStopAlways = kModeStop;

bool IsBadInput(UConverterCallbackReason reason) {
  return reason == UCNV_UNASSIGNED || reason == UCNV_IRREGULAR || reason == UCNV_ILLEGAL;
}

UErrorCode StopStatus(uint8_t mode, UConverterCallbackReason reason) {
  if (mode != kModeStop) return U_ZERO_ERROR;
  return reason == UCNV_ILLEGAL ? U_ILLEGAL_CHAR_FOUND : U_INVALID_CHAR_FOUND;
}

// The mode is read only for bad input: reset, close and clone leave the
// status clear in every mode.
extern "C" void ModeToUnicode(const void* pContext, UConverterToUnicodeArgs* pArgs, const char* pUnits,
                              int32_t length, UConverterCallbackReason reason, UErrorCode* pStatus) {
  if (!IsBadInput(reason)) {
    *pStatus = U_ZERO_ERROR;
    return;
  }
  const uint8_t mode = pContext != nullptr ? *static_cast<const uint8_t*>(pContext) : kModeSubstitute;
  if (mode == kModeSubstitute)
    UCNV_TO_U_CALLBACK_SUBSTITUTE(nullptr, pArgs, pUnits, length, reason, pStatus);
  else
    *pStatus = StopStatus(mode, reason);
}

extern "C" void ModeFromUnicode(const void* pContext, UConverterFromUnicodeArgs* pArgs, const UChar* pUnits,
                                int32_t length, UChar32 codePoint, UConverterCallbackReason reason,
                                UErrorCode* pStatus) {
  if (!IsBadInput(reason)) {
    *pStatus = U_ZERO_ERROR;
    return;
  }
  const uint8_t mode = pContext != nullptr ? *static_cast<const uint8_t*>(pContext) : kModeSubstitute;
  if (mode == kModeSubstitute)
    UCNV_FROM_U_CALLBACK_SUBSTITUTE(nullptr, pArgs, pUnits, length, codePoint, reason, pStatus);
  else
    *pStatus = StopStatus(mode, reason);
}

void SetCallbacks(UConverter* pCnv, const uint8_t* pMode) {
  UErrorCode status = U_ZERO_ERROR;
  ucnv_setToUCallBack(pCnv, ModeToUnicode, pMode, nullptr, nullptr, &status);
  status = U_ZERO_ERROR;
  ucnv_setFromUCallBack(pCnv, ModeFromUnicode, pMode, nullptr, nullptr, &status);
}

// The directions a conversion uses.
enum Direction { kToUnicode = 1, kFromUnicode = 2, kBoth = 3 };

// True when the entry's converter still has the library's callbacks in
// the directions given.
bool HasOwnCallbacks(KVZP_ICU_CONVERTER* pEntry, Direction direction) {
  const uint8_t* pMode = &pEntry->ucCallbackMode;
  if (direction & kToUnicode) {
    UConverterToUCallback toU = nullptr;
    const void* pContext = nullptr;
    ucnv_getToUCallBack(pEntry->pConverter, &toU, &pContext);
    if (toU != ModeToUnicode || pContext != pMode) return false;
  }
  if (direction & kFromUnicode) {
    UConverterFromUCallback fromU = nullptr;
    const void* pContext = nullptr;
    ucnv_getFromUCallBack(pEntry->pConverter, &fromU, &pContext);
    if (fromU != ModeFromUnicode || pContext != pMode) return false;
  }
  return true;
}

// Puts an entry's converter into a mode. The callbacks are the entry's
// since it was cached; they are set again only when someone replaced those
// of a direction the conversion uses.
inline void UseMode(KVZP_ICU_CONVERTER* pEntry, uint8_t mode, Direction direction) {
  if (!HasOwnCallbacks(pEntry, direction)) SetCallbacks(pEntry->pConverter, &pEntry->ucCallbackMode);
  pEntry->ucCallbackMode = mode;
}

// True when a direction of the entry's converter needs no reset: the
// library's own conversion left it so and nobody else had the converter.
inline bool IsClean(const KVZP_ICU_CONVERTER* pEntry, uint8_t cleanBit) {
  return (pEntry->ucState & (kStateHandedOut | cleanBit)) == cleanBit;
}

// A conversion that flushed the whole source without error leaves its
// direction reset; any other end leaves state to clear first.
inline void NoteEnd(KVZP_ICU_CONVERTER* pEntry, uint8_t cleanBit, bool bClean) {
  if (bClean)
    pEntry->ucState |= cleanBit;
  else
    pEntry->ucState &= static_cast<uint8_t>(~cleanBit);
}

}  // namespace

void SetSubstituteMode(UConverter* pCnv) {
  UErrorCode status = U_ZERO_ERROR;
  ucnv_setToUCallBack(pCnv, UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &status);
  status = U_ZERO_ERROR;
  ucnv_setFromUCallBack(pCnv, UCNV_FROM_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &status);
}

void SetStopMode(UConverter* pCnv) { SetCallbacks(pCnv, &kStopAlways); }

void SetEntryCallbacks(KVZP_ICU_CONVERTER* pEntry) {
  if (!HasOwnCallbacks(pEntry, kBoth)) SetCallbacks(pEntry->pConverter, &pEntry->ucCallbackMode);
  pEntry->ucCallbackMode = kModeSubstitute;
}

}  // namespace kvzp_icu

using namespace kvzp_icu;

extern "C" {

int KVZP_IcuMultibyteToWide(KVZP_ICU_CONVERTER* pEntry, const char* pSource, int32_t iSourceLength,
                            KVZP_WCHAR* pDestination, int32_t iCapacity,
                            int32_t* piOutputLength) {
  // No thread block is asked for: the entry comes from the calling thread's
  // cache, which lives in that block.
  if (pEntry == nullptr || pEntry->pConverter == nullptr) return KVZP_ICU_RC_FAILED;

  const bool bOutput = pDestination != nullptr && iCapacity >= 1;
  if (bOutput) pDestination[0] = 0;
  if (piOutputLength != nullptr) *piOutputLength = 0;
  if (iSourceLength == -2) iSourceLength = -1;
  if (iSourceLength < -1) return KVZP_ICU_RC_FAILED;
  if (pSource == nullptr && iSourceLength != 0) return KVZP_ICU_RC_FAILED;
  const bool bTerminated = iSourceLength == -1;

  UConverter* pCnv = pEntry->pConverter;
  // Only this direction's state matters; the other is reset by its own
  // conversion.
  UseMode(pEntry, kModeStop, kToUnicode);
  if (!IsClean(pEntry, kStateToUnicodeClean)) ucnv_resetToUnicode(pCnv);

  const char* pSrc = pSource != nullptr ? pSource : "";
  const char* pSrcLimit = pSrc + (bTerminated ? strlen(pSrc) : static_cast<size_t>(iSourceLength));
  UChar none = 0;
  UChar* pStart = bOutput ? pDestination : &none;
  UChar* pTarget = pStart;
  UChar* pTargetLimit = bOutput ? pStart + iCapacity : pStart;
  UErrorCode status = U_ZERO_ERROR;
  ucnv_toUnicode(pCnv, &pTarget, pTargetLimit, &pSrc, pSrcLimit, nullptr, true, &status);
  const int32_t n = static_cast<int32_t>(pTarget - pStart);
  pEntry->ucCallbackMode = kModeSubstitute;
  NoteEnd(pEntry, kStateToUnicodeClean, U_SUCCESS(status) && pSrc == pSrcLimit);

  int32_t count;
  if (status == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(status))
    count = n + (bTerminated ? 1 : 0);  // the 1 stands for the terminator, not written
  else
    count = 0;
  if (count == 0) return KVZP_ICU_RC_FAILED;

  if (piOutputLength != nullptr) *piOutputLength = count;
  return count > (bOutput ? iCapacity : 0) ? KVZP_RC_TRUNCATED : KVZP_ICU_RC_OK;
}

int KVZP_IcuWideToMultibyte(KVZP_ICU_CONVERTER* pEntry, const KVZP_WCHAR* pSource,
                            int32_t iSourceLength, char* pDestination, int32_t iCapacity,
                            int32_t* piOutputLength) {
  if (pEntry == nullptr || pEntry->pConverter == nullptr) return KVZP_ICU_RC_FAILED;

  const bool bOutput = pDestination != nullptr && iCapacity >= 1;
  const int32_t iRoom = bOutput ? iCapacity : 0;
  if (bOutput) pDestination[0] = 0;
  if (piOutputLength != nullptr) *piOutputLength = 0;
  if (iSourceLength == -2) iSourceLength = -1;
  if (iSourceLength < -1) return KVZP_ICU_RC_FAILED;
  if (pSource == nullptr && iSourceLength != 0) return KVZP_ICU_RC_FAILED;
  const bool bTerminated = iSourceLength == -1;

  static const KVZP_WCHAR kEmpty[1] = {0};
  const UChar* pSrc = pSource != nullptr ? pSource : kEmpty;
  const size_t length = bTerminated ? KvzpWideLength(pSrc) : static_cast<size_t>(iSourceLength);
  // A lone replacement character that the code page lacks is dropped.
  const bool bLoneReplacement = length == 1 && pSrc[0] == 0xFFFD;

  UConverter* pCnv = pEntry->pConverter;
  UseMode(pEntry, bLoneReplacement ? kModeSkip : kModeStop, kFromUnicode);
  if (!IsClean(pEntry, kStateFromUnicodeClean)) ucnv_resetFromUnicode(pCnv);

  char none = 0;
  char* pStart = bOutput ? pDestination : &none;
  char* pTarget = pStart;
  char* pTargetLimit = pStart + iRoom;
  UErrorCode status = U_ZERO_ERROR;
  const UChar* const pSrcLimit = pSrc + length;
  ucnv_fromUnicode(pCnv, &pTarget, pTargetLimit, &pSrc, pSrcLimit, nullptr, true, &status);
  const int32_t n = static_cast<int32_t>(pTarget - pStart);
  pEntry->ucCallbackMode = kModeSubstitute;
  NoteEnd(pEntry, kStateFromUnicodeClean, U_SUCCESS(status) && pSrc == pSrcLimit);

  int32_t count;
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    count = n + ((bTerminated && iRoom == 0) ? 1 : 0);
  } else if (U_FAILURE(status)) {
    count = 0;
  } else if (bTerminated && n < iRoom) {
    pDestination[n] = 0;
    count = n + 1;
  } else {
    count = n;
  }
  if (count == 0 && iSourceLength != 0) return KVZP_ICU_RC_FAILED;

  if (piOutputLength != nullptr) *piOutputLength = count;
  return count > iRoom ? KVZP_RC_TRUNCATED : KVZP_ICU_RC_OK;
}

int32_t KVZP_MBStrLen(KVZP_ICU_CONVERTER* pEntry, const char* pText, int32_t iLength) {
  if (pEntry == nullptr || pEntry->pConverter == nullptr || pText == nullptr) return 0;
  const char* p = pText;
  const char* pEnd = pText + (iLength < 0 ? strlen(pText) : static_cast<size_t>(iLength));
  if (p == pEnd) return 0;
  UConverter* pCnv = pEntry->pConverter;
  // Bad input ends the count; substitution would count it as a character.
  UseMode(pEntry, kModeStop, kToUnicode);
  ucnv_reset(pCnv);
  int32_t count = 0;
  // The end of an explicit length stops the count as a zero byte does.
  while (p < pEnd && *p != '\0') {
    const char* pBefore = p;
    UErrorCode status = U_ZERO_ERROR;
    UChar32 c = ucnv_getNextUChar(pCnv, &p, pEnd, &status);
    if (U_FAILURE(status) || c == 0xFFFD || p == pBefore) break;
    ++count;
  }
  pEntry->ucCallbackMode = kModeSubstitute;
  ucnv_reset(pCnv);
  return count;
}

}  // extern "C"
