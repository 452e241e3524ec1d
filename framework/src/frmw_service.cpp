// Provider_Service, Provider_Term, Provider_GetInfo and Provider_Enumerate.
#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <string>
#include <vector>

#include "frmw_internal.h"
#include "kvzp_ctlcopy.h"
#include "kvzp_errentry.h"
#include "kvzp_msgnames.h"
#include "kvzp_tokens.h"

using namespace kvzp;

namespace {

bool UserWritten(const BLKI* block) { return block->bUserProvider == 1; }

// The built-in providers as Provider_Enumerate lists them (AFF shares COL).
const char* const kEnumCodes[10] = {"NID", "EML", "CCN", "COL", "HASH", "AGE", "LKP", "DSWAP", "CDSWAP", "DDSWAP"};

}  // namespace

extern "C" int Provider_Service(int32_t handle, uint16_t method, DP_SVC_DEF*, DP_ROWSET_DEF* rows) {
  if (handle < 0x10000000) return RC_BAD_HANDLE;
  if (rows == nullptr) return RC_NULL_ROWSET;
  // A second call while a built-in instance serves one is refused whole:
  // nothing of its row set is read or written.
  InstanceRef inst(handle, InstanceUse::kService);
  if (!inst) return inst.Refusal();
  BLKI* block = inst->block;
  void* proc = block->pEntryPoints->slot[1];
  int rc = UserWritten(block) ? reinterpret_cast<KVZP_PRV_SERVICE_X>(proc)(method, block->pBlkx, rows)
                              : reinterpret_cast<KVZP_PRV_SERVICE>(proc)(method, block, rows);
  if (rc == -2 && Frmw().returnWarnings.load(std::memory_order_relaxed) == 0) rc = 0;
  return rc;
}

extern "C" int Provider_Term(int32_t handle) {
  if (handle < 0x10000000) return RC_BAD_HANDLE;
  // From inside a call on the instance (this one's Terminate included): the
  // end would wait for its own caller.
  if (HandleHeldHere(handle)) return RC_INSTANCE_BUSY;
  FrameworkState& f = Frmw();
  int rc = KVZPLockMutex(&f.hMutexFrmw, 0);
  if (rc != 0) return rc;
  auto done = [&](int code) {
    KVZPUnlockMutex(&f.hMutexFrmw);
    return code;
  };
  ProviderNode* provider = nullptr;
  InstanceNode* inst = FindNode(handle, &provider, nullptr, nullptr);
  if (inst == nullptr) return done(RC_NO_INSTANCE);
  // No call on the instance runs from here on; those in flight end first.
  BeginEnd(inst);
  // Calls the provider makes on the instance from inside its Terminate are
  // refused at once.
  CallHold ending(inst);
  BLKI* block = inst->block;
  rc = CallTerminate(block);
  if (rc != 0) {
    CancelEnd(inst);
    return done(rc);
  }

  int16_t traceMask = block->traceMask;
  uint32_t token = block->handle;
  uint8_t keep = f.keepLibraries.load();
  ProviderNode* owner = nullptr;
  InstanceNode* removed = RemoveNode(handle, &owner, keep);
  if (removed == nullptr) {
    // Still registered: keep the error list with it.
    CancelEnd(inst);
    TraceLine(block, false, 1, RC_REMOVE_NODE, token, "Provider_Term", "Removing Node",
              {{KVZP_DT_VARCHAR_SZ, KVZP_TOKID_PROVIDER, provider->code.c_str(), 0}});
    return done(RC_REMOVE_NODE);
  }
  // Calls that waited for the end now find no instance.
  EndDone();
  ForgetReportedSize(block->pErrors);
  FreeErrorMessageBlock(block->pErrors);
  block->pErrors = nullptr;
  ReleaseControlBlock(block, false);
  rc = DeleteNode(removed, nullptr);
  if (rc != 0) return done(rc);
  if (owner->instanceCount > 0 || keep != 0) return done(0);
  rc = KVZPUnloadLibrary(owner->library);
  if (rc != 0) {
    BLKI shadow{};
    shadow.traceMask = traceMask;
    TraceLine(&shadow, false, 1, rc, token, "Provider_Term", "Unloading Service Provider",
              {{KVZP_DT_VARCHAR_SZ, KVZP_TOKID_PROVIDER, owner->code.c_str(), 0}});
    return done(rc);
  }
  return done(DeleteNode(nullptr, owner));
}

extern "C" int Provider_GetInfo(int32_t handle, uint16_t request, void* buffer, int32_t* size) {
  if (handle < 0x10000000) return RC_BAD_HANDLE;
  InstanceRef inst(handle, InstanceUse::kInfo);
  if (!inst) return inst.Refusal();
  BLKI* block = inst->block;
  void* proc = block->pEntryPoints->slot[block->bUserProvider == 1 ? 4 : 5];
  if (proc == nullptr) {
    const char* code = inst->owner->code.c_str();
    {
      std::lock_guard<std::mutex> g(inst->errorsLock);
      if (AddErrorEntry(block, 0, RC_NO_GETINFO, 1) == 0)
        AddErrorToken(block, code, KVZP_DT_VARCHAR_SZ, KVZP_TOKID_PROVIDER, 0);
    }
    TraceLine(block, false, 1, RC_NO_GETINFO, block->handle, "Provider_GetInfo", nullptr,
              {{KVZP_DT_VARCHAR_SZ, KVZP_TOKID_PROVIDER, code, 0}});
    return RC_NO_GETINFO;
  }
  if (UserWritten(block)) return reinterpret_cast<KVZP_PRV_GETINFO_X>(proc)(block->pBlkx, request, buffer, size);
  return reinterpret_cast<KVZP_PRV_GETINFO>(proc)(block, request, buffer, size);
}

namespace kvzp {

// Fills at most `count` records: one per built-in provider that answers.
int Provider_EnumerateI(PRVI* array, int16_t* count) {
  if (count == nullptr) return RC_NULL_COUNT;
  if (array == nullptr) {
    *count = 10;
    return 0;
  }
  if (*count <= 0) return KVZP_MSG_FRMW_INVALID_COUNT_VALUE_DURING_PROVIDER;
  FrameworkState& f = Frmw();
  // Hold the instance lock so no Provider_Term unloads a library under us.
  bool locked = f.hMutexFrmw != nullptr && KVZPLockMutex(&f.hMutexFrmw, 0) == 0;
  int filled = 0;
  for (const char* code : kEnumCodes) {
    if (filled >= *count) break;
    PRVI* current = &array[filled];
    ProviderNode* node = FindNodeByPrv(code, false);
    if (node != nullptr && node->instances != nullptr) {
      auto details = reinterpret_cast<KVZP_PRV_GETDETAILS>(node->instances->block->pEntryPoints->slot[3]);
      details(current);
      ++filled;
      continue;
    }
    // A built-in library comes from the provider directory (the framework's,
    // else KVZPLIBL), else from the suite's own folder: never found through
    // a search path.
    std::string file;
    if (f.haveLibraryDir && !f.libraryDir.empty()) {
      file = f.libraryDir;
    } else if (const char* env = getenv("KVZPLIBL"); env != nullptr && *env != '\0') {
      file = env;
    } else if (SuiteLibraryDirectory(&file) != 0) {
      continue;
    }
    if (file.back() != '/') file.push_back('/');
    file += std::string("KVZ") + code + "PrvLib.9.1.so";
    KVZP_LIBHANDLE lib = nullptr;
    if (KVZPLoadLibrary(file.c_str(), &lib) != 0) continue;
    void* proc = nullptr;
    if (KVZPGetProcAddress(lib, "GetDetails", &proc) != 0) {
      KVZPUnloadLibrary(lib);
      continue;
    }
    reinterpret_cast<KVZP_PRV_GETDETAILS>(proc)(current);
    KVZPUnloadLibrary(lib);
    ++filled;
  }
  if (locked) KVZPUnlockMutex(&f.hMutexFrmw);
  return 0;
}

}  // namespace kvzp

extern "C" int Provider_Enumerate(DP_PROVIDER_LIST_DEF* req, int16_t* count) {
  if (count == nullptr) return RC_NULL_COUNT;
  if (req == nullptr) return Provider_EnumerateI(nullptr, count);
  if (KvzpCheckVersion(&req->hdr) != 0) return KVZP_RC_INVALID_VERSION;
  if (*count <= 0) return KVZP_MSG_FRMW_INVALID_COUNT_VALUE_DURING_PROVIDER;
  int16_t n = *count;
  std::vector<PRVI> records;
  std::vector<std::vector<KVZP_WCHAR>> names, descs;
  try {
    records.assign(static_cast<size_t>(n), PRVI{});
    names.assign(static_cast<size_t>(n), std::vector<KVZP_WCHAR>(KVZP_PRVI_NAME_BYTES / 2, 0));
    descs.assign(static_cast<size_t>(n), std::vector<KVZP_WCHAR>(KVZP_PRVI_DESC_BYTES / 2, 0));
  } catch (...) {
    return RC_PRVI_MEM;
  }
  for (int16_t i = 0; i < n; ++i) {
    PRVI& p = records[static_cast<size_t>(i)];
    KvzpSetHeader(&p.hdr, KVZP_EYE_PRVI);
    p.nameBufBytes = KVZP_PRVI_NAME_BYTES;
    p.descBufBytes = KVZP_PRVI_DESC_BYTES;
    p.pName = names[static_cast<size_t>(i)].data();
    p.pDescription = descs[static_cast<size_t>(i)].data();
    p.pNext = (i + 1 < n) ? &records[static_cast<size_t>(i) + 1] : nullptr;
  }
  int rc = Provider_EnumerateI(records.data(), &n);
  if (rc != 0) return rc;
  int16_t j = 0;
  KvzpWalkChain(req->pProviders, *count, [&](DP_PROVIDER_INFO_DEF* entry, long) {
    rc = FillProviderDetails(entry, &records[static_cast<size_t>(j)], static_cast<int32_t>(req->codePage),
                             req->dbmsType, req->outputForm);
    ++j;
    return rc == 0;
  });
  return rc;
}
