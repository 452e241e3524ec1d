// Shared fixture of the converter tests: environment blocks, a pinned
// default converter and the start/stop helpers.
#ifndef KVZP_ICU_TEST_SUPPORT_H
#define KVZP_ICU_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <cstdlib>
#include <string>

#include "kvzp_env.h"
#include "kvzp_icu.h"
#include "kvzp_test_support.h"

namespace kvzp_icu_test {

inline std::string PackageDir(const char* sub) {
#ifdef KVZP_ICU_TESTDATA
  return std::string(KVZP_ICU_TESTDATA) + "/" + sub;
#else
  (void)sub;
  return std::string();
#endif
}

#ifdef KVZP_ICU_TESTDATA
#define KVZP_REQUIRE_PACKAGES() (void)0
#else
#define KVZP_REQUIRE_PACKAGES() GTEST_SKIP() << "no ICU tools to build converter packages"
#endif

using kvzp_test::ScopedEnv;

class IcuTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(0, KVZPEnvInit()); }

  void SetUp() override {
    ASSERT_EQ(0, KVZPEnvGetAnchorBlock(&anchor_));
    ASSERT_EQ(0, KVZPEnvGetThreadBlock(&thread_));
    anchor_->bNoCleanup = 0;
    unsetenv("KVZPICU");
    unsetenv("KVZPICUDIR");
    // Code page 0 is ICU's default converter, which may follow the locale.
    ucnv_setDefaultName("UTF-8");
  }

  void TearDown() override {
    // Stops whatever a test left started; a stop without a start is harmless.
    for (int i = 0; i < 16; ++i) KVZP_ICU_Term(anchor_, thread_);
    anchor_->bNoCleanup = 0;
    unsetenv("KVZPICU");
    unsetenv("KVZPICUDIR");
  }

  int Start(const char* dir = nullptr) {
    ScopedEnv env("KVZPICUDIR", dir);
    return KVZP_ICU_Init(anchor_, thread_);
  }

  bool Stopped() const {
    return anchor_->pCnvCacheHead == nullptr && thread_->pCnvCacheHead == nullptr;
  }

  KVZP_ICU_CONVERTER* Info(int32_t codePage, char type) {
    return KVZP_GetICUConverterInfo(anchor_, thread_, codePage, type);
  }

  AnchorBlock* anchor_ = nullptr;
  ThreadBlock* thread_ = nullptr;
};

}  // namespace kvzp_icu_test

#endif
