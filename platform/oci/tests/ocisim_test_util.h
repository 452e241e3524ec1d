// What the simulator's tests share: an environment with its error handle,
// and the error text of the last failure.
#ifndef OCISIM_TEST_UTIL_H
#define OCISIM_TEST_UTIL_H

#include <string>

#include "kvzp_oci.h"

struct OciEnvFixture {
  OCIEnv* env = nullptr;
  OCIError* err = nullptr;
  explicit OciEnvFixture(ub2 charset = 873, ub2 ncharset = 2000) {
    OCIEnvNlsCreate(&env, OCI_THREADED, nullptr, nullptr, nullptr, nullptr, 0, nullptr, charset, ncharset);
    OCIHandleAlloc(env, reinterpret_cast<dvoid**>(&err), OCI_HTYPE_ERROR, 0, nullptr);
  }
  ~OciEnvFixture() { OCIHandleFree(env, OCI_HTYPE_ENV); }
  // "ORA-nnnnn: ..." of the error handle (UTF-8 environments).
  std::string ErrorText(sb4* code = nullptr) const {
    char buf[1024] = {};
    sb4 c = 0;
    if (OCIErrorGet(err, 1, nullptr, &c, reinterpret_cast<OraText*>(buf), sizeof buf, OCI_HTYPE_ERROR) != OCI_SUCCESS)
      return std::string();
    if (code != nullptr) *code = c;
    return buf;
  }
  sb4 ErrorCode() const {
    sb4 c = 0;
    ErrorText(&c);
    return c;
  }
};

#endif
