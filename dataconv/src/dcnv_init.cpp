// Counted start and stop of the library, the bridges to the code-page
// converters and the selection rule between them and the UTF-8 codec.
#include "dcnv_internal.h"
#include "kvzp_dataconv.h"
#include "kvzp_env.h"
#include "kvzp_icu.h"
#include "kvzp_os.h"
#include "kvzp_startcount.h"

namespace {

KvzpStartCount g_starts;

// Takes back a first start; the code of the failed step is what counts.
int UndoFirstStart(int rc, AnchorBlock* anchor, ThreadBlock* thread) {
  if (anchor != nullptr && thread != nullptr) KVZP_ICU_Term(anchor, thread);
  KVZPEnvTerm();
  return rc;
}

}  // namespace

extern "C" {

KVZP_EXPORT int KVZPInitDataConversion(void) {
  AnchorBlock* anchor = nullptr;
  ThreadBlock* thread = nullptr;
  auto first = [&] {
    int rc = KVZPEnvInit();
    if (rc != 0) return rc;
    rc = KVZPEnvGetAnchorBlock(&anchor);
    if (rc == 0) rc = KVZPEnvGetThreadBlock(&thread);
    if (rc == 0) rc = KVZP_ICU_Init(anchor, thread);
    // A failed converter start has undone itself.
    return rc != 0 ? UndoFirstStart(rc, nullptr, nullptr) : 0;
  };
  return g_starts.Start(first, [&] { UndoFirstStart(0, anchor, thread); });
}

KVZP_EXPORT int KVZPTermDataConversion(void) {
  auto last = [] {
    AnchorBlock* anchor = nullptr;
    ThreadBlock* thread = nullptr;
    int rc = KVZPEnvGetAnchorBlock(&anchor);
    if (rc == 0) rc = KVZPEnvGetThreadBlock(&thread);
    if (rc == 0) rc = KVZP_ICU_Term(anchor, thread);
    if (rc == 0) KVZPEnvTerm();
    return rc;
  };
  return g_starts.Stop(last, KVZP_OS_RC_BAD_MUTEX);
}

}  // extern "C"

namespace {

// The calling thread's converter entry for the descriptor, or an error code.
// One thread-block lookup: the converter of the thread's previous call is
// taken as it stands (the conversion resets it); any other goes through the
// converters' lookup.
int FindConverter(const CodePageDesc* desc, KVZP_ICU_CONVERTER** entry) {
  // The anchor block is the process's one: asked for once.
  static AnchorBlock* s_anchor = nullptr;
  AnchorBlock* anchor = __atomic_load_n(&s_anchor, __ATOMIC_ACQUIRE);
  int rc = 0;
  if (anchor == nullptr) {
    rc = KVZPEnvGetAnchorBlock(&anchor);
    if (rc != 0) return rc;
    __atomic_store_n(&s_anchor, anchor, __ATOMIC_RELEASE);
  }
  ThreadBlock* thread = nullptr;
  rc = KVZPEnvGetThreadBlock(&thread);
  if (rc != 0) return rc;
  const int32_t codePage = static_cast<int32_t>(DcnvCodePage(desc));
  const char dbmsType = static_cast<char>(DcnvDbmsType(desc));
  KVZP_ICU_CONVERTER* last = thread != nullptr ? thread->pCnvLastUsed : nullptr;
  if (last != nullptr && anchor != nullptr && !anchor->bConversionOff &&
      KvzpIcuEntryServes(last, codePage == -1 ? 0 : codePage, dbmsType == 0 ? '*' : dbmsType)) {
    *entry = last;
    return 0;
  }
  *entry = KVZP_GetICUConverterInfo(anchor, thread, codePage, dbmsType);
  return *entry != nullptr ? 0 : KVZP_DCNV_RC_NO_CONVERTER;
}

}  // namespace

int MultibyteToWideByCodePage(const CodePageDesc* desc, const char* source, int32_t sourceBytes,
                              KVZP_WCHAR* destination, int32_t destinationBytes, int32_t* outputUnits) {
  KVZP_ICU_CONVERTER* entry = nullptr;
  int rc = FindConverter(desc, &entry);
  if (rc != 0) return rc;
  return KVZP_IcuMultibyteToWide(entry, source, sourceBytes, destination, destinationBytes / 2,
                                 outputUnits);
}

int WideToMultibyteByCodePage(const CodePageDesc* desc, const KVZP_WCHAR* source, int32_t sourceBytes,
                              char* destination, int32_t destinationBytes, int32_t* outputBytes) {
  KVZP_ICU_CONVERTER* entry = nullptr;
  int rc = FindConverter(desc, &entry);
  if (rc != 0) return rc;
  return KVZP_IcuWideToMultibyte(entry, source, sourceBytes / 2, destination, destinationBytes,
                                 outputBytes);
}

int DcnvMultibyteToWide(const CodePageDesc* desc, const char* source, int32_t sourceBytes,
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
  if (writtenUnits != nullptr) *writtenUnits = (rc == 0 || rc == KVZP_DCNV_RC_TRUNCATED) ? (n < destinationUnits ? n : destinationUnits) : 0;
  return rc;
}

int DcnvWideToMultibyte(const CodePageDesc* desc, const KVZP_WCHAR* source, int32_t sourceUnits,
                        char* destination, int32_t destinationBytes, int32_t* outputBytes,
                        int32_t* writtenBytes) {
  if (DcnvIsUtf8(desc)) {
    return DcnvUtf16ToUtf8(destination, destinationBytes, source, sourceUnits, outputBytes, writtenBytes);
  }
  int32_t n = 0;
  int64_t bytes = static_cast<int64_t>(sourceUnits) * 2;
  int rc = WideToMultibyteByCodePage(desc, source,
                                     bytes > INT32_MAX ? INT32_MAX - 1 : static_cast<int32_t>(bytes),
                                     destination, destinationBytes, &n);
  if (outputBytes != nullptr) *outputBytes = n;
  if (writtenBytes != nullptr) *writtenBytes = (rc == 0 || rc == KVZP_DCNV_RC_TRUNCATED) ? (n < destinationBytes ? n : destinationBytes) : 0;
  return rc;
}

int DcnvWideSzToMultibyte(const CodePageDesc* desc, const KVZP_WCHAR* source, char* destination,
                          int32_t destinationBytes, int32_t* outputBytes, int32_t* writtenBytes,
                          int32_t* sourceUnits) {
  if (DcnvIsUtf8(desc))
    return DcnvUtf16SzToUtf8(destination, destinationBytes, source, outputBytes, writtenBytes, sourceUnits);
  const int32_t units = DcnvWideLength(source);
  *sourceUnits = units;
  return DcnvWideToMultibyte(desc, source, units, destination, destinationBytes, outputBytes, writtenBytes);
}
