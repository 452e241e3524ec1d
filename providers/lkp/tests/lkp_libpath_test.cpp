// The built-in data source library is loaded from the suite's own folder,
// whatever lies earlier on the library search path. The tests run with a
// fake KVZPLDSRDQLib.9.1.so first on LD_LIBRARY_PATH (KVZP_LKP_SHADOW_DIR).
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <string>

#include "lkp_fixture.h"

namespace kvzp_test {
namespace {

std::string RealPath(const std::string& path) {
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) != nullptr ? std::string(buf) : path;
}

std::string LoadedFrom(void* symbol) {
  Dl_info info{};
  if (symbol == nullptr || dladdr(symbol, &info) == 0 || info.dli_fname == nullptr) return std::string();
  return RealPath(info.dli_fname);
}

TEST_F(LkpTest, BuiltInDataSourceComesFromTheSuiteFolderNotTheSearchPath) {
  const std::string shadow = std::string(KVZP_LKP_SHADOW_DIR) + "/KVZPLDSRDQLib.9.1.so";
  const char* searchPath = getenv("LD_LIBRARY_PATH");
  ASSERT_NE(nullptr, searchPath);
  ASSERT_EQ(0u, std::string(searchPath).find(KVZP_LKP_SHADOW_DIR)) << "the fake must come first: " << searchPath;
  Lookup();
  ASSERT_EQ(0, Init()) << ::testing::PrintToString(Codes());
  EXPECT_EQ(RealPath(LibDir() + "/KVZPLDSRDQLib.9.1.so"), LoadedFrom(reinterpret_cast<void*>(Control()->builtInLds.Connect)));
  EXPECT_EQ(nullptr, dlopen(shadow.c_str(), RTLD_NOW | RTLD_NOLOAD)) << "the fake was loaded";
  EXPECT_EQ(0, Terminate());
}

}  // namespace
}  // namespace kvzp_test
