// The external-procedure context: environment of the call, raised errors
// and call memory, with the agent's side for test hosts.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "kvzp_ocisim.h"
#include "ocisim_internal.h"

// One call's state. magic is checked on every entry and cleared at end, so a pointer kept past
// KVZPOCISimContextEnd is turned away. memory owns each block from ociepacm until the end. raised,
// number and message hold the first error raised. failures is the host's bitmask.
struct OCIExtProcContext {
  ub4 magic = ocisim::kMagic;
  OCIEnv* env = nullptr;
  OCISvcCtx* svc = nullptr;
  OCIError* err = nullptr;
  ub4 failures = 0;
  std::vector<void*> memory;
  bool raised = false;
  int number = 0;
  std::string message;
};

namespace {

bool Valid(const OCIExtProcContext* ctx) { return ctx != nullptr && ctx->magic == ocisim::kMagic; }

// Call memory is not zeroed: a procedure must write what it returns.
constexpr unsigned char kFresh = 0xBE;

}  // namespace

extern "C" {

KVZP_EXPORT sword ociepgoe(OCIExtProcContext* with_context, OCIEnv** envh, OCISvcCtx** svch, OCIError** errh) {
  if (!Valid(with_context) || envh == nullptr || svch == nullptr || errh == nullptr) return OCI_INVALID_HANDLE;
  // On an injected failure or a context with no environment, the three outputs are left unwritten.
  if ((with_context->failures & KVZPOCISIM_FAIL_GETENV) != 0 || with_context->env == nullptr) return OCI_ERROR;
  *envh = with_context->env;
  *svch = with_context->svc;
  *errh = with_context->err;
  return OCI_SUCCESS;
}

KVZP_EXPORT size_t ociepmsg(OCIExtProcContext* with_context, int error_number, oratext* error_message, size_t len) {
  if (!Valid(with_context)) return OCIEXTPROC_ERROR;
  // User-defined errors only; the first raised one stands.
  if (error_number < 20000 || error_number > 20999 || with_context->raised) return OCIEXTPROC_ERROR;
  // The text runs to its first zero byte or to len bytes, whichever comes first: "abc" with len 10
  // stores 3 bytes, and "abcdef" with len 2 stores "ab".
  size_t n = 0;
  if (error_message != nullptr) {
    while (n < len && error_message[n] != 0) ++n;
  }
  with_context->raised = true;
  with_context->number = error_number;
  with_context->message.assign(reinterpret_cast<const char*>(error_message), n);
  return OCIEXTPROC_SUCCESS;
}

KVZP_EXPORT dvoid* ociepacm(OCIExtProcContext* with_context, size_t amount) {
  if (!Valid(with_context) || (with_context->failures & KVZPOCISIM_FAIL_CALLMEM) != 0) return nullptr;
  // Zero bytes are served as one byte, so each successful call returns a distinct pointer. The
  // block is filled with kFresh, never zeroed.
  void* p = ::operator new(amount == 0 ? 1 : amount, std::nothrow);
  if (p == nullptr) return nullptr;
  std::memset(p, kFresh, amount == 0 ? 1 : amount);
  with_context->memory.push_back(p);
  return p;
}

KVZP_EXPORT OCIExtProcContext* KVZPOCISimContextCreate(OCIEnv* env, OCISvcCtx* svc, OCIError* err) {
  OCIExtProcContext* ctx = new OCIExtProcContext();
  ctx->env = env;
  ctx->svc = svc;
  ctx->err = err;
  return ctx;
}

KVZP_EXPORT void KVZPOCISimContextEnd(OCIExtProcContext* ctx) {
  if (!Valid(ctx)) return;
  for (void* p : ctx->memory) ::operator delete(p);
  // The magic is cleared before the delete so that a later Valid check on this pointer fails.
  ctx->magic = 0;
  delete ctx;
}

KVZP_EXPORT int KVZPOCISimContextRaised(const OCIExtProcContext* ctx, int* number, const char** message) {
  if (!Valid(ctx) || !ctx->raised) return 0;
  if (number != nullptr) *number = ctx->number;
  // The message pointer stays valid until KVZPOCISimContextEnd frees the context.
  if (message != nullptr) *message = ctx->message.c_str();
  return 1;
}

KVZP_EXPORT void KVZPOCISimContextFail(OCIExtProcContext* ctx, ub4 failures) {
  // The mask replaces any earlier one; pass 0 to stop injecting failures.
  if (Valid(ctx)) ctx->failures = failures;
}

}  // extern "C"
