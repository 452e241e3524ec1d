/* Code-page converters over ICU (KVZPICULib.9.1.so): counted start and stop,
 * converter lookup by (code page, database type) with process and per-thread
 * caches, conversion between multibyte text and UTF-16. Compiles as C and C++. */
#ifndef KVZP_ICU_H
#define KVZP_ICU_H

#include <stdint.h>
#include <string.h>
#include "kvzp_export.h"
#include "kvzp_ctrlblk.h"
#include "kvzp_env.h"

KVZP_BEGIN_C

struct UConverter; /* ICU converter (unicode/ucnv.h) */

/* Result codes. */
#define KVZP_ICU_RC_OK 0
#define KVZP_ICU_RC_FAILED (-1)          /* no converter, bad input, empty result */
#define KVZP_ICU_RC_FIND_CLOSE 7014      /* closing the package directory scan failed */
/* The count is larger than the capacity: KVZP_RC_TRUNCATED; the name
 * below is kept for existing callers. */
#define KVZP_ICU_RC_OVERFLOW KVZP_RC_TRUNCATED

/* Size of the name buffer that KVZP_GetICUConverter fills: at most
 * KVZP_ICU_NAME_SIZE - 1 characters and a terminator are written. */
#define KVZP_ICU_NAME_SIZE 64

#define KVZP_ICU_DBTYPES_SIZE 12         /* up to 11 database types and a terminator */
#define KVZP_ICU_REQNAME_SIZE 61         /* up to 60 characters and a terminator */

/* Width classes. */
#define KVZP_ICU_WIDTH_MULTI 1
#define KVZP_ICU_WIDTH_DOUBLE 2
#define KVZP_ICU_WIDTH_SINGLE 3

/* One converter cache entry. */
typedef struct KvzpIcuConverter {
  struct KvzpIcuConverter* pNext;        /* next entry of the same cache */
  uint16_t usCodePage;                   /* code page the entry was made under */
  uint16_t usNearestCodePage;            /* always 0 here */
  struct UConverter* pConverter;         /* open converter (a clone in thread caches) */
  const char* pszConverterName;          /* ICU's name, or "Unknown" */
  uint8_t ucMinCharSize;
  uint8_t ucMaxCharSize;
  uint8_t ucWidthClass;                  /* KVZP_ICU_WIDTH_* */
  char cFamily;                          /* 'A' ASCII-based, 'E' EBCDIC-based, 0 unknown */
  char szDbmsTypes[KVZP_ICU_DBTYPES_SIZE];  /* types asked for; the first made it */
  char szRequestedName[KVZP_ICU_REQNAME_SIZE]; /* name looked up by, when it differs */
  uint8_t ucCallbackMode;                /* the library's own: what its callbacks do now */
  uint8_t ucState;                       /* the library's own: what it knows of the converter */
} KVZP_ICU_CONVERTER;

/* True when a cache entry serves (code page, database type) by the lookup's
 * rule: a code page of 0 or more matches the entry's 16-bit code page, a
 * negative one its nearest code page; database type 0 and '*' match every
 * entry, another type must be among the entry's. */
static inline int KvzpIcuEntryServes(const KVZP_ICU_CONVERTER* e, int32_t iCodePage, char cDbmsType) {
  if (iCodePage >= 0) {
    if ((uint32_t)iCodePage != e->usCodePage) return 0;
  } else if (-(int64_t)iCodePage != (int64_t)e->usNearestCodePage) {
    return 0;
  }
  return cDbmsType == 0 || cDbmsType == '*' || strchr(e->szDbmsTypes, cDbmsType) != NULL;
}

/* Counted start with the environment library's anchor block and the calling
 * thread's block. 0, -1, 7014 or a code of the OS services library. */
KVZP_EXPORT int KVZP_ICU_Init(AnchorBlock* pAnchor, ThreadBlock* pThread);
/* Counted stop; the last one closes every converter of every thread. */
KVZP_EXPORT int KVZP_ICU_Term(AnchorBlock* pAnchor, ThreadBlock* pThread);

/* The calling thread's converter for (code page, database type), reset, with
 * substitution callbacks and fallback on; null when none. The caller never
 * closes it and uses it on this thread only. pszName (may be null) must hold
 * KVZP_ICU_NAME_SIZE bytes; it receives the converter's name. */
KVZP_EXPORT struct UConverter* KVZP_GetICUConverter(AnchorBlock* pAnchor, ThreadBlock* pThread,
                                                    uint32_t uiCodePage, char cDbmsType,
                                                    char* pszName);
/* The calling thread's cache entry for the pair, or null. Code page -1 is
 * taken as 0, database type 0 as '*'. */
KVZP_EXPORT KVZP_ICU_CONVERTER* KVZP_GetICUConverterInfo(AnchorBlock* pAnchor,
                                                         ThreadBlock* pThread,
                                                         int32_t iCodePage, char cDbmsType);

/* Bytes in the entry's code page to UTF-16. iSourceLength -1 or -2: the text
 * ends at its zero byte. iCapacity counts code units. 0, 1609, -1 or a code
 * of the environment library; *piOutputLength receives the count. */
KVZP_EXPORT int KVZP_IcuMultibyteToWide(KVZP_ICU_CONVERTER* pConverter, const char* pSource,
                                        int32_t iSourceLength, KVZP_WCHAR* pDestination,
                                        int32_t iCapacity, int32_t* piOutputLength);
/* UTF-16 to bytes in the entry's code page. iSourceLength counts code units
 * (-1 or -2: ends at its zero unit); iCapacity counts bytes. */
KVZP_EXPORT int KVZP_IcuWideToMultibyte(KVZP_ICU_CONVERTER* pConverter,
                                        const KVZP_WCHAR* pSource, int32_t iSourceLength,
                                        char* pDestination, int32_t iCapacity,
                                        int32_t* piOutputLength);
/* Number of characters of a text (negative length: ends at its zero byte);
 * counting stops at the first invalid sequence. */
KVZP_EXPORT int32_t KVZP_MBStrLen(KVZP_ICU_CONVERTER* pConverter, const char* pText,
                                  int32_t iLength);

/* The value of KVZPICUDIR, or null when it is not set. */
KVZP_EXPORT const char* KVZP_GetICUDir(void);

KVZP_END_C

#endif
