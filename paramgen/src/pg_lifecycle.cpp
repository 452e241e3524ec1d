// Counted start and stop of the library, and the calling thread's error list.
#include <mutex>

#include "kvzp_env.h"
#include "kvzp_errentry.h"
#include "kvzp_errhandler.h"
#include "kvzp_os.h"
#include "pg_internal.h"

namespace {

KVZP_MUTEX gLock = nullptr;  // guards the start count
int32_t gStartCount = 0;
// Keeps a first start and a last stop on two threads apart; the counting
// itself is done under gLock.
std::mutex gGate;

#ifdef KVZP_PG_TEST_HOOKS
int gFailStep = 0;
int gFailCode = 0;
#endif

// One step of the first start; test builds can make it fail untried.
template <typename Call>
int StartStep(int step, Call call) {
#ifdef KVZP_PG_TEST_HOOKS
  if (step == gFailStep) {
    gFailStep = 0;
    return gFailCode;
  }
#else
  (void)step;
#endif
  return call();
}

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
void PgFailStartStep(int step, int code) {
  std::lock_guard<std::mutex> gate(gGate);
  gFailStep = step;
  gFailCode = code;
}
#endif

extern "C" {

KVZP_EXPORT int ParmGen_Init(void) {
  std::lock_guard<std::mutex> gate(gGate);
  if (gStartCount > 0) return KVZPIncrementLocked(&gStartCount, &gLock);

  // First start: each failure undoes only the steps before it.
  int rc = StartStep(1, [] { return KVZPCreateMutex(&gLock); });
  if (rc != 0) {
    gLock = nullptr;
    return rc;
  }
  rc = StartStep(2, [] { return KVZPEnvInit(); });
  if (rc != 0) {
    KVZPDestroyMutex(&gLock);
    gLock = nullptr;
    return rc;
  }
  rc = StartStep(3, [] { return KVZPIncrementLocked(&gStartCount, &gLock); });
  if (rc != 0) {
    KVZPEnvTerm();
    KVZPDestroyMutex(&gLock);
    gLock = nullptr;
    return rc;
  }
  return 0;
}

KVZP_EXPORT int ParmGen_Term(void) {
  std::lock_guard<std::mutex> gate(gGate);
  // No outstanding start: there is no lock, and nothing to count down.
  if (gLock == nullptr) return KVZP_OS_RC_BAD_MUTEX;
  int rc = KVZPLockMutex(&gLock, 0);
  if (rc != 0) return rc;
  if (gStartCount <= 0) {
    KVZPUnlockMutex(&gLock);
    return KVZP_OS_RC_BAD_MUTEX;
  }
  if (--gStartCount > 0) return KVZPUnlockMutex(&gLock);

  rc = KVZPUnlockMutex(&gLock);
  if (rc != 0) {
    KVZPUnlockMutex(&gLock);
    return rc;
  }
  KVZPEnvWalkThreadBlocks(ParmGen_TermContextCallback);
  rc = KVZPEnvTerm();
  if (rc != 0) return rc;
  rc = KVZPDestroyMutex(&gLock);
  if (rc != 0) return rc;
  gLock = nullptr;
  return 0;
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
