// Counted start and stop, and the error lists the last stop frees.
#include <gtest/gtest.h>

#include <thread>

#include "kvzp_dataconv.h"
#include "kvzp_env.h"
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

// A failed first start undoes the steps that ran and no more: the
// environment library keeps exactly the starts it had before.
TEST(LifecycleTest, FailedFirstStartUndoesOnlyItsOwnSteps) {
  ASSERT_EQ(0, KVZPEnvInit());
  ThreadBlock* thread = nullptr;
  ASSERT_EQ(0, KVZPEnvGetThreadBlock(&thread));
  thread->reserved = 0x5A5A;  // lost if the environment library ends
  for (int step : {1, 2, 3}) {
    SCOPED_TRACE("step " + std::to_string(step));
    PgFailStartStep(step, 4242);
    EXPECT_EQ(4242, ParmGen_Init());
    ASSERT_EQ(0, KVZPEnvGetThreadBlock(&thread));
    EXPECT_EQ(0x5A5Au, thread->reserved) << "no extra KVZPEnvTerm";
    EXPECT_EQ(KVZP_OS_RC_BAD_MUTEX, ParmGen_Term()) << "nothing counted, no lock left";
  }
  // Our start is the only one left: ending it ends the library.
  EXPECT_EQ(0, KVZPEnvTerm());
  ASSERT_EQ(0, KVZPEnvGetThreadBlock(&thread));
  EXPECT_EQ(0u, thread->reserved) << "step 3 ended the environment start it made";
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
