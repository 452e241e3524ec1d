// Operating-system services for Linux.
#include "kvzp_os.h"

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fnmatch.h>
#include <limits.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <new>
#include <string>

struct KvzpOsMutex {
  pthread_mutex_t mutex;
  // Locks currently held (by the owner); read without the mutex only to
  // refuse a destroy, so it is atomic.
  std::atomic<int32_t> lockCount{0};
  // The holding thread (0 when free): written only by the holder, so a
  // thread finds its own id here only while it holds the mutex.
  std::atomic<pthread_t> owner{0};
  int32_t depth = 0;  // the holder's locks; touched only while holding
};

struct KvzpOsFind {
  DIR* dir = nullptr;
  std::string directory;
  std::string pattern;  // folded to lower case
};

// Case folding of ASCII letters only: the scan must not depend on the locale
// (under a Turkish locale "I" and "i" are not a pair).
std::string FoldAscii(const char* s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

extern "C" {

int KVZPCreateMutex(KVZP_MUTEX* phMutex) {
  if (phMutex == nullptr) return KVZP_OS_RC_BAD_MUTEX;
  KvzpOsMutex* m = new (std::nothrow) KvzpOsMutex;
  if (m == nullptr) return KVZP_OS_RC_MUTEX_NO_MEMORY;
  pthread_mutexattr_t attr;
  if (pthread_mutexattr_init(&attr) != 0) {
    delete m;
    return KVZP_OS_RC_CREATE_MUTEX;
  }
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  int rc = pthread_mutex_init(&m->mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  if (rc != 0) {
    delete m;
    return KVZP_OS_RC_CREATE_MUTEX;
  }
  *phMutex = m;
  return 0;
}

int KVZPLockMutex(KVZP_MUTEX* phMutex, int32_t) {
  if (phMutex == nullptr || *phMutex == nullptr) return KVZP_OS_RC_BAD_MUTEX;
  KvzpOsMutex* m = *phMutex;
  if (pthread_mutex_lock(&m->mutex) != 0) return KVZP_OS_RC_LOCK_MUTEX;
  ++m->depth;
  m->owner.store(pthread_self(), std::memory_order_relaxed);
  m->lockCount.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

int KVZPUnlockMutex(KVZP_MUTEX* phMutex) {
  if (phMutex == nullptr || *phMutex == nullptr) return KVZP_OS_RC_BAD_MUTEX;
  KvzpOsMutex* m = *phMutex;
  // Only the holder may unlock; another thread's attempt touches nothing.
  const pthread_t self = pthread_self();
  if (!pthread_equal(m->owner.load(std::memory_order_relaxed), self) || m->depth <= 0)
    return KVZP_OS_RC_UNLOCK_MUTEX;
  if (--m->depth == 0) m->owner.store(0, std::memory_order_relaxed);
  if (pthread_mutex_unlock(&m->mutex) != 0) {
    if (m->depth++ == 0) m->owner.store(self, std::memory_order_relaxed);
    return KVZP_OS_RC_UNLOCK_MUTEX;
  }
  m->lockCount.fetch_sub(1, std::memory_order_release);
  return 0;
}

int KVZPDestroyMutex(KVZP_MUTEX* phMutex) {
  if (phMutex == nullptr || *phMutex == nullptr) return KVZP_OS_RC_BAD_MUTEX;
  KvzpOsMutex* m = *phMutex;
  if (m->lockCount.load(std::memory_order_acquire) != 0) return KVZP_OS_RC_MUTEX_LOCKED;
  // Make sure no other thread is between its lock and its count update.
  if (pthread_mutex_trylock(&m->mutex) != 0) return KVZP_OS_RC_MUTEX_LOCKED;
  pthread_mutex_unlock(&m->mutex);
  if (pthread_mutex_destroy(&m->mutex) != 0) return KVZP_OS_RC_DESTROY_MUTEX;
  delete m;
  *phMutex = nullptr;
  return 0;
}

int KVZPIncrementLocked(int32_t* pCount, KVZP_MUTEX* phMutex) {
  if (pCount == nullptr) return KVZP_OS_RC_BAD_MUTEX;
  int rc = KVZPLockMutex(phMutex, 0);
  if (rc != 0) return rc;
  // Wrap as unsigned: never signed overflow.
  *pCount = static_cast<int32_t>(static_cast<uint32_t>(*pCount) + 1u);
  return KVZPUnlockMutex(phMutex);
}

uint32_t KVZPGetThreadId(void) {
  static thread_local uint32_t tid = 0;
  if (tid == 0) tid = static_cast<uint32_t>(syscall(SYS_gettid));
  return tid;
}

uint8_t KVZPIsSameThread(uint32_t idA, uint32_t idB) { return idA == idB ? 1 : 0; }

int KVZPLoadLibrary(const char* pszPath, KVZP_LIBHANDLE* phLib) {
  if (phLib == nullptr) return KVZP_OS_RC_BAD_LIB_HANDLE;
  *phLib = nullptr;
  if (pszPath == nullptr || *pszPath == '\0') return KVZP_OS_RC_LIB_NOT_FOUND;
  if (strlen(pszPath) >= PATH_MAX) return KVZP_OS_RC_LIB_PATH_TOO_LONG;
  void* h = dlopen(pszPath, RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) {
    // Tell the common causes apart where the file itself can be examined.
    if (strchr(pszPath, '/') != nullptr) {
      if (access(pszPath, F_OK) != 0) return KVZP_OS_RC_LIB_NOT_FOUND;
      if (access(pszPath, R_OK) != 0) return KVZP_OS_RC_LIB_NO_PERMISSION;
      return KVZP_OS_RC_LIB_INVALID;
    }
    return KVZP_OS_RC_LOAD_FAILED;
  }
  *phLib = h;
  return 0;
}

int KVZPUnloadLibrary(KVZP_LIBHANDLE hLib) {
  if (hLib == nullptr) return KVZP_OS_RC_BAD_LIB_HANDLE;
  return dlclose(hLib) == 0 ? 0 : KVZP_OS_RC_UNLOAD_FAILED;
}

int KVZPGetProcAddress(KVZP_LIBHANDLE hLib, const char* pszName, void** ppProc) {
  if (ppProc == nullptr) return KVZP_OS_RC_PROC_FAILED;
  *ppProc = nullptr;
  if (hLib == nullptr) return KVZP_OS_RC_BAD_LIB_HANDLE;
  if (pszName == nullptr || *pszName == '\0') return KVZP_OS_RC_PROC_NOT_FOUND;
  dlerror();
  void* p = dlsym(hLib, pszName);
  if (p == nullptr) return KVZP_OS_RC_PROC_NOT_FOUND;
  *ppProc = p;
  return 0;
}

int KVZPGetLibPath(char* pszBuffer, int32_t iBufferSize, int32_t* piLength) {
  if (pszBuffer == nullptr) return KVZP_OS_RC_BAD_PATH_BUFFER;
  if (iBufferSize <= 0) return KVZP_OS_RC_PATH_BUFFER_ZERO;
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&KVZPGetLibPath), &info) == 0 || info.dli_fname == nullptr)
    return KVZP_OS_RC_MODULE_PATH;
  char resolved[PATH_MAX];
  if (realpath(info.dli_fname, resolved) == nullptr) return KVZP_OS_RC_LIB_PATH;
  char* slash = strrchr(resolved, '/');
  if (slash == nullptr) return KVZP_OS_RC_LIB_PATH;
  size_t len = static_cast<size_t>(slash - resolved) + 1;  // keep the "/"
  if (len + 1 > static_cast<size_t>(iBufferSize)) return KVZP_OS_RC_PATH_BUFFER_SHORT;
  memcpy(pszBuffer, resolved, len);
  pszBuffer[len] = '\0';
  if (piLength != nullptr) *piLength = static_cast<int32_t>(len);
  return 0;
}

int KVZPGetTempPath(int32_t iBufferSize, char* pszBuffer) {
  if (pszBuffer == nullptr) return KVZP_OS_RC_BAD_PATH_BUFFER;
  if (iBufferSize <= 0) return KVZP_OS_RC_PATH_BUFFER_ZERO;
  const char* dir = getenv("TMPDIR");
  if (dir == nullptr || *dir == '\0') dir = "/tmp";
  size_t len = strlen(dir);
  if (len + 1 > static_cast<size_t>(iBufferSize)) return KVZP_OS_RC_PATH_BUFFER_SHORT;
  memcpy(pszBuffer, dir, len + 1);
  return 0;
}

int KVZPFindNextFile(const char* pszDirectory, int32_t* piDirectoryLength, const char* pszPattern,
                     char* pszName, int32_t iNameSize, KVZP_FINDSTATE* pState) {
  if (pState == nullptr || pszPattern == nullptr || pszName == nullptr || iNameSize <= 0) return 0;
  KvzpOsFind* f = *pState;
  if (f == nullptr) {
    if (pszDirectory == nullptr) return 0;
    size_t n = strlen(pszDirectory);
    if (piDirectoryLength != nullptr && *piDirectoryLength > 0 &&
        static_cast<size_t>(*piDirectoryLength) < n)
      n = static_cast<size_t>(*piDirectoryLength);
    f = new (std::nothrow) KvzpOsFind;
    if (f == nullptr) return 0;
    f->directory.assign(pszDirectory, n);
    f->pattern = FoldAscii(pszPattern);
    if (f->directory.empty()) f->directory = ".";
    f->dir = opendir(f->directory.c_str());
    if (f->dir == nullptr) {
      delete f;
      return 0;
    }
    *pState = f;
  }
  while (struct dirent* e = readdir(f->dir)) {
    if (fnmatch(f->pattern.c_str(), FoldAscii(e->d_name).c_str(), 0) != 0) continue;
    std::string full = f->directory + "/" + e->d_name;
    struct stat st;
    if (stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    size_t len = strlen(e->d_name);
    if (len + 1 > static_cast<size_t>(iNameSize)) continue;  // never cut a name
    memcpy(pszName, e->d_name, len + 1);
    return 1;
  }
  return 0;
}

int KVZPFindClose(KVZP_FINDSTATE* pState) {
  if (pState == nullptr || *pState == nullptr) return 0;
  if ((*pState)->dir != nullptr) closedir((*pState)->dir);
  delete *pState;
  *pState = nullptr;
  return 0;
}

}  // extern "C"
