// Counted start and stop of the library, and the calling thread's error list.
#include "kvzp_env.h"
#include "kvzp_errentry.h"
#include "kvzp_errhandler.h"
#include "kvzp_os.h"
#include "kvzp_startcount.h"
#include "pg_internal.h"

namespace {

KvzpStartCount gStarts;

// Frees a thread's error list at the last stop.
void ParmGen_TermContextCallback(int16_t reason, int64_t, ThreadBlock* thread) {
  if (reason != KVZP_ENV_REASON_TERMINATE || thread == nullptr) return;
  FreeErrorMessageBlock(thread->pParmGenErrors);
  thread->pParmGenErrors = nullptr;
}

// The calling thread's list: 0 with the list, 72 without one, or the
// environment library's code.
int ThreadList(ErrorMessageBlock** list) {
  ThreadBlock* thread = nullptr;
  int rc = KVZPEnvGetThreadBlock(&thread);
  if (rc != 0) return rc;
  if (thread->pParmGenErrors == nullptr) return KVZP_RC_NO_ERRORS;
  *list = thread->pParmGenErrors;
  return 0;
}

}  // namespace

#ifdef KVZP_PG_TEST_HOOKS
void PgFailStartStep(int step, int code) { gStarts.FailStepOnce(step, code); }
#endif

extern "C" {

KVZP_EXPORT int ParmGen_Init(void) {
  return gStarts.Start([] { return KVZPEnvInit(); }, [] { KVZPEnvTerm(); });
}

KVZP_EXPORT int ParmGen_Term(void) {
  auto last = [] {
    KVZPEnvWalkThreadBlocks(ParmGen_TermContextCallback);
    return KVZPEnvTerm();
  };
  // No outstanding start: there is nothing to count down.
  return gStarts.Stop(last, KVZP_OS_RC_BAD_MUTEX);
}

KVZP_EXPORT int ParmGen_GetErrorCount(int16_t* pCount, int32_t* pLargestSize) {
  ErrorMessageBlock* list = nullptr;
  int rc = ThreadList(&list);
  return rc != 0 ? rc : GetErrorCount(list, pCount, reinterpret_cast<uint32_t*>(pLargestSize));
}

KVZP_EXPORT int ParmGen_GetError(ECBD* pBuffer) {
  ErrorMessageBlock* list = nullptr;
  int rc = ThreadList(&list);
  return rc != 0 ? rc : GetError(list, pBuffer);
}

KVZP_EXPORT int ParmGen_GetFormattedErrorMsg(EMSG* pRequest) { return GetFormattedErrorMsg(pRequest); }

}  // extern "C"
