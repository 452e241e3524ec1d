/* KVZPInstMgr: the process-wide cache of masking instances, keyed by the
 * bytes of a specification text. */
#ifndef KVZP_INSTMGR_H
#define KVZP_INSTMGR_H

#include <stddef.h>
#include <stdint.h>

#include "kvzp_export.h"

KVZP_BEGIN_C

typedef struct InstanceKey {
  uint32_t instanceHandle; /* filled by a hit */
  int32_t keyLength;       /* bytes of keyText */
  uint8_t reserved[8];     /* zero */
  const void* keyText;
  void* instance; /* filled by a hit */
} InstanceKey;

#ifdef __cplusplus
static_assert(sizeof(InstanceKey) == 32 && offsetof(InstanceKey, keyText) == 16 &&
                  offsetof(InstanceKey, instance) == 24,
              "InstanceKey layout");
#endif

/* Called with the instance when the manager lets go of an entry. */
typedef void (*InstanceFreeCallback)(void* instance);

#define KVZP_INSTMGR_NOT_FOUND 7199
#define KVZP_INSTMGR_NO_MEMORY_ENTRY 7200
#define KVZP_INSTMGR_NO_MEMORY_KEY 7201
#define KVZP_INSTMGR_LOCK_FAILED 7202
#define KVZP_INSTMGR_UNLOCK_FAILED 7203

/* 0 when ready (later calls answer 0 too). */
KVZP_EXPORT int KVZPInstInit(void);
/* The manager's lock for a caller's sequence of calls; 7202 when the
 * calling thread holds it already. */
KVZP_EXPORT int KVZPInstLock(void);
/* 7203 when the calling thread does not hold it. */
KVZP_EXPORT int KVZPInstUnlock(void);
/* 0 with instanceHandle and instance filled, 7199 when no entry has the
 * key's length and bytes (also for a key without text). */
KVZP_EXPORT int KVZPInstFind(InstanceKey* key);
/* Stores a copy of the key text with the handle, instance and callback; an
 * entry of the same key is replaced (its callback runs). 0, 7200, 7201. */
KVZP_EXPORT int KVZPInstInsert(InstanceKey* key, InstanceFreeCallback release);
/* Removes the entry and runs its callback; 0 or 7199. */
KVZP_EXPORT int KVZPInstRemove(InstanceKey* key);

KVZP_END_C

#endif
