// Reading the error lists: count and pop.
#include <cstdlib>
#include <cstring>

#include "kvzp_errhandler.h"

namespace {

size_t WideLength(const KVZP_WCHAR* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// Slots the entry was allocated with, and slots a copy carries.
int AllocatedSlots(const ECBD* entry) { return entry->tokenCount > 1 ? entry->tokenCount : 1; }
int CopiedSlots(const ECBD* entry) { return entry->tokenCount > 0 ? entry->tokenCount : 0; }

}  // namespace

extern "C" {

KVZP_EXPORT int GetErrorCount(ErrorMessageBlock* pList, int16_t* pCount, uint32_t* pLargestSize) {
  if (pList == nullptr) return KVZP_ERRH_RC_NO_ERRORS;
  if (pCount != nullptr) *pCount = static_cast<int16_t>(static_cast<uint32_t>(pList->count) & 0xFFFFu);
  if (pLargestSize != nullptr) *pLargestSize = pList->largestSize;
  return 0;
}

KVZP_EXPORT int GetError(ErrorMessageBlock* pList, ECBD* pBuffer) {
  if (pList == nullptr || pList->pFirst == nullptr) return KVZP_ERRH_RC_NO_ERRORS;
  if (pBuffer == nullptr) return KVZP_ERRH_RC_MISSING_ARGUMENT;
  ECBD* head = pList->pFirst;
  const ECBD_TOKEN* slots = head->tokens;  // max(token count, 1) of them
  const int copied = CopiedSlots(head);
  const size_t fixed = 32 + 16 * static_cast<size_t>(copied);

  // The caller sized the buffer from the largest entry size; never write
  // beyond it, whatever the entry holds.
  size_t need = fixed;
  for (int i = 0; i < copied; ++i) {
    if (slots[i].pText != nullptr) need += (WideLength(slots[i].pText) + 1) * sizeof(KVZP_WCHAR);
  }
  if (need > pList->largestSize) return KVZP_ERRH_RC_BUFFER_SMALL;

  std::memcpy(pBuffer, head, fixed);
  pBuffer->pNext = nullptr;
  ECBD_TOKEN* copies = pBuffer->tokens;
  char* next = reinterpret_cast<char*>(pBuffer) + fixed;
  for (int i = 0; i < copied; ++i) {
    const KVZP_WCHAR* text = slots[i].pText;
    if (text == nullptr) continue;
    const size_t bytes = (WideLength(text) + 1) * sizeof(KVZP_WCHAR);
    std::memcpy(next, text, bytes);
    copies[i].pText = reinterpret_cast<KVZP_WCHAR*>(next);
    next += bytes;
  }

  pList->pFirst = head->pNext;
  if (pList->pFirst == nullptr) pList->pLast = nullptr;
  pList->count -= 1;
  const int allocated = AllocatedSlots(head);
  for (int i = 0; i < allocated; ++i) std::free(slots[i].pText);
  std::free(head);
  return 0;
}

}  // extern "C"
