/*
 * Tests of the environment calls: the first test checks that each thread gets one thread block,
 * that repeated requests return it, and that the walk reaches all of them. The second checks that
 * starts and ends are counted. The third checks that the anchor lock is reentrant and that only
 * the thread holding it can release it or end the environment. Each test pairs its KVZPEnvInit
 * calls with KVZPEnvTerm, and the anchor test releases every lock it takes.
 */
#include "kvzp_env.h"
#include "kvzp_os.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

// Collect may be called from any thread the walk runs on, so gSeen is guarded; each test clears it
// before a walk.
std::mutex gSeenMutex;
std::set<ThreadBlock*> gSeen;
// Counts callbacks whose reason was not KVZP_ENV_REASON_TERMINATE; the test expects it to stay 0.
std::atomic<int> gWrongReason{0};

void Collect(int16_t reason, int64_t, ThreadBlock* tb) {
  if (reason != KVZP_ENV_REASON_TERMINATE) ++gWrongReason;
  std::lock_guard<std::mutex> g(gSeenMutex);
  gSeen.insert(tb);
}

TEST(Env, OneThreadBlockPerThreadAndTheWalkReachesAll) {
  ASSERT_EQ(0, KVZPEnvInit());
  ThreadBlock* mine = nullptr;
  ASSERT_EQ(0, KVZPEnvGetThreadBlock(&mine));
  ThreadBlock* again = nullptr;
  ASSERT_EQ(0, KVZPEnvGetThreadBlock(&again));
  EXPECT_EQ(mine, again);
  EXPECT_EQ(KVZPGetThreadId(), mine->threadId);

  constexpr int kThreads = 6;
  std::vector<ThreadBlock*> blocks(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      ThreadBlock* a = nullptr;
      ThreadBlock* b = nullptr;
      KVZPEnvGetThreadBlock(&a);
      KVZPEnvGetThreadBlock(&b);
      EXPECT_EQ(a, b);
      blocks[i] = a;
    });
  for (auto& t : threads) t.join();
  std::set<ThreadBlock*> distinct(blocks.begin(), blocks.end());
  distinct.insert(mine);
  // The six worker blocks plus the main thread's block must all differ: 6 + 1 = 7 entries in the
  // set.
  EXPECT_EQ(static_cast<size_t>(kThreads + 1), distinct.size());

  gSeen.clear();
  ASSERT_EQ(0, KVZPEnvWalkThreadBlocks(Collect));
  EXPECT_EQ(0, gWrongReason.load());
  for (ThreadBlock* b : distinct) EXPECT_TRUE(gSeen.count(b)) << "walk missed a block";
  ASSERT_EQ(0, KVZPEnvTerm());
}

TEST(Env, CountedStartAndEnd) {
  ASSERT_EQ(0, KVZPEnvInit());
  // Two starts need two ends, so after the first KVZPEnvTerm below the same block must still be
  // reachable.
  ASSERT_EQ(0, KVZPEnvInit());
  ThreadBlock* tb = nullptr;
  ASSERT_EQ(0, KVZPEnvGetThreadBlock(&tb));
  ASSERT_EQ(0, KVZPEnvTerm());
  // Still started: the same block and the walk still sees it.
  gSeen.clear();
  KVZPEnvWalkThreadBlocks(Collect);
  EXPECT_TRUE(gSeen.count(tb));
  ASSERT_EQ(0, KVZPEnvTerm());
  // Last end: blocks are gone and a new one is made on request.
  gSeen.clear();
  KVZPEnvWalkThreadBlocks(Collect);
  EXPECT_TRUE(gSeen.empty());
  ThreadBlock* fresh = nullptr;
  ASSERT_EQ(0, KVZPEnvGetThreadBlock(&fresh));
  EXPECT_EQ(nullptr, fresh->pFrmwErrors);
  // An end without a start is harmless.
  EXPECT_EQ(0, KVZPEnvTerm());
  EXPECT_EQ(0, KVZPEnvTerm());
}

TEST(Env, AnchorLockIsReentrantAndOwned) {
  AnchorBlock* a = nullptr;
  AnchorBlock* b = nullptr;
  ASSERT_EQ(0, KVZPEnvGetAnchorBlock(&a));
  ASSERT_EQ(0, KVZPEnvGetAnchorBlock(&b));
  EXPECT_EQ(a, b);

  // No lock is held yet, so this unlock must be refused.
  EXPECT_EQ(1592, KVZPEnvUnlockAnchor());
  ASSERT_EQ(0, KVZPEnvLockAnchor());
  ASSERT_EQ(0, KVZPEnvLockAnchor());
  int otherRc = 0;
  // The main thread holds the anchor twice; an unlock from another thread must fail with its own
  // code and leave both locks in place.
  std::thread([&] { otherRc = KVZPEnvUnlockAnchor(); }).join();
  EXPECT_EQ(1593, otherRc);

  ASSERT_EQ(0, KVZPEnvInit());
  int termRc = 0;
  std::thread([&] { termRc = KVZPEnvTerm(); }).join();
  EXPECT_EQ(1590, termRc) << "cannot end while another thread holds the anchor";

  // One of the two locks remains, so the thread started next must wait until the second unlock
  // below.
  EXPECT_EQ(0, KVZPEnvUnlockAnchor());
  std::atomic<bool> got{false};
  std::thread t([&] {
    KVZPEnvLockAnchor();
    got = true;
    KVZPEnvUnlockAnchor();
  });
  usleep(20000);
  EXPECT_FALSE(got.load());
  EXPECT_EQ(0, KVZPEnvUnlockAnchor());
  t.join();
  EXPECT_TRUE(got.load());
  // Both locks are released now, so one more unlock is refused as at the start.
  EXPECT_EQ(1592, KVZPEnvUnlockAnchor());
  EXPECT_EQ(0, KVZPEnvTerm());
}

}  // namespace
