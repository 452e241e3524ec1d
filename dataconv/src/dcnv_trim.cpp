// Trimming of blanks (and tabs) in place.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "dcnv_internal.h"
#include "kvzp_cnvbound.h"
#include "kvzp_dataconv.h"

namespace {

// Leading and trailing blanks of a text of `length` units. A terminator is
// written only inside the text (at a position below the given length), so
// a text of exactly `length` units with nothing trimmed is left alone.
template <typename Unit>
int TrimBlanks(Unit* text, int32_t* length, uint8_t trimLeading, uint8_t trimTrailing) {
  if (text == nullptr || length == nullptr || *length < 0) return KVZP_DCNV_RC_FAILED;
  const Unit blank = static_cast<Unit>(0x20);
  const int32_t given = *length;
  int32_t i = given;
  if (trimLeading == 1) {
    int32_t k = 0;
    while (k < i && text[k] == blank) ++k;  // a zero unit is no blank: it stops the count
    i -= k;
    if (i < 1) {
      *length = 0;
      return KVZP_DCNV_RC_OK;
    }
    if (k > 0) std::memmove(text, text + k, static_cast<size_t>(i) * sizeof(Unit));
  }
  if (trimTrailing == 1) {
    while (i > 0 && text[i - 1] == blank) --i;
    if (i < given) text[i] = 0;
  }
  *length = i;
  return KVZP_DCNV_RC_OK;
}

}  // namespace

extern "C" {

KVZP_EXPORT int TrimSpacesW(KVZP_WCHAR* text, int32_t* length, uint8_t trimLeading, uint8_t trimTrailing) {
  return TrimBlanks(text, length, trimLeading, trimTrailing);
}

KVZP_EXPORT int TrimSpaces(char* text, int32_t* length, uint8_t trimLeading, uint8_t trimTrailing,
                           uint32_t codePage, uint8_t dbmsType) {
  if (codePage == 0) return TrimBlanks(text, length, trimLeading, trimTrailing);
  if (text == nullptr || length == nullptr) return KVZP_DCNV_RC_FAILED;

  // Another code page: trim a UTF-16 copy and convert it back.
  // Room for the most units the bytes give (SCSU and BOCU-1 give two for
  // about one byte) and the terminator.
  int64_t size = *length > 0 ? *length : static_cast<int64_t>(std::strlen(text));
  KvzpCnvBound bound{};
  if (!KvzpCnvBoundOf(codePage, dbmsType, &bound)) return KVZP_DCNV_RC_NO_CONVERTER;
  const int64_t capacity = KvzpCnvMostUnits(&bound, size) + 1;
  if (capacity * 2 > INT32_MAX) return KVZP_DCNV_RC_NO_MEMORY;
  auto* buffer = static_cast<KVZP_WCHAR*>(std::calloc(static_cast<size_t>(capacity), sizeof(KVZP_WCHAR)));
  if (buffer == nullptr) return KVZP_DCNV_RC_NO_MEMORY;
  CodePageDesc desc = DcnvMakeDesc(codePage, dbmsType);
  int32_t units = 0;
  int rc = KVZPCnvVarcharSzToWVarcharSz(text, length, buffer, static_cast<int32_t>(capacity * 2), &units, &desc);
  if (rc != KVZP_DCNV_RC_OK) {
    std::free(buffer);
    return rc;
  }
  int32_t kept = units;
  TrimBlanks(buffer, &kept, trimLeading, trimTrailing);
  int32_t bytes = 0;
  if (kept > 0) {
    // Only the kept units go back (a leading trim leaves the old tail behind
    // them), through a copy that holds the most bytes they take: in some
    // code pages (UTF-7, say) the text comes back longer, and the text must
    // keep its terminator in its own room.
    buffer[kept] = 0;
    const int64_t most = KvzpCnvMostBytes(&bound, kept) + 1;
    char* back = most <= INT32_MAX ? static_cast<char*>(std::malloc(static_cast<size_t>(most))) : nullptr;
    if (back == nullptr) {
      std::free(buffer);
      return KVZP_DCNV_RC_NO_MEMORY;
    }
    rc = KVZPCnvWVarcharSzToVarcharSz(buffer, nullptr, back, static_cast<int32_t>(most), &bytes, &desc);
    if (rc == KVZP_DCNV_RC_OK && bytes > size) rc = KVZP_DCNV_RC_TRUNCATED;
    if (rc == KVZP_DCNV_RC_OK) {
      std::memcpy(text, back, static_cast<size_t>(bytes));
      text[bytes] = '\0';
    }
    std::free(back);
    if (rc != KVZP_DCNV_RC_OK) {
      std::free(buffer);
      return rc;
    }
  }
  *length = bytes;
  std::free(buffer);
  return KVZP_DCNV_RC_OK;
}

KVZP_EXPORT int TrimAllSpacesTabsW(KVZP_WCHAR* text, int32_t* length) {
  if (text == nullptr || length == nullptr || *length < 0) return KVZP_DCNV_RC_FAILED;
  const int32_t given = *length;
  int32_t kept = 0;
  for (int32_t i = 0; i < given && text[i] != 0; ++i) {
    if (text[i] != u' ' && text[i] != u'\t') text[kept++] = text[i];
  }
  if (kept < given) text[kept] = 0;
  *length = kept;
  return KVZP_DCNV_RC_OK;
}

}  // extern "C"
