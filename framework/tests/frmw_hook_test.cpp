// Failures that cannot be provoked from outside, through a test build of
// the framework's sources with hooks.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "frmw_fixture.h"
#include "kvzp_provider.h"
#include "kvzp_test_support.h"
#include "kvzp_test_thread.h"

namespace kvzp {
// Hook of the test build of the framework. Set to 1, it makes the next Provider_Init fail with
// 1544 after the provider has been initialized.
extern int gTestFailAddNode;
// Hook the framework calls when it starts ending an instance. It lets the test know that
// Provider_Term has begun while a Service call is still running.
extern void (*gTestEnding)();
}

using namespace kvzp_test;

namespace {

TEST(FrameworkHooks, RegistrationFailureAfterInitTerminatesTheProviderFirst) {
  setenv("KVZPTRC", "0", 1);
  Framework fw;
  fw.ops.M(KVZP_OPR_LIBPATH, PluginDir("full"));
  ASSERT_EQ(0, Provider_FrmwInit(fw.Def()));
  // Terminate makes the file at each end: in a folder of the test's own.
  TempDir dir("kvzpterminated");
  const std::string marker = dir.File("terminated");
  const char* tmpl = marker.c_str();
  Service svc;
  svc.ops.M(9005, marker);
  kvzp::gTestFailAddNode = 1;
  int32_t h = 0;
  EXPECT_EQ(1544, Provider_Init(&h, "NID", 3, svc.Def(), 0));
  EXPECT_EQ(0, h);
  // The marker file exists only if the provider's Terminate ran. The test then expects the library
  // to be gone, so Terminate came before the unload.
  EXPECT_EQ(0, access(tmpl, F_OK)) << "the provider's Terminate ran before the unload";
  unlink(tmpl);
  EXPECT_FALSE(LibraryLoaded(PluginDir("full") + "/KVZNIDPrvLib.9.1.so"));
  // The failure is reported on the thread's list, with the provider named.
  int16_t count = 0;
  uint32_t largest = 0;
  ASSERT_EQ(0, Provider_GetErrorCount(0, &count, &largest));
  ASSERT_GE(count, 1);
  // largest is the size of the biggest entry on the list, so one buffer of that size can take each
  // entry in turn.
  std::vector<char> buf(largest);
  ECBD* e = reinterpret_cast<ECBD*>(buf.data());
  int last = 0;
  while (Provider_GetError(0, e) == 0) last = e->returnCode;
  EXPECT_EQ(1544, last);
  // The next attempt registers normally.
  ASSERT_EQ(0, Provider_Init(&h, "NID", 3, svc.Def(), 0));
  EXPECT_EQ(0, Provider_Term(h));
  EXPECT_EQ(0, Provider_FrmwTerm());
}

// A call from inside a Service call, on the same instance, while another
// thread ends the instance (the end waiting for that Service call): it is
// answered at once, the Service call ends, then the end.
std::atomic<bool> gEntered{false}, gEnding{false};
// gInnerKind chooses the inner call: 0 GetInfo, 1 Service, anything else GetErrorCount. gInnerRc
// stays -1 if no inner call was made.
std::atomic<int> gInnerKind{0}, gInnerRc{-1};
int32_t gHandle = 0;

void SignalEnding() { gEnding = true; }

// Callback the test plug-ins invoke from inside their Service call. Only place 1 acts, and the
// exchange lets only the first entry act. It waits up to 60 seconds for the end to begin. If that
// never happens it returns without an inner call, so gInnerRc stays -1 and the expectation fails.
void InsideService(int where) {
  if (where != 1 || gEntered.exchange(true)) return;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!gEnding && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!gEnding) return;
  int rc = -1;
  if (gInnerKind == 0) {
    int32_t info[3] = {}, size = sizeof info;
    rc = Provider_GetInfo(gHandle, 1, info, &size);
  } else if (gInnerKind == 1) {
    Rows rows(std::vector<std::vector<std::string>>{{"z"}});
    rc = Provider_Service(gHandle, KVZP_METHOD_DEFAULT, nullptr, rows.Set());
  } else {
    int16_t count = 0;
    uint32_t largest = 0;
    rc = Provider_GetErrorCount(gHandle, &count, &largest);
  }
  gInnerRc = rc;
}

TEST(FrameworkHooks, ACallFromInsideAServiceCallBeingEndedIsAnsweredAtOnce) {
  setenv("KVZPTRC", "0", 1);
  Framework fw;
  fw.ops.M(KVZP_OPR_LIBPATH, PluginDir("full"));
  ASSERT_EQ(0, Provider_FrmwInit(fw.Def()));
  std::vector<void*> libs;
  for (const char* file : {"/KVZNIDPrvLib.9.1.so", "/UserPrv.so"}) {
    // The same libraries the framework loads are opened here to reach TestSetCallback. The handles
    // are kept so the callback can be cleared and each reference dropped at the end.
    void* lib = dlopen((PluginDir("full") + file).c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, lib);
    auto set = reinterpret_cast<void (*)(void (*)(int))>(dlsym(lib, "TestSetCallback"));
    ASSERT_NE(nullptr, set);
    set(InsideService);
    libs.push_back(lib);
  }
  kvzp::gTestEnding = SignalEnding;
  // Two providers, a built-in and a user-written one, times three inner calls: six runs, each on a
  // fresh instance.
  for (const char* code : {"NID", "UserPrv.so"})
    for (int kind = 0; kind < 3; ++kind) {
      SCOPED_TRACE(std::string(code) + " inner call " + std::to_string(kind));
      Service svc;
      int32_t h = 0;
      ASSERT_EQ(0, Provider_Init(&h, code, static_cast<uint16_t>(strlen(code)), svc.Def(), 0));
      gHandle = h;
      gInnerKind = kind;
      gInnerRc = -1;
      // The flags are reset before the Service thread starts, so a run never sees the previous
      // run's state.
      gEnding = false;
      gEntered = false;
      Rows rows(std::vector<std::vector<std::string>>{{"ab"}});
      ThreadCall<int> served([&] { return Provider_Service(h, KVZP_METHOD_DEFAULT, nullptr, rows.Set()); },
                             "the Service call");
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      // Provider_Term is started only once the callback is inside the Service call. That way the
      // end has to wait for that call.
      while (!gEntered && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ASSERT_TRUE(gEntered);
      ThreadCall<int> ended([h] { return Provider_Term(h); }, "the end");
      // Both threads are joined. The Service call has to return first, since the end waits for it.
      const int servedRc = served.Get(), endedRc = ended.Get();
      EXPECT_EQ(0, servedRc);
      // The outer Service call still completed its work: the "ab" row came back upper-cased.
      EXPECT_EQ("AB", rows.Out(0, 0));
      EXPECT_EQ(KVZP_RC_INSTANCE_BUSY, gInnerRc.load());
      EXPECT_EQ(0, endedRc);
    }
  // Clears the framework hook, then each plug-in's callback, before the extra library references
  // are closed.
  kvzp::gTestEnding = nullptr;
  for (void* lib : libs) {
    reinterpret_cast<void (*)(void (*)(int))>(dlsym(lib, "TestSetCallback"))(nullptr);
    dlclose(lib);
  }
  EXPECT_EQ(0, Provider_FrmwTerm());
}

}  // namespace
