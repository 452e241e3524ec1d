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

// Sets or unsets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value != nullptr)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_)
      setenv(name_.c_str(), old_.c_str(), 1);
    else
      unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::string old_;
  bool had_ = false;
};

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
