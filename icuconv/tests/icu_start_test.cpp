// Counted start and stop, the KVZPICU switch and the package directory.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "icu_test_support.h"

namespace kvzp_icu_test {
namespace {

using IcuStartTest = IcuTest;

// Drives KVZP_ICU_Init and KVZP_ICU_Term through the fixture's Start and Stopped. Starts are
// counted, and only the stop that balances the last outstanding start tears down; that stop closes
// every thread's converters and clears their work buffers. KVZPICU, read when a first start
// happens, can switch conversion off, and KVZP_GetICUDir reports KVZPICUDIR. An empty or missing
// package directory is no error, while an overlong path or a bad alias file fails the start
// without leaving a count behind.
struct SwitchCase {
  const char* value;  // null: unset
  bool off;
};

// In this table the values that switch conversion off are empty or begin with '0', 'N' or 'n';
// "off", " 0" and an unset variable leave it on. When it is off, the start answers 0 but leaves no
// count: lookups give null and stops find nothing to undo.
TEST_F(IcuStartTest, KvzpicuSwitchTable) {
  const SwitchCase cases[] = {
      {"", true},     {"0", true},   {"00", true},  {"N", true},  {"no", true},
      {"n", true},    {"nein", true}, {"1", false}, {"y", false}, {"Y", false},
      {"yes", false}, {"off", false}, {" 0", false}, {"-", false}, {nullptr, false},
  };
  for (const SwitchCase& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "(unset)" : std::string("'") + c.value + "'");
    {
      ScopedEnv sw("KVZPICU", c.value);
      ASSERT_EQ(0, Start());
    }
    EXPECT_EQ(c.off ? 1 : 0, anchor_->bConversionOff);
    char name[KVZP_ICU_NAME_SIZE] = "";
    UConverter* cnv = KVZP_GetICUConverter(anchor_, thread_, 0, 'N', name);
    if (c.off) {
      EXPECT_EQ(nullptr, cnv);
      EXPECT_EQ(nullptr, Info(1208, 'N'));
      EXPECT_TRUE(Stopped());
      // The stop finds no counted start.
      EXPECT_EQ(0, KVZP_ICU_Term(anchor_, thread_));
      EXPECT_EQ(0, KVZP_ICU_Term(anchor_, thread_));
      // A later first start reads the variable again and counts once.
      ASSERT_EQ(0, Start());
      EXPECT_EQ(0, anchor_->bConversionOff);
      EXPECT_NE(nullptr, KVZP_GetICUConverter(anchor_, thread_, 0, 'N', nullptr));
    } else {
      EXPECT_NE(nullptr, cnv);
      EXPECT_STREQ("UTF-8", name);
    }
    EXPECT_EQ(0, KVZP_ICU_Term(anchor_, thread_));
    EXPECT_TRUE(Stopped());
  }
}

// The first start puts one entry, the UTF-8 default for code page 0, in the process list. It also
// puts a clone of that converter at the head of the thread list, already marked last-used.
TEST_F(IcuStartTest, FirstStartCachesTheDefaultConverter) {
  ASSERT_EQ(0, Start());
  const KVZP_ICU_CONVERTER* def = anchor_->pCnvCacheHead;
  ASSERT_NE(nullptr, def);
  EXPECT_EQ(nullptr, def->pNext);
  EXPECT_STREQ("UTF-8", def->pszConverterName);
  EXPECT_EQ(0, def->usCodePage);
  EXPECT_EQ(0, def->usNearestCodePage);
  EXPECT_STREQ("N", def->szDbmsTypes);
  ASSERT_NE(nullptr, thread_->pCnvCacheHead);
  EXPECT_NE(def->pConverter, thread_->pCnvCacheHead->pConverter);  // a clone
  EXPECT_EQ(thread_->pCnvCacheHead, thread_->pCnvLastUsed);
}

// Three starts need three stops. After the third, everything is stopped and the thread's last-used
// pointer is cleared.
TEST_F(IcuStartTest, StartsAndStopsAreCounted) {
  ASSERT_EQ(0, Start());
  ASSERT_EQ(0, Start());
  ASSERT_EQ(0, KVZP_ICU_Init(anchor_, thread_));
  EXPECT_EQ(0, KVZP_ICU_Term(anchor_, thread_));
  EXPECT_EQ(0, KVZP_ICU_Term(anchor_, thread_));
  EXPECT_FALSE(Stopped());
  EXPECT_NE(nullptr, Info(1208, 'N'));
  EXPECT_EQ(0, KVZP_ICU_Term(anchor_, thread_));
  EXPECT_TRUE(Stopped());
  EXPECT_EQ(nullptr, thread_->pCnvLastUsed);
  // Unmatched stops change nothing.
  EXPECT_EQ(0, KVZP_ICU_Term(anchor_, thread_));
  ASSERT_EQ(0, Start());
  EXPECT_FALSE(Stopped());
}

TEST_F(IcuStartTest, StopWithoutAnyStartAnswersZero) {
  EXPECT_EQ(0, KVZP_ICU_Term(anchor_, thread_));
}

TEST_F(IcuStartTest, NullBlocksAreRefused) {
  EXPECT_EQ(KVZP_ICU_RC_FAILED, KVZP_ICU_Init(nullptr, thread_));
  EXPECT_EQ(KVZP_ICU_RC_FAILED, KVZP_ICU_Init(anchor_, nullptr));
  EXPECT_EQ(KVZP_ICU_RC_FAILED, KVZP_ICU_Term(nullptr, thread_));
  EXPECT_EQ(nullptr, KVZP_GetICUConverter(nullptr, thread_, 0, 'N', nullptr));
  EXPECT_EQ(nullptr, KVZP_GetICUConverterInfo(anchor_, nullptr, 0, 'N'));
}

// The last stop, made on this thread, also empties the other thread's cache and clears its work
// buffer pointer. The test sets a malloc'd buffer there so that the stop has one to clear.
TEST_F(IcuStartTest, LastStopClosesEveryThreadsConverters) {
  ASSERT_EQ(0, Start());
  ThreadBlock* other = nullptr;
  std::thread t([&] {
    ASSERT_EQ(0, KVZPEnvGetThreadBlock(&other));
    EXPECT_NE(nullptr, KVZP_GetICUConverter(anchor_, other, 1208, 'N', nullptr));
  });
  t.join();
  ASSERT_NE(nullptr, other);
  ASSERT_NE(nullptr, other->pCnvCacheHead);
  other->pCnvWorkBuffer = malloc(32);
  other->iCnvWorkBufferSize = 32;
  EXPECT_EQ(0, KVZP_ICU_Term(anchor_, thread_));
  EXPECT_TRUE(Stopped());
  EXPECT_EQ(nullptr, other->pCnvCacheHead);
  EXPECT_EQ(nullptr, other->pCnvCacheTail);
  EXPECT_EQ(nullptr, other->pCnvLastUsed);
  EXPECT_EQ(nullptr, other->pCnvWorkBuffer);
}

TEST_F(IcuStartTest, NoCleanupFlagStillClosesConverters) {
  for (uint8_t noCleanup : {1, 0}) {
    SCOPED_TRACE(static_cast<int>(noCleanup));
    anchor_->bNoCleanup = noCleanup;
    ASSERT_EQ(0, Start());
    ASSERT_NE(nullptr, Info(37, 'N'));
    EXPECT_EQ(0, KVZP_ICU_Term(anchor_, thread_));
    EXPECT_TRUE(Stopped());
    // Every converter is closed; ICU keeps their unused tables in its cache
    // unless it was ended.
    EXPECT_EQ(noCleanup != 0, ucnv_flushCache() > 0);
  }
}

// The atomic barrier makes the six calls overlap as competing first starts. Each must be counted,
// so five stops leave the process cache in place and only the sixth stops.
TEST_F(IcuStartTest, ConcurrentFirstStartsCountEachCall) {
  constexpr int kThreads = 6;
  std::atomic<int> ready{0};
  std::vector<int> results(kThreads, -99);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      ThreadBlock* tb = nullptr;
      if (KVZPEnvGetThreadBlock(&tb) != 0) return;
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      results[i] = KVZP_ICU_Init(anchor_, tb);
    });
  }
  for (auto& t : threads) t.join();
  for (int rc : results) EXPECT_EQ(0, rc);
  EXPECT_NE(nullptr, anchor_->pCnvCacheHead);
  for (int i = 0; i < kThreads - 1; ++i) {
    EXPECT_EQ(0, KVZP_ICU_Term(anchor_, thread_));
    EXPECT_NE(nullptr, anchor_->pCnvCacheHead) << "stopped after " << i + 1 << " stops";
  }
  EXPECT_EQ(0, KVZP_ICU_Term(anchor_, thread_));
  EXPECT_TRUE(Stopped());
}

// The first block sees the KVZPICUDIR value exactly as set; once it is unset the call gives null.
TEST_F(IcuStartTest, IcuDirExport) {
  {
    ScopedEnv dir("KVZPICUDIR", "/opt/kvzp/icu");
    ASSERT_NE(nullptr, KVZP_GetICUDir());
    EXPECT_STREQ("/opt/kvzp/icu", KVZP_GetICUDir());
  }
  ScopedEnv none("KVZPICUDIR", nullptr);
  EXPECT_EQ(nullptr, KVZP_GetICUDir());
}

TEST_F(IcuStartTest, EmptyOrMissingPackageDirectoryIsNoError) {
  for (const char* dir : {"", "/nonexistent/kvzp/icu", "/nonexistent/kvzp/icu/"}) {
    SCOPED_TRACE(dir);
    ASSERT_EQ(0, Start(dir));
    EXPECT_EQ(0, KVZP_ICU_Term(anchor_, thread_));
  }
}

// A path of 3005 characters fails the start. Afterwards nothing is counted, and a normal start and
// stop still work.
TEST_F(IcuStartTest, OverlongPackageDirectoryFailsTheStartCleanly) {
  std::string dir(3000, 'd');
  dir.insert(0, "/tmp/");
  EXPECT_EQ(KVZP_ICU_RC_FAILED, Start(dir.c_str()));
  // Nothing of the failed start is left: no count, no converters.
  EXPECT_TRUE(Stopped());
  EXPECT_EQ(0, KVZP_ICU_Term(anchor_, thread_));
  ASSERT_EQ(0, Start());
  EXPECT_EQ(0, KVZP_ICU_Term(anchor_, thread_));
  EXPECT_TRUE(Stopped());
}

// Either spelling of the directory registers the package that provides 7771 under 'O'.
TEST_F(IcuStartTest, PackagesRegisterWithOrWithoutTrailingSlash) {
  KVZP_REQUIRE_PACKAGES();
  std::string dir = PackageDir("good");
  for (const std::string& d : {dir, dir + "/"}) {
    SCOPED_TRACE(d);
    ASSERT_EQ(0, Start(d.c_str()));
    char name[KVZP_ICU_NAME_SIZE] = "";
    EXPECT_NE(nullptr, KVZP_GetICUConverter(anchor_, thread_, 7771, 'O', name));
    EXPECT_STREQ("oracle-csid7771", name);
    EXPECT_EQ(0, KVZP_ICU_Term(anchor_, thread_));
    EXPECT_TRUE(Stopped());
  }
}

// The "bad" directory's alias file has a line without '=', which fails the whole start. A
// following start with "good" then finds its packages.
TEST_F(IcuStartTest, AliasLineWithoutEqualsSignFailsTheStartCleanly) {
  KVZP_REQUIRE_PACKAGES();
  std::string bad = PackageDir("bad");
  EXPECT_EQ(KVZP_ICU_RC_FAILED, Start(bad.c_str()));
  EXPECT_TRUE(Stopped());
  EXPECT_EQ(0, KVZP_ICU_Term(anchor_, thread_));
  // The packages of the failed start are gone; a good start works.
  std::string good = PackageDir("good");
  ASSERT_EQ(0, Start(good.c_str()));
  EXPECT_NE(nullptr, Info(7771, 'O'));
}

}  // namespace
}  // namespace kvzp_icu_test
