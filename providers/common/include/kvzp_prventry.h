/* Entry points that every built-in provider library exports with its own
 * strings (GetDetails, GetErrorMsg, GetInfo), and the trace rule all
 * providers share.
 *
 * A provider defines its exports in one source file:
 *
 *   KVZP_PROVIDER_DETAILS(u"Credit Card", u"Masking library for credit card numbers")
 *   KVZP_PROVIDER_COLUMN_INFO("CCN_SRVPRV", "Unsupported Info request")
 *   KVZP_BUILTIN_PROVIDER_MARK("CCN");
 *
 * The first macro defines GetDetails and GetErrorMsg, the second GetInfo
 * answering the one source column index; a provider with its own GetInfo
 * uses only the first. Expand them in a file that does not include
 * kvzp_errhandler.h (the error handler has a GetErrorMsg of its own). */
#ifndef KVZP_PRVENTRY_H
#define KVZP_PRVENTRY_H

#include <stdint.h>

#include "kvzp_builtinmark.h"
#include "kvzp_ctrlblk.h"
#include "kvzp_export.h"

KVZP_BEGIN_C

/* Writes 0, 1, 0, 1 into the record's four values and copies the two
 * terminated texts into its buffers (cut to the buffer sizes when given,
 * always terminated). 0. */
int KvzpPrvGetDetails(PRVI* details, const KVZP_WCHAR* name, const KVZP_WCHAR* description);

/* GetInfo of a provider that reads and writes its one source column:
 * requests 3585 and 3586 answer the source column index as one 16-bit value
 * (null buffer: size 2 and 0; size below 2: 64, nothing written); any other
 * request adds error entry 63 with the request as token 27 (SMALLINT),
 * traces it as information under the component and text given, and
 * answers 63. */
int KvzpPrvGetInfoColumn(BLKI* block, uint16_t request, void* buffer, int32_t* size, const char* component,
                         const char* text);

/* 1 when a trace line of this message type is to be written: the trace is
 * on and the type is 8, or the block's trace mask has the type's bit. A
 * null block stands for a line without a control block (written whenever
 * the trace is on). */
int KvzpPrvTraceWanted(const BLKI* block, int16_t messageType);

/* One token of a trace line; as KVZPTraceTokenCapture takes it. */
typedef struct KvzpTraceToken {
  const void* value;
  int16_t dataType;
  int32_t tokenId;
  int32_t length; /* bytes of CHAR and WCHAR values, else 0 */
} KvzpTraceToken;

/* Writes one trace line when KvzpPrvTraceWanted says so: the block's
 * instance handle as service token (0 without a block), the row (0 outside
 * a row loop), the message type and code, the component, the function, the
 * text (or none) and the tokens in order. 0, or the trace library's code. */
int KvzpPrvTrace(const BLKI* block, int32_t row, int16_t messageType, int32_t messageCode, const char* component,
                 const char* function, const char* text, const KvzpTraceToken* tokens, int16_t tokenCount);

KVZP_END_C

#ifdef __cplusplus
#define KVZP_PRV_EXPORT_C extern "C" KVZP_EXPORT
#else
#define KVZP_PRV_EXPORT_C KVZP_EXPORT
#endif

/* GetDetails with this library's name and description (UTF-16 literals),
 * and GetErrorMsg, which answers -1. */
#define KVZP_PROVIDER_DETAILS(name, description)                                        \
  KVZP_PRV_EXPORT_C int GetDetails(PRVI* details) {                                     \
    return KvzpPrvGetDetails(details, name, description);                               \
  }                                                                                     \
  KVZP_PRV_EXPORT_C int GetErrorMsg(int reserved1, int reserved2, void* reserved3) {   \
    (void)reserved1;                                                                    \
    (void)reserved2;                                                                    \
    (void)reserved3;                                                                    \
    return -1;                                                                          \
  }

/* GetInfo answering the source column index (see KvzpPrvGetInfoColumn). */
#define KVZP_PROVIDER_COLUMN_INFO(component, text)                                                  \
  KVZP_PRV_EXPORT_C int GetInfo(BLKI* block, uint16_t request, void* buffer, int32_t* size) {      \
    return KvzpPrvGetInfoColumn(block, request, buffer, size, component, text);                     \
  }

#endif
