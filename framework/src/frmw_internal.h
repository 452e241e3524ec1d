// State and helpers shared by the framework's source files.
#ifndef KVZP_FRMW_INTERNAL_H
#define KVZP_FRMW_INTERNAL_H

#include <stdint.h>

#include <atomic>
#include <initializer_list>
#include <mutex>
#include <string>
#include <unordered_map>

#include "kvzp_ctrlblk.h"
#include "kvzp_os.h"
#include "kvzp_provider.h"

namespace kvzp {

// Codes of the framework's own block.
enum : int {
  RC_NO_CTRLBLK_MEM = 1,
  RC_NO_OPERANDS = 5,
  RC_NO_FIELDS = 6,
  RC_NO_SWITCH = 7,
  RC_NO_SOURCE = 8,
  RC_BAD_SOURCE = 9,
  RC_FLAGS_WITH_RANDOM = 10,
  RC_BAD_METHOD = 11,
  RC_SOURCE_NOT_FOUND = 12,
  RC_NULL_HANDLE_PTR = 13,
  RC_NULL_PROVIDER = 14,
  RC_NULL_SVCDEF = 15,
  RC_BAD_HANDLE = 16,
  RC_NULL_ROWSET = 17,
  RC_NO_INSTANCE = 18,
  RC_REMOVE_NODE = 20,
  RC_SWITCH_MEM = 23,
  RC_FIELD_MEM = 24,
  RC_CNVBLK_MEM = 25,
  RC_NULL_COUNT = 31,
  RC_SRCNODE_MEM = 47,
  RC_ERRFILE_MEM = 51,
  RC_ALREADY_INIT = 53,
  RC_SRCLIST_PARSE = 61,
  RC_NO_GETINFO = 62,
  RC_BUFFER_SMALL = 64,
  RC_ERRBLOCK_MEM = 68,
  RC_NO_ERRORS = KVZP_RC_NO_ERRORS,
  RC_SRCINDEX = 73,
  RC_OPERAND_MEM = 77,
  RC_FIELDDEF_MEM = 79,
  RC_PRVI_MEM = 80,
  RC_PRVNAME_MEM = 86,
  RC_PRVDESC_MEM = 87,
  RC_TOKBUF_MEM = 90,
  RC_FIELD_COPY = 91,
  RC_PATH_MEM = 92,
  RC_PATH_CONVERT = 93,
  RC_ERRFILE_CONVERT = 94,
  RC_BAD_VERSION = KVZP_RC_INVALID_VERSION,
  RC_BLKX_MEM = 101,
  RC_SVCX_MEM = 103,
  RC_GLOBAL_LOCK = 105,
  RC_GLOBAL_UNLOCK = 108,
  RC_LIBDIR_MEM = 110,
  RC_BUILTIN_LIBRARY = 111,
  RC_FIELD_NAMED_TWICE = 112,
  RC_ONE_SOURCE_COLUMN = 114,
  RC_INSTANCE_BUSY = KVZP_RC_INSTANCE_BUSY,
  RC_REG_PRV_MEM = 1538,
  RC_REG_NULL_BLOCK = 1539,
  RC_REG_NULL_CODE = 1541,
  RC_REG_INST_MEM = 1544,
  RC_REG_NOT_EMPTY = 1545,
  RC_NO_SINGLE_BYTE_CONVERTER = 1610  // the data conversions' "no converter"
};

// Process-wide framework settings and locks (frmw_init.cpp).
struct FrameworkState {
  KVZP_MUTEX hMutexFrmw = nullptr;    // instance lock
  KVZP_MUTEX hMutexErrMsg = nullptr;  // message-file lock
  std::string libraryDir;             // framework library directory (multibyte)
  bool haveLibraryDir = false;
  std::atomic<uint8_t> returnWarnings{0};
  std::atomic<uint8_t> keepLibraries{0};
  int32_t messageLanguage = 0;
  // Handles are drawn under the instance lock and never repeat in a process.
  uint32_t handleCounter = 0x10000000u;
};
FrameworkState& Frmw();

// ---- Instance registry (frmw_registry.cpp) ----
struct ProviderNode;

// One instance. Nodes are never freed while the library is loaded: an ended
// one waits in a pool for reuse, so a lookup that raced its end can still
// read its handle and call count and find that it no longer matches.
struct alignas(64) InstanceNode {
  uint32_t threadId = 0;
  std::atomic<int32_t> handle{0};
  BLKI* block = nullptr;
  InstanceNode* next = nullptr;  // of the same provider
  InstanceNode* prev = nullptr;  // of the same provider
  ProviderNode* owner = nullptr;
  std::atomic<InstanceNode*> slotNext{nullptr};  // in its handle-table slot
  // Service calls in flight (low 32 bits), GetInfo calls and error-list
  // calls in flight, threads waiting for the instance, and kEnding while
  // Provider_Term ends it (frmw_registry.cpp).
  std::atomic<uint64_t> calls{0};
  // Held by the framework's own reads and writes of a user-written
  // provider's instance's error list, which may run side by side (on a
  // built-in instance no other call runs beside them).
  std::mutex errorsLock;
  InstanceNode* freeNext = nullptr;  // in the pool
};

// Instances are added, found and removed without a walk of the instance
// list, so that a process holding many (the Oracle functions' agent keeps
// one per specification text) starts each new one at the same cost.
struct ProviderNode {
  uint32_t instanceCount;  // 16 bits would wrap to 0 under 65,536 instances
  KVZP_LIBHANDLE library;
  std::string code;  // the whole code as first registered
  bool userWritten;
  InstanceNode* instances;
  ProviderNode* next;
  InstanceNode* last;  // the tail of the instance list
  // The first instance (in registration order) each thread created, and
  // how many it has.
  struct ThreadInstances {
    InstanceNode* first;
    uint32_t count;
  };
  std::unordered_map<uint32_t, ThreadInstances> byThread;
};

int InitList();
int TerminateList();
bool RegistryEmpty();
int AddNode(BLKI* block, uint32_t threadId, int32_t handle, const char* code, bool userWritten,
            KVZP_LIBHANDLE library, ProviderNode* provider);
InstanceNode* FindNode(int32_t handle, ProviderNode** provider, ProviderNode** prevProvider,
                       InstanceNode** prevInstance);
ProviderNode* FindNodeByPrv(const char* code, bool userWritten);
InstanceNode* FindNodeByThreadID(uint32_t threadId, ProviderNode* provider);
ProviderNode* FindNodeByPrvID(const char* code, bool userWritten, uint32_t threadId,
                              InstanceNode** instance, uint8_t* hasInstance);
InstanceNode* RemoveNode(int32_t handle, ProviderNode** provider, uint8_t keep);
int DeleteNode(InstanceNode* instance, ProviderNode* provider);
int LockRegistry();
int UnlockRegistry();

// The per-handle calls find their instance without the registry lock and
// hold it against Provider_Term while they run: AcquireNode answers the
// instance of a handle (null when there is none), counted as a call of its
// kind in flight until ReleaseNode. A lookup that meets an instance being
// ended waits for the end and answers what the end left.
//
// A user-written provider's instance runs every call as it comes, side by
// side. A built-in provider keeps per-instance state that two calls would
// share, so its instance serves one Service call at a time: a Service call
// that finds another in flight answers kBusyInstance (which is no
// instance). GetInfo never refuses a Service call nor is refused: on a
// built-in instance it waits for the Service call in flight, and a Service
// call that comes while it runs waits for it. An error-list call on a
// built-in instance while a Service call runs on it is refused (the host's
// mistake); beside a GetInfo or another error-list call it waits, and so
// does a Service or GetInfo call that comes while one runs.
//
// None of these waits is for the calling thread's own call: a call on an
// instance from inside a call the same thread holds on it (a data source or
// a callback the instance calls) is answered at once. On a built-in
// instance it is refused (kBusyInstance); on a user-written one it runs, as
// calls there do, unless the instance is being ended; Provider_Term refuses
// it on any instance. Each thread keeps the calls it holds on a chain of
// HeldCall records on its own stack.
enum class InstanceUse : uint8_t { kService, kInfo, kErrors };
InstanceNode* const kBusyInstance = reinterpret_cast<InstanceNode*>(alignof(InstanceNode));
InstanceNode* AcquireNode(int32_t handle, InstanceUse use);
void ReleaseNode(InstanceNode* instance, InstanceUse use);
// Provider_Term, under the instance lock: BeginEnd stops new calls and waits
// for those in flight; CancelEnd lets calls in again (the instance stays);
// EndDone wakes the calls that waited, once the instance is unlinked.
void BeginEnd(InstanceNode* instance);
void CancelEnd(InstanceNode* instance);
void EndDone();

// A call the thread holds on an instance, from its start to its end.
struct HeldCall {
  const InstanceNode* node;
  HeldCall* outer;  // the call the thread held before this one
};
extern __thread HeldCall* tHeldCalls __attribute__((tls_model("initial-exec")));
inline void PushHeldCall(HeldCall* call, const InstanceNode* node) {
  call->node = node;
  call->outer = tHeldCalls;
  tHeldCalls = call;
}

// Holds a call on the thread's chain while it lives. A thread's calls nest:
// each ends before the call it came from.
class CallHold {
 public:
  explicit CallHold(const InstanceNode* node) { PushHeldCall(&call_, node); }
  ~CallHold() { tHeldCalls = call_.outer; }
  CallHold(const CallHold&) = delete;
  CallHold& operator=(const CallHold&) = delete;

 private:
  HeldCall call_;
};

// Whether the calling thread holds a call on the instance (of the handle).
bool HeldHere(const InstanceNode* node);
bool HandleHeldHere(int32_t handle);

// An acquired instance, released when it goes.
class InstanceRef {
 public:
  explicit InstanceRef(InstanceUse use) : node_(nullptr), use_(use) {}
  InstanceRef(int32_t handle, InstanceUse use) : node_(AcquireNode(handle, use)), use_(use) {
    if (Held()) PushHeldCall(&call_, node_);
  }
  // Acquires the instance of a handle in an empty reference.
  bool Acquire(int32_t handle) {
    if (node_ == nullptr) {
      node_ = AcquireNode(handle, use_);
      if (Held()) PushHeldCall(&call_, node_);
    }
    return Held();
  }
  ~InstanceRef() {
    if (Held()) {
      // A thread's calls nest: this one is the last it holds.
      tHeldCalls = call_.outer;
      ReleaseNode(node_, use_);
    }
  }
  InstanceRef(const InstanceRef&) = delete;
  InstanceRef& operator=(const InstanceRef&) = delete;
  InstanceNode* get() const { return node_; }
  InstanceNode* operator->() const { return node_; }
  explicit operator bool() const { return Held(); }
  // Why an empty reference is empty: the instance is serving another call
  // (RC_INSTANCE_BUSY), or there is none (RC_NO_INSTANCE).
  int Refusal() const { return node_ == kBusyInstance ? RC_INSTANCE_BUSY : RC_NO_INSTANCE; }

 private:
  bool Held() const { return node_ != nullptr && node_ != kBusyInstance; }
  InstanceNode* node_;
  InstanceUse use_;
  HeldCall call_;
};

// Provider codes compare without regard to case over at most 10 characters.
bool SameBuiltinCode(const char* a, const char* b);

// ---- Plug-in contract (frmw_instance.cpp) ----
// 1 and the file name for a built-in code, 0 for a user-written one.
uint8_t GetLibName(const char* code, std::string* fileName);
// The provider code of a built-in library, in canonical upper case.
const char* CanonicalLibraryCode(const char* code);
void ReleaseControlBlock(BLKI* block, bool inInitCleanup);
// The suite's own library folder, with a trailing "/" (0 or the code of
// KVZPGetLibPath).
int SuiteLibraryDirectory(std::string* dir);
// The instance's Terminate, through the type of its kind (built-in or
// user-written).
int CallTerminate(BLKI* block);

// ---- Built-in libraries known by their files (frmw_builtin.cpp) ----
// The library code the mark of a built-in provider library names, read from
// the file (an ELF shared object) without loading it; false when the file
// carries no mark or cannot be read.
bool BuiltInMarkOf(const char* path, std::string* code);
// Whether two paths name the same file, or files of the same content.
bool SameLibraryFile(const char* a, const char* b);

// ---- Service control block (frmw_ctlblk.cpp) ----
int FillControlBlock(SVCI* definition, BLKI* block);
// A built-in provider that masks one column (NID, EML, CCN, AFF, AGE) given
// a source list of several columns would leave all but the first in clear:
// 114 naming the columns. `code` is the provider code as given.
int CheckOneSourceColumn(const char* code, BLKI* block);

// ---- Errors and messages (frmw_errors.cpp) ----
int InitXMLErrModule(const KVZP_WCHAR* path);
int TermXMLErrModule();
// Forget what GetErrorCount told a caller about a list that is being freed.
void ForgetReportedSize(const ErrorMessageBlock* list);

// ---- Tracing helpers (frmw_trace.cpp) ----
struct TraceToken {
  int16_t dataType;
  int32_t tokenId;
  const void* value;
  int32_t length;
};
// Writes one line when tracing is on. With a block, the message type must
// pass the block's trace mask (type 8 always passes).
void TraceLine(const BLKI* block, bool always, int16_t type, int32_t code, uint32_t token,
               const char* function, const char* text,
               std::initializer_list<TraceToken> tokens = {});

}  // namespace kvzp

#endif
