/* Process-wide and per-thread state of the platform layer (KVZPEnvLib.9.1.so).
 * Operations answer 0 or a code of the blocks 1569-1571 and 1589-1593. */
#ifndef KVZP_ENV_H
#define KVZP_ENV_H

#include <stdint.h>
#include "kvzp_export.h"

KVZP_BEGIN_C

struct KvzpIcuConverter;   /* a converter cache entry (code-page converters) */
struct ErrorMessageBlock;  /* an error list (common library) */

enum {
  KVZP_ENV_RC_BLOCK_NOT_EMPTY = 1569,
  KVZP_ENV_RC_BLOCK_EXISTS = 1570,
  KVZP_ENV_RC_BLOCK_NO_MEMORY = 1571,
  KVZP_ENV_RC_NO_MEMORY = 1589,
  KVZP_ENV_RC_ANCHOR_LOCKED = 1590,
  KVZP_ENV_RC_ICU_NOT_ENDED = 1591,
  KVZP_ENV_RC_NOT_LOCKED = 1592,
  KVZP_ENV_RC_OTHER_THREAD = 1593
};

/* Reason passed by KVZPEnvWalkThreadBlocks: release what the library keeps. */
#define KVZP_ENV_REASON_TERMINATE 3

typedef struct AnchorBlock {
  uint8_t bNoCleanup;      /* framework operand 1280: the last stop leaves ICU running */
  uint8_t bConversionOff;  /* KVZPICU switched code-page conversion off */
  uint8_t reserved[2];
  uint32_t uiBlockGeneration; /* changes when the last stop frees the thread blocks */
  struct KvzpIcuConverter* pCnvCacheHead; /* process converter cache */
  struct KvzpIcuConverter* pCnvCacheTail;
} AnchorBlock;

typedef struct ThreadBlock {
  uint32_t threadId;
  uint32_t reserved;
  struct KvzpIcuConverter* pCnvCacheHead;   /* this thread's converter clones */
  struct KvzpIcuConverter* pCnvCacheTail;
  struct KvzpIcuConverter* pCnvLastUsed;
  void* pCnvWorkBuffer;                    /* converter work buffer */
  int32_t iCnvWorkBufferSize;
  int32_t reserved2;
  struct ErrorMessageBlock* pFrmwErrors;    /* framework error list */
  struct ErrorMessageBlock* pParserErrors;  /* parser error list */
  struct ErrorMessageBlock* pParmGenErrors; /* parameter generator error list */
} ThreadBlock;

typedef void (*KVZP_ENV_WALK_CALLBACK)(int16_t iReason, int64_t iValue, ThreadBlock* pThreadBlock);

KVZP_EXPORT int KVZPEnvInit(void);
KVZP_EXPORT int KVZPEnvTerm(void);
KVZP_EXPORT int KVZPEnvLockAnchor(void);
KVZP_EXPORT int KVZPEnvUnlockAnchor(void);
KVZP_EXPORT int KVZPEnvGetAnchorBlock(AnchorBlock** ppAnchor);
/* The calling thread's block, made on its first request. */
KVZP_EXPORT int KVZPEnvGetThreadBlock(ThreadBlock** ppThreadBlock);
/* Calls the callback with reason 3 for every thread block that exists. */
KVZP_EXPORT int KVZPEnvWalkThreadBlocks(KVZP_ENV_WALK_CALLBACK pfnCallback);

KVZP_END_C

#endif
