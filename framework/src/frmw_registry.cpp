// Instance registry: one node per loaded provider library, one per instance,
// and a handle table through which the per-handle calls find their instance
// without the registry lock.
#include <strings.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>

#include "frmw_internal.h"

namespace kvzp {
namespace {

// InstanceNode::calls: Service calls in flight, GetInfo and error-list
// calls in flight ("side" calls), threads waiting for a change, and the
// flag of an instance being ended.
constexpr uint64_t kServiceUnit = 1;
constexpr uint64_t kServiceMask = 0xFFFFFFFFull;
constexpr uint64_t kSideUnit = 1ull << 32;
constexpr uint64_t kSideMask = 0xFFFFull << 32;
constexpr uint64_t kWaiterUnit = 1ull << 48;
constexpr uint64_t kWaiterMask = 0x7FFFull << 48;
constexpr uint64_t kEnding = 1ull << 63;
constexpr uint64_t kInFlight = kServiceMask | kSideMask;

constexpr uint64_t UnitOf(InstanceUse use) { return use == InstanceUse::kService ? kServiceUnit : kSideUnit; }

// A lookup that stepped back to wait for the instance: it looks again.
InstanceNode* const kLookAgain = reinterpret_cast<InstanceNode*>(2 * alignof(InstanceNode));
constexpr uint32_t kFirstSlots = 1024;
constexpr int kMaxProbe = 8;  // longer chains are searched under the lock

// Live instances by handle: slot = handle & mask, chained through slotNext.
// Changed only under the registry lock; read without it.
struct HandleTable {
  uint32_t mask = 0;
  std::unique_ptr<std::atomic<InstanceNode*>[]> slots;
  HandleTable* retired = nullptr;  // an older table readers may still hold
};

struct Registry {
  KVZP_MUTEX lock = nullptr;
  ProviderNode* head = nullptr;
  ProviderNode* tail = nullptr;
  std::atomic<HandleTable*> table{nullptr};
  uint32_t live = 0;                 // instances in the table
  InstanceNode* pool = nullptr;      // ended instance nodes
  std::mutex waitLock;               // ends and the calls that wait on them
  std::condition_variable changed;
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

// ---- Handle table (registry lock held) ----

void TableInsert(HandleTable* t, InstanceNode* inst) {
  std::atomic<InstanceNode*>& slot = t->slots[static_cast<uint32_t>(inst->handle.load(std::memory_order_relaxed)) & t->mask];
  inst->slotNext.store(slot.load(std::memory_order_relaxed), std::memory_order_relaxed);
  slot.store(inst, std::memory_order_release);
}

void TableRemove(HandleTable* t, InstanceNode* inst) {
  std::atomic<InstanceNode*>* link = &t->slots[static_cast<uint32_t>(inst->handle.load(std::memory_order_relaxed)) & t->mask];
  for (InstanceNode* i = link->load(std::memory_order_relaxed); i != nullptr;
       link = &i->slotNext, i = link->load(std::memory_order_relaxed)) {
    if (i == inst) {
      // The node keeps its own link, so a reader standing on it walks on.
      link->store(inst->slotNext.load(std::memory_order_relaxed), std::memory_order_release);
      return;
    }
  }
}

InstanceNode* TableFind(const HandleTable* t, int32_t handle) {
  for (InstanceNode* i = t->slots[static_cast<uint32_t>(handle) & t->mask].load(std::memory_order_relaxed);
       i != nullptr; i = i->slotNext.load(std::memory_order_relaxed))
    if (i->handle.load(std::memory_order_relaxed) == handle) return i;
  return nullptr;
}

// A table with room for one more instance: the first one, or one twice the
// size once it is half full. Without memory the old table serves on (its
// chains grow longer); without any table lookups walk the lists.
void TableMakeRoom(Registry& r) {
  HandleTable* old = r.table.load(std::memory_order_relaxed);
  if (old != nullptr && r.live + 1 <= (old->mask + 1) / 2) return;
  uint32_t slots = old == nullptr ? kFirstSlots : (old->mask + 1) * 2;
  if (old != nullptr && slots == 0) return;
  HandleTable* t = new (std::nothrow) HandleTable;
  if (t == nullptr) return;
  t->slots.reset(new (std::nothrow) std::atomic<InstanceNode*>[slots]);
  if (!t->slots) {
    delete t;
    return;
  }
  for (uint32_t i = 0; i < slots; ++i) t->slots[i].store(nullptr, std::memory_order_relaxed);
  t->mask = slots - 1;
  for (ProviderNode* p = r.head; p != nullptr; p = p->next)
    for (InstanceNode* i = p->instances; i != nullptr; i = i->next) TableInsert(t, i);
  t->retired = old;
  r.table.store(t, std::memory_order_release);
}

// An instance node for a new instance: a pooled one or a new one.
InstanceNode* TakeNode(Registry& r) {
  if (r.pool == nullptr) return new (std::nothrow) InstanceNode;
  InstanceNode* inst = r.pool;
  r.pool = inst->freeNext;
  inst->freeNext = nullptr;
  return inst;
}

// The instance of a handle, the registry lock held: exact.
InstanceNode* FindLocked(Registry& r, int32_t handle) {
  if (const HandleTable* t = r.table.load(std::memory_order_relaxed)) return TableFind(t, handle);
  return FindNode(handle, nullptr, nullptr, nullptr);
}

// Waits, as a counted waiter (so that each release wakes it), until none of
// `mask` is set in the instance's state, or, with `orEnding`, until the
// instance is being ended.
void WaitUntilClear(InstanceNode* inst, uint64_t mask, bool orEnding) {
  Registry& r = Reg();
  std::unique_lock<std::mutex> wait(r.waitLock);
  inst->calls.fetch_add(kWaiterUnit, std::memory_order_acq_rel);
  for (;;) {
    uint64_t state = inst->calls.load(std::memory_order_acquire);
    if ((state & mask) == 0 || (orEnding && (state & kEnding) != 0)) break;
    r.changed.wait(wait);
  }
  inst->calls.fetch_sub(kWaiterUnit, std::memory_order_acq_rel);
}

// The instance a lookup counted itself in (state: what was in flight
// before it), when other calls are in flight and the instance is not being
// ended: the lookup keeps it, steps back and answers busy, or steps back,
// waits and answers kLookAgain.
InstanceNode* Admit(InstanceNode* inst, InstanceUse use, uint64_t state) {
  // A user-written provider's calls run side by side.
  if (inst->block->bUserProvider == 1) return inst;
  if (HeldHere(inst)) {
    // A call from inside this thread's own call on the instance: the one
    // it would wait for is its caller.
    ReleaseNode(inst, use);
    return kBusyInstance;
  }
  bool service = (state & kServiceMask) != 0, side = (state & kSideMask) != 0;
  if (use == InstanceUse::kInfo && !side) {
    // This GetInfo holds the instance: Service calls that come now wait
    // for it; the one in flight ends first.
    WaitUntilClear(inst, kServiceMask, false);
    return inst;
  }
  ReleaseNode(inst, use);
  // A second Service call, or an error-list call beside a Service call.
  if (service && use != InstanceUse::kInfo) return kBusyInstance;
  // A GetInfo or error-list call holds the instance: wait for it.
  WaitUntilClear(inst, kSideMask, true);
  return kLookAgain;
}

// The slow road of AcquireNode: under the registry lock, and waiting while
// the instance is being ended.
InstanceNode* AcquireWaiting(int32_t handle, InstanceUse use) {
  Registry& r = Reg();
  uint64_t unit = UnitOf(use);
  std::unique_lock<std::mutex> wait(r.waitLock);
  for (;;) {
    if (r.lock == nullptr || LockRegistry() != 0) return nullptr;
    InstanceNode* inst = FindLocked(r, handle);
    uint64_t state = inst != nullptr ? inst->calls.fetch_add(unit, std::memory_order_acquire) : 0;
    UnlockRegistry();
    if (inst == nullptr) return nullptr;
    if ((state & kEnding) == 0) {
      wait.unlock();  // ReleaseNode and the waits take it
      return (state & kInFlight) == 0 ? inst : Admit(inst, use, state);
    }
    // Being ended: step back (BeginEnd may be waiting for this count) and
    // wait for CancelEnd or EndDone; not when this thread holds a call on
    // the instance, which the end waits for (or is).
    inst->calls.fetch_sub(unit, std::memory_order_release);
    r.changed.notify_all();
    if (HeldHere(inst)) return kBusyInstance;
    r.changed.wait(wait);
  }
}

// The slow road until it answers something other than kLookAgain.
InstanceNode* AcquireSlow(int32_t handle, InstanceUse use) {
  for (;;) {
    InstanceNode* inst = AcquireWaiting(handle, use);
    if (inst != kLookAgain) return inst;
  }
}

}  // namespace

__thread HeldCall* tHeldCalls __attribute__((tls_model("initial-exec"))) = nullptr;

bool HeldHere(const InstanceNode* node) {
  for (const HeldCall* c = tHeldCalls; c != nullptr; c = c->outer)
    if (c->node == node) return true;
  return false;
}

bool HandleHeldHere(int32_t handle) {
  // The nodes on the chain stay registered while their calls run.
  for (const HeldCall* c = tHeldCalls; c != nullptr; c = c->outer)
    if (c->node->handle.load(std::memory_order_relaxed) == handle) return true;
  return false;
}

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
  TableMakeRoom(r);
  InstanceNode* inst = TakeNode(r);
  if (inst != nullptr) {
    try {
      ++provider->byThread.try_emplace(threadId, ProviderNode::ThreadInstances{inst, 0}).first->second.count;
    } catch (...) {
      inst->freeNext = r.pool;
      r.pool = inst;
      inst = nullptr;
    }
  }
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
  inst->threadId = threadId;
  inst->block = block;
  inst->owner = provider;
  inst->next = nullptr;
  inst->prev = provider->last;
  inst->handle.store(handle, std::memory_order_relaxed);
  // A pooled node still carries kEnding, and perhaps the passing count of a
  // lookup that raced its end: clear only the flag.
  inst->calls.fetch_and(~kEnding, std::memory_order_release);
  if (provider->last != nullptr) provider->last->next = inst;
  else provider->instances = inst;
  provider->last = inst;
  ++provider->instanceCount;
  if (HandleTable* t = r.table.load(std::memory_order_relaxed)) TableInsert(t, inst);
  ++r.live;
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
  if (const HandleTable* t = r.table.load(std::memory_order_relaxed)) {
    // The table holds every registered instance; only the provider list,
    // which is short, is walked.
    InstanceNode* i = TableFind(t, handle);
    if (i != nullptr) {
      ProviderNode* pp = nullptr;
      for (ProviderNode* p = r.head; p != nullptr && p != i->owner; p = p->next) pp = p;
      if (provider) *provider = i->owner;
      if (prevProvider) *prevProvider = pp;
      if (prevInstance) *prevInstance = i->prev;
    }
    UnlockRegistry();
    return i;
  }
  ProviderNode* pp = nullptr;
  for (ProviderNode* p = r.head; p != nullptr; p = p->next) {
    InstanceNode* pi = nullptr;
    for (InstanceNode* i = p->instances; i != nullptr; i = i->next) {
      if (i->handle.load(std::memory_order_relaxed) == handle) {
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
  // Thread ids compare as equal numbers (KVZPIsSameThread).
  auto it = provider->byThread.find(threadId);
  InstanceNode* found = it != provider->byThread.end() ? it->second.first : nullptr;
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
  if (inst->next != nullptr) inst->next->prev = prevInstance;
  else owner->last = prevInstance;
  auto mine = owner->byThread.find(inst->threadId);
  if (mine != owner->byThread.end()) {
    if (--mine->second.count == 0) {
      owner->byThread.erase(mine);
    } else if (mine->second.first == inst) {
      // The thread's next instance comes after this one.
      InstanceNode* next = inst->next;
      while (next != nullptr && next->threadId != inst->threadId) next = next->next;
      mine->second.first = next;
    }
  }
  inst->next = nullptr;
  inst->prev = nullptr;
  --owner->instanceCount;
  if (HandleTable* t = r.table.load(std::memory_order_relaxed)) TableRemove(t, inst);
  --r.live;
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
  if (instance != nullptr) {
    // Kept for reuse: a lookup may still be reading it.
    instance->block = nullptr;
    instance->owner = nullptr;
    instance->freeNext = Reg().pool;
    Reg().pool = instance;
  }
  if (provider != nullptr && provider->instanceCount == 0) delete provider;
  UnlockRegistry();
  return 0;
}

InstanceNode* AcquireNode(int32_t handle, InstanceUse use) {
  if (const HandleTable* t = Reg().table.load(std::memory_order_acquire)) {
    InstanceNode* inst = t->slots[static_cast<uint32_t>(handle) & t->mask].load(std::memory_order_acquire);
    for (int step = 0; inst != nullptr && step < kMaxProbe; ++step) {
      if (inst->handle.load(std::memory_order_relaxed) == handle) {
        // The one atomic step of a call: it counts the call and tells
        // what else is in flight (or that the instance is being ended).
        uint64_t state = inst->calls.fetch_add(UnitOf(use), std::memory_order_acquire);
        // Checked again once counted: the node may have been reused.
        if (inst->handle.load(std::memory_order_relaxed) == handle) {
          if (state == 0) return inst;
          if ((state & kEnding) == 0) {
            InstanceNode* got = (state & kInFlight) == 0 ? inst : Admit(inst, use, state);
            return got != kLookAgain ? got : AcquireSlow(handle, use);
          }
        }
        ReleaseNode(inst, use);
        break;
      }
      inst = inst->slotNext.load(std::memory_order_acquire);
    }
  }
  return AcquireSlow(handle, use);
}

void ReleaseNode(InstanceNode* instance, InstanceUse use) {
  uint64_t before = instance->calls.fetch_sub(UnitOf(use), std::memory_order_release);
  if ((before & (kEnding | kWaiterMask)) != 0) {
    // An end or a waiting call may be waiting for this one.
    Registry& r = Reg();
    std::lock_guard<std::mutex> g(r.waitLock);
    r.changed.notify_all();
  }
}

#ifdef KVZP_FRMW_TEST_HOOKS
// Test builds only: told when an end has stopped new calls, before it waits
// for those in flight.
void (*gTestEnding)() = nullptr;
#endif

void BeginEnd(InstanceNode* instance) {
  Registry& r = Reg();
  std::unique_lock<std::mutex> wait(r.waitLock);
  instance->calls.fetch_or(kEnding, std::memory_order_relaxed);
  // Calls waiting for the instance stop waiting and find the end.
  r.changed.notify_all();
#ifdef KVZP_FRMW_TEST_HOOKS
  if (gTestEnding != nullptr) gTestEnding();
#endif
  while ((instance->calls.load(std::memory_order_acquire) & kInFlight) != 0) r.changed.wait(wait);
}

void CancelEnd(InstanceNode* instance) {
  Registry& r = Reg();
  std::lock_guard<std::mutex> g(r.waitLock);
  instance->calls.fetch_and(~kEnding, std::memory_order_release);
  r.changed.notify_all();
}

void EndDone() {
  Registry& r = Reg();
  std::lock_guard<std::mutex> g(r.waitLock);
  r.changed.notify_all();
}

}  // namespace kvzp
