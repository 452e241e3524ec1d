// Provider instances: Provider_Init and the control-block release.
#include <dlfcn.h>
#include <link.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <new>
#include <string>

#include "frmw_internal.h"
#include "kvzp_ctlcopy.h"
#include "kvzp_dataconv.h"
#include "kvzp_env.h"
#include "kvzp_errentry.h"
#include "kvzp_tokens.h"

namespace kvzp {

// Gets the directory of the running framework library with a trailing '/'. A lookup failure
// returns its code and leaves *dir unchanged; an empty result becomes "/".
int SuiteLibraryDirectory(std::string* dir) {
  char own[3073];
  int32_t len = 0;
  int rc = KVZPGetLibPath(own, sizeof own, &len);
  if (rc != 0) return rc;
  dir->assign(own, static_cast<size_t>(len));
  if (dir->empty() || dir->back() != '/') dir->push_back('/');
  return 0;
}

namespace {

// Maps a provider code to the library code that names its file; AFF and COL share the COL library.
struct CodeEntry {
  const char* code;
  const char* libraryCode;
};
// The built-in provider codes, in table order. File names are built from the
// upper-case library code (file names are case-sensitive here), so the swap
// libraries must be installed as KVZDSWAPPrvLib.9.1.so and KVZDDSWAPPrvLib.9.1.so.
const CodeEntry kCodeTable[] = {{"NID", "NID"},     {"EML", "EML"},     {"CCN", "CCN"},
                                {"AFF", "COL"},     {"COL", "COL"},     {"HASH", "HASH"},
                                {"AGE", "AGE"},     {"LKP", "LKP"},     {"DSWAP", "DSWAP"},
                                {"CDSWAP", "CDSWAP"}, {"DDSWAP", "DDSWAP"}};

const char kFunction[] = "Provider_InitI";

// Slot order matters: slot 0 is Init and slot 2 is Terminate in both lists, which CallTerminate
// relies on. User-written libraries have no GetDetails, so their GetErrorMsg and GetInfo sit one
// slot earlier.
const char* const kBuiltinNames[6] = {"Init", "Service", "Terminate", "GetDetails", "GetErrorMsg", "GetInfo"};
const char* const kUserNames[5] = {"Init", "Service", "Terminate", "GetErrorMsg", "GetInfo"};

// Adds one error entry that announces the token count, then adds each token in list order.
void ErrEntry(BLKI* block, int rc, std::initializer_list<TraceToken> tokens) {
  AddErrorEntry(block, 0, rc, static_cast<int16_t>(tokens.size()));
  for (const TraceToken& t : tokens) AddErrorToken(block, t.value, t.dataType, t.tokenId, t.length);
}

// A user-written code names a library file in the provider directory: only
// a bare file name is accepted.
bool SafeUserFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  // A '/' would let the name reach outside the provider directory, and an embedded NUL would make
  // the path the loader sees shorter than the one checked.
  return name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

// The library code of the built-in provider whose library file the name is
// (in any case), or null. Such a library takes the built-in blocks: driven
// as a user-written one, its entry points would be called through pointers
// of another type.
const char* BuiltInLibraryOf(const std::string& name) {
  // The comparison ignores case: "kvzcolprvlib.9.1.so" matches and returns "COL".
  for (const CodeEntry& e : kCodeTable)
    if (strcasecmp(name.c_str(), (std::string("KVZ") + e.libraryCode + "PrvLib.9.1.so").c_str()) == 0)
      return e.libraryCode;
  return nullptr;
}

// The library code of the built-in library that the file at `path` is, or
// empty: by its name, its link target's name, its mark, or as the same file
// (or a copy) of a built-in library in the provider folder `dir` or the
// suite's own folder. A bare `path` is known by its name only.
std::string BuiltInLibraryAt(const std::string& fileName, const std::string& path, const std::string& dir) {
  if (const char* code = BuiltInLibraryOf(fileName); code != nullptr) return code;
  // Without a '/' the loader searches for the file itself, so only the name can be checked here.
  if (path.find('/') == std::string::npos) return std::string();
  // realpath follows symbolic links, so a link of any name that points at a built-in library file
  // is caught by its target's name.
  if (char* real = realpath(path.c_str(), nullptr); real != nullptr) {
    const char* base = strrchr(real, '/');
    const char* code = BuiltInLibraryOf(base != nullptr ? base + 1 : real);
    free(real);
    if (code != nullptr) return code;
  }
  std::string marked;
  if (BuiltInMarkOf(path.c_str(), &marked)) return marked;
  // Each built-in file in the provider folder and in the suite folder is compared with the path; a
  // suite folder that cannot be found is skipped.
  std::string folders[2] = {dir, std::string()};
  if (SuiteLibraryDirectory(&folders[1]) != 0) folders[1].clear();
  for (std::string& folder : folders) {
    if (folder.empty()) continue;
    if (folder.back() != '/') folder.push_back('/');
    for (const CodeEntry& e : kCodeTable) {
      std::string known = folder + "KVZ" + e.libraryCode + "PrvLib.9.1.so";
      if (SameLibraryFile(path.c_str(), known.c_str())) return e.libraryCode;
    }
  }
  return std::string();
}

// The library code of the built-in library that holds the code of an entry
// point resolved from a user-written library, or empty. dlsym on a library
// also searches the libraries it links to, so a library with no code of its
// own that only links to a built-in one resolves the built-in entry points.
// The loaded library itself (`own`) was known before its entry points were
// resolved. An address no loaded file holds is refused as well (`*unknown`).
std::string BuiltInLibraryOfCode(void* proc, const struct link_map* own, const std::string& dir, bool* unknown) {
  *unknown = false;
  Dl_info info{};
  struct link_map* map = nullptr;
  // With RTLD_DL_LINKMAP, dladdr1 yields the link map of the object that holds the address; no map
  // means no loaded file holds it.
  if (dladdr1(proc, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 || map == nullptr) {
    *unknown = true;
    return std::string();
  }
  // The loaded library itself was already checked by its file before its entry points were
  // resolved.
  if (map == own) return std::string();
  // The main program's link map has an empty l_name, so the file name from dladdr is used instead.
  const char* file = map->l_name != nullptr && map->l_name[0] != '\0' ? map->l_name : info.dli_fname;
  if (file == nullptr || file[0] == '\0') {
    *unknown = true;
    return std::string();
  }
  const char* base = strrchr(file, '/');
  return BuiltInLibraryAt(base != nullptr ? base + 1 : file, file, dir);
}

// Picks the provider directory in this order: the operand's multibyte form, its wide form
// converted to the process code page, the directory stored at framework start, then KVZPLIBL.
// Empty means none was given; a conversion failure sets *rc and also returns empty.
std::string LibraryDirectory(const BLKI* block, const OPRI* libPath, int* rc) {
  *rc = 0;
  if (libPath != nullptr && libPath->pMC != nullptr && libPath->mbBytes > 0) {
    std::string dir(libPath->pMC, strnlen(libPath->pMC, static_cast<size_t>(libPath->mbBytes)));
    TraceLine(block, true, 4, 0, 0, kFunction, "SP PathA",
              {{KVZP_DT_CHAR, KVZP_TOKID_PATH, dir.data(), static_cast<int32_t>(dir.size())}});
    return dir;
  }
  if (libPath != nullptr && libPath->pWC != nullptr && libPath->wcBytes > 2) {
    TraceLine(block, true, 4, 0, 0, kFunction, "SP PathW",
              {{KVZP_DT_WCHAR, KVZP_TOKID_PATH, libPath->pWC, libPath->wcBytes - 2}});
    // Six bytes per UTF-16 unit plus one unit: wcBytes 10 gives 36 bytes.
    std::string buf(static_cast<size_t>((libPath->wcBytes / 2 + 1) * 6), '\0');
    CodePageDesc cpd{};
    cpd.codePage = static_cast<uint32_t>(-1);
    cpd.dbmsType = 'N';
    int32_t srcLen = libPath->wcBytes - 2;
    int32_t outLen = 0;
    int crc = KVZPCnvWCharToVarcharSz(libPath->pWC, &srcLen, &buf[0], static_cast<int32_t>(buf.size()),
                                      &outLen, &cpd);
    if (crc != 0) {
      *rc = crc;
      return std::string();
    }
    return std::string(buf.data(), static_cast<size_t>(outLen));
  }
  FrameworkState& f = Frmw();
  if (f.haveLibraryDir) {
    int32_t len = static_cast<int32_t>(f.libraryDir.size());
    TraceLine(block, true, 4, 0, 0, kFunction, "SP Path From Framework",
              {{KVZP_DT_CHAR, KVZP_TOKID_PATH, f.libraryDir.data(), len},
               {KVZP_DT_INTEGER, KVZP_TOKID_BUFFER_SIZE, &len, 4}});
    return f.libraryDir;
  }
  // A variable that is set but empty returns an empty directory, which the caller treats as none
  // given.
  if (const char* env = getenv("KVZPLIBL"); env != nullptr) {
    TraceLine(block, true, 4, 0, 0, kFunction, "SP Path ENV",
              {{KVZP_DT_CHAR, KVZP_TOKID_PATH, env, static_cast<int32_t>(strlen(env))}});
    return env;
  }
  return std::string();
}

// Frees the operand and field copies built by Provider_Init, along with their string copies, and
// leaves both chains null.
void FreeSvciCopies(SVCI* svci) {
  for (OPRI* op = svci->pOperands; op != nullptr;) {
    OPRI* next = op->pNext;
    free(op->pWC);
    free(op->pMC);
    free(op);
    op = next;
  }
  for (FLDI* fd = svci->pFields; fd != nullptr;) {
    FLDI* next = fd->pNext;
    free(fd->pWCName);
    free(fd->pMCName);
    free(fd);
    fd = next;
  }
  svci->pOperands = nullptr;
  svci->pFields = nullptr;
}

// Creates one provider instance while holding the framework mutex. It resolves the library, checks
// that a user-written library is not a built-in one, resolves the entry points, fills the control
// block, calls the provider's Init and registers the instance. Every failure after the block
// exists goes through cleanup.
int Provider_InitI(int32_t* pHandle, const char* code, int32_t codeLength, SVCI* svci, uint8_t allowSecond) {
  FrameworkState& f = Frmw();
  TraceLine(nullptr, true, 4, 0, 0, kFunction, "Entering Function");
  uint32_t threadId = KVZPGetThreadId();
  ThreadBlock* tb = nullptr;
  TraceLine(nullptr, true, 4, 0, 0, kFunction, "Getting Thread Block");
  int rc = KVZPEnvGetThreadBlock(&tb);
  if (rc != 0) {
    TraceLine(nullptr, true, 2, rc, 0, kFunction, "Get Thread Block Failed");
    return rc;
  }
  // A list left from an earlier failed call on this thread is dropped, so the caller sees only
  // this call's errors.
  if (tb->pFrmwErrors != nullptr) {
    ForgetReportedSize(tb->pFrmwErrors);
    FreeErrorMessageBlock(tb->pFrmwErrors);
    tb->pFrmwErrors = nullptr;
  }
  TraceLine(nullptr, true, 4, 0, 0, kFunction, "Get Thread Block Successfull");
  auto* errors = static_cast<ErrorMessageBlock*>(calloc(1, sizeof(ErrorMessageBlock)));
  if (errors == nullptr) {
    TraceLine(nullptr, true, 1, RC_ERRBLOCK_MEM, 0, kFunction, "Allocation Failure. Error Block");
    return RC_ERRBLOCK_MEM;
  }
  // The new list is attached to the thread first, so errors from a failure stay readable there;
  // only a success hands it over to the instance.
  tb->pFrmwErrors = errors;

  // The provider kind and its file name.
  std::string fileName;
  // GetLibName returns 0 for a code outside the built-in table, which makes the provider
  // user-written; its file name is then the code itself, cut at codeLength or at the first NUL.
  bool userWritten = GetLibName(code, &fileName) == 0;
  std::string userCode;
  if (userWritten) {
    // A non-positive codeLength gives an empty code, which the file-name check refuses when the
    // library is loaded.
    userCode.assign(code, strnlen(code, codeLength > 0 ? static_cast<size_t>(codeLength) : 0));
    fileName = userCode;
  }
  const char* regCode = userWritten ? userCode.c_str() : code;

  TraceLine(nullptr, true, 4, 0, 0, kFunction, "Calling MutexLock hMutexFrmw");
  rc = KVZPLockMutex(&f.hMutexFrmw, 0);
  if (rc != 0) return rc;
  TraceLine(nullptr, true, 4, 0, 0, kFunction, "Mutex hMutexFrmw Locked");

  InstanceNode* existing = nullptr;
  uint8_t hasInstance = 0;
  ProviderNode* provider = FindNodeByPrvID(regCode, userWritten, threadId, &existing, &hasInstance);
  // When the registry reports an instance for this provider (the lookup is given the thread id)
  // and allowSecond is 0, the existing handle is returned with RC_ALREADY_INIT.
  if (provider != nullptr && hasInstance == 1 && allowSecond == 0 && existing != nullptr) {
    *pHandle = existing->handle;
    KVZPUnlockMutex(&f.hMutexFrmw);
    return RC_ALREADY_INIT;
  }
  TraceLine(nullptr, true, 4, 0, 0, kFunction, "Node Searched");

  BLKI* block = static_cast<BLKI*>(calloc(1, sizeof(BLKI)));
  if (block == nullptr) {
    KVZPUnlockMutex(&f.hMutexFrmw);
    return RC_NO_CTRLBLK_MEM;
  }
  KvzpSetHeader(&block->hdr, KVZP_EYE_BLKI);
  block->dbmsType = 0;
  block->codePage = -1;
  block->pErrors = errors;
  block->source.columnIndex = -1;
  block->bUserProvider = userWritten ? 1 : 0;

  const OPRI* libPath = nullptr;
  int16_t n = 0;
  for (const OPRI* op = svci->pOperands; op != nullptr && n < svci->operandCount; op = op->pNext, ++n) {
    // Only the low 16 bits of the flags operand are kept; with no such operand, or a zero value,
    // the mask becomes 1.
    if (op->operandId == KVZP_OPR_TRACE_FLAGS) block->traceMask = static_cast<int16_t>(op->iValue & 0xFFFF);
    else if (op->operandId == KVZP_OPR_LIBPATH) libPath = op;
  }
  if (block->traceMask == 0) block->traceMask = 1;
  TraceLine(block, true, 4, 0, 0, kFunction, "Control Block Created");

  KVZP_LIBHANDLE library = nullptr;
  bool loadedHere = false;
  std::string dir;
  bool initDone = false;
  SVCX* svcx = nullptr;
  // Runs on every failure after the block exists. It ends the provider if Init succeeded, unloads
  // a library loaded in this call (a library taken from the registry stays loaded), frees the
  // service copy, releases the block and unlocks the mutex.
  auto cleanup = [&](int code) {
    TraceLine(block, false, 1, code, block->handle, kFunction, "On Error Clean");
    if (initDone) {
      // Registration failed after a successful Init: end the provider first.
      CallTerminate(block);
    }
    if (loadedHere && library != nullptr) {
      int urc = KVZPUnloadLibrary(library);
      if (urc != 0) {
        ErrEntry(block, urc, {{KVZP_DT_VARCHAR_SZ, KVZP_TOKID_LIB_NAME, fileName.c_str(), 0}});
        TraceLine(block, false, 1, urc, block->handle, kFunction, nullptr,
                  {{KVZP_DT_VARCHAR_SZ, KVZP_TOKID_LIB_NAME, fileName.c_str(), 0}});
      }
    }
    if (svcx != nullptr) FreeServiceX(svcx);
    // The error list is not freed with the block; it stays on the thread for the caller.
    ReleaseControlBlock(block, true);
    KVZPUnlockMutex(&f.hMutexFrmw);
    return code;
  };

  // A built-in library named as a user-written one takes blocks of another
  // type: refused before any entry point is called.
  auto refuseBuiltIn = [&](const std::string& builtIn) {
    ErrEntry(block, RC_BUILTIN_LIBRARY, {{KVZP_DT_VARCHAR_SZ, KVZP_TOKID_LIB_NAME, fileName.c_str(), 0},
                                         {KVZP_DT_VARCHAR_SZ, KVZP_TOKID_PROVIDER, builtIn.c_str(), 0}});
    TraceLine(block, false, 1, RC_BUILTIN_LIBRARY, 0, kFunction, "Built-in provider library named as user-written",
              {{KVZP_DT_VARCHAR_SZ, KVZP_TOKID_LIB_NAME, fileName.c_str(), 0},
               {KVZP_DT_VARCHAR_SZ, KVZP_TOKID_PROVIDER, builtIn.c_str(), 0}});
    return cleanup(RC_BUILTIN_LIBRARY);
  };

  // A provider already in the registry reuses its loaded library, so the file and built-in checks
  // run only when the library is first loaded.
  if (provider == nullptr) {
    if (userWritten && !SafeUserFileName(fileName)) {
      ErrEntry(block, KVZP_OS_RC_LIB_INVALID, {{KVZP_DT_VARCHAR_SZ, KVZP_TOKID_LIB_NAME, fileName.c_str(), 0}});
      return cleanup(KVZP_OS_RC_LIB_INVALID);
    }
    int crc = 0;
    dir = LibraryDirectory(block, libPath, &crc);
    if (crc != 0) {
      ErrEntry(block, RC_PATH_CONVERT, {{KVZP_DT_INTEGER, KVZP_TOKID_ERR_CODE, &crc, 4}});
      TraceLine(block, false, 1, RC_PATH_CONVERT, 0, kFunction,
                "Failed to convert wide char Service provider path to OS native CP",
                {{KVZP_DT_INTEGER, KVZP_TOKID_ERR_CODE, &crc, 4}});
      return cleanup(RC_PATH_CONVERT);
    }
    if (dir.empty()) {
      // No directory given: a built-in provider comes from the suite's own
      // folder only; a user-written one from there when it lies there, else
      // by its bare name through the system's search order.
      std::string installed;
      int lrc = SuiteLibraryDirectory(&installed);
      // A failed suite-directory lookup ends the call for a built-in provider, while a
      // user-written one goes on by its bare name.
      if (lrc != 0 && !userWritten) {
        ErrEntry(block, lrc, {{KVZP_DT_VARCHAR_SZ, KVZP_TOKID_LIB_NAME, fileName.c_str(), 0}});
        TraceLine(block, false, 1, lrc, 0, kFunction, "KVZPGetLibPath() failed.");
        return cleanup(lrc);
      }
      if (lrc == 0) {
        // A built-in code always takes the suite folder; a user-written "mylib.so" takes it only
        // if the file exists in that folder.
        if (!userWritten || access((installed + fileName).c_str(), F_OK) == 0) {
          dir = installed;
          TraceLine(block, true, 4, 0, 0, kFunction, "SP Path Installed",
                    {{KVZP_DT_CHAR, KVZP_TOKID_PATH, dir.data(), static_cast<int32_t>(dir.size())}});
        }
      }
    }
    std::string path;
    try {
      path = dir;
      if (!path.empty() && path.back() != '/') path.push_back('/');
      TraceLine(block, true, 4, 0, 0, kFunction, "SP Load Path",
                {{KVZP_DT_CHAR, KVZP_TOKID_PATH, path.data(), static_cast<int32_t>(path.size())}});
      path += fileName;
    } catch (const std::bad_alloc&) {
      ErrEntry(block, RC_PATH_MEM, {});
      TraceLine(block, false, 1, RC_PATH_MEM, 0, kFunction, "Mem Alloc failed for Service provider path");
      return cleanup(RC_PATH_MEM);
    }
    TraceLine(block, true, 4, 0, 0, kFunction, "SP Load File",
              {{KVZP_DT_CHAR, KVZP_TOKID_SP_FILE, path.data(), static_cast<int32_t>(path.size())}});
    if (userWritten) {
      // Checked before loading, so a built-in file named as user-written is never loaded through
      // this path.
      std::string builtIn = BuiltInLibraryAt(fileName, path, dir);
      if (!builtIn.empty()) return refuseBuiltIn(builtIn);
    }
    rc = KVZPLoadLibrary(path.c_str(), &library);
    if (rc != 0) {
      ErrEntry(block, rc, {{KVZP_DT_VARCHAR_SZ, KVZP_TOKID_LIB_NAME, fileName.c_str(), 0}});
      TraceLine(block, false, 1, rc, 0, kFunction, nullptr,
                {{KVZP_DT_VARCHAR_SZ, KVZP_TOKID_LIB_NAME, fileName.c_str(), 0}});
      return cleanup(rc);
    }
    loadedHere = true;
    // A bare path means the loader searched for the file, so only its name could be checked before
    // loading; the link map now gives the file that was found.
    if (userWritten && path.find('/') == std::string::npos) {
      // Found through the system's search order: the file is known now.
      struct link_map* map = nullptr;
      if (dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr) {
        ErrEntry(block, KVZP_OS_RC_LIB_INVALID, {{KVZP_DT_VARCHAR_SZ, KVZP_TOKID_LIB_NAME, fileName.c_str(), 0}});
        return cleanup(KVZP_OS_RC_LIB_INVALID);
      }
      std::string builtIn = BuiltInLibraryAt(fileName, map->l_name, dir);
      if (!builtIn.empty()) return refuseBuiltIn(builtIn);
    }
  } else {
    library = provider->library;
  }
  TraceLine(block, false, 4, 0, 0, kFunction, "Library Loaded",
            {{KVZP_DT_VARCHAR_SZ, KVZP_TOKID_LIB_NAME, fileName.c_str(), 0}});

  auto* ep = static_cast<ProviderEntryPoints*>(calloc(1, sizeof(ProviderEntryPoints)));
  if (ep == nullptr) return cleanup(RC_NO_CTRLBLK_MEM);
  block->pEntryPoints = ep;
  const char* const* names = userWritten ? kUserNames : kBuiltinNames;
  int slots = userWritten ? 5 : 6;
  for (int i = 0; i < slots; ++i) {
    void* proc = nullptr;
    int prc = KVZPGetProcAddress(library, names[i], &proc);
    if (prc != 0) {
      // GetInfo is optional and a missing one leaves its slot null; any other missing entry point
      // ends the call.
      if (strcmp(names[i], "GetInfo") == 0) {
        TraceLine(block, false, 4, 0, 0, kFunction, "Procedure GetInfo Not Found");
        continue;
      }
      ErrEntry(block, prc, {{KVZP_DT_VARCHAR_SZ, KVZP_TOKID_PROC_NAME, names[i], 0},
                            {KVZP_DT_VARCHAR_SZ, KVZP_TOKID_LIB_NAME, fileName.c_str(), 0}});
      TraceLine(block, false, 1, prc, 0, kFunction, nullptr,
                {{KVZP_DT_VARCHAR_SZ, KVZP_TOKID_PROC_NAME, names[i], 0},
                 {KVZP_DT_VARCHAR_SZ, KVZP_TOKID_LIB_NAME, fileName.c_str(), 0}});
      return cleanup(prc);
    }
    ep->slot[i] = proc;
  }
  // Only a library loaded in this call is checked. Each resolved entry point must lie in the
  // library itself or in a file that is not a built-in library.
  if (userWritten && loadedHere) {
    // Known by the code its entry points run, not only by its file.
    struct link_map* own = nullptr;
    if (dlinfo(library, RTLD_DI_LINKMAP, &own) != 0) own = nullptr;
    for (int i = 0; i < slots; ++i) {
      if (ep->slot[i] == nullptr) continue;
      bool unknown = false;
      std::string builtIn = BuiltInLibraryOfCode(ep->slot[i], own, dir, &unknown);
      if (!builtIn.empty()) return refuseBuiltIn(builtIn);
      // An address that no loaded file claims is refused too, since its library cannot be known.
      if (unknown) {
        ErrEntry(block, KVZP_OS_RC_LIB_INVALID, {{KVZP_DT_VARCHAR_SZ, KVZP_TOKID_LIB_NAME, fileName.c_str(), 0}});
        return cleanup(KVZP_OS_RC_LIB_INVALID);
      }
    }
  }

  rc = FillControlBlock(svci, block);
  // Built-in providers must also pass the one-source-column check for their code.
  if (rc == 0 && !userWritten) rc = CheckOneSourceColumn(code, block);
  if (rc != 0) return cleanup(rc);

  TraceLine(block, false, 4, 0, 0, kFunction, "Intializing Service Provider",
            {{KVZP_DT_VARCHAR_SZ, KVZP_TOKID_PROVIDER, regCode, 0}});
  // The counter is raised and read while the framework mutex is held, so two calls never get the
  // same handle.
  f.handleCounter += 1;
  block->handle = f.handleCounter;

  void* init = ep->slot[0];
  // User-written providers receive converted copies of the block (BLKX) and of the service
  // definition (SVCX). The SVCX is freed right after Init, whatever Init returned.
  if (userWritten) {
    BLKX* blkx = static_cast<BLKX*>(calloc(1, sizeof(BLKX)));
    if (blkx == nullptr) return cleanup(RC_BLKX_MEM);
    block->pBlkx = blkx;
    if ((rc = KVZPCnvCtrlBlkFromIToX(block, blkx)) != 0) return cleanup(rc);
    svcx = static_cast<SVCX*>(calloc(1, sizeof(SVCX)));
    if (svcx == nullptr) return cleanup(RC_SVCX_MEM);
    if ((rc = FillServiceX(blkx, svci, svcx)) != 0) return cleanup(rc);
    rc = reinterpret_cast<KVZP_PRV_INIT_X>(init)(blkx, svcx);
    int frc = FreeServiceX(svcx);
    svcx = nullptr;
    // A failure to free the copy is recorded and traced but does not fail the call.
    if (frc != 0) {
      ErrEntry(block, frc, {});
      TraceLine(block, false, 1, frc, block->handle, kFunction, "Clean SvcDefX Failed");
    }
    if (rc != 0) return cleanup(rc);
  } else {
    rc = reinterpret_cast<KVZP_PRV_INIT>(init)(block, svci);
    if (rc != 0) return cleanup(rc);
  }
  // From here on, a failure must end the provider through Terminate before the block is released.
  initDone = true;

  TraceLine(block, false, 4, 0, block->handle, kFunction, "Service Provider Initialized",
            {{KVZP_DT_VARCHAR_SZ, KVZP_TOKID_PROVIDER, regCode, 0}});
  // provider is the registry node found earlier, or null when the library was loaded in this call.
  rc = AddNode(block, threadId, static_cast<int32_t>(block->handle), regCode, userWritten, library, provider);
  if (rc != 0) {
    ErrEntry(block, rc, {{KVZP_DT_VARCHAR_SZ, KVZP_TOKID_PROVIDER, regCode, 0}});
    TraceLine(block, false, 1, rc, block->handle, kFunction, "Proc AddNode Failed",
              {{KVZP_DT_VARCHAR_SZ, KVZP_TOKID_PROVIDER, regCode, 0}});
    return cleanup(rc);
  }
  *pHandle = static_cast<int32_t>(block->handle);
  TraceLine(block, false, 4, 0, block->handle, kFunction, "Leaving Function");
  tb->pFrmwErrors = nullptr;  // the list now belongs to the instance
  KVZPUnlockMutex(&f.hMutexFrmw);
  return 0;
}

}  // namespace

// Returns 1 and the built-in library file name for a known code; otherwise returns 0 and leaves
// *fileName untouched. For example, "aff" gives "KVZCOLPrvLib.9.1.so".
uint8_t GetLibName(const char* code, std::string* fileName) {
  const char* lib = CanonicalLibraryCode(code);
  if (lib == nullptr) return 0;
  *fileName = std::string("KVZ") + lib + "PrvLib.9.1.so";
  return 1;
}

const char* CanonicalLibraryCode(const char* code) {
  if (code == nullptr) return nullptr;
  for (const CodeEntry& e : kCodeTable)
    if (strncasecmp(code, e.code, 10) == 0) return e.libraryCode;
  return nullptr;
}

// Calls the provider's Terminate from slot 2 with the block type its kind expects: the converted
// BLKX for user-written providers, the internal block otherwise.
int CallTerminate(BLKI* block) {
  void* proc = block->pEntryPoints->slot[2];
  if (block->bUserProvider == 1) return reinterpret_cast<KVZP_PRV_TERMINATE_X>(proc)(block->pBlkx);
  return reinterpret_cast<KVZP_PRV_TERMINATE>(proc)(block);
}

// Frees everything the control block owns and then the block itself; the error list it points to
// is not freed here. inInitCleanup picks the function name used in trace and decides whether a
// failure is also added as an error entry.
void ReleaseControlBlock(BLKI* block, bool inInitCleanup) {
  if (block == nullptr) return;
  free(block->pEntryPoints);
  free(block->switchPart.pWCText);
  free(block->switchPart.pRawText);
  for (FLDI* fd = block->pFields; fd != nullptr;) {
    FLDI* next = fd->pNext;
    free(fd->pConvertBlock);
    free(fd->pMCName);
    free(fd->pWCName);
    free(fd);
    fd = next;
  }
  // The first source entry is part of the block itself, so only the chain after it is freed.
  for (SRCI* s = block->source.pNext; s != nullptr;) {
    SRCI* next = s->pNext;
    free(s);
    s = next;
  }
  if (block->pBlkx != nullptr) {
    int rc = FreeCtrlBlkX(block->pBlkx);
    if (rc != 0) {
      TraceLine(block, false, 1, rc, block->handle, inInitCleanup ? kFunction : "Provider_Term",
                "Clean CtrlBlkX failed");
      if (inInitCleanup) AddErrorEntry(block, 0, rc, 0);
    }
  }
  free(block);
}

}  // namespace kvzp

using namespace kvzp;

extern "C" int Provider_Init(int32_t* pHandle, const char* code, int32_t codeLength, DP_SVC_DEF* def,
                             uint8_t allowSecond) {
  // Checks the definition and its header version, then copies its operand and field chains into
  // internal form before Provider_InitI runs.
  if (def == nullptr) return RC_NULL_SVCDEF;
  if (KvzpCheckVersion(&def->hdr) != 0) return KVZP_RC_INVALID_VERSION;
  SVCI svci{};
  KvzpSetHeader(&svci.hdr, KVZP_EYE_SVCI);
  svci.reserved = def->reserved;
  svci.bCopyToDest = def->bCopyToDest;
  svci.operandCount = def->operandCount;
  svci.fieldCount = def->fieldCount;
  svci.dbmsType = def->dbmsType;
  svci.codePage = def->codePage;
  int rc = 0;
  if (def->pOperands != nullptr && def->operandCount > 0) {
    if (KvzpCheckVersion(&def->pOperands->hdr) != 0) return KVZP_RC_INVALID_VERSION;
    OPRI** tail = &svci.pOperands;
    KvzpWalkChain(def->pOperands, def->operandCount, [&](DP_INIT_OP_DEF* src, long) {
      OPRI* op = static_cast<OPRI*>(calloc(1, sizeof(OPRI)));
      if (op == nullptr) {
        rc = RC_OPERAND_MEM;
        return false;
      }
      KvzpSetHeader(&op->hdr, KVZP_EYE_OPRI);
      *tail = op;
      tail = &op->pNext;
      // As in the framework start, each node is linked before it is filled, so a failed fill is
      // still freed with the chain.
      rc = FillOperandI(src, op, static_cast<int32_t>(def->codePage), def->dbmsType);
      return rc == 0;
    });
  }
  if (rc == 0 && def->pFields != nullptr && def->fieldCount > 0) {
    if (KvzpCheckVersion(&def->pFields->hdr) != 0) {
      rc = KVZP_RC_INVALID_VERSION;
    } else {
      FLDI** tail = &svci.pFields;
      KvzpWalkChain(def->pFields, def->fieldCount, [&](DP_FIELD_DEF* src, long) {
        FLDI* fd = static_cast<FLDI*>(calloc(1, sizeof(FLDI)));
        if (fd == nullptr) {
          rc = RC_FIELDDEF_MEM;
          return false;
        }
        KvzpSetHeader(&fd->hdr, KVZP_EYE_FLDI);
        *tail = fd;
        tail = &fd->pNext;
        rc = FillFieldI(src, fd, static_cast<int32_t>(def->codePage), def->dbmsType);
        return rc == 0;
      });
    }
  }
  // The pointer checks run after the copying, so a null handle or code still reaches the shared
  // free at the end.
  if (rc == 0) {
    if (pHandle == nullptr) rc = RC_NULL_HANDLE_PTR;
    else if (code == nullptr) rc = RC_NULL_PROVIDER;
  }
  if (rc == 0) {
    *pHandle = 0;
    rc = Provider_InitI(pHandle, code, codeLength, &svci, allowSecond);
  }
  // The copies are freed on every path, so the instance must keep nothing that points into them.
  FreeSvciCopies(&svci);
  return rc;
}
