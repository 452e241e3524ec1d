// Counted start and stop of the library (the bridges to the code-page
// converters and the selection rule are inline in dcnv_internal.h).
#include "dcnv_internal.h"
#include "kvzp_dataconv.h"
#include "kvzp_env.h"
#include "kvzp_icu.h"
#include "kvzp_os.h"
#include "kvzp_startcount.h"

__thread DcnvThreadCache g_dcnvThread __attribute__((tls_model("initial-exec"))) = {nullptr, 0};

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
