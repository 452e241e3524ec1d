/*
 * Tests the instance cache. A key matches only by its exact length and bytes, and the cache keeps
 * its own copy of the text. Each replaced or removed entry gets exactly one release call. The
 * caller's lock belongs to one thread at a time, and keys without text are refused. Find-or-insert
 * under the lock from eight threads makes exactly one instance per key. The cache is process-wide
 * and keeps entries between tests, so each test uses its own key texts.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kvzp_instmgr.h"

namespace {

// Counts release calls, and tests reset it before they count. Release deletes the int that each
// test allocates as the instance.
std::atomic<int> g_released{0};
void Release(void* instance) {
  ++g_released;
  delete static_cast<int*>(instance);
}

// Returns a zeroed key with no handle or instance. It points at the string's bytes without copying
// them, so the string must outlive every use of the key.
InstanceKey Key(const std::string& text) {
  InstanceKey k;
  std::memset(&k, 0, sizeof k);
  k.keyLength = static_cast<int32_t>(text.size());
  k.keyText = text.data();
  return k;
}

TEST(InstMgr, FindsByLengthAndBytesAndKeepsItsOwnCopyOfTheText) {
  ASSERT_EQ(KVZPInstInit(), 0);
  ASSERT_EQ(KVZPInstLock(), 0);
  std::string text = "PROVIDER=HASH";
  InstanceKey k = Key(text);
  EXPECT_EQ(KVZPInstFind(&k), KVZP_INSTMGR_NOT_FOUND);
  k.instanceHandle = 0x10000001;
  k.instance = new int(7);
  ASSERT_EQ(KVZPInstInsert(&k, Release), 0);
  ASSERT_EQ(KVZPInstUnlock(), 0);
  // Overwriting the caller's bytes means the later find can succeed only against the cache's own
  // copy.
  text.assign(text.size(), 'x');  // the caller's text goes away

  std::string again = "PROVIDER=HASH";
  InstanceKey f = Key(again);
  ASSERT_EQ(KVZPInstFind(&f), 0);
  EXPECT_EQ(f.instanceHandle, 0x10000001u);
  ASSERT_NE(f.instance, nullptr);
  EXPECT_EQ(*static_cast<int*>(f.instance), 7);

  // A prefix, or the same bytes with another length, is another key.
  InstanceKey shorter = Key(again);
  // 12 bytes, a prefix of the stored 13.
  shorter.keyLength -= 1;
  EXPECT_EQ(KVZPInstFind(&shorter), KVZP_INSTMGR_NOT_FOUND);
  // 14 bytes: the same text plus a trailing NUL.
  std::string withZero("PROVIDER=HASH\0", 14);
  InstanceKey longer = Key(withZero);
  EXPECT_EQ(KVZPInstFind(&longer), KVZP_INSTMGR_NOT_FOUND);
}

TEST(InstMgr, RemoveAndReplaceRunTheReleaseCallbackOnce) {
  g_released = 0;
  std::string text = "PROVIDER=AGE";
  InstanceKey k = Key(text);
  k.instance = new int(1);
  ASSERT_EQ(KVZPInstInsert(&k, Release), 0);
  InstanceKey r = Key(text);
  r.instance = new int(2);
  // The instance differs from the stored one, so the first entry's callback runs once.
  ASSERT_EQ(KVZPInstInsert(&r, Release), 0);  // replaces the first
  EXPECT_EQ(g_released, 1);
  InstanceKey f = Key(text);
  ASSERT_EQ(KVZPInstFind(&f), 0);
  EXPECT_EQ(*static_cast<int*>(f.instance), 2);
  EXPECT_EQ(KVZPInstRemove(&f), 0);
  EXPECT_EQ(g_released, 2);
  // A second remove finds nothing and runs no callback, so the count stays 2.
  EXPECT_EQ(KVZPInstRemove(&f), KVZP_INSTMGR_NOT_FOUND);
  EXPECT_EQ(KVZPInstFind(&f), KVZP_INSTMGR_NOT_FOUND);
  EXPECT_EQ(g_released, 2);
}

TEST(InstMgr, TheLockIsHeldByOneThreadAndReleasedOnlyByIt) {
  ASSERT_EQ(KVZPInstLock(), 0);
  EXPECT_EQ(KVZPInstLock(), KVZP_INSTMGR_LOCK_FAILED);  // no self-deadlock
  int fromOther = -1;
  // The unlock comes from a thread that is not the recorded owner, so it is refused.
  std::thread t([&fromOther] { fromOther = KVZPInstUnlock(); });
  t.join();
  EXPECT_EQ(fromOther, KVZP_INSTMGR_UNLOCK_FAILED);
  EXPECT_EQ(KVZPInstUnlock(), 0);
  // The lock was already released on the line above.
  EXPECT_EQ(KVZPInstUnlock(), KVZP_INSTMGR_UNLOCK_FAILED);
}

TEST(InstMgr, KeysWithoutTextAreRefused) {
  InstanceKey k;
  std::memset(&k, 0, sizeof k);
  k.keyLength = 4;  // and no text
  EXPECT_EQ(KVZPInstFind(&k), KVZP_INSTMGR_NOT_FOUND);
  // Insert answers 7201 for a key without text.
  EXPECT_EQ(KVZPInstInsert(&k, Release), KVZP_INSTMGR_NO_MEMORY_KEY);
  EXPECT_EQ(KVZPInstFind(nullptr), KVZP_INSTMGR_NOT_FOUND);
}

// Threads that find-or-insert under the lock each create an instance only
// for a miss: every key ends with exactly one instance.
TEST(InstMgr, FindOrInsertUnderTheLockCreatesOneInstancePerKey) {
  g_released = 0;
  std::atomic<int> created{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&created] {
      for (int i = 0; i < 200; ++i) {
        std::string text = "SPEC " + std::to_string(i % 10);
        // The lock is held across the find and the insert. Without it, two threads could both miss
        // the same key and both create an instance.
        ASSERT_EQ(KVZPInstLock(), 0);
        InstanceKey k = Key(text);
        if (KVZPInstFind(&k) == KVZP_INSTMGR_NOT_FOUND) {
          ++created;
          k.instanceHandle = static_cast<uint32_t>(i % 10);
          k.instance = new int(i % 10);
          ASSERT_EQ(KVZPInstInsert(&k, Release), 0);
        } else {
          ASSERT_EQ(*static_cast<int*>(k.instance), i % 10);
        }
        ASSERT_EQ(KVZPInstUnlock(), 0);
      }
    });
  }
  for (auto& t : threads) t.join();
  // 1600 iterations over 10 distinct texts create one instance per text.
  EXPECT_EQ(created, 10);
  for (int i = 0; i < 10; ++i) {
    std::string text = "SPEC " + std::to_string(i);
    InstanceKey k = Key(text);
    EXPECT_EQ(KVZPInstRemove(&k), 0);
  }
  // Removing each key runs its release callback once, 10 in all.
  EXPECT_EQ(g_released, 10);
}

}  // namespace
