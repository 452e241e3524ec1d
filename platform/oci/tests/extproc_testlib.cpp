// An external procedure for the host's tests: the text upper-cased in call
// memory; a NULL text raises ORA-20001.
#include <cctype>
#include <cstring>

#include "kvzp_oci.h"

// Marks the result NULL with zero length first, so each early return hands back a NULL. It returns
// if ociepgoe fails, and raises 20001 with the message when the indicator is -1. Otherwise it
// takes length bytes from ociepacm and upper-cases each byte through unsigned char. Only then does
// it set indicator 0 and the length.
extern "C" __attribute__((visibility("default"))) char* TestUpper(OCIExtProcContext* ctx, const char* value,
                                                                   short ind, int length, short* rind, int* rlen) {
  OCIEnv* env = nullptr;
  OCISvcCtx* svc = nullptr;
  OCIError* err = nullptr;
  *rind = -1;
  *rlen = 0;
  if (ociepgoe(ctx, &env, &svc, &err) != OCI_SUCCESS) return nullptr;
  if (ind == -1) {
    static const char msg[] = "value is null";
    ociepmsg(ctx, 20001, reinterpret_cast<oratext*>(const_cast<char*>(msg)), sizeof msg);
    return nullptr;
  }
  char* out = static_cast<char*>(ociepacm(ctx, static_cast<size_t>(length)));
  if (out == nullptr) return nullptr;
  for (int i = 0; i < length; ++i) out[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(value[i])));
  *rind = 0;
  *rlen = length;
  return out;
}
