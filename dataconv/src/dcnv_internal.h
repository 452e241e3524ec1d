// Internal interface of the data conversion library: descriptor access, the
// bridges to the code-page converters and the selection rule between them
// and the library's own UTF-8 codec. Not installed; for the library's
// sources only.
#ifndef DCNV_INTERNAL_H
#define DCNV_INTERNAL_H

#include <cstdint>

#include "kvzp_ctrlblk.h"
#include "kvzp_dataconv.h"
#include "kvzp_env.h"
#include "kvzp_icu.h"
#include "kvzp_wchar.h"

// ---- Descriptor access (a null descriptor is code page 0, UTF-8) ----

inline uint32_t DcnvCodePage(const CodePageDesc* desc) { return desc != nullptr ? desc->codePage : 0u; }
inline uint8_t DcnvDbmsType(const CodePageDesc* desc) { return desc != nullptr ? desc->dbmsType : 0u; }
inline ConvertBlock* DcnvConvertBlock(const CodePageDesc* desc) {
  return desc != nullptr ? desc->pConvertBlock : nullptr;
}
// True when single-byte text of this descriptor is UTF-8 (the own codec).
inline bool DcnvIsUtf8(const CodePageDesc* desc) { return DcnvCodePage(desc) == 0u; }

// A cleared descriptor for a code page and database type (texts outside a field).
inline CodePageDesc DcnvMakeDesc(uint32_t codePage, uint8_t dbmsType) {
  CodePageDesc d{};
  d.codePage = codePage;
  d.dbmsType = dbmsType;
  return d;
}

// Units of a UTF-16 text up to its zero unit.
inline int32_t DcnvWideLength(const KVZP_WCHAR* text) { return static_cast<int32_t>(KvzpWideLength(text)); }

// ---- Codec cores ----
// As Convert16To8 / Convert8To16, and also report what was really written
// (the complete characters before the first that did not fit), while
// *needed gets the exported function's output length. Either pointer may
// be null.
int DcnvUtf16ToUtf8(char* destination, int32_t destinationBytes, const KVZP_WCHAR* source,
                    int32_t sourceUnits, int32_t* needed, int32_t* written);
int DcnvUtf8ToUtf16(KVZP_WCHAR* destination, int32_t destinationUnits, const char* source,
                    int32_t sourceBytes, int32_t* needed, int32_t* written);
// As DcnvUtf16ToUtf8 over a text that ends at its zero unit, read in one
// pass; *sourceUnits (may be null) receives the text's length in code units.
int DcnvUtf16SzToUtf8(char* destination, int32_t destinationBytes, const KVZP_WCHAR* source, int32_t* needed,
                      int32_t* written, int32_t* sourceUnits);

// ---- Bridges to the code-page converters ----
// Both need the environment library and the converters running (someone's
// KVZPInitDataConversion or the framework's start). Sizes are in bytes; the
// output length receives code units (to UTF-16) or bytes (to single-byte)
// as the converters count them. 0, 1610, -1, 1609 or a code of the
// environment library. Inline: they are on the path of every converted
// value.

// The calling thread's block, kept per thread as long as the environment
// library's thread blocks stay (their generation in the anchor block).
struct DcnvThreadCache {
  ThreadBlock* block;
  uint32_t generation;
};
extern __thread DcnvThreadCache g_dcnvThread __attribute__((tls_model("initial-exec")));

__attribute__((always_inline)) inline int DcnvThreadBlock(const AnchorBlock* anchor, ThreadBlock** thread) {
  const uint32_t generation = __atomic_load_n(&anchor->uiBlockGeneration, __ATOMIC_ACQUIRE);
  DcnvThreadCache& cache = g_dcnvThread;
  if (__builtin_expect(cache.block != nullptr && cache.generation == generation, 1)) {
    *thread = cache.block;
    return 0;
  }
  const int rc = KVZPEnvGetThreadBlock(thread);
  if (rc != 0) return rc;
  cache.block = *thread;
  cache.generation = generation;
  return 0;
}

// The calling thread's converter entry for the descriptor, or an error code.
// One thread-block lookup: the converter of the thread's previous call is
// taken as it stands (the conversion resets it); any other goes through the
// converters' lookup.
__attribute__((always_inline)) inline int DcnvFindConverter(const CodePageDesc* desc, KVZP_ICU_CONVERTER** entry) {
  // The anchor block is the process's one: asked for once.
  static AnchorBlock* s_anchor = nullptr;
  AnchorBlock* anchor = __atomic_load_n(&s_anchor, __ATOMIC_ACQUIRE);
  int rc = 0;
  if (__builtin_expect(anchor == nullptr, 0)) {
    rc = KVZPEnvGetAnchorBlock(&anchor);
    if (rc != 0) return rc;
    __atomic_store_n(&s_anchor, anchor, __ATOMIC_RELEASE);
  }
  ThreadBlock* thread = nullptr;
  rc = DcnvThreadBlock(anchor, &thread);
  if (rc != 0) return rc;
  const int32_t codePage = static_cast<int32_t>(DcnvCodePage(desc));
  const char dbmsType = static_cast<char>(DcnvDbmsType(desc));
  KVZP_ICU_CONVERTER* last = thread->pCnvLastUsed;
  if (__builtin_expect(last != nullptr && !anchor->bConversionOff &&
                           KvzpIcuEntryServes(last, codePage == -1 ? 0 : codePage, dbmsType == 0 ? '*' : dbmsType),
                       1)) {
    *entry = last;
    return 0;
  }
  *entry = KVZP_GetICUConverterInfo(anchor, thread, codePage, dbmsType);
  return *entry != nullptr ? 0 : KVZP_DCNV_RC_NO_CONVERTER;
}

__attribute__((always_inline)) inline int MultibyteToWideByCodePage(const CodePageDesc* desc, const char* source, int32_t sourceBytes,
                                     KVZP_WCHAR* destination, int32_t destinationBytes, int32_t* outputUnits) {
  KVZP_ICU_CONVERTER* entry = nullptr;
  int rc = DcnvFindConverter(desc, &entry);
  if (rc != 0) return rc;
  return KVZP_IcuMultibyteToWide(entry, source, sourceBytes, destination, destinationBytes / 2, outputUnits);
}

__attribute__((always_inline)) inline int WideToMultibyteByCodePage(const CodePageDesc* desc, const KVZP_WCHAR* source, int32_t sourceBytes,
                                     char* destination, int32_t destinationBytes, int32_t* outputBytes) {
  KVZP_ICU_CONVERTER* entry = nullptr;
  int rc = DcnvFindConverter(desc, &entry);
  if (rc != 0) return rc;
  return KVZP_IcuWideToMultibyte(entry, source, sourceBytes / 2, destination, destinationBytes, outputBytes);
}

// ---- Selection rule ----
// Single-byte text of the descriptor's code page to UTF-16: the codec for
// code page 0, else the bridge. Capacity in code units. *outputUnits as the
// chosen conversion reports it (with the codec's 1609: what the whole text
// needs); *writtenUnits (may be null) what is really in the destination.
__attribute__((always_inline)) inline int DcnvMultibyteToWide(const CodePageDesc* desc, const char* source, int32_t sourceBytes,
                               KVZP_WCHAR* destination, int32_t destinationUnits, int32_t* outputUnits,
                               int32_t* writtenUnits) {
  if (DcnvIsUtf8(desc)) {
    return DcnvUtf8ToUtf16(destination, destinationUnits, source, sourceBytes, outputUnits, writtenUnits);
  }
  int32_t n = 0;
  int64_t bytes = static_cast<int64_t>(destinationUnits) * 2;
  int rc = MultibyteToWideByCodePage(desc, source, sourceBytes, destination,
                                     bytes > INT32_MAX ? INT32_MAX - 1 : static_cast<int32_t>(bytes), &n);
  if (outputUnits != nullptr) *outputUnits = n;
  if (writtenUnits != nullptr)
    *writtenUnits = (rc == 0 || rc == KVZP_DCNV_RC_TRUNCATED) ? (n < destinationUnits ? n : destinationUnits) : 0;
  return rc;
}

// UTF-16 to single-byte text of the descriptor's code page. Capacity in bytes.
__attribute__((always_inline)) inline int DcnvWideToMultibyte(const CodePageDesc* desc, const KVZP_WCHAR* source, int32_t sourceUnits,
                               char* destination, int32_t destinationBytes, int32_t* outputBytes,
                               int32_t* writtenBytes) {
  if (DcnvIsUtf8(desc)) {
    return DcnvUtf16ToUtf8(destination, destinationBytes, source, sourceUnits, outputBytes, writtenBytes);
  }
  int32_t n = 0;
  int64_t bytes = static_cast<int64_t>(sourceUnits) * 2;
  int rc = WideToMultibyteByCodePage(desc, source, bytes > INT32_MAX ? INT32_MAX - 1 : static_cast<int32_t>(bytes),
                                     destination, destinationBytes, &n);
  if (outputBytes != nullptr) *outputBytes = n;
  if (writtenBytes != nullptr)
    *writtenBytes = (rc == 0 || rc == KVZP_DCNV_RC_TRUNCATED) ? (n < destinationBytes ? n : destinationBytes) : 0;
  return rc;
}

// The same for a UTF-16 text that ends at its zero unit (not empty); the
// codec reads it in one pass, the bridge after measuring it. *sourceUnits
// receives the text's length in code units.
__attribute__((always_inline)) inline int DcnvWideSzToMultibyte(const CodePageDesc* desc, const KVZP_WCHAR* source, char* destination,
                                 int32_t destinationBytes, int32_t* outputBytes, int32_t* writtenBytes,
                                 int32_t* sourceUnits) {
  if (DcnvIsUtf8(desc))
    return DcnvUtf16SzToUtf8(destination, destinationBytes, source, outputBytes, writtenBytes, sourceUnits);
  const int32_t units = DcnvWideLength(source);
  *sourceUnits = units;
  return DcnvWideToMultibyte(desc, source, units, destination, destinationBytes, outputBytes, writtenBytes);
}

#endif
