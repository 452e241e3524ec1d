/* The provider framework (KVZProvider.9.1.so): what hosts and provider
 * plug-ins see. */
#ifndef KVZP_PROVIDER_H
#define KVZP_PROVIDER_H

#include <stdint.h>

#include "kvzp_ctrlblk.h"
#include "kvzp_export.h"

KVZP_BEGIN_C

/* Entry points of a provider plug-in, resolved by these exact names. */
typedef int (*KVZP_PRV_INIT)(void* block, void* serviceDefinition);
typedef int (*KVZP_PRV_SERVICE)(uint16_t method, void* block, DP_ROWSET_DEF* rows);
typedef int (*KVZP_PRV_TERMINATE)(void* block);
typedef int (*KVZP_PRV_GETINFO)(void* block, uint16_t request, void* buffer, int32_t* size);
typedef int (*KVZP_PRV_GETDETAILS)(PRVI* details);
typedef int (*KVZP_PRV_GETERRORMSG)(int, int, void*);

/* One per instance. A built-in provider fills slots 0-5 in this order; a
 * user-written one fills Init, Service, Terminate, GetErrorMsg and GetInfo
 * (slots 0-4), without GetDetails. */
typedef struct ProviderEntryPoints {
  void* slot[6];
} ProviderEntryPoints;

KVZP_EXPORT int Provider_FrmwInit(DP_FRMW_PARAMS_DEF* pDefinition);
KVZP_EXPORT int Provider_FrmwTerm(void);
KVZP_EXPORT int Provider_Init(int32_t* pHandle, const char* pszProviderCode, int32_t iCodeLength,
                              DP_SVC_DEF* pDefinition, uint8_t bAllowSecond);
KVZP_EXPORT int Provider_Service(int32_t iHandle, uint16_t method, DP_SVC_DEF* pDefinition,
                                 DP_ROWSET_DEF* pRows);
KVZP_EXPORT int Provider_Term(int32_t iHandle);
KVZP_EXPORT int Provider_GetInfo(int32_t iHandle, uint16_t request, void* pBuffer, int32_t* pSize);
KVZP_EXPORT int Provider_Enumerate(DP_PROVIDER_LIST_DEF* pRequest, int16_t* pCount);
KVZP_EXPORT int Provider_GetErrorCount(int32_t iHandle, int16_t* pCount, uint32_t* pLargestSize);
KVZP_EXPORT int Provider_GetError(int32_t iHandle, ECBD* pBuffer);
KVZP_EXPORT int Provider_TermErrors(int32_t iHandle);
KVZP_EXPORT int Provider_GetFormattedErrorMsg(EMSG* pRequest);

KVZP_END_C

#endif
