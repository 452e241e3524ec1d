// The hash-module client with the real module from the installed-library
// directory, and the loader's failures.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "kvzp_hashclient.h"
#include "kvzp_tokens.h"
#include "kvzp_hashclient_internal.h"
#include "kvzp_testkit.h"

using namespace kvzp_test;

namespace {

// Asks the loader, through RTLD_NOLOAD, whether the library at path is already mapped in this
// process; it loads nothing, and the dlclose only drops the reference that a successful probe just
// added.
bool Loaded(const std::string& path) {
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h == nullptr) return false;
  dlclose(h);
  return true;
}

// Loads the module from the installed-library directory, opens a handle, folds a digest into a
// range, then checks that a second term of the same handle fails and that unloading leaves the
// library out of the process.
TEST(HashClientModule, LoadHashFoldAndUnload) {
  TraceCapture trace;
  Blki blk;
  HashLibraryFunctions fns{};
  ASSERT_EQ(0, KVZPLoadHashLibrary(blk.Get(), &fns));
  EXPECT_TRUE(fns.init && fns.digest && fns.algorithm && fns.term && fns.getMessage && fns.library);
  EXPECT_TRUE(ReadErrors(blk.Get()).empty());

  int32_t handle = 0;
  ASSERT_EQ(0, KVZPHashInit(&fns, KVZP_HASH_ALGO_SHA256, 0, 0, &handle));
  // Init writes exactly two lines under the hash library's trace name: the service token, which is
  // the handle read as unsigned, then the module's message that no key is used.
  std::vector<TraceLine> lines = trace.Lines("KVZPHASHLIB");
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ("SERVICE_TOKEN=" + std::to_string(static_cast<uint32_t>(handle)) + ":", lines[0].tokens);
  EXPECT_EQ("MSG_ID=8152:MSG_SRC=KVZP Hash Library:MSG_TEXT=UJX4271I: The hash algorithm will be invoked without "
            "a key.:",
            lines[1].tokens);

  // SHA-256 of "abc" folded with seed 0 into 1..1000, computed apart.
  const unsigned char digest[32] = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40,
                                    0xde, 0x5d, 0xae, 0x22, 0x23, 0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17,
                                    0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
  uint32_t h = 0;
  // The expected fold multiplies the running value by 5 and adds each digest byte, wrapping modulo
  // 2^32; the check below maps it into 1..1000 as h % 1000 + 1, so a remainder of 0 gives 1 and
  // 999 gives 1000.
  for (unsigned char b : digest) h = h * 5u + b;
  int32_t result = 0;
  ASSERT_EQ(0, KVZPHashAlgorithm(&fns, handle, "abc", 3, 0, 1000, &result));
  EXPECT_EQ(static_cast<int32_t>(h % 1000u + 1u), result);

  int32_t keyed = 0;
  EXPECT_EQ(KVZP_HASH_RC_HMAC_NO_EXIT, KVZPHashInit(&fns, KVZP_HASH_ALGO_SHA256, 5, 1, &keyed))
      << "no key exit is installed beside the module";
  EXPECT_EQ(0, KVZPHashTerm(&fns, handle));
  // A handle already terminated is no longer held, so the second term answers
  // KVZP_HASH_RC_NO_HANDLES instead of 0.
  EXPECT_EQ(KVZP_HASH_RC_NO_HANDLES, KVZPHashTerm(&fns, handle));
  EXPECT_EQ(0, KVZPUnloadHashLibrary(fns.library));
  EXPECT_FALSE(Loaded(LibDir() + "/ujxhash.9.1.so"));
}

// The stub directory's module lacks the mod_get_message export: the loader must fail with
// procedure-not-found, leave the pointers null, unload the module, and record one error naming the
// entry before the path.
TEST(HashClientModule, AMissingExportUnloadsAndNamesEntryAndPath) {
  TraceCapture trace;
  Blki blk;
  // This handle comes back as the trace line's service token.
  blk.block.handle = 0x10000007;
  HashLibraryFunctions fns{};
  std::string dir = KVZP_STUB_DIR;
  int rc = KvzpLoadHashLibraryFrom(blk.Get(), &fns, dir.c_str(), static_cast<int32_t>(dir.size()));
  EXPECT_EQ(KVZP_OS_RC_PROC_NOT_FOUND, rc);
  EXPECT_EQ(nullptr, fns.library);
  EXPECT_EQ(nullptr, fns.init);
  std::string path = dir + "/ujxhash.9.1.so";
  EXPECT_FALSE(Loaded(path)) << "not left loaded";
  std::vector<ErrorRecord> errors = ReadErrors(blk.Get());
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ(rc, errors[0].code);
  ASSERT_EQ(2u, errors[0].tokens.size());
  EXPECT_EQ(KVZP_TOKID_PROC_NAME, errors[0].tokens[0].first);
  EXPECT_EQ(u"mod_get_message", errors[0].tokens[0].second);
  EXPECT_EQ(KVZP_TOKID_LIB_NAME, errors[0].tokens[1].first);
  EXPECT_EQ(U16(path), errors[0].tokens[1].second);
  std::vector<TraceLine> lines = trace.Lines("KVZPHASHLIB");
  ASSERT_EQ(1u, lines.size()) << "an error line: the block's mask has the error bit";
  EXPECT_EQ("E", lines[0].type);
  EXPECT_EQ(0x10000007, lines[0].serviceToken);
  EXPECT_EQ("KVZPLoadHashLibrary", lines[0].function);
  EXPECT_EQ("LIB_NAME=" + path + ":PROC_NAME=mod_get_message:", lines[0].tokens);
  EXPECT_EQ("Failed to get procedure address", lines[0].text);
}

TEST(HashClientModule, AMissingModuleNamesThePathWithOneSeparator) {
  // With and without a trailing slash, the recorded path must have exactly one separator before
  // the file name.
  for (const char* dir : {"/nonexistent/kvzp", "/nonexistent/kvzp/"}) {
    SCOPED_TRACE(dir);
    TraceCapture trace;
    Blki blk;
    HashLibraryFunctions fns{};
    int rc = KvzpLoadHashLibraryFrom(blk.Get(), &fns, dir, static_cast<int32_t>(strlen(dir)));
    EXPECT_NE(0, rc);
    std::vector<ErrorRecord> errors = ReadErrors(blk.Get());
    ASSERT_EQ(1u, errors.size());
    EXPECT_EQ(rc, errors[0].code);
    EXPECT_EQ(u"/nonexistent/kvzp/ujxhash.9.1.so", errors[0].Token(KVZP_TOKID_LIB_NAME));
    std::vector<TraceLine> lines = trace.Lines("KVZPHASHLIB");
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("Failed to load Hash library", lines[0].text);
    // Mask 4 lacks the error bit, so the second failed load adds no line and the count stays at
    // one.
    blk.block.traceMask = 4;  // no error bit: no line
    KvzpLoadHashLibraryFrom(blk.Get(), &fns, dir, static_cast<int32_t>(strlen(dir)));
    EXPECT_EQ(1u, trace.Lines("KVZPHASHLIB").size());
  }
}

}  // namespace
