// The shared object exports exactly the generator's interface, by name.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

namespace {

// RTLD_NOW binds every symbol at load. RTLD_LOCAL keeps the library's names out of the global
// lookup.
TEST(ExportsTest, InterfaceIsResolvableByName) {
  std::string path = std::string(KVZP_TEST_LIB_DIR) + "/KVZPAdapter.9.1.so";
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(nullptr, lib) << dlerror();
  for (const char* name : {"ParmGen_Init", "ParmGen_Service", "ParmGen_Clean", "ParmGen_Term", "ParmGen_GetErrorCount",
                           "ParmGen_GetError", "ParmGen_GetFormattedErrorMsg"})
    EXPECT_NE(nullptr, dlsym(lib, name)) << name;
  // Internal functions stay hidden.
  for (const char* name : {"ParmGen_TermContextCallback", "MapItemToOperands", "PgAlloc", "FreeErrorMessageBlock",
                           "AddErrorEntryToBlock"})
    EXPECT_EQ(nullptr, dlsym(lib, name)) << name;
  // Reached only if dlopen succeeded, since the ASSERT above returns early otherwise.
  dlclose(lib);
}

}  // namespace
