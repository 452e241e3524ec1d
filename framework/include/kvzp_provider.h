/* The provider framework (KVZProvider.9.1.so): what hosts and provider
 * plug-ins see. */
#ifndef KVZP_PROVIDER_H
#define KVZP_PROVIDER_H

#include <stdint.h>

#include "kvzp_ctrlblk.h"
#include "kvzp_export.h"

KVZP_BEGIN_C

/* Entry points of a provider plug-in, resolved by these exact names and
 * called through their own types: a built-in provider takes the internal
 * blocks (BLKI, SVCI), a user-written one the X forms (BLKX, SVCX). */
typedef int (*KVZP_PRV_INIT)(BLKI* block, SVCI* serviceDefinition);
typedef int (*KVZP_PRV_SERVICE)(uint16_t method, BLKI* block, DP_ROWSET_DEF* rows);
typedef int (*KVZP_PRV_TERMINATE)(BLKI* block);
typedef int (*KVZP_PRV_GETINFO)(BLKI* block, uint16_t request, void* buffer, int32_t* size);
typedef int (*KVZP_PRV_INIT_X)(BLKX* block, SVCX* serviceDefinition);
typedef int (*KVZP_PRV_SERVICE_X)(uint16_t method, BLKX* block, DP_ROWSET_DEF* rows);
typedef int (*KVZP_PRV_TERMINATE_X)(BLKX* block);
typedef int (*KVZP_PRV_GETINFO_X)(BLKX* block, uint16_t request, void* buffer, int32_t* size);
typedef int (*KVZP_PRV_GETDETAILS)(PRVI* details);
typedef int (*KVZP_PRV_GETERRORMSG)(int, int, void*);

/* One per instance. A built-in provider fills slots 0-5 in this order; a
 * user-written one fills Init, Service, Terminate, GetErrorMsg and GetInfo
 * (slots 0-4), without GetDetails. */
typedef struct ProviderEntryPoints {
  void* slot[6];
} ProviderEntryPoints;

/* Answers: 0 on success, else a catalogue message number. Codes that
 * several libraries share are named in kvzp_retcodes.h; codes of the
 * libraries the framework calls (OS services 1282-1316, environment
 * 1569-1593, code-page converters, trace 6912-6920, XML reader 1251-1259,
 * data conversion) pass through as those libraries answer them. Handles of
 * instances are above 0x10000000; a value up to 0x10000000 names the
 * calling thread's error list (the errors of a failed Provider_Init). */

/* Counted start, under the process-wide lock: the first call starts the
 * environment library, the code-page converters, the trace (unless KVZPTRC
 * says otherwise), the message file and the instance registry, and reads
 * the definition's operands (null: the defaults); later calls only count
 * up. A failed first start undoes its steps. 105/108 the process-wide lock
 * failed; 96 a definition or operand below version 21; 77, 78, 82, 89 an
 * operand could not be copied; 51, 94 message-file path; 110, 94 library
 * directory; or the failing library's code. */
KVZP_EXPORT int Provider_FrmwInit(DP_FRMW_PARAMS_DEF* pDefinition);
/* Counted stop: the last one ends the registry, the message file, the
 * converters, the environment library and the trace. 105 the process-wide
 * lock failed; 1545 instances or kept libraries remain (the framework stays
 * started); or the failing step's code. */
KVZP_EXPORT int Provider_FrmwTerm(void);
/* Creates an instance of the provider named by pszProviderCode (at most
 * iCodeLength bytes; a built-in code or a user library's file name): copies
 * the service definition, loads the library, resolves its entry points,
 * calls its Init and registers the instance; *pHandle receives its handle.
 * 15 no definition; 96 a block below version 21; 13 no handle pointer; 14
 * no provider code; 77, 79 and the copy codes (78, 82, 83-85, 89) the
 * definition could not be copied; 53 an instance of this provider already
 * exists on this thread (*pHandle receives it) and bAllowSecond is 0; the
 * control-block checks: 5, 6 operand or field list, 7 no switch, 8, 9, 12,
 * 61, 73 source fields, 10 flags with method random, 11 method; 1, 23-25,
 * 47, 68, 90-93, 101, 103 no memory, a failed copy or a bad library path;
 * 1287 an unusable user library name; the OS services' load and resolve codes (1282-1293);
 * the registry's 1538-1544; or the provider's Init code. The errors stay on
 * the calling thread's list. */
KVZP_EXPORT int Provider_Init(int32_t* pHandle, const char* pszProviderCode, int32_t iCodeLength,
                              DP_SVC_DEF* pDefinition, uint8_t bAllowSecond);
/* Passes a row set to the instance's Service (pDefinition is not read).
 * 16 not an instance handle; 17 no row set; 18 no such instance; 113 the
 * built-in instance is serving another call (nothing of the row set is
 * read or written); else the provider's answer, its -2 (some cell carries
 * information) turned into 0 unless the framework definition asked to see
 * it. A built-in provider's instance serves one Service call at a time: a
 * second one from another thread meanwhile is refused, not run in parallel;
 * the error calls on it answer 113 the same way. A user-written provider's
 * instance runs calls from several threads side by side. Provider_GetInfo
 * is never refused and never makes a Service call fail (on a built-in
 * instance the two wait for each other). Calls on different instances run
 * in parallel; Provider_Term waits for the calls in flight. */
KVZP_EXPORT int Provider_Service(int32_t iHandle, uint16_t method, DP_SVC_DEF* pDefinition,
                                 DP_ROWSET_DEF* pRows);
/* Calls the instance's Terminate, frees the instance and unloads its library
 * with its last instance (unless libraries are kept). 16, 18 as above; the
 * provider's Terminate code (the instance stays); 20 the instance could not
 * be removed from the registry; or the lock's or unload's code. */
KVZP_EXPORT int Provider_Term(int32_t iHandle);
/* The instance's GetInfo answer for a request (KVZP_INFO_*): 16, 18 as
 * above; 62 the provider has no GetInfo; else the provider's answer (63 not
 * supported, 64 buffer too small). */
KVZP_EXPORT int Provider_GetInfo(int32_t iHandle, uint16_t request, void* pBuffer, int32_t* pSize);
/* With no request, *pCount receives the number of built-in providers (10);
 * else the first *pCount entries of the request are filled with the
 * providers' names and descriptions. 31 no count; 96 a request below
 * version 21; 46 a count of 0 or below; 80 no memory; or the loading or
 * conversion code that stopped the fill. */
KVZP_EXPORT int Provider_Enumerate(DP_PROVIDER_LIST_DEF* pRequest, int16_t* pCount);
/* Count (low 16 bits) and largest entry size of an error list (an instance's
 * or the calling thread's). 72 no list; 18 no such instance; 113 a
 * built-in instance is serving a call. */
KVZP_EXPORT int Provider_GetErrorCount(int32_t iHandle, int16_t* pCount, uint32_t* pLargestSize);
/* Takes the oldest entry off the list into pBuffer (its tokens' texts
 * after the entry). 72 no list or an empty one; 18 no such instance; 113
 * busy; 64 no
 * buffer, or the entry needs more than the largest size last told by
 * Provider_GetErrorCount. */
KVZP_EXPORT int Provider_GetError(int32_t iHandle, ECBD* pBuffer);
/* Frees an instance's error list. 16 not an instance handle; 18 no such
 * instance; 113 busy. */
KVZP_EXPORT int Provider_TermErrors(int32_t iHandle);
/* Formats a message from the message file: source, text with its tokens
 * filled, and body, each cut to its buffer and terminated (UTF-16, or the
 * buffers' code page for output form 'M'). 96 no request or one below
 * version 21; the XML reader's 1255, 1257, 1258 (no record for the code
 * among them); 72 no memory; -1 a missing 'M' buffer; or a conversion
 * code. */
KVZP_EXPORT int Provider_GetFormattedErrorMsg(EMSG* pRequest);

KVZP_END_C

#endif
