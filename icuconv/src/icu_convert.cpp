// Conversion between multibyte text and UTF-16 with a cached converter; bad
// input stops the conversion instead of being substituted.
#include <cstring>

#include "icu_internal.h"
#include "kvzp_wchar.h"

namespace kvzp_icu {

namespace {

// Contexts of the stop callbacks: stop at bad input, or skip it.
const uint8_t kStop = 1;
const uint8_t kSkip = 0;

UErrorCode StopStatus(const void* pContext, UConverterCallbackReason reason) {
  bool bStop = pContext != nullptr && *static_cast<const uint8_t*>(pContext) != 0;
  switch (reason) {
    case UCNV_UNASSIGNED:
    case UCNV_IRREGULAR: return bStop ? U_INVALID_CHAR_FOUND : U_ZERO_ERROR;
    case UCNV_ILLEGAL: return bStop ? U_ILLEGAL_CHAR_FOUND : U_ZERO_ERROR;
    default: return U_ZERO_ERROR;
  }
}

extern "C" void StopToUnicode(const void* pContext, UConverterToUnicodeArgs*, const char*, int32_t,
                              UConverterCallbackReason reason, UErrorCode* pStatus) {
  *pStatus = StopStatus(pContext, reason);
}

extern "C" void StopFromUnicode(const void* pContext, UConverterFromUnicodeArgs*, const UChar*,
                                int32_t, UChar32, UConverterCallbackReason reason,
                                UErrorCode* pStatus) {
  *pStatus = StopStatus(pContext, reason);
}

}  // namespace

void SetSubstituteMode(UConverter* pCnv) {
  UErrorCode status = U_ZERO_ERROR;
  ucnv_setToUCallBack(pCnv, UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &status);
  status = U_ZERO_ERROR;
  ucnv_setFromUCallBack(pCnv, UCNV_FROM_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &status);
}

void SetStopMode(UConverter* pCnv, bool bStop) {
  const void* pContext = bStop ? &kStop : &kSkip;
  UErrorCode status = U_ZERO_ERROR;
  ucnv_setToUCallBack(pCnv, StopToUnicode, pContext, nullptr, nullptr, &status);
  status = U_ZERO_ERROR;
  ucnv_setFromUCallBack(pCnv, StopFromUnicode, pContext, nullptr, nullptr, &status);
}

}  // namespace kvzp_icu

using namespace kvzp_icu;

extern "C" {

int KVZP_IcuMultibyteToWide(KVZP_ICU_CONVERTER* pEntry, const char* pSource, int32_t iSourceLength,
                            KVZP_WCHAR* pDestination, int32_t iCapacity,
                            int32_t* piOutputLength) {
  if (pEntry == nullptr || pEntry->pConverter == nullptr) return KVZP_ICU_RC_FAILED;
  ThreadBlock* pThread = nullptr;
  int rc = KVZPEnvGetThreadBlock(&pThread);
  if (rc != 0) return rc;

  const bool bOutput = pDestination != nullptr && iCapacity >= 1;
  if (bOutput) pDestination[0] = 0;
  if (piOutputLength != nullptr) *piOutputLength = 0;
  if (iSourceLength == -2) iSourceLength = -1;
  if (iSourceLength < -1) return KVZP_ICU_RC_FAILED;
  if (pSource == nullptr && iSourceLength != 0) return KVZP_ICU_RC_FAILED;
  const bool bTerminated = iSourceLength == -1;

  UConverter* pCnv = pEntry->pConverter;
  SetStopMode(pCnv, true);
  ucnv_reset(pCnv);

  const char* pSrc = pSource != nullptr ? pSource : "";
  const char* pSrcLimit = pSrc + (bTerminated ? strlen(pSrc) : static_cast<size_t>(iSourceLength));
  UChar none = 0;
  UChar* pStart = bOutput ? pDestination : &none;
  UChar* pTarget = pStart;
  UChar* pTargetLimit = bOutput ? pStart + iCapacity : pStart;
  UErrorCode status = U_ZERO_ERROR;
  ucnv_toUnicode(pCnv, &pTarget, pTargetLimit, &pSrc, pSrcLimit, nullptr, true, &status);
  const int32_t n = static_cast<int32_t>(pTarget - pStart);
  SetSubstituteMode(pCnv);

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
  ThreadBlock* pThread = nullptr;
  int rc = KVZPEnvGetThreadBlock(&pThread);
  if (rc != 0) return rc;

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
  SetStopMode(pCnv, !bLoneReplacement);
  ucnv_reset(pCnv);

  char none = 0;
  char* pStart = bOutput ? pDestination : &none;
  char* pTarget = pStart;
  char* pTargetLimit = pStart + iRoom;
  UErrorCode status = U_ZERO_ERROR;
  ucnv_fromUnicode(pCnv, &pTarget, pTargetLimit, &pSrc, pSrc + length, nullptr, true, &status);
  const int32_t n = static_cast<int32_t>(pTarget - pStart);
  SetSubstituteMode(pCnv);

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
  SetStopMode(pCnv, true);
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
  SetSubstituteMode(pCnv);
  ucnv_reset(pCnv);
  return count;
}

}  // extern "C"
