/* Records that cross from the parser through the hosts to the parameter
 * generator: the parse request and result (Params, "PRMA"), one key/value
 * item (DP_KVPAIR_DEF, "KVPA") and the parameter generator's request
 * (ParmGenDef, "PGDA"). The layouts are a binary interface; the static
 * asserts at the end pin them. Compiles as C and as C++. */
#ifndef KVZP_KVPAIR_H
#define KVZP_KVPAIR_H

#include <stddef.h>
#include <stdint.h>

#include "kvzp_ctrlblk.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KVZP_EYE_PRMA "PRMA"
#define KVZP_EYE_KVPA "KVPA"
#define KVZP_EYE_PGDA "PGDA"

/* Hosts' marks in Params.cCaller (not read by the parser). */
#define KVZP_CALLER_JAVA 'A'
#define KVZP_CALLER_ORACLE 'U'

/* Item statuses (DP_KVPAIR_DEF.iStatus). */
#define KVZP_KV_STATUS_OK 0
#define KVZP_KV_STATUS_BOTH_CUT 7100  /* key and value truncated */
#define KVZP_KV_STATUS_KEY_CUT 7101   /* key truncated */
#define KVZP_KV_STATUS_VALUE_CUT 7102 /* value truncated */

/* One key/value item in the caller's contiguous array. Key and value texts
 * are terminated UTF-16; the Out sizes are the bytes the whole texts need,
 * terminator included, even when the buffers were too small. */
typedef struct DP_KVPAIR_DEF {
  struct DP_KVPAIR_DEF* pNext; /* null: the next item is the adjacent entry */
  KVZP_HEADER hdr;             /* "KVPA", 21 (written by the caller) */
  KVZP_WCHAR* pKey;
  int32_t iKeyId;      /* token type of the option keyword, or the rule's key id */
  int32_t iKeyBytes;   /* size of pKey in bytes */
  int32_t iKeyOutBytes;
  int32_t reserved;
  KVZP_WCHAR* pValue;
  int32_t iValueType;  /* token type, data-type code, or 0 */
  int32_t iValueBytes; /* size of pValue in bytes */
  int32_t iValueOutBytes;
  int32_t iStatus;     /* 0, 7100, 7101, 7102 */
} DP_KVPAIR_DEF;

/* Request and result of Parser_Service. PS points to a DP_WC_SS for
 * cStringType 'W' or 0 and to a DP_MC_SS for 'M' (code page 0: UTF-8). */
typedef struct Params {
  KVZP_HEADER hdr;              /* "PRMA", 21 */
  DP_KVPAIR_DEF* pKeyValueArr;  /* null in the counting pass */
  int32_t iKeyValueCount;       /* entries allocated; 0 in the counting pass */
  int32_t iKeyValueUsed;        /* out: entries counted or filled */
  int32_t iMaxKeyBytes;         /* out (counting pass) */
  int32_t iMaxValueBytes;       /* out (counting pass) */
  char cCaller;
  uint8_t bHasError;            /* out: an error record was queued */
  char cStringType;             /* 'M', 'W' or 0 */
  uint8_t reserved;
  int32_t iStringBytes;         /* length of the text in bytes */
  void* PS;                     /* DP_WC_SS* or DP_MC_SS* */
} Params;

/* Request of ParmGen_Service. */
typedef struct ParmGenDef {
  KVZP_HEADER hdr;              /* "PGDA", 21 */
  Params* pParams;              /* the Params of the filling pass */
  DP_SVC_DEF* pSvcDef;          /* the caller's zeroed service definition */
  char* pProviderCode;          /* the caller's zeroed buffer */
  int32_t iProviderCodeBytes;
  int32_t reserved;
  int32_t* piProviderCodeLen;   /* out: length of a built-in provider code */
} ParmGenDef;

KVZP_STATIC_ASSERT(offsetof(DP_KVPAIR_DEF, hdr) == 8 && offsetof(DP_KVPAIR_DEF, pKey) == 16 &&
                   offsetof(DP_KVPAIR_DEF, iKeyId) == 24 && offsetof(DP_KVPAIR_DEF, iKeyBytes) == 28 &&
                   offsetof(DP_KVPAIR_DEF, iKeyOutBytes) == 32 && offsetof(DP_KVPAIR_DEF, pValue) == 40 &&
                   offsetof(DP_KVPAIR_DEF, iValueType) == 48 && offsetof(DP_KVPAIR_DEF, iValueBytes) == 52 &&
                   offsetof(DP_KVPAIR_DEF, iValueOutBytes) == 56 && offsetof(DP_KVPAIR_DEF, iStatus) == 60 &&
                   sizeof(DP_KVPAIR_DEF) == 64, "KVPA");
KVZP_STATIC_ASSERT(offsetof(Params, pKeyValueArr) == 8 && offsetof(Params, iKeyValueCount) == 16 &&
                   offsetof(Params, iKeyValueUsed) == 20 && offsetof(Params, iMaxKeyBytes) == 24 &&
                   offsetof(Params, iMaxValueBytes) == 28 && offsetof(Params, cCaller) == 32 &&
                   offsetof(Params, bHasError) == 33 && offsetof(Params, cStringType) == 34 &&
                   offsetof(Params, iStringBytes) == 36 && offsetof(Params, PS) == 40 && sizeof(Params) == 48,
                   "PRMA");
KVZP_STATIC_ASSERT(offsetof(ParmGenDef, pParams) == 8 && offsetof(ParmGenDef, pSvcDef) == 16 &&
                   offsetof(ParmGenDef, pProviderCode) == 24 && offsetof(ParmGenDef, iProviderCodeBytes) == 32 &&
                   offsetof(ParmGenDef, piProviderCodeLen) == 40 && sizeof(ParmGenDef) == 48, "PGDA");

#ifdef __cplusplus
}
#endif

#endif
