/* The hash module (ujxhash.9.1.so): SHA-256 or HMAC-SHA256 digests under a
 * per-handle key, folded into a range on request. Callers bind it at run
 * time by these names; the typedefs are the shapes they bind. */
#ifndef KVZP_HASHMOD_H
#define KVZP_HASHMOD_H

#include <stdint.h>

#include "kvzp_ctrlblk.h"
#include "kvzp_export.h"

KVZP_BEGIN_C

/* Answers of the module (besides 0). */
#define KVZP_HASH_RC_NO_INIT 8131          /* key exit lacks "init" */
#define KVZP_HASH_RC_NO_GET_KEY 8132       /* key exit lacks "get_key" */
#define KVZP_HASH_RC_NO_TERM 8133          /* key exit lacks "term" */
#define KVZP_HASH_RC_EXIT_NOT_FOUND 8134   /* (message only) */
#define KVZP_HASH_RC_EXIT_INIT 8135        /* the exit's init failed */
#define KVZP_HASH_RC_EMPTY_KEY 8136        /* get_key gave no key bytes */
#define KVZP_HASH_RC_GET_KEY 8137          /* get_key failed */
#define KVZP_HASH_RC_NO_MEMORY 8138
#define KVZP_HASH_RC_HMAC_NO_EXIT 8139     /* "HMAC" asked, no key exit */
#define KVZP_HASH_RC_HMAC_NO_KEY 8140      /* "HMAC" asked, exit has no key */
#define KVZP_HASH_RC_BAD_LENGTH 8141       /* a parameter value of invalid length or size */
#define KVZP_HASH_RC_LOCK 8142
#define KVZP_HASH_RC_UNLOCK 8143
#define KVZP_HASH_RC_NO_HANDLES 8144       /* no handle exists */
#define KVZP_HASH_RC_BAD_HANDLE 8145       /* no handle with that id */
#define KVZP_HASH_RC_NO_MESSAGE 8146       /* mod_get_message: unknown id */
#define KVZP_HASH_RC_SHA_INIT 8147
#define KVZP_HASH_RC_SHA_UPDATE 8148
#define KVZP_HASH_RC_SHA_FINAL 8149
/* Key sources that mod_hash_init reports. */
#define KVZP_HASH_KEY_FROM_EXIT 8150
#define KVZP_HASH_KEY_FROM_SEED 8151
#define KVZP_HASH_KEY_NONE 8152

#define KVZP_HASH_DIGEST_BYTES 32

typedef int (*KVZP_MOD_HASH_INIT)(int32_t* pHandle, DP_INIT_OP_DEF* pOptions, int32_t* pKeySource);
typedef int (*KVZP_MOD_HASH_DIGEST)(int32_t iHandle, const void* pData, uint64_t iDataBytes, uint8_t* pDigest,
                                    uint64_t* pDigestBytes);
typedef int (*KVZP_MOD_HASH_ALGORITHM)(int32_t iHandle, const void* pData, uint64_t iDataBytes, int32_t iSeed,
                                       uint32_t iRange, int32_t* pResult);
typedef int (*KVZP_MOD_HASH_TERM)(int32_t iHandle);
typedef int (*KVZP_MOD_GET_MESSAGE)(EMSG* pRequest);

/* Key exit ujxhashexit.so, looked for in the module's own directory. */
typedef int (*KVZP_HASHEXIT_INIT)(void);
typedef int (*KVZP_HASHEXIT_GET_KEY)(uint8_t** ppKey, uint32_t* pKeyBytes, int32_t* pMask);
typedef int (*KVZP_HASHEXIT_TERM)(void);
#define KVZP_HASHEXIT_NO_KEY 1 /* get_key: the exit has no key to give */

KVZP_EXPORT int mod_hash_init(int32_t* pHandle, DP_INIT_OP_DEF* pOptions, int32_t* pKeySource);
KVZP_EXPORT int mod_hash_digest(int32_t iHandle, const void* pData, uint64_t iDataBytes, uint8_t* pDigest,
                                uint64_t* pDigestBytes);
KVZP_EXPORT int mod_hash_algorithm(int32_t iHandle, const void* pData, uint64_t iDataBytes, int32_t iSeed,
                                   uint32_t iRange, int32_t* pResult);
KVZP_EXPORT int mod_hash_term(int32_t iHandle);
KVZP_EXPORT int mod_get_message(EMSG* pRequest);

KVZP_END_C

#endif
