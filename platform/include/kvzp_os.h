/* Operating-system services of the platform layer (KVZPOSLib.9.1.so).
 * Every operation answers 0 or a code of the block 1282-1316 unless stated. */
#ifndef KVZP_OS_H
#define KVZP_OS_H

#include <stdint.h>
#include "kvzp_export.h"

KVZP_BEGIN_C

/* A mutex handle; opaque, null until KVZPCreateMutex fills it. */
typedef struct KvzpOsMutex* KVZP_MUTEX;
/* A loaded library. */
typedef void* KVZP_LIBHANDLE;
/* The state of a directory scan; null before the first KVZPFindNextFile. */
typedef struct KvzpOsFind* KVZP_FINDSTATE;

enum {
  KVZP_OS_RC_LOAD_FAILED = 1282,
  KVZP_OS_RC_UNLOAD_FAILED = 1283,
  KVZP_OS_RC_PROC_FAILED = 1284,
  KVZP_OS_RC_BAD_LIB_HANDLE = 1285,
  KVZP_OS_RC_LIB_NO_PERMISSION = 1286,
  KVZP_OS_RC_LIB_INVALID = 1287,
  KVZP_OS_RC_LIB_NO_MEMORY = 1289,
  KVZP_OS_RC_LIB_PATH_TOO_LONG = 1291,
  KVZP_OS_RC_LIB_NO_DESCRIPTOR = 1312,
  KVZP_OS_RC_LIB_NOT_FOUND = 1292,
  KVZP_OS_RC_PROC_NOT_FOUND = 1293,
  KVZP_OS_RC_CREATE_MUTEX = 1294,
  KVZP_OS_RC_LOCK_MUTEX = 1295,
  KVZP_OS_RC_UNLOCK_MUTEX = 1296,
  KVZP_OS_RC_MUTEX_NO_MEMORY = 1298,
  KVZP_OS_RC_BAD_MUTEX = 1305,
  KVZP_OS_RC_MUTEX_LOCKED = 1306,
  KVZP_OS_RC_DESTROY_MUTEX = 1307,
  KVZP_OS_RC_BAD_PATH_BUFFER = 1308,
  KVZP_OS_RC_PATH_BUFFER_SHORT = 1313,
  KVZP_OS_RC_PATH_BUFFER_ZERO = 1314,
  KVZP_OS_RC_MODULE_PATH = 1315,
  KVZP_OS_RC_LIB_PATH = 1316
};

/* Recursive mutex: the holder may lock again; each lock needs one unlock. */
KVZP_EXPORT int KVZPCreateMutex(KVZP_MUTEX* phMutex);
KVZP_EXPORT int KVZPLockMutex(KVZP_MUTEX* phMutex, int32_t iReserved);
KVZP_EXPORT int KVZPUnlockMutex(KVZP_MUTEX* phMutex);
/* 1306 while any thread holds the mutex; the handle is cleared on success. */
KVZP_EXPORT int KVZPDestroyMutex(KVZP_MUTEX* phMutex);
/* Adds 1 to *pCount while holding the mutex. */
KVZP_EXPORT int KVZPIncrementLocked(int32_t* pCount, KVZP_MUTEX* phMutex);

KVZP_EXPORT uint32_t KVZPGetThreadId(void);
KVZP_EXPORT uint8_t KVZPIsSameThread(uint32_t idA, uint32_t idB);

/* dlopen(RTLD_NOW | RTLD_LOCAL); a bare name follows the system's search order.
 * A file the loader could not take safely (not a regular file, such as a
 * FIFO; an ELF file whose headers, segments or sections pass its end) is
 * refused with 1287 before the loader opens it. A file that cannot be opened
 * now is no damaged one: 1312 when the process or the system has no file
 * descriptor left, 1289 without memory, 1282 for another cause; a library
 * already loaded is handed out again all the same. */
KVZP_EXPORT int KVZPLoadLibrary(const char* pszPath, KVZP_LIBHANDLE* phLib);
KVZP_EXPORT int KVZPUnloadLibrary(KVZP_LIBHANDLE hLib);
KVZP_EXPORT int KVZPGetProcAddress(KVZP_LIBHANDLE hLib, const char* pszName, void** ppProc);

/* The directory of the installed libraries (where this library lies), with a
 * trailing "/"; *piLength receives its length without terminator. */
KVZP_EXPORT int KVZPGetLibPath(char* pszBuffer, int32_t iBufferSize, int32_t* piLength);
/* The temporary directory (TMPDIR, else /tmp), terminated. */
KVZP_EXPORT int KVZPGetTempPath(int32_t iBufferSize, char* pszBuffer);

/* Directory scan: each call puts the next regular file whose name matches the
 * pattern ("*" wildcards, case-insensitive) into pszName and answers nonzero;
 * 0 when none is left (or on error). Names that do not fit the buffer are
 * skipped. The first call (null state) opens the scan. */
KVZP_EXPORT int KVZPFindNextFile(const char* pszDirectory, int32_t* piDirectoryLength,
                                 const char* pszPattern, char* pszName, int32_t iNameSize,
                                 KVZP_FINDSTATE* pState);
KVZP_EXPORT int KVZPFindClose(KVZP_FINDSTATE* pState);

KVZP_END_C

#endif
