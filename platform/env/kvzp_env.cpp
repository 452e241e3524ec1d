// Process-wide anchor block and per-thread blocks.
#include "kvzp_env.h"
#include "kvzp_os.h"

#include <atomic>
#include <mutex>
#include <new>
#include <vector>

namespace {

// All state lives in one object that is never destroyed, so that threads
// ending after static destruction still find valid locks.
struct EnvState {
  std::recursive_mutex anchorMutex;
  std::atomic<uint32_t> anchorOwner{0};
  int32_t anchorDepth = 0;  // guarded by anchorMutex

  std::mutex registryMutex;  // guards blocks, startCount, generation
  std::vector<ThreadBlock*> blocks;
  int32_t startCount = 0;
  std::atomic<uint64_t> generation{1};

  AnchorBlock anchor{};
};

EnvState* NewState() {
  auto* s = new EnvState;
  s->anchor.uiBlockGeneration = static_cast<uint32_t>(s->generation.load());
  return s;
}

EnvState* const g_state = NewState();

inline EnvState& State() { return *g_state; }

// A thread's cached block is valid only for the generation it was made in:
// the last KVZPEnvTerm frees every block and starts a new generation.
// Initial-exec: the lookup is on every conversion's path, and these 16
// bytes fit the static TLS reserve when the library comes in by dlopen.
struct ThreadCache {
  ThreadBlock* block = nullptr;
  uint64_t generation = 0;
};
__attribute__((tls_model("initial-exec"))) thread_local ThreadCache tlsCache;

void FreeAllBlocks(EnvState& s) {
  for (ThreadBlock* b : s.blocks) delete b;
  s.blocks.clear();
  const uint64_t generation = s.generation.fetch_add(1, std::memory_order_acq_rel) + 1;
  // Libraries that keep a thread's block of their own compare this.
  __atomic_store_n(&s.anchor.uiBlockGeneration, static_cast<uint32_t>(generation), __ATOMIC_RELEASE);
}

}  // namespace

extern "C" {

int KVZPEnvInit(void) {
  EnvState& s = State();
  std::lock_guard<std::mutex> g(s.registryMutex);
  if (s.startCount < INT32_MAX) ++s.startCount;
  return 0;
}

int KVZPEnvTerm(void) {
  EnvState& s = State();
  // Refuse while another thread holds the anchor.
  uint32_t owner = s.anchorOwner.load(std::memory_order_acquire);
  if (owner != 0 && owner != KVZPGetThreadId()) return KVZP_ENV_RC_ANCHOR_LOCKED;
  std::lock_guard<std::mutex> g(s.registryMutex);
  if (s.startCount <= 0) return 0;
  if (--s.startCount > 0) return 0;
  if (owner != 0) {
    ++s.startCount;
    return KVZP_ENV_RC_ANCHOR_LOCKED;
  }
  FreeAllBlocks(s);
  s.anchor.pCnvCacheHead = nullptr;
  s.anchor.pCnvCacheTail = nullptr;
  return 0;
}

int KVZPEnvLockAnchor(void) {
  EnvState& s = State();
  s.anchorMutex.lock();
  s.anchorOwner.store(KVZPGetThreadId(), std::memory_order_release);
  ++s.anchorDepth;
  return 0;
}

int KVZPEnvUnlockAnchor(void) {
  EnvState& s = State();
  uint32_t owner = s.anchorOwner.load(std::memory_order_acquire);
  if (owner == 0) return KVZP_ENV_RC_NOT_LOCKED;
  if (owner != KVZPGetThreadId()) return KVZP_ENV_RC_OTHER_THREAD;
  if (--s.anchorDepth == 0) s.anchorOwner.store(0, std::memory_order_release);
  s.anchorMutex.unlock();
  return 0;
}

int KVZPEnvGetAnchorBlock(AnchorBlock** ppAnchor) {
  if (ppAnchor == nullptr) return KVZP_ENV_RC_NO_MEMORY;
  *ppAnchor = &State().anchor;
  return 0;
}

int KVZPEnvGetThreadBlock(ThreadBlock** ppThreadBlock) {
  if (ppThreadBlock == nullptr) return KVZP_ENV_RC_BLOCK_NO_MEMORY;
  EnvState& s = State();
  if (tlsCache.block != nullptr &&
      tlsCache.generation == s.generation.load(std::memory_order_acquire)) {
    *ppThreadBlock = tlsCache.block;
    return 0;
  }
  std::lock_guard<std::mutex> g(s.registryMutex);
  ThreadBlock* b = new (std::nothrow) ThreadBlock{};
  if (b == nullptr) return KVZP_ENV_RC_BLOCK_NO_MEMORY;
  try {
    s.blocks.push_back(b);
  } catch (...) {
    delete b;
    return KVZP_ENV_RC_BLOCK_NO_MEMORY;
  }
  b->threadId = KVZPGetThreadId();
  tlsCache.block = b;
  tlsCache.generation = s.generation.load(std::memory_order_acquire);
  *ppThreadBlock = b;
  return 0;
}

int KVZPEnvWalkThreadBlocks(KVZP_ENV_WALK_CALLBACK pfnCallback) {
  if (pfnCallback == nullptr) return 0;
  EnvState& s = State();
  // Copy the list so a callback may ask for its own thread block.
  std::vector<ThreadBlock*> blocks;
  {
    std::lock_guard<std::mutex> g(s.registryMutex);
    try {
      blocks = s.blocks;
    } catch (...) {
      return KVZP_ENV_RC_NO_MEMORY;
    }
  }
  for (ThreadBlock* b : blocks) pfnCallback(KVZP_ENV_REASON_TERMINATE, 0, b);
  return 0;
}

}  // extern "C"
