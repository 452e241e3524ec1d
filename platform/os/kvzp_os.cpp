// Operating-system services for Linux.
#include "kvzp_os.h"

#include <dirent.h>
#include <dlfcn.h>
#include <elf.h>
#include <errno.h>
#include <fcntl.h>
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
#include <vector>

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

namespace {

// What the loader would meet at a path, checked without loading it. A file
// that cannot be opened now (no descriptor or no memory left) is no damaged
// one: NoDescriptor and NoMemory say why it could not be read, OpenFailed
// covers the other causes of a failed open.
enum class LibraryFile { Missing, Unreadable, NotALibrary, OtherKind, Fits, NoDescriptor, NoMemory, OpenFailed };

// Why an open of an existing regular file failed.
LibraryFile OpenFailure(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return LibraryFile::Unreadable;
    case ENOENT:
    case ENOTDIR:
      return LibraryFile::Missing;  // gone since it was found
    case EMFILE:
    case ENFILE:
      return LibraryFile::NoDescriptor;
    case ENOMEM:
      return LibraryFile::NoMemory;
    default:
      return LibraryFile::OpenFailed;
  }
}

bool Within(uint64_t offset, uint64_t bytes, uint64_t size) { return offset <= size && bytes <= size - offset; }

bool ReadAt(int fd, uint64_t offset, void* to, size_t n) {
  auto* p = static_cast<char*>(to);
  while (n > 0) {
    ssize_t got = pread(fd, p, n, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return true;
}

// The loader maps the parts of a file that its headers describe: a part
// past the end of a cut file faults (SIGBUS) when touched, and opening a
// FIFO or a device waits or acts. A file is handed to the loader only when
// it is a regular file whose ELF header, program headers, segments and
// sections lie within it. An ELF file of another class or byte order (or no
// ELF file) is OtherKind: the loader refuses it itself, before mapping it.
LibraryFile CheckLibraryFile(const char* path) {
  struct stat st {};
  if (stat(path, &st) != 0) return LibraryFile::Missing;
  if (!S_ISREG(st.st_mode)) return LibraryFile::NotALibrary;
  int fd;
  do {
    fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return OpenFailure(errno);
  LibraryFile answer = LibraryFile::NotALibrary;
  Elf64_Ehdr eh{};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    const unsigned char order = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
    if (size < sizeof eh) {
      answer = LibraryFile::OtherKind;  // read, not mapped, by the loader
    } else if (!ReadAt(fd, 0, &eh, sizeof eh)) {
      answer = LibraryFile::NotALibrary;
    } else if (memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
               eh.e_ident[EI_DATA] != order) {
      answer = LibraryFile::OtherKind;
    } else if (eh.e_type == ET_DYN && eh.e_phentsize == sizeof(Elf64_Phdr) && eh.e_phnum > 0 &&
               eh.e_phnum != PN_XNUM &&
               Within(eh.e_phoff, uint64_t{eh.e_phnum} * sizeof(Elf64_Phdr), size)) {
      std::vector<Elf64_Phdr> ph(eh.e_phnum);
      bool fits = ReadAt(fd, eh.e_phoff, ph.data(), ph.size() * sizeof(Elf64_Phdr));
      for (size_t i = 0; fits && i < ph.size(); ++i) fits = Within(ph[i].p_offset, ph[i].p_filesz, size);
      if (fits && eh.e_shoff != 0 && eh.e_shnum != 0) {
        fits = eh.e_shentsize == sizeof(Elf64_Shdr) &&
               Within(eh.e_shoff, uint64_t{eh.e_shnum} * sizeof(Elf64_Shdr), size);
        std::vector<Elf64_Shdr> sh(fits ? eh.e_shnum : 0);
        fits = fits && ReadAt(fd, eh.e_shoff, sh.data(), sh.size() * sizeof(Elf64_Shdr));
        for (size_t i = 0; fits && i < sh.size(); ++i)
          fits = sh[i].sh_type == SHT_NOBITS || Within(sh[i].sh_offset, sh[i].sh_size, size);
      }
      if (fits) answer = LibraryFile::Fits;
    }
  }
  close(fd);
  return answer;
}

// A bare name is searched by the loader in the directories that the caller
// (this library) would search, then in its cache of system libraries. The
// first file of that name in those directories is checked as a path is;
// one the loader would pass over (a directory, a file of another kind) is
// passed over here too. Fits when none is found: the cache holds system
// libraries only.
LibraryFile CheckSearchedLibrary(const char* name) {
  Dl_info self{};
  if (dladdr(reinterpret_cast<void*>(&KVZPLoadLibrary), &self) == 0 || self.dli_fname == nullptr)
    return LibraryFile::Fits;
  void* own = dlopen(self.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
  if (own == nullptr) return LibraryFile::Fits;
  LibraryFile answer = LibraryFile::Fits;
  Dl_serinfo size{};
  if (dlinfo(own, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size >= sizeof(Dl_serinfo)) {
    std::vector<unsigned char> buf(size.dls_size);
    auto* info = reinterpret_cast<Dl_serinfo*>(buf.data());
    info->dls_size = size.dls_size;
    info->dls_cnt = size.dls_cnt;
    if (dlinfo(own, RTLD_DI_SERINFOSIZE, info) == 0 && dlinfo(own, RTLD_DI_SERINFO, info) == 0) {
      for (unsigned int i = 0; i < info->dls_cnt; ++i) {
        const char* dir = info->dls_serpath[i].dls_name;
        if (dir == nullptr || *dir == '\0') continue;
        std::string path = std::string(dir) + (dir[strlen(dir) - 1] == '/' ? "" : "/") + name;
        struct stat st {};
        if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        LibraryFile found = CheckLibraryFile(path.c_str());
        // The loader passes over a file of another kind, and one it cannot
        // read; one it cannot open now stops it as it stops this check.
        if (found == LibraryFile::Missing || found == LibraryFile::Unreadable || found == LibraryFile::OtherKind ||
            found == LibraryFile::OpenFailed)
          continue;
        answer = found;
        break;
      }
    }
  }
  dlclose(own);
  return answer;
}

}  // namespace

int KVZPLoadLibrary(const char* pszPath, KVZP_LIBHANDLE* phLib) {
  if (phLib == nullptr) return KVZP_OS_RC_BAD_LIB_HANDLE;
  *phLib = nullptr;
  if (pszPath == nullptr || *pszPath == '\0') return KVZP_OS_RC_LIB_NOT_FOUND;
  if (strlen(pszPath) >= PATH_MAX) return KVZP_OS_RC_LIB_PATH_TOO_LONG;
  const bool bare = strchr(pszPath, '/') == nullptr;
  const LibraryFile file = bare ? CheckSearchedLibrary(pszPath) : CheckLibraryFile(pszPath);
  switch (file) {
    case LibraryFile::Missing:
      return KVZP_OS_RC_LIB_NOT_FOUND;
    case LibraryFile::Unreadable:
      return KVZP_OS_RC_LIB_NO_PERMISSION;
    case LibraryFile::NotALibrary:
      return KVZP_OS_RC_LIB_INVALID;
    case LibraryFile::NoDescriptor:
    case LibraryFile::NoMemory:
    case LibraryFile::OpenFailed: {
      // A library already loaded needs no open: the loader hands it out
      // again as it would have after the check.
      if (void* loaded = dlopen(pszPath, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD)) {
        *phLib = loaded;
        return 0;
      }
      if (file == LibraryFile::NoDescriptor) return KVZP_OS_RC_LIB_NO_DESCRIPTOR;
      if (file == LibraryFile::NoMemory) return KVZP_OS_RC_LIB_NO_MEMORY;
      return KVZP_OS_RC_LOAD_FAILED;
    }
    case LibraryFile::OtherKind:
    case LibraryFile::Fits:
      break;
  }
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
