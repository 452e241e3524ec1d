// Instance registry: one node per loaded provider library, one per instance.
#include <strings.h>

#include <new>

#include "frmw_internal.h"

namespace kvzp {
namespace {

struct Registry {
  KVZP_MUTEX lock = nullptr;
  ProviderNode* head = nullptr;
  ProviderNode* tail = nullptr;
};

Registry& Reg() {
  static Registry* r = new Registry;
  return *r;
}

// Built-in codes compare case-insensitively over 10 characters; a
// user-written code is a file name and compares whole and exactly.
bool SameCode(const ProviderNode* node, const char* code, bool userWritten) {
  if (node->userWritten != userWritten) return false;
  if (userWritten) return node->code == code;
  return SameBuiltinCode(node->code.c_str(), code);
}

}  // namespace

bool SameBuiltinCode(const char* a, const char* b) { return strncasecmp(a, b, 10) == 0; }

int LockRegistry() { return KVZPLockMutex(&Reg().lock, 0); }
int UnlockRegistry() { return KVZPUnlockMutex(&Reg().lock); }

int InitList() {
  Registry& r = Reg();
  // Nodes that survived a refused stop keep their lock.
  if (r.lock != nullptr) return 0;
  return KVZPCreateMutex(&r.lock);
}

int TerminateList() {
  Registry& r = Reg();
  if (r.lock == nullptr) return 0;
  int rc = KVZPLockMutex(&r.lock, 0);
  if (rc != 0) return rc;
  bool busy = r.head != nullptr;
  KVZPUnlockMutex(&r.lock);
  if (busy) return RC_REG_NOT_EMPTY;
  return KVZPDestroyMutex(&r.lock);
}

bool RegistryEmpty() {
  Registry& r = Reg();
  if (LockRegistry() != 0) return true;
  bool empty = r.head == nullptr;
  UnlockRegistry();
  return empty;
}

#ifdef KVZP_FRMW_TEST_HOOKS
// Test builds only: the next registrations fail as if memory ran out.
int gTestFailAddNode = 0;
#endif

int AddNode(BLKI* block, uint32_t threadId, int32_t handle, const char* code, bool userWritten,
            KVZP_LIBHANDLE library, ProviderNode* provider) {
  if (block == nullptr) return RC_REG_NULL_BLOCK;
#ifdef KVZP_FRMW_TEST_HOOKS
  if (gTestFailAddNode > 0) {
    --gTestFailAddNode;
    return RC_REG_INST_MEM;
  }
#endif
  if (code == nullptr) return RC_REG_NULL_CODE;
  Registry& r = Reg();
  int rc = LockRegistry();
  if (rc != 0) return rc;
  ProviderNode* made = nullptr;
  if (provider == nullptr) {
    made = new (std::nothrow) ProviderNode{};
    if (made == nullptr) {
      UnlockRegistry();
      return RC_REG_PRV_MEM;
    }
    try {
      made->code = code;
    } catch (...) {
      delete made;
      UnlockRegistry();
      return RC_REG_PRV_MEM;
    }
    made->library = library;
    made->userWritten = userWritten;
    if (r.tail == nullptr) r.head = made;
    else r.tail->next = made;
    r.tail = made;
    provider = made;
  }
  InstanceNode* inst = new (std::nothrow) InstanceNode{threadId, handle, block, nullptr};
  if (inst == nullptr) {
    if (made != nullptr) {
      // Unlink the node made above: it is the tail.
      ProviderNode* prev = nullptr;
      for (ProviderNode* p = r.head; p != made; p = p->next) prev = p;
      if (prev == nullptr) r.head = nullptr;
      else prev->next = nullptr;
      r.tail = prev;
      delete made;
    }
    UnlockRegistry();
    return RC_REG_INST_MEM;
  }
  InstanceNode** link = &provider->instances;
  while (*link != nullptr) link = &(*link)->next;
  *link = inst;
  ++provider->instanceCount;
  UnlockRegistry();
  return 0;
}

InstanceNode* FindNode(int32_t handle, ProviderNode** provider, ProviderNode** prevProvider,
                       InstanceNode** prevInstance) {
  Registry& r = Reg();
  if (r.lock == nullptr || LockRegistry() != 0) return nullptr;
  if (r.head == nullptr) {
    UnlockRegistry();
    return nullptr;
  }
  ProviderNode* pp = nullptr;
  for (ProviderNode* p = r.head; p != nullptr; p = p->next) {
    InstanceNode* pi = nullptr;
    for (InstanceNode* i = p->instances; i != nullptr; i = i->next) {
      if (i->handle == handle) {
        if (provider) *provider = p;
        if (prevProvider) *prevProvider = pp;
        if (prevInstance) *prevInstance = pi;
        UnlockRegistry();
        return i;
      }
      pi = i;
    }
    pp = p;
  }
  UnlockRegistry();
  return nullptr;
}

ProviderNode* FindNodeByPrv(const char* code, bool userWritten) {
  Registry& r = Reg();
  if (code == nullptr || r.lock == nullptr || LockRegistry() != 0) return nullptr;
  ProviderNode* found = nullptr;
  for (ProviderNode* p = r.head; p != nullptr && found == nullptr; p = p->next)
    if (SameCode(p, code, userWritten)) found = p;
  UnlockRegistry();
  return found;
}

InstanceNode* FindNodeByThreadID(uint32_t threadId, ProviderNode* provider) {
  if (provider == nullptr || LockRegistry() != 0) return nullptr;
  InstanceNode* found = nullptr;
  for (InstanceNode* i = provider->instances; i != nullptr && found == nullptr; i = i->next)
    if (KVZPIsSameThread(i->threadId, threadId) == 1) found = i;
  UnlockRegistry();
  return found;
}

ProviderNode* FindNodeByPrvID(const char* code, bool userWritten, uint32_t threadId,
                              InstanceNode** instance, uint8_t* hasInstance) {
  Registry& r = Reg();
  if (r.lock == nullptr || LockRegistry() != 0) return nullptr;
  if (r.head == nullptr) {
    UnlockRegistry();
    return nullptr;
  }
  if (hasInstance) *hasInstance = 0;
  ProviderNode* p = FindNodeByPrv(code, userWritten);
  if (p != nullptr) {
    InstanceNode* i = FindNodeByThreadID(threadId, p);
    if (hasInstance) *hasInstance = i != nullptr ? 1 : 0;
    if (instance) *instance = i;
  }
  UnlockRegistry();
  return p;
}

InstanceNode* RemoveNode(int32_t handle, ProviderNode** provider, uint8_t keep) {
  Registry& r = Reg();
  if (r.lock == nullptr || LockRegistry() != 0) return nullptr;
  ProviderNode* owner = nullptr;
  ProviderNode* prevProvider = nullptr;
  InstanceNode* prevInstance = nullptr;
  InstanceNode* inst = FindNode(handle, &owner, &prevProvider, &prevInstance);
  if (inst == nullptr) {
    UnlockRegistry();
    return nullptr;
  }
  if (provider != nullptr && *provider == nullptr) *provider = owner;
  if (prevInstance != nullptr) prevInstance->next = inst->next;
  else owner->instances = inst->next;
  inst->next = nullptr;
  --owner->instanceCount;
  if (owner->instances == nullptr && keep == 0) {
    if (prevProvider != nullptr) prevProvider->next = owner->next;
    else r.head = owner->next;
    if (r.tail == owner) r.tail = prevProvider;
    owner->next = nullptr;
  }
  UnlockRegistry();
  return inst;
}

int DeleteNode(InstanceNode* instance, ProviderNode* provider) {
  int rc = LockRegistry();
  if (rc != 0) return rc;
  delete instance;
  if (provider != nullptr && provider->instanceCount == 0) delete provider;
  UnlockRegistry();
  return 0;
}

}  // namespace kvzp
