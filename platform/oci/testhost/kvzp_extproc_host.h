// Plays Oracle's external-procedure agent for tests: one environment for the
// process, a library loaded by its file name, and per call a context whose
// call memory is freed when the call ends and whose raised error is read back.
#ifndef KVZP_EXTPROC_HOST_H
#define KVZP_EXTPROC_HOST_H

#include <dlfcn.h>

#include <string>

#include "kvzp_ocisim.h"

namespace kvzp_test {

class ExtProcAgent {
 public:
  // The agent's environment in the given character sets.
  explicit ExtProcAgent(ub2 charset = 873, ub2 ncharset = 2000);
  ~ExtProcAgent();
  ExtProcAgent(const ExtProcAgent&) = delete;
  ExtProcAgent& operator=(const ExtProcAgent&) = delete;

  // Loads the procedure library (RTLD_LOCAL; it stays loaded); false with
  // dlerror's text.
  bool Load(const std::string& path, std::string* why = nullptr);
  // An exported procedure by name, or null.
  template <typename F>
  F Resolve(const char* name) const {
    return library_ == nullptr ? nullptr : reinterpret_cast<F>(dlsym(library_, name));
  }

  OCIEnv* Env() const { return env_; }
  OCISvcCtx* SvcCtx() const { return svc_; }
  OCIError* Error() const { return err_; }

 private:
  OCIEnv* env_ = nullptr;
  OCISvcCtx* svc_ = nullptr;
  OCIError* err_ = nullptr;
  void* library_ = nullptr;
};

// One call: the context to pass first; the call ends with the object, and
// with it the call memory (copy results out before).
class ExtProcCall {
 public:
  explicit ExtProcCall(const ExtProcAgent& agent);
  ~ExtProcCall();
  ExtProcCall(const ExtProcCall&) = delete;
  ExtProcCall& operator=(const ExtProcCall&) = delete;

  OCIExtProcContext* Context() const { return ctx_; }
  bool Raised() const;
  int ErrorNumber() const;
  std::string ErrorText() const;
  // KVZPOCISIM_FAIL_* flags for this call.
  void Fail(ub4 failures) const;

 private:
  OCIExtProcContext* ctx_ = nullptr;
};

}  // namespace kvzp_test

#endif
