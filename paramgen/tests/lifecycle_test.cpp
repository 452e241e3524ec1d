// Counted start and stop, and the error lists the last stop frees.
#include <gtest/gtest.h>

#include <thread>

#include "kvzp_dataconv.h"
#include "kvzp_os.h"
#include "pg_internal.h"
#include "pg_test_util.h"

using namespace pg_test;

namespace {

TEST(LifecycleTest, StopsMatchStarts) {
  EXPECT_EQ(KVZP_OS_RC_BAD_MUTEX, ParmGen_Term()) << "no start outstanding";
  ASSERT_EQ(0, ParmGen_Init());
  ASSERT_EQ(0, ParmGen_Init());
  EXPECT_EQ(0, ParmGen_Term());
  EXPECT_EQ(0, ParmGen_Term());
  EXPECT_EQ(KVZP_OS_RC_BAD_MUTEX, ParmGen_Term()) << "the count does not go below zero";
  EXPECT_EQ(KVZP_OS_RC_BAD_MUTEX, ParmGen_Term());
  // A later start works as a first one.
  ASSERT_EQ(0, ParmGen_Init());
  EXPECT_EQ(0, ParmGen_Term());
}

TEST(LifecycleTest, LastStopFreesEveryThreadsList) {
  ASSERT_EQ(0, KVZPInitDataConversion());
  ASSERT_EQ(0, ParmGen_Init());
  auto fail = [] {
    Items items;
    items.Provider(kEml).Add(KVZP_PARSER_CMN_PARM_PARTS, u"PARTS", kStringWithQuotes, u"X");
    Request r(items.Build());
    EXPECT_EQ(7046, r.Run());
  };
  fail();
  std::thread(fail).join();
  ASSERT_EQ(0, ParmGen_Init());
  EXPECT_EQ(0, ParmGen_Term());
  int16_t count = 0;
  int32_t largest = 0;
  EXPECT_EQ(0, ParmGen_GetErrorCount(&count, &largest)) << "not the last stop";
  EXPECT_EQ(1, count);
  EXPECT_EQ(0, ParmGen_Term());
  EXPECT_EQ(0, KVZPTermDataConversion());
  // The lists went with the last stop (ASan would report a leak otherwise).
  EXPECT_EQ(72, ParmGen_GetErrorCount(&count, &largest));
}

TEST(LifecycleTest, ConcurrentStartsAndStops) {
  ASSERT_EQ(0, ParmGen_Init());
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < 200; ++i) {
        if (ParmGen_Init() != 0) ++failures[t];
        if (ParmGen_Term() != 0) ++failures[t];
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(std::vector<int>(4, 0), failures);
  EXPECT_EQ(0, ParmGen_Term());
  EXPECT_EQ(KVZP_OS_RC_BAD_MUTEX, ParmGen_Term());
}

}  // namespace
