// Failures that cannot be provoked from outside, through a test build of
// the framework's sources with hooks.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "frmw_fixture.h"
#include "kvzp_provider.h"
#include "kvzp_test_support.h"

namespace kvzp {
extern int gTestFailAddNode;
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
  EXPECT_EQ(0, access(tmpl, F_OK)) << "the provider's Terminate ran before the unload";
  unlink(tmpl);
  EXPECT_FALSE(LibraryLoaded(PluginDir("full") + "/KVZNIDPrvLib.9.1.so"));
  // The failure is reported on the thread's list, with the provider named.
  int16_t count = 0;
  uint32_t largest = 0;
  ASSERT_EQ(0, Provider_GetErrorCount(0, &count, &largest));
  ASSERT_GE(count, 1);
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

}  // namespace
