/*
 * Implements the test host's agent and per-call wrappers. The agent creates one OCI environment in
 * the requested character sets, allocates an error handle and a service-context handle from it,
 * and opens a procedure library with dlopen. Each ExtProcCall builds a simulator context from the
 * agent's three handles and passes it to KVZPOCISimContextEnd when destroyed. Raised errors are
 * read back through KVZPOCISimContextRaised.
 */
#include "kvzp_extproc_host.h"

namespace kvzp_test {

ExtProcAgent::ExtProcAgent(ub2 charset, ub2 ncharset) {
  if (OCIEnvNlsCreate(&env_, OCI_THREADED, nullptr, nullptr, nullptr, nullptr, 0, nullptr, charset, ncharset) !=
      OCI_SUCCESS) {
    // On failure env_ is left null, so the handles stay null and the destructor frees nothing.
    env_ = nullptr;
    return;
  }
  OCIHandleAlloc(env_, reinterpret_cast<dvoid**>(&err_), OCI_HTYPE_ERROR, 0, nullptr);
  OCIHandleAlloc(env_, reinterpret_cast<dvoid**>(&svc_), OCI_HTYPE_SVCCTX, 0, nullptr);
}

ExtProcAgent::~ExtProcAgent() {
  // Like the agent, libraries stay loaded until the process ends.
  if (env_ != nullptr) OCIHandleFree(env_, OCI_HTYPE_ENV);  // frees its handles and descriptors too
}

bool ExtProcAgent::Load(const std::string& path, std::string* why) {
  // A second Load closes the previous handle before opening the new path.
  if (library_ != nullptr) dlclose(library_);
  library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  // why is only written on failure, from dlerror right after the failed dlopen.
  if (library_ == nullptr && why != nullptr) *why = dlerror();
  return library_ != nullptr;
}

ExtProcCall::ExtProcCall(const ExtProcAgent& agent)
    : ctx_(KVZPOCISimContextCreate(agent.Env(), agent.SvcCtx(), agent.Error())) {}

ExtProcCall::~ExtProcCall() { KVZPOCISimContextEnd(ctx_); }

bool ExtProcCall::Raised() const { return KVZPOCISimContextRaised(ctx_, nullptr, nullptr) != 0; }

int ExtProcCall::ErrorNumber() const {
  int number = 0;
  KVZPOCISimContextRaised(ctx_, &number, nullptr);
  return number;
}

std::string ExtProcCall::ErrorText() const {
  const char* text = nullptr;
  // The text pointer is only turned into a string when a raise is reported, so an unset pointer is
  // never read.
  return KVZPOCISimContextRaised(ctx_, nullptr, &text) != 0 ? std::string(text) : std::string();
}

void ExtProcCall::Fail(ub4 failures) const { KVZPOCISimContextFail(ctx_, failures); }

}  // namespace kvzp_test
