/*
 * Drives the procedure library named by KVZP_EXTPROC_TEST_LIB through the host. Each test loads
 * it, resolves TestUpper and calls it with a fresh ExtProcCall context. The tests check an
 * uppercase result, and an error raised for null input and read back with its text. They also
 * check failures injected per call, and that every call reaches the same agent handles.
 */
#include <gtest/gtest.h>

#include <string>

#include "kvzp_extproc_host.h"

namespace {

using kvzp_test::ExtProcAgent;
using kvzp_test::ExtProcCall;

using TestUpperFn = char* (*)(OCIExtProcContext*, const char*, short, int, short*, int*);

class ExtProcHost : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    // An assertion failure in SetUp stops the test, and dlerror's text is printed with it.
    ASSERT_TRUE(agent_.Load(KVZP_EXTPROC_TEST_LIB, &why)) << why;
    upper_ = agent_.Resolve<TestUpperFn>("TestUpper");
    ASSERT_NE(upper_, nullptr);
  }
  ExtProcAgent agent_;
  TestUpperFn upper_ = nullptr;
};

TEST_F(ExtProcHost, ACallGetsItsEnvironmentAndCallMemory) {
  ExtProcCall call(agent_);
  short ind = -1;
  int len = 0;
  // "abc" is passed with indicator 0 (not null) and length 3. The output indicator and length come
  // back through ind and len.
  char* out = upper_(call.Context(), "abc", 0, 3, &ind, &len);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(ind, 0);
  // The result is built from len while call still lives, because out sits in call memory that is
  // freed when call ends.
  EXPECT_EQ(std::string(out, static_cast<size_t>(len)), "ABC");
  EXPECT_FALSE(call.Raised());
}

TEST_F(ExtProcHost, ARaisedErrorIsReadBackWithItsText) {
  ExtProcCall call(agent_);
  short ind = 0;
  int len = 0;
  // Indicator -1 marks the input null, so the procedure returns null and raises 20001.
  EXPECT_EQ(upper_(call.Context(), nullptr, -1, 0, &ind, &len), nullptr);
  ASSERT_TRUE(call.Raised());
  EXPECT_EQ(call.ErrorNumber(), 20001);
  EXPECT_EQ(call.ErrorText(), "value is null");
  // Only user-defined numbers may be raised, and the first raise stands.
  EXPECT_EQ(ociepmsg(call.Context(), 20002, reinterpret_cast<oratext*>(const_cast<char*>("x")), 1),
            static_cast<size_t>(OCIEXTPROC_ERROR));
  // A fresh call shows that a non-user number such as 1403 is rejected and leaves nothing raised.
  ExtProcCall other(agent_);
  EXPECT_EQ(ociepmsg(other.Context(), 1403, reinterpret_cast<oratext*>(const_cast<char*>("x")), 1),
            static_cast<size_t>(OCIEXTPROC_ERROR));
  EXPECT_FALSE(other.Raised());
}

TEST_F(ExtProcHost, FailuresCanBeAskedOfACall) {
  ExtProcCall call(agent_);
  call.Fail(KVZPOCISIM_FAIL_GETENV);
  short ind = 0;
  int len = 0;
  EXPECT_EQ(upper_(call.Context(), "abc", 0, 3, &ind, &len), nullptr);
  EXPECT_EQ(ind, -1);
  // A separate call is used because Fail flags apply to one call only.
  ExtProcCall noMemory(agent_);
  noMemory.Fail(KVZPOCISIM_FAIL_CALLMEM);
  EXPECT_EQ(ociepacm(noMemory.Context(), 8), nullptr);
  EXPECT_EQ(upper_(noMemory.Context(), "abc", 0, 3, &ind, &len), nullptr);
}

TEST_F(ExtProcHost, EveryCallSeesTheAgentsHandles) {
  OCIEnv* env[2] = {};
  OCISvcCtx* svc[2] = {};
  OCIError* err[2] = {};
  for (int i = 0; i < 2; ++i) {
    // Each call ends at the end of its iteration, yet the handles it returned stay comparable
    // because the agent owns them.
    ExtProcCall call(agent_);
    ASSERT_EQ(ociepgoe(call.Context(), &env[i], &svc[i], &err[i]), OCI_SUCCESS);
  }
  EXPECT_EQ(env[0], agent_.Env());
  EXPECT_EQ(env[0], env[1]);
  EXPECT_EQ(err[0], err[1]);
  EXPECT_EQ(svc[0], svc[1]);
}

}  // namespace
