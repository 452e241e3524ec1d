// The hash module: SHA-256 or HMAC-SHA256 digests under a per-handle key,
// and their fold into a range. Handles live in one locked list; digests
// find them through a table read without the lock.
#include <dlfcn.h>
#include <limits.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <atomic>
#include <string>

// The SHA-256 functions keep their context on the caller's stack: no
// allocation and no object shared between threads, as a digest wants.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/sha.h>

#include "CKvzpMutex.h"
#include "kvzp_hashmod.h"
#include "kvzp_os.h"
#include "kvzp_types.h"

namespace {

constexpr size_t kBlockBytes = 64;  // SHA-256 block
constexpr uint32_t kSeedMask = 0xA5C3u;
const char kExitFile[] = "ujxhashexit.so";

constexpr uint32_t kEnding = 0x80000000u;  // in HashHandleNode::users
constexpr uint32_t kTableSlots = 256;      // a power of two

// A node is never freed: an ended one goes to the pool and serves a later
// handle, so a digest that still holds its address reads a live node.
struct HashHandleNode {
  std::atomic<int32_t> id;  // 0 while pooled
  uint32_t* maskedKey;  // one word per key byte, XOR-ed with the mask; null without a key
  uint64_t keyBytes;
  uint32_t mask;
  DP_INIT_OP_DEF* options;  // the module's copy of the caller's options
  HashHandleNode* next;
  HashHandleNode* previous;
  std::atomic<uint32_t> users;    // digests running on this handle; kEnding while it ends
  std::atomic<HashHandleNode*> slotNext;  // in its table slot
  HashHandleNode* poolNext;
};

CKvzpMutex g_lock;
HashHandleNode* g_head = nullptr;
// Live handles by id & (kTableSlots - 1); changed under the lock, read
// without it. A node taken out keeps its link, so a reader on it walks on.
std::atomic<HashHandleNode*> g_table[kTableSlots];
HashHandleNode* g_pool = nullptr;

// Pooled nodes go with the library (no digest runs while it is unloaded).
struct PoolRelease {
  ~PoolRelease() {
    while (g_pool != nullptr) {
      HashHandleNode* n = g_pool;
      g_pool = n->poolNext;
      n->~HashHandleNode();
      free(n);
    }
  }
} g_poolRelease;


HashHandleNode* FindNode(int32_t id) {
  for (HashHandleNode* n = g_head; n != nullptr; n = n->next)
    if (n->id.load(std::memory_order_relaxed) == id) return n;
  return nullptr;
}

std::atomic<HashHandleNode*>& SlotOf(int32_t id) { return g_table[static_cast<uint32_t>(id) & (kTableSlots - 1)]; }

// Lock held: publishes a node whose fields are all set.
void TableInsert(HashHandleNode* n) {
  std::atomic<HashHandleNode*>& slot = SlotOf(n->id.load(std::memory_order_relaxed));
  n->slotNext.store(slot.load(std::memory_order_relaxed), std::memory_order_relaxed);
  slot.store(n, std::memory_order_release);
}

// Lock held.
void TableRemove(HashHandleNode* n) {
  std::atomic<HashHandleNode*>* link = &SlotOf(n->id.load(std::memory_order_relaxed));
  for (HashHandleNode* i = link->load(std::memory_order_relaxed); i != nullptr;
       link = &i->slotNext, i = link->load(std::memory_order_relaxed)) {
    if (i == n) {
      link->store(n->slotNext.load(std::memory_order_relaxed), std::memory_order_release);
      return;
    }
  }
}

void FreeOptions(DP_INIT_OP_DEF* op) {
  while (op != nullptr) {
    DP_INIT_OP_DEF* next = op->pNext;
    if (op->valueKind == KVZP_OPVAL_WSTR && op->value.pWC != nullptr) {
      free(op->value.pWC->pWC);
      free(op->value.pWC);
    }
    free(op);
    op = next;
  }
}

// Lock held: wipes and frees what the handle owned and pools the node.
void FreeNode(HashHandleNode* n) {
  if (n->maskedKey != nullptr) {
    OPENSSL_cleanse(n->maskedKey, n->keyBytes * sizeof(uint32_t));
    free(n->maskedKey);
  }
  n->maskedKey = nullptr;
  n->keyBytes = 0;
  n->mask = 0;
  FreeOptions(n->options);
  n->options = nullptr;
  n->next = n->previous = nullptr;
  n->id.store(0, std::memory_order_release);
  n->poolNext = g_pool;
  g_pool = n;
}

// Lock held: a pooled node or a new one.
HashHandleNode* TakeNode() {
  HashHandleNode* n = g_pool;
  if (n != nullptr) {
    g_pool = n->poolNext;
    n->poolNext = nullptr;
  } else {
    void* raw = calloc(1, sizeof(HashHandleNode));
    if (raw == nullptr) return nullptr;
    n = new (raw) HashHandleNode();
  }
  return n;
}

void Unlink(HashHandleNode* n) {
  if (n->previous != nullptr) n->previous->next = n->next;
  else g_head = n->next;
  if (n->next != nullptr) n->next->previous = n->previous;
}

// Copies the caller's option list (walked by next pointers). 0 or 8138.
int CopyOptions(const DP_INIT_OP_DEF* src, DP_INIT_OP_DEF** out) {
  *out = nullptr;
  DP_INIT_OP_DEF** tail = out;
  for (; src != nullptr; src = src->pNext) {
    auto* op = static_cast<DP_INIT_OP_DEF*>(calloc(1, sizeof(DP_INIT_OP_DEF)));
    if (op == nullptr) return KVZP_HASH_RC_NO_MEMORY;
    KvzpSetHeader(&op->hdr, KVZP_EYE_OPRA);
    op->operandId = src->operandId;
    op->valueKind = src->valueKind;
    *tail = op;
    tail = &op->pNext;
    if (src->valueKind == KVZP_OPVAL_INT) {
      // A seed is key material: its copy keeps the id and the kind only.
      op->value.iValue = src->operandId == KVZP_OPR_HASHLIB_SEED ? 0 : src->value.iValue;
    } else if (src->valueKind == KVZP_OPVAL_WSTR && src->value.pWC != nullptr && src->value.pWC->pWC != nullptr &&
               src->valueBytes > 0) {
      size_t bytes = static_cast<size_t>(src->valueBytes) + 2;
      auto* descriptor = static_cast<DPPRM_VAL_WC_SS*>(calloc(1, sizeof(DPPRM_VAL_WC_SS)));
      if (descriptor == nullptr) return KVZP_HASH_RC_NO_MEMORY;
      op->value.pWC = descriptor;
      descriptor->pWC = static_cast<KVZP_WCHAR*>(calloc(1, bytes + (bytes & 1)));
      if (descriptor->pWC == nullptr) return KVZP_HASH_RC_NO_MEMORY;
      memcpy(descriptor->pWC, src->value.pWC->pWC, static_cast<size_t>(src->valueBytes));
      op->valueBytes = static_cast<int32_t>(bytes);
    }
  }
  return 0;
}

// "HMAC" without regard to case over the text's counted characters (a
// counted terminator matches; a longer text does not).
bool IsHmacText(const DP_INIT_OP_DEF* op) {
  if (op->value.pWC == nullptr || op->value.pWC->pWC == nullptr) return false;
  int32_t n = op->valueBytes / 2;
  if (n < 4) return false;
  static const char16_t kHmac[] = u"HMAC";
  const KVZP_WCHAR* t = op->value.pWC->pWC;
  for (int32_t i = 0; i < n; ++i) {
    char16_t want = i < 4 ? kHmac[i] : u'\0';
    char16_t c = t[i];
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    if (c != want) return false;
    if (c == u'\0') break;
  }
  return true;
}

// The directory of this library (the installed-library directory), with "/".
std::string ModuleDirectory() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&mod_hash_init), &info) == 0 || info.dli_fname == nullptr) return std::string();
  char resolved[PATH_MAX];
  if (realpath(info.dli_fname, resolved) == nullptr) return std::string();
  std::string dir = resolved;
  size_t slash = dir.rfind('/');
  return slash == std::string::npos ? std::string() : dir.substr(0, slash + 1);
}

struct Key {
  uint32_t* masked = nullptr;
  uint64_t bytes = 0;
  uint32_t mask = 0;
};

// Masks plain key bytes into a new word array, then wipes the plain bytes.
int MaskKey(uint8_t* plain, uint64_t bytes, uint32_t mask, Key* key) {
  key->masked = static_cast<uint32_t*>(malloc(bytes * sizeof(uint32_t)));
  if (key->masked == nullptr) {
    OPENSSL_cleanse(plain, bytes);
    return KVZP_HASH_RC_NO_MEMORY;
  }
  for (uint64_t i = 0; i < bytes; ++i) key->masked[i] = plain[i] ^ mask;
  OPENSSL_cleanse(plain, bytes);
  key->bytes = bytes;
  key->mask = mask;
  return 0;
}

// The key of the exit in the module's directory: 0 with the key, 0 with
// *noExit (no exit there) or *noKey (the exit answered NO_KEY), or a code.
int KeyFromExit(Key* key, bool* noExit, bool* noKey) {
  *noExit = *noKey = false;
  std::string path = ModuleDirectory();
  if (path.empty()) {
    *noExit = true;
    return 0;
  }
  path += kExitFile;
  KVZP_LIBHANDLE lib = nullptr;
  if (KVZPLoadLibrary(path.c_str(), &lib) != 0 || lib == nullptr) {
    *noExit = true;
    return 0;
  }
  void* entries[3] = {};
  static const char* const kNames[3] = {"init", "get_key", "term"};
  static const int kCodes[3] = {KVZP_HASH_RC_NO_INIT, KVZP_HASH_RC_NO_GET_KEY, KVZP_HASH_RC_NO_TERM};
  for (int i = 0; i < 3; ++i) {
    if (KVZPGetProcAddress(lib, kNames[i], &entries[i]) != 0 || entries[i] == nullptr) {
      KVZPUnloadLibrary(lib);
      return kCodes[i];
    }
  }
  auto init = reinterpret_cast<KVZP_HASHEXIT_INIT>(entries[0]);
  auto getKey = reinterpret_cast<KVZP_HASHEXIT_GET_KEY>(entries[1]);
  auto term = reinterpret_cast<KVZP_HASHEXIT_TERM>(entries[2]);
  if (init() != 0) {
    KVZPUnloadLibrary(lib);
    return KVZP_HASH_RC_EXIT_INIT;
  }
  uint8_t* bytes = nullptr;
  uint32_t length = 0;
  int32_t mask = 0;
  int rc = getKey(&bytes, &length, &mask);
  if (rc == KVZP_HASHEXIT_NO_KEY) {
    *noKey = true;
    rc = 0;
  } else if (rc != 0) {
    rc = KVZP_HASH_RC_GET_KEY;
  } else if (bytes == nullptr || length == 0) {
    rc = KVZP_HASH_RC_EMPTY_KEY;
  } else {
    rc = MaskKey(bytes, length, static_cast<uint32_t>(mask), key);
  }
  if (rc == 0 || rc == KVZP_HASH_RC_NO_MEMORY) term();
  KVZPUnloadLibrary(lib);
  return rc;
}

int32_t NewId() {
  if (g_head == nullptr)
    return static_cast<int32_t>(static_cast<uint32_t>(time(nullptr)) + static_cast<uint32_t>(RandomBelow(5000000, 0)));
  HashHandleNode* last = g_head;
  while (last->next != nullptr) last = last->next;
  uint32_t id = static_cast<uint32_t>(last->id.load(std::memory_order_relaxed)) + 1;
  // 0 stands for "no handle"; after a wrap, skip ids still in use.
  while (id == 0 || FindNode(static_cast<int32_t>(id)) != nullptr) ++id;
  return static_cast<int32_t>(id);
}

// Without the lock: the node of a live handle on which no other digest
// runs, counted as its user; null when that is not plainly so.
HashHandleNode* AcquireAlone(int32_t id) {
  for (HashHandleNode* n = SlotOf(id).load(std::memory_order_acquire); n != nullptr;
       n = n->slotNext.load(std::memory_order_acquire)) {
    if (n->id.load(std::memory_order_relaxed) != id) continue;
    const uint32_t before = n->users.fetch_add(1, std::memory_order_acq_rel);
    // Counted before the handle began to end, and still this handle.
    if (before == 0 && n->id.load(std::memory_order_acquire) == id) return n;
    n->users.fetch_sub(1, std::memory_order_acq_rel);
    return nullptr;
  }
  return nullptr;
}

// Under the lock: the node of a handle, counted as one more user.
int AcquireLocked(int32_t id, HashHandleNode** out) {
  if (g_lock.Lock() != 0) return KVZP_HASH_RC_LOCK;
  int rc = 0;
  HashHandleNode* n = nullptr;
  if (g_head == nullptr) rc = KVZP_HASH_RC_NO_HANDLES;
  else if ((n = FindNode(id)) == nullptr) rc = KVZP_HASH_RC_BAD_HANDLE;
  else n->users.fetch_add(1, std::memory_order_acq_rel);
  g_lock.Unlock();
  *out = n;
  return rc;
}

// SHA-256 (no key) or HMAC-SHA256 (RFC 2104) of the data into 32 bytes.
// The key is rebuilt on the stack for this digest only and wiped, with the
// contexts, afterwards.
int Digest(const HashHandleNode* n, const uint8_t* data, uint64_t bytes, uint8_t* out) {
  SHA256_CTX c;
  if (n->maskedKey == nullptr) {
    if (SHA256_Init(&c) != 1) return KVZP_HASH_RC_SHA_INIT;
    if (SHA256_Update(&c, data, bytes) != 1) return KVZP_HASH_RC_SHA_UPDATE;
    if (SHA256_Final(out, &c) != 1) return KVZP_HASH_RC_SHA_FINAL;
    return 0;
  }
  uint8_t pad[kBlockBytes] = {};  // K0, then the inner and outer pads
  uint8_t inner[KVZP_HASH_DIGEST_BYTES];
  int rc = 0;
  if (n->keyBytes <= kBlockBytes) {
    for (uint64_t i = 0; i < n->keyBytes; ++i) pad[i] = static_cast<uint8_t>(n->maskedKey[i] ^ n->mask);
  } else {
    // A long key is replaced by its digest, fed in blocks rebuilt one at a time.
    uint8_t block[kBlockBytes];
    if (SHA256_Init(&c) != 1) rc = KVZP_HASH_RC_SHA_INIT;
    for (uint64_t at = 0; rc == 0 && at < n->keyBytes; at += kBlockBytes) {
      uint64_t k = n->keyBytes - at < kBlockBytes ? n->keyBytes - at : kBlockBytes;
      for (uint64_t i = 0; i < k; ++i) block[i] = static_cast<uint8_t>(n->maskedKey[at + i] ^ n->mask);
      if (SHA256_Update(&c, block, k) != 1) rc = KVZP_HASH_RC_SHA_UPDATE;
    }
    OPENSSL_cleanse(block, sizeof block);
    if (rc == 0 && SHA256_Final(pad, &c) != 1) rc = KVZP_HASH_RC_SHA_FINAL;
  }
  if (rc == 0) {
    for (uint8_t& b : pad) b ^= 0x36;
    if (SHA256_Init(&c) != 1) rc = KVZP_HASH_RC_SHA_INIT;
    else if (SHA256_Update(&c, pad, sizeof pad) != 1 || SHA256_Update(&c, data, bytes) != 1) rc = KVZP_HASH_RC_SHA_UPDATE;
    else if (SHA256_Final(inner, &c) != 1) rc = KVZP_HASH_RC_SHA_FINAL;
  }
  if (rc == 0) {
    for (uint8_t& b : pad) b ^= 0x36 ^ 0x5C;
    if (SHA256_Init(&c) != 1) rc = KVZP_HASH_RC_SHA_INIT;
    else if (SHA256_Update(&c, pad, sizeof pad) != 1 || SHA256_Update(&c, inner, sizeof inner) != 1)
      rc = KVZP_HASH_RC_SHA_UPDATE;
    else if (SHA256_Final(out, &c) != 1) rc = KVZP_HASH_RC_SHA_FINAL;
  }
  OPENSSL_cleanse(pad, sizeof pad);
  OPENSSL_cleanse(inner, sizeof inner);
  OPENSSL_cleanse(&c, sizeof c);  // may hold keyed state
  return rc;
}

// Lock held: no new digest takes up the handle, those running finish, then
// it leaves the list and the table and its node goes to the pool.
void End(HashHandleNode* n) {
  n->users.fetch_or(kEnding, std::memory_order_acq_rel);
  while ((n->users.load(std::memory_order_acquire) & ~kEnding) != 0) sched_yield();
  Unlink(n);
  TableRemove(n);
  FreeNode(n);
  n->users.fetch_and(~kEnding, std::memory_order_acq_rel);
}

}  // namespace

extern "C" {

int mod_hash_init(int32_t* pHandle, DP_INIT_OP_DEF* pOptions, int32_t* pKeySource) {
  if (pHandle == nullptr || pKeySource == nullptr) {
    if (pHandle != nullptr) *pHandle = 0;
    if (pKeySource != nullptr) *pKeySource = 0;
    return KVZP_HASH_RC_BAD_LENGTH;
  }
  *pHandle = 0;
  *pKeySource = 0;
  if (g_lock.Lock() != 0) return KVZP_HASH_RC_LOCK;

  bool haveSeed = false, hmac = false;
  int32_t seed = 0;
  int rc = 0;
  for (const DP_INIT_OP_DEF* op = pOptions; op != nullptr; op = op->pNext) {
    if (op->valueKind == KVZP_OPVAL_WSTR && op->valueBytes < 0) rc = KVZP_HASH_RC_BAD_LENGTH;
    if (op->operandId != KVZP_OPR_HASHLIB_SEED) continue;
    if (op->valueKind == KVZP_OPVAL_INT) {
      haveSeed = true;
      seed = op->value.iValue;
    } else if (op->valueKind == KVZP_OPVAL_WSTR && op->valueBytes >= 0 && IsHmacText(op)) {
      hmac = true;
    }
  }

  Key key;
  int32_t source = KVZP_HASH_KEY_NONE;
  if (rc == 0 && hmac) {
    // Only a request for HMAC consults the key exit.
    bool noExit = false, noKey = false;
    rc = KeyFromExit(&key, &noExit, &noKey);
    if (rc == 0 && noExit) rc = KVZP_HASH_RC_HMAC_NO_EXIT;
    else if (rc == 0 && noKey) rc = KVZP_HASH_RC_HMAC_NO_KEY;
    source = KVZP_HASH_KEY_FROM_EXIT;
  } else if (rc == 0 && haveSeed) {
    uint8_t plain[4] = {static_cast<uint8_t>(seed), static_cast<uint8_t>(seed >> 8), static_cast<uint8_t>(seed >> 16),
                        static_cast<uint8_t>(seed >> 24)};
    rc = MaskKey(plain, sizeof plain, kSeedMask, &key);
    source = KVZP_HASH_KEY_FROM_SEED;
  }

  HashHandleNode* node = nullptr;
  if (rc == 0) {
    node = TakeNode();
    if (node == nullptr) {
      rc = KVZP_HASH_RC_NO_MEMORY;
    } else {
      node->maskedKey = key.masked;
      node->keyBytes = key.bytes;
      node->mask = key.mask;
      key.masked = nullptr;
      rc = CopyOptions(pOptions, &node->options);
    }
  }
  if (key.masked != nullptr) {
    OPENSSL_cleanse(key.masked, key.bytes * sizeof(uint32_t));
    free(key.masked);
  }
  OPENSSL_cleanse(&seed, sizeof seed);
  if (rc != 0) {
    if (node != nullptr) FreeNode(node);
    g_lock.Unlock();
    return rc;
  }
  const int32_t id = NewId();
  node->id.store(id, std::memory_order_release);  // after the fields it guards
  HashHandleNode* last = g_head;
  while (last != nullptr && last->next != nullptr) last = last->next;
  node->previous = last;
  if (last != nullptr) last->next = node;
  else g_head = node;
  TableInsert(node);

  if (g_lock.Unlock() != 0) {
    if (g_lock.Lock() == 0) {
      End(node);
      g_lock.Unlock();
    }
    return KVZP_HASH_RC_UNLOCK;
  }
  *pHandle = id;
  *pKeySource = source;
  return 0;
}

int mod_hash_digest(int32_t iHandle, const void* pData, uint64_t iDataBytes, uint8_t* pDigest,
                    uint64_t* pDigestBytes) {
  if (pDigest == nullptr || pDigestBytes == nullptr || (pData == nullptr && iDataBytes > 0))
    return KVZP_HASH_RC_BAD_LENGTH;
  // A digest alone on its handle goes without the lock; a second one on the
  // same handle (or one that met the handle changing) looks it up under it.
  HashHandleNode* n = AcquireAlone(iHandle);
  if (n == nullptr) {
    int rc = AcquireLocked(iHandle, &n);
    if (rc != 0) return rc;
  }
  const int rc = Digest(n, static_cast<const uint8_t*>(pData), iDataBytes, pDigest);
  n->users.fetch_sub(1, std::memory_order_acq_rel);
  if (rc == 0) *pDigestBytes = KVZP_HASH_DIGEST_BYTES;
  return rc;
}

int mod_hash_algorithm(int32_t iHandle, const void* pData, uint64_t iDataBytes, int32_t iSeed, uint32_t iRange,
                       int32_t* pResult) {
  if (pResult == nullptr || iRange == 0) return KVZP_HASH_RC_BAD_LENGTH;
  uint8_t digest[KVZP_HASH_DIGEST_BYTES];
  uint64_t length = 0;
  int rc = mod_hash_digest(iHandle, pData, iDataBytes, digest, &length);
  if (rc != 0) return rc;
  uint32_t h = static_cast<uint32_t>(iSeed);
  for (uint8_t b : digest) h = h * 5u + b;
  OPENSSL_cleanse(digest, sizeof digest);
  *pResult = static_cast<int32_t>(h % iRange + 1u);
  return 0;
}

int mod_hash_term(int32_t iHandle) {
  if (g_lock.Lock() != 0) return KVZP_HASH_RC_LOCK;
  HashHandleNode* n = nullptr;
  if (g_head == nullptr) {
    g_lock.Unlock();
    return KVZP_HASH_RC_NO_HANDLES;
  }
  if ((n = FindNode(iHandle)) == nullptr) {
    g_lock.Unlock();
    return KVZP_HASH_RC_BAD_HANDLE;
  }
  End(n);
  return g_lock.Unlock() != 0 ? KVZP_HASH_RC_UNLOCK : 0;
}

}  // extern "C"
