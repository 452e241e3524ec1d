// The shared object exports exactly the parser's interface, by name.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(ParserExports, InterfaceIsResolvableByNameAndInternalsAreHidden) {
  const char* dir = std::getenv("KVZP_TEST_LIBDIR");
  ASSERT_NE(nullptr, dir);
  std::string path = std::string(dir) + "/KVZPParser.9.1.so";
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(nullptr, lib) << dlerror();
  for (const char* name :
       {"Parser_Init", "Parser_Service", "Parser_Term", "Parser_GetErrorCount", "Parser_GetError",
        "Parser_GetFormattedErrorMsg", "KVZPLexerNew", "KVZPLexerNewSSD", "KVZPParserNew", "KVZPParserNewSSD"})
    EXPECT_NE(nullptr, dlsym(lib, name)) << name;
  // The token table and the common library stay inside.
  for (const char* name : {"TokenNameTable", "AddErrorEntryToBlock", "FreeErrorMessageBlock"})
    EXPECT_EQ(nullptr, dlsym(lib, name)) << name;
  dlclose(lib);
}

}  // namespace
