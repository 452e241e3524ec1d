/* What KVZPOCISim offers beyond OCI: the external-procedure agent's side of
 * a call context, for hosts that play the agent in tests. */
#ifndef KVZP_OCISIM_H
#define KVZP_OCISIM_H

#include "kvzp_oci.h"

KVZP_BEGIN_C

/* Failures a host may ask of one call's context. */
#define KVZPOCISIM_FAIL_GETENV 0x1u  /* ociepgoe answers OCI_ERROR */
#define KVZPOCISIM_FAIL_CALLMEM 0x2u /* ociepacm answers null */

/* A context for one call, over the agent's environment, service context and
 * error handle (any may be null). */
KVZP_EXPORT OCIExtProcContext* KVZPOCISimContextCreate(OCIEnv* env, OCISvcCtx* svc, OCIError* err);
/* Ends the call: frees its call memory and the context. */
KVZP_EXPORT void KVZPOCISimContextEnd(OCIExtProcContext* ctx);
/* 1 when the procedure raised an error (number and text, terminated, valid
 * until the context ends), else 0. */
KVZP_EXPORT int KVZPOCISimContextRaised(const OCIExtProcContext* ctx, int* number, const char** message);
KVZP_EXPORT void KVZPOCISimContextFail(OCIExtProcContext* ctx, ub4 failures);

KVZP_END_C

#endif
