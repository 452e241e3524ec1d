// Reading the error lists: count and pop.
#include "kvzp_errhandler.h"
#include "kvzp_errlist.h"

extern "C" {

KVZP_EXPORT int GetErrorCount(ErrorMessageBlock* pList, int16_t* pCount, uint32_t* pLargestSize) {
  if (pList == nullptr) return KVZP_ERRH_RC_NO_ERRORS;
  // Only the low 16 bits of the stored count are kept, so a count above 32767 does not survive the
  // narrowing into int16_t.
  if (pCount != nullptr) *pCount = static_cast<int16_t>(static_cast<uint32_t>(pList->count) & 0xFFFFu);
  if (pLargestSize != nullptr) *pLargestSize = pList->largestSize;
  return 0;
}

KVZP_EXPORT int GetError(ErrorMessageBlock* pList, ECBD* pBuffer) {
  if (pList == nullptr || pList->pFirst == nullptr) return KVZP_ERRH_RC_NO_ERRORS;
  if (pBuffer == nullptr) return KVZP_ERRH_RC_MISSING_ARGUMENT;
  static_assert(KVZP_ERRLIST_RC_TOO_BIG == KVZP_ERRH_RC_BUFFER_SMALL, "one code for an entry too big");
  // Pops the oldest entry, using the list's recorded largest size as the buffer capacity. The
  // static_assert ties the list's too-big code to 64.
  return KvzpPopErrorEntry(pList, pBuffer, pList->largestSize);
}

}  // extern "C"
