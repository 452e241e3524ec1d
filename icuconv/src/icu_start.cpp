// Counted start and stop of the converter library, the KVZPICU switch and
// the converter data packages found in KVZPICUDIR.
#include <unicode/uclean.h>
#include <unicode/utrace.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "icu_alias.h"
#include "icu_internal.h"
#include "kvzp_startcount.h"

// Defined below; the last stop hands it to the environment library.
extern "C" void KVZP_ICU_TermContextCallback(int16_t iReason, int64_t, ThreadBlock* pThread);

namespace kvzp_icu {

namespace {

// The package list and its lock, shared by registration, by lookup in OpenFromPackages and by the
// last stop; other code reaches it through State().
LibraryState g_state{};
// Start and Stop below are handed FirstStart, UndoFirstStart and LastStop as callbacks.
KvzpStartCount g_starts;

constexpr char kPackagePattern[] = "vrnicu*.dat";
constexpr char kAnyFilePattern[] = "*.*";
constexpr char kPackageExt[] = ".dat";
constexpr char kAliasExt[] = ".als";

// Copies n bytes and adds a terminator, so the source need not be terminated; returns nullptr when
// malloc fails.
char* CopyText(const char* p, size_t n) {
  char* s = static_cast<char*>(malloc(n + 1));
  if (s == nullptr) return nullptr;
  memcpy(s, p, n);
  s[n] = '\0';
  return s;
}

// Compares the last strlen(suffix) characters with ASCII case folded, so a string shorter than the
// suffix never matches.
bool EndsWithNoCase(const std::string& s, const char* suffix) {
  size_t n = strlen(suffix);
  return s.size() >= n && EqualNoCase(s.c_str() + s.size() - n, suffix);
}

// Database type from the two characters in front of ".dat".
char TypeFromFileName(const char* pszName) {
  static const struct {
    char c1, c2, type;
  } kTypes[] = {{'O', 'R', 'O'}, {'Q', 'J', 'I'}, {'S', 'Y', 'S'}, {'V', 'Q', '2'},
                {'J', 'Q', 'C'}, {'S', 'Q', 'G'}, {'T', 'D', 'T'}};
  // Example: "vrnicuOR.dat" has 12 characters, and positions 6 and 7 hold 'O' and 'R', giving type
  // 'O'. The suffix itself is not checked, and names under six characters or pairs not in the
  // table give '*'.
  size_t n = strlen(pszName);
  if (n < 6) return '*';
  char c1 = static_cast<char>(toupper(static_cast<unsigned char>(pszName[n - 6])));
  char c2 = static_cast<char>(toupper(static_cast<unsigned char>(pszName[n - 5])));
  for (const auto& t : kTypes)
    if (t.c1 == c1 && t.c2 == c2) return t.type;
  return '*';
}

// Frees every package, its alias chain and all their strings, then empties head and tail so the
// list can be filled again.
void FreePackages(LibraryState& s) {
  ConverterPackage* p = s.pPackageHead;
  while (p != nullptr) {
    ConverterPackage* pNext = p->pNext;
    PackageAlias* a = p->pAliasHead;
    while (a != nullptr) {
      PackageAlias* aNext = a->pNext;
      free(a->pszAlias);
      free(a->pszTarget);
      free(a);
      a = aNext;
    }
    free(p->pszPath);
    free(p);
    p = pNext;
  }
  s.pPackageHead = s.pPackageTail = nullptr;
}

// Sink for ParseAliasText, with pContext as the package being filled; appending at the tail keeps
// file order, and -1 on a failed allocation stops the parse.
int AddAlias(void* pContext, const char* pAlias, size_t aliasLength, const char* pTarget,
             size_t targetLength) {
  auto* pkg = static_cast<ConverterPackage*>(pContext);
  auto* a = static_cast<PackageAlias*>(calloc(1, sizeof(PackageAlias)));
  if (a == nullptr) return -1;
  a->pszAlias = CopyText(pAlias, aliasLength);
  a->pszTarget = CopyText(pTarget, targetLength);
  if (a->pszAlias == nullptr || a->pszTarget == nullptr) {
    free(a->pszAlias);
    free(a->pszTarget);
    free(a);
    return -1;
  }
  if (pkg->pAliasTail == nullptr)
    pkg->pAliasHead = a;
  else
    pkg->pAliasTail->pNext = a;
  pkg->pAliasTail = a;
  return 0;
}

// The file name as the directory lists it (the scan compares without regard
// to case), or the name given when the scan does not find it.
int ListedFileName(const std::string& directory, const std::string& file, std::string* pListed) {
  // Example: "vrnicuOR" and "vrnicuOR." both become "vrnicuOR.DAT"; a name of four characters or
  // fewer is left as given.
  std::string wanted = file;
  if (wanted.size() > 4 && !EndsWithNoCase(wanted, ".DAT"))
    wanted += (wanted.back() == '.') ? "DAT" : ".DAT";
  *pListed = file;
  KVZP_FINDSTATE hFind = nullptr;
  int32_t dirLength = static_cast<int32_t>(directory.size());
  char name[kScanNameSize];
  // hFind and dirLength carry the scan's state between calls; the loop stops at the first entry
  // equal, ignoring ASCII case, to the given name or its ".DAT" form.
  while (KVZPFindNextFile(directory.c_str(), &dirLength, kAnyFilePattern, name, kScanNameSize,
                          &hFind) != 0) {
    if (EqualNoCase(name, file.c_str()) || EqualNoCase(name, wanted.c_str())) {
      *pListed = name;
      break;
    }
  }
  // The result is that of closing the scan, or 0 when no scan handle was opened; a name with no
  // matching entry is not an error.
  return hFind != nullptr ? KVZPFindClose(&hFind) : 0;
}

// Reads the alias file beside a package; 0 when there is none.
int ReadAliasFile(ConverterPackage* pkg) {
  // pszPath has no ".dat", so the package "dir/vrnicuOR" reads "dir/vrnicuOR.als".
  std::string path = std::string(pkg->pszPath) + kAliasExt;
  FILE* f = fopen(path.c_str(), "rb");
  // Only a missing file counts as having no aliases; any other open error fails.
  if (f == nullptr) return errno == ENOENT ? 0 : -1;
  int rc = -1;
  char* buffer = nullptr;
  long size = -1;
  // The size comes from seeking to the end; a failed seek or tell leaves size at -1 and rc at -1.
  if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
  if (size >= 0 && fseek(f, 0, SEEK_SET) == 0) {
    // Zeros after the text end its last line.
    buffer = static_cast<char*>(calloc(static_cast<size_t>(size) + 3, 1));
    // A short read also leaves rc at -1; ParseAliasText gets the text length, not the larger
    // buffer size.
    if (buffer != nullptr && fread(buffer, 1, static_cast<size_t>(size), f) == static_cast<size_t>(size))
      rc = ParseAliasText(buffer, static_cast<size_t>(size), AddAlias, pkg) == 0 ? 0 : -1;
  }
  free(buffer);
  fclose(f);
  return rc;
}

// The caller holds hPackageLock; the directory part keeps its trailing slash so directory + file
// rebuilds the path.
int RegisterPackageLocked(LibraryState& s, const std::string& path, char cDbmsType) {
  std::string directory, file;
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    file = path;
  } else {
    directory = path.substr(0, slash + 1);
    file = path.substr(slash + 1);
  }

  std::string listed;
  int rc = ListedFileName(directory, file, &listed);
  if (rc != 0) return rc;

  // The stored path drops ".dat" in any case, or a lone trailing dot: "dir/vrnicuOR.dat" becomes
  // "dir/vrnicuOR".
  std::string packagePath = directory + listed;
  if (EndsWithNoCase(packagePath, kPackageExt))
    packagePath.resize(packagePath.size() - 4);
  else if (!packagePath.empty() && packagePath.back() == '.')
    packagePath.pop_back();

  // An entry with the same path, ignoring case, and the same type adds nothing, and its alias file
  // is not read again.
  for (ConverterPackage* p = s.pPackageHead; p != nullptr; p = p->pNext)
    if (p->cDbmsType == cDbmsType && EqualNoCase(p->pszPath, packagePath.c_str())) return 0;

  auto* pkg = static_cast<ConverterPackage*>(calloc(1, sizeof(ConverterPackage)));
  if (pkg == nullptr) return -1;
  pkg->pszPath = CopyText(packagePath.data(), packagePath.size());
  if (pkg->pszPath == nullptr) {
    free(pkg);
    return -1;
  }
  pkg->cDbmsType = cDbmsType;
  if (s.pPackageTail == nullptr)
    s.pPackageHead = pkg;
  else
    s.pPackageTail->pNext = pkg;
  s.pPackageTail = pkg;

  // The package stays listed even when its alias file fails; the failure makes FirstStart undo the
  // whole start.
  return ReadAliasFile(pkg);
}

int RegisterPackage(LibraryState& s, const std::string& path, char cDbmsType) {
  int rc = KVZPLockMutex(&s.hPackageLock, 0);
  if (rc != 0) return rc;
  // A std::bad_alloc from building the strings becomes -1, so the lock is released on every path.
  try {
    rc = RegisterPackageLocked(s, path, cDbmsType);
  } catch (const std::bad_alloc&) {
    rc = -1;
  }
  KVZPUnlockMutex(&s.hPackageLock);
  return rc;
}

// Closes the process-wide converters, under the anchor lock when it can be had.
void CloseProcessCache(AnchorBlock* pAnchor) {
  // The cache is freed even when the anchor lock cannot be had.
  const bool locked = KVZPEnvLockAnchor() == 0;
  FreeCacheList(pAnchor->pCnvCacheHead);
  pAnchor->pCnvCacheHead = pAnchor->pCnvCacheTail = nullptr;
  if (locked) KVZPEnvUnlockAnchor();
}

// Takes back a first start that failed after its lock was made.
void UndoFirstStart(LibraryState& s, AnchorBlock* pAnchor, ThreadBlock* pThread) {
  // Each step accepts a state built only part way: an empty cache or list, or a null lock.
  ClearThreadCache(pThread);
  CloseProcessCache(pAnchor);
  FreePackages(s);
  if (s.hPackageLock != nullptr) KVZPDestroyMutex(&s.hPackageLock);
  s.hPackageLock = nullptr;
}

// An unset variable leaves conversion on; an empty value, or one starting with '0', 'N' or 'n'
// (such as "no"), turns it off.
bool SwitchesConversionOff(const char* pszValue) {
  return pszValue != nullptr &&
         (pszValue[0] == '\0' || pszValue[0] == '0' || pszValue[0] == 'N' || pszValue[0] == 'n');
}

int FirstStart(LibraryState& s, AnchorBlock* pAnchor, ThreadBlock* pThread) {
  // The anchor's cache and switch are reset before anything can fail, so the undo and the last
  // stop see a defined state.
  pAnchor->pCnvCacheHead = pAnchor->pCnvCacheTail = nullptr;
  pAnchor->bConversionOff = 0;

  // Switched off: the start is not counted and keeps its lock for the stop.
  if (SwitchesConversionOff(getenv("KVZPICU"))) {
    pAnchor->bConversionOff = 1;
    g_starts.LeaveUncounted();
    return 0;
  }

  // On failure, hPackageLock is forced to nullptr so UndoFirstStart does not destroy it.
  int rc = KVZPCreateMutex(&s.hPackageLock);
  if (rc != 0) {
    s.hPackageLock = nullptr;
    UndoFirstStart(s, pAnchor, pThread);
    return rc;
  }

  UErrorCode status = U_ZERO_ERROR;
  // u_init's status is not examined; the start goes on to the default converter lookup.
  u_init(&status);

  char defaultName[KVZP_ICU_NAME_SIZE];
  KVZP_ICU_CONVERTER* pDefault = nullptr;
  // The start fails unless the default converter entry can be obtained.
  if (GetConverterEntry(pAnchor, pThread, 0, 'N', defaultName, &pDefault) == nullptr) {
    UndoFirstStart(s, pAnchor, pThread);
    return KVZP_ICU_RC_FAILED;
  }

  // An unset or empty KVZPICUDIR registers no packages.
  const char* pszDir = getenv("KVZPICUDIR");
  if (pszDir != nullptr && pszDir[0] != '\0') {
    std::string directory(pszDir);
    // The slash lets directory + name form a path; the length check keeps room for the longest
    // scanned name.
    if (directory.back() != '/') directory += '/';
    if (directory.size() + kScanNameSize > kMaxPackagePath) {
      UndoFirstStart(s, pAnchor, pThread);
      return KVZP_ICU_RC_FAILED;
    }
    KVZP_FINDSTATE hFind = nullptr;
    int32_t dirLength = static_cast<int32_t>(directory.size());
    char name[kScanNameSize];
    // Only names matching "vrnicu*.dat" are registered, each with the type taken from its name;
    // the first failure closes the scan and undoes every package already registered.
    while (KVZPFindNextFile(directory.c_str(), &dirLength, kPackagePattern, name, kScanNameSize,
                            &hFind) != 0) {
      if (RegisterPackage(s, directory + name, TypeFromFileName(name)) != 0) {
        KVZPFindClose(&hFind);
        UndoFirstStart(s, pAnchor, pThread);
        return KVZP_ICU_RC_FAILED;
      }
    }
    // A failure to close the scan fails the start with its own return code.
    if (hFind != nullptr && KVZPFindClose(&hFind) != 0) {
      UndoFirstStart(s, pAnchor, pThread);
      return KVZP_ICU_RC_FIND_CLOSE;
    }
  }

  return 0;
}

// The last stop, with the library lock free: every cache, the packages and
// ICU's own data go.
int LastStop(LibraryState& s, AnchorBlock* pAnchor, ThreadBlock* pThread) {
  utrace_setLevel(UTRACE_OFF);

  CloseProcessCache(pAnchor);

  // Packages are freed even when the lock cannot be taken.
  if (KVZPLockMutex(&s.hPackageLock, 0) == 0) {
    FreePackages(s);
    KVZPUnlockMutex(&s.hPackageLock);
  } else {
    FreePackages(s);
  }

  // Every thread block gets the callback, which clears its cache, and the calling thread's cache
  // is then cleared directly; all converters are closed before u_cleanup, which needs no ICU
  // objects left open.
  KVZPEnvWalkThreadBlocks(KVZP_ICU_TermContextCallback);
  ClearThreadCache(pThread);

  if (!pAnchor->bNoCleanup) u_cleanup();

  // hPackageLock is cleared only when destroying it succeeds, and a failure is returned to Stop.
  int rc = KVZPDestroyMutex(&s.hPackageLock);
  if (rc == 0) s.hPackageLock = nullptr;
  return rc;
}

}  // namespace

// Gives other code the same package list and lock used here.
LibraryState& State() { return g_state; }

namespace {

// strcasecmp follows the locale (a Turkish one does not pair 'i' and 'I').
char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// A null on either side is unequal, even when both are null; the final comparison also requires b
// to end where a ends, so "ab" and "abc" differ.
bool EqualNoCase(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return false;
  for (; *a != '\0' && FoldAscii(*a) == FoldAscii(*b); ++a, ++b) {
  }
  return FoldAscii(*a) == FoldAscii(*b);
}

// Text shorter than the prefix fails at its terminator, since '\0' folds to itself; an empty
// prefix matches any non-null text.
bool StartsWithNoCase(const char* pszText, const char* pszPrefix) {
  if (pszText == nullptr || pszPrefix == nullptr) return false;
  for (; *pszPrefix != '\0'; ++pszText, ++pszPrefix)
    if (FoldAscii(*pszText) != FoldAscii(*pszPrefix)) return false;
  return true;
}

// Each node's converter is closed before the node is freed.
void FreeCacheList(KVZP_ICU_CONVERTER* pHead) {
  while (pHead != nullptr) {
    KVZP_ICU_CONVERTER* pNext = pHead->pNext;
    if (pHead->pConverter != nullptr) ucnv_close(pHead->pConverter);
    free(pHead);
    pHead = pNext;
  }
}

// A null thread is ignored; all three list pointers are reset together.
void ClearThreadCache(ThreadBlock* pThread) {
  if (pThread == nullptr) return;
  FreeCacheList(pThread->pCnvCacheHead);
  pThread->pCnvCacheHead = pThread->pCnvCacheTail = pThread->pCnvLastUsed = nullptr;
  // The work buffer is malloc'd by whoever sets it.
  if (pThread->pCnvWorkBuffer != nullptr) {
    free(pThread->pCnvWorkBuffer);
    pThread->pCnvWorkBuffer = nullptr;
    pThread->iCnvWorkBufferSize = 0;
  }
}

UConverter* OpenFromPackages(const char* pszName, char cDbmsType) {
  LibraryState& s = State();
  // Gives nullptr for a null name or when no lock exists, as after a switched-off start or after
  // the last stop.
  if (pszName == nullptr || s.hPackageLock == nullptr) return nullptr;
  if (KVZPLockMutex(&s.hPackageLock, 0) != 0) return nullptr;
  UConverter* pCnv = nullptr;
  // Packages are tried in registration order, and the first converter opened ends the search.
  for (ConverterPackage* p = s.pPackageHead; p != nullptr && pCnv == nullptr; p = p->pNext) {
    // A '*' request accepts a package of any type.
    if (p->cDbmsType == cDbmsType || cDbmsType == '*') {
      UErrorCode status = U_ZERO_ERROR;
      pCnv = ucnv_openPackage(p->pszPath, pszName, &status);
      // A converter returned together with a failure status is closed and not used.
      if (U_FAILURE(status) && pCnv != nullptr) {
        ucnv_close(pCnv);
        pCnv = nullptr;
      }
      if (pCnv != nullptr) break;
    }
    // Each package's aliases are checked whether or not its type matched; a repeated alias is
    // tried with each of its targets in file order.
    for (PackageAlias* a = p->pAliasHead; a != nullptr; a = a->pNext) {
      if (!EqualNoCase(a->pszAlias, pszName)) continue;
      UErrorCode status = U_ZERO_ERROR;
      pCnv = ucnv_openPackage(p->pszPath, a->pszTarget, &status);
      // When the package lacks the target, the target is opened as an ICU converter name.
      if (status == U_FILE_ACCESS_ERROR) {
        // Not in the package: an ordinary ICU converter name.
        if (pCnv != nullptr) ucnv_close(pCnv);
        status = U_ZERO_ERROR;
        pCnv = ucnv_open(a->pszTarget, &status);
      }
      if (U_FAILURE(status) && pCnv != nullptr) {
        ucnv_close(pCnv);
        pCnv = nullptr;
      }
      if (pCnv != nullptr) break;
    }
  }
  KVZPUnlockMutex(&s.hPackageLock);
  return pCnv;
}

}  // namespace kvzp_icu

using namespace kvzp_icu;

// Closes a thread's converters at the last stop (reason 3 only).
extern "C" void KVZP_ICU_TermContextCallback(int16_t iReason, int64_t, ThreadBlock* pThread) {
  // Any other reason leaves the thread's cache untouched.
  if (iReason != KVZP_ENV_REASON_TERMINATE) return;
  ClearThreadCache(pThread);
}

extern "C" {

int KVZP_ICU_Init(AnchorBlock* pAnchor, ThreadBlock* pThread) {
  // Both blocks are required to start.
  if (pAnchor == nullptr || pThread == nullptr) return KVZP_ICU_RC_FAILED;
  LibraryState& s = State();
  return g_starts.Start([&] { return FirstStart(s, pAnchor, pThread); },
                        [&] { UndoFirstStart(s, pAnchor, pThread); });
}

int KVZP_ICU_Term(AnchorBlock* pAnchor, ThreadBlock* pThread) {
  // pThread may be null here, since ClearThreadCache skips a null thread.
  if (pAnchor == nullptr) return KVZP_ICU_RC_FAILED;
  return g_starts.Stop([&] { return LastStop(State(), pAnchor, pThread); }, 0);
}

// Returns the variable as it is now, which may be null.
const char* KVZP_GetICUDir(void) { return getenv("KVZPICUDIR"); }

}  // extern "C"
