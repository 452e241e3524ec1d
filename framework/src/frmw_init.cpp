// Framework start and end.
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <new>
#include <string>

#include "frmw_internal.h"
#include "kvzp_ctlcopy.h"
#include "kvzp_dataconv.h"
#include "kvzp_errentry.h"
#include "kvzp_env.h"
#include "kvzp_icu.h"
#include "kvzp_startcount.h"
#include "kvzp_tokens.h"
#include "kvzp_trace.h"

namespace kvzp {

// Returns the one process-wide framework state. It is created on the first call and never deleted,
// so it stays usable while static objects are destroyed at process exit, and its fields, such as
// the library directory and the handle counter, survive a stop and a later start.
FrameworkState& Frmw() {
  static FrameworkState* s = new FrameworkState;
  return *s;
}

namespace {

KvzpStartCount gStarts;  // the process-wide lock and the start count
// Set the first time a start reaches the handle setup and never cleared by a stop, so a later
// start in the same process keeps counting handles from where the earlier one left off.
bool gHandlesStarted = false;

const char kFunctionInit[] = "Provider_FrmwInitI";
const char kFunctionTerm[] = "Provider_FrmwTerm";
const char16_t kMessageFile[] = u"KVZPErrMsgs_EN.xml";
// Length in UTF-16 units without the terminator: the array holds 18 characters plus a NUL, so 38
// bytes / 2 - 1 = 18.
constexpr size_t kMessageFileLen = sizeof(kMessageFile) / sizeof(char16_t) - 1;

// Every informational line of a start goes through here, traced with no control block and under
// the name of the internal start function.
void Info(const char* text, std::initializer_list<TraceToken> tokens = {}) {
  TraceLine(nullptr, true, 4, 0, 0, kFunctionInit, text, tokens);
}

// Values of the framework operands seen in one start.
struct FrameworkOperands {
  const OPRI* tracePath = nullptr;
  const OPRI* traceFile = nullptr;
  int32_t maxTraceFiles = 0;
  const OPRI* errFilePath = nullptr;
  const OPRI* libPath = nullptr;
};

// Walks a chain of operand copies and frees each node with both of its string copies. A null head
// does nothing, and free accepts the null string of an operand that has only one form.
void FreeOperands(OPRI* op) {
  while (op != nullptr) {
    OPRI* next = op->pNext;
    free(op->pWC);
    free(op->pMC);
    free(op);
    op = next;
  }
}

// Writes one trace line per operand with its id, its value and the byte size of its buffer; with
// no parameter block only a marker line is written.
void TraceParameters(const FRPI* frpi) {
  if (frpi == nullptr) {
    Info("NO KVZP FRMW PARAM");
    return;
  }
  for (const OPRI* op = frpi->pOperands; op != nullptr; op = op->pNext) {
    uint16_t id = op->operandId;
    static const char kNone[] = "[NONE]";
    uint32_t size = 0;
    // Starts as the "[NONE]" text, which is kept when the operand has no usable value of its kind,
    // for example a string whose buffer holds only its terminator.
    TraceToken value{KVZP_DT_CHAR, KVZP_TOKID_PARMVALUE, kNone, 7};
    if (op->valueKind == KVZP_OPVAL_INT) {
      value = {KVZP_DT_U_INTEGER, KVZP_TOKID_PARMVALUE, &op->iValue, 4};
      size = 4;
    } else if (op->valueKind == KVZP_OPVAL_WSTR && op->pWC != nullptr && op->wcBytes > 2) {
      value = {KVZP_DT_WCHAR, KVZP_TOKID_PARMVALUE, op->pWC, op->wcBytes - 2};
      size = static_cast<uint32_t>(op->wcBytes);
    } else if (op->valueKind == KVZP_OPVAL_MBSTR && op->pMC != nullptr && op->mbBytes > 1) {
      value = {KVZP_DT_CHAR, KVZP_TOKID_PARMVALUE, op->pMC, op->mbBytes - 1};
      size = static_cast<uint32_t>(op->mbBytes);
    }
    Info("KVZP FRMW PARAM", {{KVZP_DT_USMALLINT, KVZP_TOKID_PARMKEY, &id, 2},
                             value,
                             {KVZP_DT_U_INTEGER, KVZP_TOKID_BUFFER_SIZE, &size, 4}});
  }
}

#ifndef KVZP_DATADIR_FROM_LIBDIR
#define KVZP_DATADIR_FROM_LIBDIR "../share/kvzp"
#endif

// The installed message file's directory: beside the libraries, else the
// data folder relative to them; empty when neither holds the file.
std::string InstalledMessageDirectory() {
  char lib[3073];
  int32_t len = 0;
  // A failed lookup or an empty result means there is no installed directory, and the caller falls
  // through to the bare file name.
  if (KVZPGetLibPath(lib, sizeof lib, &len) != 0 || len <= 0) return std::string();
  std::string base(lib, static_cast<size_t>(len));
  if (base.back() != '/') base.push_back('/');
  // The library folder is tried first, then the data folder relative to it: with the default
  // relative folder and a library path "/opt/k/lib", the candidates are "/opt/k/lib/" and
  // "/opt/k/lib/../share/kvzp/".
  for (const std::string& dir : {base, base + KVZP_DATADIR_FROM_LIBDIR "/"}) {
    // Only a file the process can read counts, and the directory is returned with its trailing
    // '/'.
    if (access((dir + "KVZPErrMsgs_EN.xml").c_str(), R_OK) == 0) return dir;
  }
  return std::string();
}

// A multibyte directory in the process's default code page, as UTF-16.
int MultibyteDirectory(const char* text, std::u16string* dir) {
  // Two units per input byte plus two more leaves room for the terminator. The converter is given
  // the buffer's size in bytes, hence buf.size() * 2.
  std::u16string buf(strlen(text) * 2 + 2, u'\0');
  CodePageDesc cpd{};
  cpd.codePage = static_cast<uint32_t>(-1);
  int32_t outLen = 0;
  int rc = KVZPCnvVarcharSzToWVarcharSz(text, nullptr, &buf[0], static_cast<int32_t>(buf.size() * 2), &outLen, &cpd);
  if (rc != 0) return RC_ERRFILE_CONVERT;
  // outLen is taken as a count of UTF-16 units, so the copy ends at the converted text and drops
  // the unused tail of the buffer.
  dir->assign(buf.data(), static_cast<size_t>(outLen));
  return 0;
}

// The message-file path: directory from operand 4118, else KVZPERRL, else
// the installed file, else the bare name.
int BuildMessagePath(const OPRI* errFile, std::u16string* path) {
  try {
    std::u16string dir;
    // The operand wins only when its wide form holds at least one unit beyond the 2-byte
    // terminator; otherwise the environment variable and then the installed file are tried.
    if (errFile != nullptr && errFile->pWC != nullptr && errFile->wcBytes > 2) {
      // A multibyte operand was converted with its own code page when it was
      // copied; its UTF-16 form serves both cases.
      size_t units = static_cast<size_t>(errFile->wcBytes / 2 - 1);
      // The count drops the terminator: wcBytes 10 gives 10 / 2 - 1 = 4 units.
      dir.assign(errFile->pWC, units);
      // Cuts the text at its first embedded NUL, so a value padded with zeros keeps only its
      // leading characters.
      dir.resize(std::char_traits<char16_t>::length(dir.c_str()));
      if (errFile->pMC != nullptr) {
        Info("Error File A", {{KVZP_DT_CHAR, KVZP_TOKID_ERR_FILE, errFile->pMC, errFile->mbBytes - 1}});
      } else {
        int32_t bytes = errFile->wcBytes;
        Info("Error File W", {{KVZP_DT_WCHAR, KVZP_TOKID_ERR_FILE, errFile->pWC, bytes - 2},
                              {KVZP_DT_INTEGER, KVZP_TOKID_BUFFER_SIZE, &bytes, 4}});
      }
      Info(errFile->pMC != nullptr ? "Error File A->W" : "Err File W_1",
           {{KVZP_DT_WCHAR, KVZP_TOKID_ERR_FILE, dir.data(), static_cast<int32_t>(dir.size() * 2)}});
    } else if (const char* env = getenv("KVZPERRL"); env != nullptr && *env != '\0') {
      Info("Error File Env Var", {{KVZP_DT_CHAR, KVZP_TOKID_ERR_FILE, env, static_cast<int32_t>(strlen(env))}});
      // The test above treats an empty variable as unset. A conversion failure ends the start with
      // RC_ERRFILE_CONVERT.
      if (int rc = MultibyteDirectory(env, &dir); rc != 0) return rc;
      Info("Error File Env Var->W",
           {{KVZP_DT_WCHAR, KVZP_TOKID_ERR_FILE, dir.data(), static_cast<int32_t>(dir.size() * 2)}});
    } else if (std::string installed = InstalledMessageDirectory(); !installed.empty()) {
      Info("Error File Installed",
           {{KVZP_DT_CHAR, KVZP_TOKID_ERR_FILE, installed.data(), static_cast<int32_t>(installed.size())}});
      // The installed directory is in the process code page, so it goes through the same
      // conversion as the variable.
      if (int rc = MultibyteDirectory(installed.c_str(), &dir); rc != 0) return rc;
    }
    int32_t dirLen = static_cast<int32_t>(dir.size());
    Info("Err File Path Len in Characters", {{KVZP_DT_INTEGER, KVZP_TOKID_BUFFER_SIZE, &dirLen, 4}});
    // A separator is added only to a non-empty directory, so when no source gave one the path is
    // just the file name.
    if (!dir.empty() && dir.back() != u'/') dir.push_back(u'/');
    dir.append(kMessageFile, kMessageFileLen);
    *path = std::move(dir);
  } catch (const std::bad_alloc&) {
    // Any allocation failure while the string is built ends here with this code and leaves *path
    // untouched.
    return RC_ERRFILE_MEM;
  }
  Info("Final Error File",
       {{KVZP_DT_WCHAR, KVZP_TOKID_ERR_FILE, path->data(), static_cast<int32_t>(path->size() * 2)}});
  return 0;
}

// The framework library directory from operand 4126 (kept across stops).
int SetLibraryDirectory(const OPRI* libPath) {
  FrameworkState& f = Frmw();
  // An absent operand keeps whatever directory an earlier start stored, because the state outlives
  // a stop.
  if (libPath == nullptr) return 0;
  try {
    // The multibyte form is preferred. strnlen keeps the copy inside the given byte count even
    // when the text has no terminator.
    if (libPath->pMC != nullptr && libPath->mbBytes > 0) {
      f.libraryDir.assign(libPath->pMC, strnlen(libPath->pMC, static_cast<size_t>(libPath->mbBytes)));
      f.haveLibraryDir = true;
      int32_t len = static_cast<int32_t>(f.libraryDir.size());
      Info("SP FRMW PathA", {{KVZP_DT_CHAR, KVZP_TOKID_PATH, f.libraryDir.data(), len},
                             {KVZP_DT_INTEGER, KVZP_TOKID_BUFFER_SIZE, &len, 4}});
    } else if (libPath->pWC != nullptr && libPath->wcBytes > 2) {
      // Six bytes are reserved per UTF-16 unit, plus one unit: wcBytes 10 gives (5 + 1) * 6 = 36
      // bytes for the converted text.
      std::string buf(static_cast<size_t>((libPath->wcBytes / 2 + 1) * 6), '\0');
      CodePageDesc cpd{};
      cpd.codePage = static_cast<uint32_t>(-1);
      // Source length in bytes, without the wide terminator.
      int32_t srcLen = libPath->wcBytes - 2;
      int32_t outLen = 0;
      int rc = KVZPCnvWCharToVarcharSz(libPath->pWC, &srcLen, &buf[0], static_cast<int32_t>(buf.size()),
                                       &outLen, &cpd);
      // A failed conversion leaves libraryDir and haveLibraryDir as they were.
      if (rc != 0) return RC_ERRFILE_CONVERT;
      f.libraryDir.assign(buf.data(), static_cast<size_t>(outLen));
      f.haveLibraryDir = true;
      Info("SP FRMW PathW", {{KVZP_DT_WCHAR, KVZP_TOKID_PATH, libPath->pWC, srcLen}});
    }
  } catch (const std::bad_alloc&) {
    return RC_LIBDIR_MEM;
  }
  return 0;
}

// Traces the state the start ended in: the trace file settings, the ICU directory, and the head of
// the anchor's converter cache, which is reported as the default converter. Nothing is written
// when trace is not running.
void TraceStartedState(AnchorBlock* anchor) {
  if (KVZPIsTraceInitialized() != 1) return;
  TraceAnchorBlock* tab = GetTraceAncBlk();
  if (tab != nullptr && tab->pszTracePath != nullptr) {
    Info("Trace File", {{KVZP_DT_VARCHAR_SZ, KVZP_TOKID_TRC_FILE, tab->pszTracePath, 0}});
    int32_t maxFiles = tab->iMaxFileNumber;
    Info("Max trace file number", {{KVZP_DT_INTEGER, KVZP_TOKID_MAX_TRC_FILE_NUM, &maxFiles, 4}});
  }
  if (const char* icuDir = KVZP_GetICUDir(); icuDir != nullptr)
    Info("KVZP ICU Directory", {{KVZP_DT_VARCHAR_SZ, KVZP_TOKID_ICU_DIR, icuDir, 0}});
  const KVZP_ICU_CONVERTER* cnv = anchor != nullptr ? anchor->pCnvCacheHead : nullptr;
  if (cnv == nullptr) return;
  Info("Icu default convertor", {{KVZP_DT_VARCHAR_SZ, KVZP_TOKID_ICU_CNV_NAME, cnv->pszConverterName, 0}});
  Info("System Code page", {{KVZP_DT_USMALLINT, KVZP_TOKID_ICU_CODEPAGE, &cnv->usCodePage, 2}});
  Info("Nearest code page", {{KVZP_DT_USMALLINT, KVZP_TOKID_ICU_NEAREST_CODEPAGE, &cnv->usNearestCodePage, 2}});
  Info("ICU ENV", {{KVZP_DT_UTINYINT, KVZP_TOKID_ICU_MB_MINBYTES, &cnv->ucMinCharSize, 1}});
  Info("ICU ENV", {{KVZP_DT_UTINYINT, KVZP_TOKID_ICU_MB_MAXBYTES, &cnv->ucMaxCharSize, 1}});
  Info("ICU ENV", {{KVZP_DT_UTINYINT, KVZP_TOKID_ICU_MB_TYPE, &cnv->ucWidthClass, 1}});
  Info("ICU ENV", {{KVZP_DT_CHAR, KVZP_TOKID_ICU_MB_AorE, &cnv->cFamily, 1}});
  // The fixed-size name fields are measured with strnlen bounded by their array size, so a field
  // filled to its end without a NUL is still traced within bounds.
  Info("ICU ENV", {{KVZP_DT_CHAR, KVZP_TOKID_ICU_DBMSCODE, cnv->szDbmsTypes,
                    static_cast<int32_t>(strnlen(cnv->szDbmsTypes, sizeof cnv->szDbmsTypes))}});
  Info("ICU ENV", {{KVZP_DT_CHAR, KVZP_TOKID_ICU_ALIAS, cnv->szRequestedName,
                    static_cast<int32_t>(strnlen(cnv->szRequestedName, sizeof cnv->szRequestedName))}});
}

// At the last stop: the framework lists that threads still hold go with the
// thread blocks, which the environment library releases at its own end.
void FreeThreadErrorList(int16_t reason, int64_t, ThreadBlock* tb) {
  // Called for each thread block. Lists are freed only in the terminate walk, and a thread with no
  // list is skipped.
  if (reason != KVZP_ENV_REASON_TERMINATE || tb == nullptr || tb->pFrmwErrors == nullptr) return;
  ForgetReportedSize(tb->pFrmwErrors);
  FreeErrorMessageBlock(tb->pFrmwErrors);
  // Cleared so the thread block keeps no pointer to the freed list.
  tb->pFrmwErrors = nullptr;
}

bool TraceWanted() {
  const char* v = getenv("KVZPTRC");
  // Trace is on when KVZPTRC is unset or starts with '1', 'Y' or 'y'; any other value, such as "0"
  // or "N", turns it off.
  return v == nullptr || v[0] == '1' || v[0] == 'Y' || v[0] == 'y';
}

}  // namespace

// Brings up the framework for one start in this order: locks, operand scan, trace, message file,
// library directory, instance registry. Any failure undoes the steps already done through fail and
// returns its code.
int Provider_FrmwInitI(FRPI* frpi) {
  FrameworkState& f = Frmw();
  // Reset first, so a start without the language operand does not inherit the value from an
  // earlier start.
  f.messageLanguage = 0;
  bool listStarted = false, xmlStarted = false, traceStarted = false;
  // Undoes only the steps marked done, in reverse order. The mutex handles are nulled so that a
  // later start or stop sees them as absent.
  auto fail = [&](int rc) {
    if (listStarted) TerminateList();
    if (xmlStarted) TermXMLErrModule();
    if (traceStarted) KVZPTraceTerm();
    if (f.hMutexErrMsg != nullptr) KVZPDestroyMutex(&f.hMutexErrMsg);
    if (f.hMutexFrmw != nullptr) KVZPDestroyMutex(&f.hMutexFrmw);
    f.hMutexErrMsg = nullptr;
    f.hMutexFrmw = nullptr;
    return rc;
  };

  int rc = KVZPCreateMutex(&f.hMutexFrmw);
  if (rc != 0) return fail(rc);
  rc = KVZPCreateMutex(&f.hMutexErrMsg);
  if (rc != 0) return fail(rc);
  AnchorBlock* anchor = nullptr;
  ThreadBlock* thread = nullptr;
  if ((rc = KVZPEnvGetAnchorBlock(&anchor)) != 0) return fail(rc);
  if ((rc = KVZPEnvGetThreadBlock(&thread)) != 0) return fail(rc);

  FrameworkOperands ops;
  if (frpi != nullptr) {
    int16_t n = 0;
    // The walk stops at the end of the chain or after operandCount nodes, whichever comes first;
    // when an id repeats, its last occurrence wins.
    for (const OPRI* op = frpi->pOperands; op != nullptr && n < frpi->operandCount; op = op->pNext, ++n) {
      switch (op->operandId) {
        case KVZP_OPR_TRACEPATH: ops.tracePath = op; break;
        case KVZP_OPR_TRACEFILE: ops.traceFile = op; break;
        case KVZP_OPR_MAX_TRACE_FILES: ops.maxTraceFiles = op->iValue; break;
        case KVZP_OPR_ERRFILE_PATH: ops.errFilePath = op; break;
        case KVZP_OPR_LIBPATH: ops.libPath = op; break;
        case KVZP_OPR_MSG_LANGUAGE: f.messageLanguage = op->iValue; break;
        case KVZP_OPR_RETURN_WARNINGS: f.returnWarnings = 1; break;
        case KVZP_OPR_KEEP_LIBRARIES: f.keepLibraries = 1; break;
        // This flag is written to the environment anchor, not to the framework state.
        case KVZP_OPR_NO_ICU_CLEANUP: anchor->bNoCleanup = 1; break;
        default: break;
      }
    }
  }

  // Trace is started before the parameters are traced, so those lines can be written. When trace
  // is not wanted, TraceParameters still runs.
  if (TraceWanted()) {
    auto wc = [](const OPRI* op) { return op != nullptr ? op->pWC : nullptr; };
    // A missing operand or string form passes a null pointer with a length of 0, so the trace
    // start always receives matching pairs.
    auto wcLen = [](const OPRI* op) { return op != nullptr && op->pWC != nullptr ? op->wcBytes : 0; };
    auto mb = [](const OPRI* op) { return op != nullptr ? op->pMC : nullptr; };
    auto mbLen = [](const OPRI* op) { return op != nullptr && op->pMC != nullptr ? op->mbBytes : 0; };
    rc = KVZPTraceInit(wc(ops.tracePath), wcLen(ops.tracePath), mb(ops.tracePath), mbLen(ops.tracePath),
                       wc(ops.traceFile), wcLen(ops.traceFile), mb(ops.traceFile), mbLen(ops.traceFile),
                       ops.maxTraceFiles);
    if (rc != 0) return fail(rc);
    traceStarted = true;
  }
  TraceParameters(frpi);

  std::u16string path;
  // The message path is built before the XML module starts, because the module is opened with it.
  if ((rc = BuildMessagePath(ops.errFilePath, &path)) != 0) return fail(rc);
  f.messageLanguage = 5130;  // KVZP_LANG_ENGLISH, whatever was asked
  if ((rc = InitXMLErrModule(path.c_str())) != 0) return fail(rc);
  xmlStarted = true;

  // Runs after the message module has started, so a failure here also ends that module through
  // fail.
  if ((rc = SetLibraryDirectory(ops.libPath)) != 0) return fail(rc);

  // Once the registry is up, no later step can fail, so fail never needs to undo it from within
  // this function.
  if ((rc = InitList()) != 0) return fail(rc);
  listStarted = true;
  // Handles are never reused in a process: the count starts once.
  if (!gHandlesStarted) {
    // The counter is raised before each handle is given out, so the first instance of a process
    // gets 0x10000001.
    f.handleCounter = 0x10000000u;
    gHandlesStarted = true;
  }
  TraceStartedState(anchor);
  return 0;
}

}  // namespace kvzp

using namespace kvzp;

namespace {

// The first start: the environment library, the converters, a copy of the
// framework definition and the framework itself; a failure undoes the steps
// already done.
int FirstStart(DP_FRMW_PARAMS_DEF* def) {
  AnchorBlock* anchor = nullptr;
  ThreadBlock* thread = nullptr;
  OPRI* opHead = nullptr;
  bool envStarted = false;
  auto fail = [&](int rc) {
    // Converters are ended only once both blocks are known, and the environment only if it was
    // started. The operand copies are freed on every failure.
    if (anchor != nullptr && thread != nullptr) KVZP_ICU_Term(anchor, thread);
    if (envStarted) KVZPEnvTerm();
    FreeOperands(opHead);
    return rc;
  };

  int rc = KVZPEnvInit();
  if (rc != 0) return fail(rc);
  envStarted = true;
  AnchorBlock* a = nullptr;
  ThreadBlock* t = nullptr;
  if ((rc = KVZPEnvGetAnchorBlock(&a)) != 0) return fail(rc);
  if ((rc = KVZPEnvGetThreadBlock(&t)) != 0) return fail(rc);
  // The blocks are kept only after both lookups succeed, which arms the converter undo in fail.
  anchor = a;
  thread = t;
  if ((rc = KVZP_ICU_Init(anchor, thread)) != 0) {
    // A failed converter start has undone itself.
    anchor = nullptr;
    return fail(rc);
  }

  // A null definition starts the framework with no operands, so every setting takes its default.
  if (def == nullptr) {
    rc = Provider_FrmwInitI(nullptr);
  } else {
    if (KvzpCheckVersion(&def->hdr) != 0) return fail(KVZP_RC_INVALID_VERSION);
    FRPI frpi{};
    KvzpSetHeader(&frpi.hdr, KVZP_EYE_FRPI);
    frpi.operandCount = def->operandCount;
    frpi.dbmsType = def->dbmsType;
    frpi.codePage = def->codePage;
    if (def->pOperands != nullptr && def->operandCount >= 1) {
      // The first operand's header version is checked too, before any operand is copied.
      if (KvzpCheckVersion(&def->pOperands->hdr) != 0) return fail(KVZP_RC_INVALID_VERSION);
      OPRI** tail = &opHead;
      int failed = 0;
      KvzpWalkChain(def->pOperands, def->operandCount, [&](DP_INIT_OP_DEF* src, long) {
        OPRI* op = static_cast<OPRI*>(calloc(1, sizeof(OPRI)));
        if (op == nullptr) {
          failed = RC_OPERAND_MEM;
          return false;
        }
        KvzpSetHeader(&op->hdr, KVZP_EYE_OPRI);
        *tail = op;
        tail = &op->pNext;
        failed = FillOperandI(src, op, static_cast<int32_t>(def->codePage), def->dbmsType);
        // Returning false stops the walk at the first failure, and failed keeps that failure's
        // code.
        return failed == 0;
      });
      if (failed != 0) return fail(failed);
    }
    frpi.pOperands = opHead;
    rc = Provider_FrmwInitI(&frpi);
  }
  if (rc != 0) return fail(rc);
  // The copies are freed after a successful start as well; the start keeps only what it copied out
  // of them, such as the library directory string.
  FreeOperands(opHead);
  return 0;
}

// Error lines of a stop are traced under the public stop function's name, with the failing code.
void TraceStopError(const char* text, int rc) { TraceLine(nullptr, true, 1, rc, 0, "Provider_FrmwTerm", text); }

// The last stop: registry, message file, converters, environment library,
// locks and trace, in that order; the first failure ends it.
int LastStop() {
  FrameworkState& f = Frmw();
  // The registry goes first, because while instances remain none of the later steps may run.
  int rc = TerminateList();
  if (rc == RC_REG_NOT_EMPTY) {
    // Instances (or kept libraries) remain: the framework stays started so
    // that their handles, locks and trace stay valid.
    gStarts.StayStarted();
    TraceStopError("Failed to TerminateList", rc);
  } else if (rc != 0) {
    // From here each step runs only if every step before it succeeded, and rc is the code of the
    // first failure; any failure leaves the framework partly stopped.
    TraceStopError("Failed to TerminateList", rc);
  } else if ((rc = TermXMLErrModule()) != 0) {
    TraceStopError("Failed to TermXMLErrModule", rc);
  } else {
    AnchorBlock* anchor = nullptr;
    ThreadBlock* thread = nullptr;
    if ((rc = KVZPEnvGetAnchorBlock(&anchor)) != 0) {
      TraceStopError("Failed to GetAncBlk", rc);
    } else if ((rc = KVZPEnvGetThreadBlock(&thread)) != 0) {
      TraceStopError("Failed to GetThreadBlock", rc);
    } else if ((KVZPEnvWalkThreadBlocks(FreeThreadErrorList), false)) {
    } else if ((rc = KVZP_ICU_Term(anchor, thread)) != 0) {
      TraceStopError("Failed to do ICU_Term", rc);
    } else if ((rc = KVZPEnvTerm()) != 0) {
      TraceStopError("Failed to do Term Env Blk", rc);
    } else if ((rc = KVZPDestroyMutex(&f.hMutexErrMsg)) != 0) {
      TraceStopError("Failed to destroy hMutexErrMsg", rc);
    } else if ((rc = KVZPDestroyMutex(&f.hMutexFrmw)) != 0) {
      TraceStopError("Failed to destroy hMutexFrmw", rc);
    } else if (KVZPIsTraceInitialized() == 1 && (rc = KVZPTraceTerm()) != 0) {
      TraceStopError("Failed to terminate trace", rc);
    }
  }
  return rc;
}

}  // namespace

extern "C" int Provider_FrmwInit(DP_FRMW_PARAMS_DEF* def) {
  // A count that cannot be made takes the whole start back.
  return gStarts.Start([def] { return FirstStart(def); }, [] { LastStop(); });
}

extern "C" int Provider_FrmwTerm(void) { return gStarts.Stop(LastStop, 0); }
