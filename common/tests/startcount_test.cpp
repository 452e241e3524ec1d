// The counted start and stop the libraries share.
#include "kvzp_startcount.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

struct Calls {
  int first = 0, undo = 0, last = 0;
};

TEST(StartCount, FirstStartAndLastStopRunOnce) {
  KvzpStartCount starts;
  Calls c;
  auto start = [&] { return starts.Start([&] { return ++c.first, 0; }, [&] { ++c.undo; }); };
  auto stop = [&] { return starts.Stop([&] { return ++c.last, 0; }, 77); };
  EXPECT_EQ(77, stop()) << "nothing started";
  for (int i = 0; i < 3; ++i) ASSERT_EQ(0, start());
  for (int i = 0; i < 2; ++i) ASSERT_EQ(0, stop());
  EXPECT_EQ(0, c.last);
  EXPECT_EQ(0, stop());
  EXPECT_EQ(77, stop());
  EXPECT_EQ(1, c.first);
  EXPECT_EQ(1, c.last);
  EXPECT_EQ(0, c.undo);
  // Started again from the beginning.
  ASSERT_EQ(0, start());
  EXPECT_EQ(2, c.first);
  EXPECT_EQ(0, stop());
}

TEST(StartCount, AFailedFirstStartLeavesNothing) {
  KvzpStartCount starts;
  struct Case {
    int failStep;     // 0: `first` itself fails with 5
    int expectFirst;  // runs of first
    int expectUndo;   // runs of undo
    int rc;
  };
  const Case cases[] = {{KvzpStartCount::kStepLock, 0, 0, 4242},
                        {KvzpStartCount::kStepFirst, 0, 0, 4242},
                        {KvzpStartCount::kStepCount, 1, 1, 4242},
                        {0, 1, 0, 5}};
  for (const Case& k : cases) {
    Calls c;
    starts.FailStepOnce(k.failStep, 4242);
    int rc = starts.Start([&] { return ++c.first, k.failStep == 0 ? 5 : 0; }, [&] { ++c.undo; });
    EXPECT_EQ(k.rc, rc) << k.failStep;
    EXPECT_EQ(k.expectFirst, c.first) << k.failStep;
    EXPECT_EQ(k.expectUndo, c.undo) << k.failStep;
    EXPECT_EQ(-1, starts.Stop([&] { return ++c.last, 0; }, -1)) << "nothing counted, no lock left";
    EXPECT_EQ(0, c.last);
  }
  // The next start is a first start again and succeeds.
  int first = 0;
  ASSERT_EQ(0, starts.Start([&] { return ++first, 0; }, [] {}));
  EXPECT_EQ(1, first);
  EXPECT_EQ(0, starts.Stop([] { return 0; }, -1));
}

TEST(StartCount, UncountedStartAndAStopThatStaysStarted) {
  KvzpStartCount starts;
  int first = 0;
  ASSERT_EQ(0, starts.Start([&] { starts.LeaveUncounted(); return ++first, 0; }, [] {}));
  EXPECT_EQ(9, starts.Stop([] { return 0; }, 9)) << "an uncounted start is not stopped";
  ASSERT_EQ(0, starts.Start([&] { return ++first, 0; }, [] {}));
  EXPECT_EQ(2, first) << "the next start is a first start";

  // A last stop that refuses keeps the library started once.
  EXPECT_EQ(1545, starts.Stop([&] { starts.StayStarted(); return 1545; }, 9));
  int last = 0;
  EXPECT_EQ(0, starts.Stop([&] { return ++last, 0; }, 9));
  EXPECT_EQ(1, last);
  // A last stop that fails otherwise leaves nothing counted.
  ASSERT_EQ(0, starts.Start([] { return 0; }, [] {}));
  EXPECT_EQ(3, starts.Stop([] { return 3; }, 9));
  EXPECT_EQ(9, starts.Stop([] { return 0; }, 9));
  // The lock it kept serves the next first start, and goes with its stop.
  ASSERT_EQ(0, starts.Start([] { return 0; }, [] {}));
  EXPECT_EQ(0, starts.Stop([] { return 0; }, 9));
}

TEST(StartCount, ConcurrentStartsRunTheFirstStartOnce) {
  KvzpStartCount starts;
  std::atomic<int> first{0}, last{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      for (int k = 0; k < 50; ++k) {
        ASSERT_EQ(0, starts.Start([&] { return ++first, 0; }, [] {}));
        ASSERT_EQ(0, starts.Stop([&] { return ++last, 0; }, -1));
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(first.load(), last.load());
  EXPECT_GE(first.load(), 1);
  EXPECT_EQ(-1, starts.Stop([] { return 0; }, -1));
}

}  // namespace
