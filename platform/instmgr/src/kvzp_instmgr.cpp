// The instance cache: entries under their own lock, and a caller's lock
// that a thread holds across a find and the insert that follows a miss.
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <unordered_map>

#include "kvzp_instmgr.h"

namespace {

// A cached instance with its handle and the callback that runs when the entry is replaced or
// removed.
struct Entry {
  uint32_t handle = 0;
  void* instance = nullptr;
  InstanceFreeCallback release = nullptr;
};

// entriesLock guards only the map. callerLock is the lock handed to callers through KVZPInstLock
// and KVZPInstUnlock. ownerLock guards owner, the id of the thread holding callerLock, which is
// the default id when no thread holds it. Find, insert and remove never take callerLock.
struct Cache {
  std::mutex entriesLock;
  std::unordered_map<std::string, Entry> entries;
  std::mutex callerLock;
  std::mutex ownerLock;
  std::thread::id owner;
};

Cache& TheCache() {
  static Cache* cache = new Cache();  // lives as long as the process
  return *cache;
}

// A null text is accepted only with length zero, and a negative length is refused. For example,
// length 4 with null text gives false.
bool HasText(const InstanceKey* key) {
  return key != nullptr && key->keyLength >= 0 && (key->keyText != nullptr || key->keyLength == 0);
}

std::string KeyBytes(const InstanceKey* key) {
  return std::string(static_cast<const char*>(key->keyText), static_cast<size_t>(key->keyLength));
}

}  // namespace

extern "C" {

KVZP_EXPORT int KVZPInstInit(void) {
  TheCache();
  return 0;
}

// The owner is checked first, so a second lock by the holder answers 7202 instead of deadlocking
// on the non-recursive callerLock. ownerLock is dropped before blocking, so other threads can
// still read the owner meanwhile.
KVZP_EXPORT int KVZPInstLock(void) {
  Cache& c = TheCache();
  {
    std::lock_guard<std::mutex> hold(c.ownerLock);
    if (c.owner == std::this_thread::get_id()) return KVZP_INSTMGR_LOCK_FAILED;
  }
  c.callerLock.lock();
  std::lock_guard<std::mutex> hold(c.ownerLock);
  c.owner = std::this_thread::get_id();
  return 0;
}

// The owner is cleared before callerLock is released. Otherwise the next thread could record
// itself as owner and then have that entry wiped by this call.
KVZP_EXPORT int KVZPInstUnlock(void) {
  Cache& c = TheCache();
  {
    std::lock_guard<std::mutex> hold(c.ownerLock);
    if (c.owner != std::this_thread::get_id()) return KVZP_INSTMGR_UNLOCK_FAILED;
    c.owner = std::thread::id();
  }
  c.callerLock.unlock();
  return 0;
}

KVZP_EXPORT int KVZPInstFind(InstanceKey* key) {
  if (!HasText(key)) return KVZP_INSTMGR_NOT_FOUND;
  Cache& c = TheCache();
  std::lock_guard<std::mutex> hold(c.entriesLock);
  auto it = c.entries.find(KeyBytes(key));
  if (it == c.entries.end()) return KVZP_INSTMGR_NOT_FOUND;
  key->instanceHandle = it->second.handle;
  key->instance = it->second.instance;
  return 0;
}

KVZP_EXPORT int KVZPInstInsert(InstanceKey* key, InstanceFreeCallback release) {
  if (!HasText(key)) return KVZP_INSTMGR_NO_MEMORY_KEY;
  Cache& c = TheCache();
  Entry old;
  // The key bytes are copied before entriesLock is taken. An allocation failure in that copy or in
  // the map insert answers 7200.
  try {
    std::string bytes = KeyBytes(key);
    Entry e;
    e.handle = key->instanceHandle;
    e.instance = key->instance;
    e.release = release;
    std::lock_guard<std::mutex> hold(c.entriesLock);
    auto it = c.entries.find(bytes);
    if (it != c.entries.end()) {
      old = it->second;
      it->second = e;
    } else {
      c.entries.emplace(std::move(bytes), e);
    }
  } catch (const std::bad_alloc&) {
    return KVZP_INSTMGR_NO_MEMORY_ENTRY;
  }
  // The replaced entry's callback runs after the lock is released, so the callback may call back
  // into the cache. It is skipped when the same instance is stored again, because that instance is
  // still in use.
  if (old.release != nullptr && old.instance != key->instance) old.release(old.instance);
  return 0;
}

KVZP_EXPORT int KVZPInstRemove(InstanceKey* key) {
  if (!HasText(key)) return KVZP_INSTMGR_NOT_FOUND;
  Cache& c = TheCache();
  Entry old;
  {
    std::lock_guard<std::mutex> hold(c.entriesLock);
    auto it = c.entries.find(KeyBytes(key));
    if (it == c.entries.end()) return KVZP_INSTMGR_NOT_FOUND;
    old = it->second;
    c.entries.erase(it);
  }
  // The callback runs outside entriesLock, after the entry has left the map.
  if (old.release != nullptr) old.release(old.instance);
  return 0;
}

}  // extern "C"
