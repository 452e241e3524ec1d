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

// Inlined wherever used: helpers on the path of every converted value.
#define DCNV_INLINE inline __attribute__((always_inline))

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

// True when a value of `need` bytes comes with a positive length that
// cannot hold it: nothing of it is read.
inline bool DcnvShortSource(const int32_t* sourceLength, int32_t need) {
  // One unsigned compare: 1 .. need - 1.
  return sourceLength != nullptr && static_cast<uint32_t>(*sourceLength) - 1u < static_cast<uint32_t>(need) - 1u;
}

// ---- Codec cores ----
// As Convert16To8 / Convert8To16, and also report what was really written
// (the complete characters before the first that did not fit), while
// *needed gets the exported function's output length. Either pointer may
// be null.
int DcnvUtf16ToUtf8(char* destination, int32_t destinationBytes, const KVZP_WCHAR* source, int32_t sourceUnits,
                    int32_t* needed, int32_t* written);
int DcnvUtf8ToUtf16(KVZP_WCHAR* destination, int32_t destinationUnits, const char* source, int32_t sourceBytes,
                    int32_t* needed, int32_t* written);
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

DCNV_INLINE int DcnvThreadBlock(const AnchorBlock* anchor, ThreadBlock** thread) {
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
// taken as it stands (the conversion resets what needs it); any other goes
// through the converters' lookup.
DCNV_INLINE int DcnvFindConverter(const CodePageDesc* desc, KVZP_ICU_CONVERTER** entry) {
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

DCNV_INLINE int MultibyteToWideByCodePage(const CodePageDesc* desc, const char* source, int32_t sourceBytes,
                                          KVZP_WCHAR* destination, int32_t destinationBytes, int32_t* outputUnits) {
  KVZP_ICU_CONVERTER* entry = nullptr;
  int rc = DcnvFindConverter(desc, &entry);
  if (rc != 0) return rc;
  return KVZP_IcuMultibyteToWide(entry, source, sourceBytes, destination, destinationBytes / 2, outputUnits);
}

DCNV_INLINE int WideToMultibyteByCodePage(const CodePageDesc* desc, const KVZP_WCHAR* source, int32_t sourceBytes,
                                          char* destination, int32_t destinationBytes, int32_t* outputBytes) {
  KVZP_ICU_CONVERTER* entry = nullptr;
  int rc = DcnvFindConverter(desc, &entry);
  if (rc != 0) return rc;
  return KVZP_IcuWideToMultibyte(entry, source, sourceBytes / 2, destination, destinationBytes, outputBytes);
}

// ---- Selection rule ----
// A count of UTF-16 units as the bridges' byte size (kept below INT32_MAX).
DCNV_INLINE int32_t DcnvUnitsAsBytes(int32_t units) {
  const int64_t bytes = static_cast<int64_t>(units) * 2;
  return bytes > INT32_MAX ? INT32_MAX - 1 : static_cast<int32_t>(bytes);
}

// A bridge's count as the selection rule reports it: the count itself, and
// what is really in a destination of that capacity.
DCNV_INLINE void DcnvReportCounts(int rc, int32_t n, int32_t capacity, int32_t* output, int32_t* written) {
  if (output != nullptr) *output = n;
  if (written != nullptr) *written = (rc == 0 || rc == KVZP_DCNV_RC_TRUNCATED) ? (n < capacity ? n : capacity) : 0;
}

// Single-byte text of the descriptor's code page to UTF-16: the codec for
// code page 0, else the bridge. Capacity in code units. *outputUnits as the
// chosen conversion reports it (with the codec's 1609: what the whole text
// needs); *writtenUnits (may be null) what is really in the destination.
DCNV_INLINE int DcnvMultibyteToWide(const CodePageDesc* desc, const char* source, int32_t sourceBytes,
                                    KVZP_WCHAR* destination, int32_t destinationUnits, int32_t* outputUnits,
                                    int32_t* writtenUnits) {
  if (DcnvIsUtf8(desc)) {
    return DcnvUtf8ToUtf16(destination, destinationUnits, source, sourceBytes, outputUnits, writtenUnits);
  }
  int32_t n = 0;
  int rc = MultibyteToWideByCodePage(desc, source, sourceBytes, destination, DcnvUnitsAsBytes(destinationUnits), &n);
  DcnvReportCounts(rc, n, destinationUnits, outputUnits, writtenUnits);
  return rc;
}

// UTF-16 to single-byte text of the descriptor's code page. Capacity in bytes.
DCNV_INLINE int DcnvWideToMultibyte(const CodePageDesc* desc, const KVZP_WCHAR* source, int32_t sourceUnits,
                                    char* destination, int32_t destinationBytes, int32_t* outputBytes,
                                    int32_t* writtenBytes) {
  if (DcnvIsUtf8(desc)) {
    return DcnvUtf16ToUtf8(destination, destinationBytes, source, sourceUnits, outputBytes, writtenBytes);
  }
  int32_t n = 0;
  int rc = WideToMultibyteByCodePage(desc, source, DcnvUnitsAsBytes(sourceUnits), destination, destinationBytes, &n);
  DcnvReportCounts(rc, n, destinationBytes, outputBytes, writtenBytes);
  return rc;
}

// The same for a UTF-16 text that ends at its zero unit (not empty); the
// codec reads it in one pass, the bridge after measuring it. *sourceUnits
// receives the text's length in code units.
DCNV_INLINE int DcnvWideSzToMultibyte(const CodePageDesc* desc, const KVZP_WCHAR* source, char* destination,
                                      int32_t destinationBytes, int32_t* outputBytes, int32_t* writtenBytes,
                                      int32_t* sourceUnits) {
  if (DcnvIsUtf8(desc))
    return DcnvUtf16SzToUtf8(destination, destinationBytes, source, outputBytes, writtenBytes, sourceUnits);
  const int32_t units = DcnvWideLength(source);
  *sourceUnits = units;
  return DcnvWideToMultibyte(desc, source, units, destination, destinationBytes, outputBytes, writtenBytes);
}

#endif
