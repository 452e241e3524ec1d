// Framework start and end, provider instances, the registry and the
// service control block, driven through real plug-ins.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <filesystem>

#include "frmw_fixture.h"
#include "kvzp_env.h"
#include "kvzp_provider.h"
#include "kvzp_test_support.h"
#include "test_provider.h"

using namespace kvzp_test;

namespace {

// The plug-in folder with every test provider library in it.
const std::string kFull = PluginDir("full");

// The thread's only error entry, of `code`, with `tokens` tokens, in `buf`.
void OnlyErrorEntry(int32_t code, int16_t tokens, std::vector<char>* buf) {
  int16_t count = 0;
  uint32_t largest = 0;
  ASSERT_EQ(0, Provider_GetErrorCount(0, &count, &largest));
  ASSERT_EQ(1, count);
  buf->assign(largest, 0);
  ECBD* e = reinterpret_cast<ECBD*>(buf->data());
  ASSERT_EQ(0, Provider_GetError(0, e));
  EXPECT_EQ(code, e->returnCode);
  ASSERT_EQ(tokens, e->tokenCount);
}

class FrameworkTest : public ::testing::Test {
 protected:
  // Trace off, and no library or message directory from the environment, so each test chooses its
  // own folders.
  void SetUp() override {
    setenv("KVZPTRC", "0", 1);
    unsetenv("KVZPLIBL");
    unsetenv("KVZPERRL");
  }
  void TearDown() override {
    // Always calls Provider_FrmwTerm at least once, which is harmless without a start. It stops
    // after one call when started_ is 0 or 1, or as soon as a stop is refused.
    while (Provider_FrmwTerm() == 0 && started_-- > 1) {
    }
  }
  // started_ is set only after a successful start, so TearDown does not stop a framework that
  // never started.
  void Start(Framework& fw) {
    ASSERT_EQ(0, Provider_FrmwInit(fw.Def()));
    started_ = 1;
  }
  // Starts with the full plug-in folder as the framework's library directory.
  void Start() {
    Framework fw;
    fw.ops.M(KVZP_OPR_LIBPATH, kFull);
    Start(fw);
  }
  int started_ = 0;
};

TEST_F(FrameworkTest, StartsAreCountedAndALaterDefinitionIsIgnored) {
  Framework first;
  first.ops.M(KVZP_OPR_LIBPATH, kFull);
  ASSERT_EQ(0, Provider_FrmwInit(first.Def()));
  // The second definition names a directory without plug-ins: ignored.
  Framework second;
  second.ops.M(KVZP_OPR_LIBPATH, "/nonexistent");
  // A second start returns 0, and the NID instance below still loads. So the definition naming a
  // folder without plug-ins was not taken over.
  ASSERT_EQ(0, Provider_FrmwInit(second.Def()));
  Service svc;
  int32_t h = 0;
  EXPECT_EQ(0, Provider_Init(&h, "NID", 3, svc.Def(), 0));
  EXPECT_EQ(0, Provider_Term(h));
  // The first stop only lowers the start count; the next Provider_Init still succeeds.
  EXPECT_EQ(0, Provider_FrmwTerm());
  // Still started once: an instance can still be made.
  EXPECT_EQ(0, Provider_Init(&h, "NID", 3, svc.Def(), 0));
  EXPECT_EQ(0, Provider_Term(h));
  EXPECT_EQ(0, Provider_FrmwTerm());
  // After as many stops as starts, instances are refused.
  EXPECT_NE(0, Provider_Init(&h, "NID", 3, svc.Def(), 0)) << "stopped";
  EXPECT_EQ(0, Provider_FrmwTerm()) << "a stop without a start is harmless";
}

TEST_F(FrameworkTest, VersionTwentyIsRefusedAndTheNextStartIsClean) {
  Framework fw;
  DP_FRMW_PARAMS_DEF* def = fw.Def();
  def->hdr.version = 20;
  // Both a header of version 20 and, below, an operand list header of version 20 are refused with
  // 96.
  EXPECT_EQ(96, Provider_FrmwInit(def));
  def->hdr.version = 21;
  fw.Def()->pOperands->hdr.version = 20;
  Framework fw2;
  DP_FRMW_PARAMS_DEF* def2 = fw2.Def();
  def2->pOperands->hdr.version = 20;
  EXPECT_EQ(96, Provider_FrmwInit(def2));
  Framework good;
  // A refused start leaves nothing behind, so a normal definition starts and stops at once.
  EXPECT_EQ(0, Provider_FrmwInit(good.Def()));
  EXPECT_EQ(0, Provider_FrmwTerm());
}

struct PathCase {
  const char* name;
  int kind;  // 0 multibyte operand, 1 UTF-16 operand, 2 KVZPERRL, 3 and 4 none (cwd: the libraries, /)
  bool trailingSlash;
  bool exists;
};

TEST_F(FrameworkTest, MessageFilePathChoices) {
  const PathCase cases[] = {
      {"multibyte", 0, false, true}, {"multibyte/", 0, true, true},  {"utf16", 1, false, true},
      {"utf16/", 1, true, true},     {"env", 2, false, true},        {"env/", 2, true, true},
      {"bare", 3, false, true},      {"missing dir", 0, false, false}, {"installed", 4, false, true}};
  char cwd[4096];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.name);
    // LibDir holds the message file (the multibyte-page test copies KVZPErrMsgs_EN.xml from it).
    // "/nonexistent" is used for the one case with a missing folder.
    std::string dir = c.exists ? LibDir() : "/nonexistent";
    if (c.trailingSlash) dir += "/";
    Framework fw;
    DP_FRMW_PARAMS_DEF* def = nullptr;
    if (c.kind == 0) {
      def = fw.Def();
      // Kind 0 rewrites the default definition's first operand in place, pointer and byte count,
      // instead of adding a new one. valueBytes leaves out the terminator.
      fw.ops.First()->value.pMC->pMC = &dir[0];
      fw.ops.First()->valueBytes = static_cast<int32_t>(dir.size());
    } else if (c.kind == 1) {
      std::u16string w(dir.begin(), dir.end());
      Framework wf;
      wf.ops.W(KVZP_OPR_ERRFILE_PATH, w);
      def = wf.Def();
      ASSERT_EQ(0, Provider_FrmwInit(def));
      EXPECT_EQ(0, Provider_FrmwTerm());
      continue;
    } else {
      // No definition at all, so the path must come from KVZPERRL (kind 2) or from the current
      // folder (kinds 3 and 4).
      def = nullptr;
      if (c.kind == 2) setenv("KVZPERRL", dir.c_str(), 1);
      if (c.kind == 3) {
        ASSERT_EQ(0, chdir(LibDir().c_str()));
      }
      if (c.kind == 4) {
        ASSERT_EQ(0, chdir("/"));
      }
    }
    int rc = Provider_FrmwInit(def);
    if (c.exists) {
      EXPECT_EQ(0, rc);
      EXPECT_EQ(0, Provider_FrmwTerm());
    } else {
      // A message folder that does not exist fails the start with 1256, so no stop is needed.
      EXPECT_EQ(1256, rc);
    }
    // Restores the environment and the folder after each case, since later cases and tests depend
    // on them.
    unsetenv("KVZPERRL");
    ASSERT_EQ(0, chdir(cwd));
  }
}

TEST_F(FrameworkTest, TraceSwitch) {
  kvzp_test::TempDir dir("kvzptrc");
  kvzp_test::ScopedEnv trcl("KVZPTRCL", dir.Path());
  struct {
    const char* value;  // null: unset
    bool traced;
  } cases[] = {{nullptr, true}, {"1", true}, {"Yes", true}, {"y", true},
               {"0", false},    {"N", false}, {"no", false}, {"", false}};
  int files = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value) {
      setenv("KVZPTRC", c.value, 1);
    } else {
      unsetenv("KVZPTRC");
    }
    Framework fw;
    ASSERT_EQ(0, Provider_FrmwInit(fw.Def()));
    ASSERT_EQ(0, Provider_FrmwTerm());
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path())) ++n;
    // Each traced start and stop adds exactly one file to the KVZPTRCL folder, and an untraced one
    // adds none. The running total carries over from case to case.
    EXPECT_EQ(files + (c.traced ? 1 : 0), n);
    files = n;
  }
}

TEST_F(FrameworkTest, HandlesStartAboveTheThreadRangeAndSecondInstanceRules) {
  Start();
  Service svc;
  int32_t h1 = 0, h2 = 0, h3 = 0, h4 = 0;
  ASSERT_EQ(0, Provider_Init(&h1, "NID", 3, svc.Def(), 0));
  // Handles begin at 0x10000001 and each new instance takes the next one: h3 is h1 + 1, h4 is h3 +
  // 1.
  EXPECT_EQ(0x10000001, h1);
  // Codes compare without regard to case, so "nid" finds the instance this thread already has.
  // Return code 53 also writes that instance's handle to h2.
  EXPECT_EQ(53, Provider_Init(&h2, "nid", 3, svc.Def(), 0)) << "same thread, same provider";
  EXPECT_EQ(h1, h2) << "53 hands back the existing instance";
  // A last argument of 1 allows a second instance of the same provider on the same thread.
  ASSERT_EQ(0, Provider_Init(&h3, "NID", 3, svc.Def(), 1));
  EXPECT_EQ(h1 + 1, h3);
  int rc = -1;
  std::thread([&] { rc = Provider_Init(&h4, "NID", 3, svc.Def(), 0); }).join();
  EXPECT_EQ(0, rc) << "another thread may have its own instance";
  EXPECT_EQ(h3 + 1, h4);
  int32_t aff = 0, col = 0;
  ASSERT_EQ(0, Provider_Init(&aff, "aff", 3, svc.Def(), 0)) << "AFF uses the COL library";
  ASSERT_EQ(0, Provider_Init(&col, "COL", 3, svc.Def(), 0)) << "but is a provider of its own";
  for (int32_t h : {h1, h3, h4, aff, col}) EXPECT_EQ(0, Provider_Term(h));
}

TEST_F(FrameworkTest, FailingInitKeepsItsErrorsWithTheThreadAndUnloads) {
  Start();
  Service svc;
  svc.ops.Int(9001, 1234);
  // h starts at 77 to show that a failed Provider_Init writes 0 to it.
  int32_t h = 77;
  // Operand 9001 makes the test CCN provider fail its initialization with the given code. Its
  // library is then unloaded.
  EXPECT_EQ(1234, Provider_Init(&h, "CCN", 3, svc.Def(), 0));
  EXPECT_EQ(0, h);
  EXPECT_FALSE(LibraryLoaded(kFull + "/KVZCCNPrvLib.9.1.so"));
  int16_t count = 0;
  uint32_t largest = 0;
  ASSERT_EQ(0, Provider_GetErrorCount(0, &count, &largest));
  EXPECT_EQ(1, count);
  std::vector<char> buf(largest);
  // Handle 0 reads the list kept with the calling thread, where the failed Provider_Init left its
  // entry.
  ASSERT_EQ(0, Provider_GetError(0, reinterpret_cast<ECBD*>(buf.data())));
  EXPECT_EQ(1234, reinterpret_cast<ECBD*>(buf.data())->returnCode);
  // The next Provider_Init on this thread starts a fresh list.
  Service ok;
  // This changes the first definition's failure code to 99. ok has no 9001 operand and so
  // succeeds.
  svc.ops.Int(9001, 99);
  EXPECT_EQ(99, Provider_Init(&h, "CCN", 3, svc.Def(), 0));
  ASSERT_EQ(0, Provider_Init(&h, "CCN", 3, ok.Def(), 0));
  // The successful Provider_Init handed the thread's list to the new instance. Reading the
  // thread's list now returns 72.
  EXPECT_EQ(72, Provider_GetErrorCount(0, &count, &largest)) << "the list went to the instance";
  EXPECT_EQ(0, Provider_Term(h));
  // The last stop frees the list a failed Provider_Init left with the thread.
  EXPECT_EQ(99, Provider_Init(&h, "CCN", 3, svc.Def(), 0));
  // A failed Provider_Init leaves one entry with the thread, and the last stop below frees that
  // list.
  ASSERT_EQ(0, Provider_GetErrorCount(0, &count, &largest));
  EXPECT_EQ(1, count);
  EXPECT_EQ(0, Provider_FrmwTerm());
  // The stop has been done here, so TearDown makes only its one harmless call.
  started_ = 0;
  EXPECT_EQ(72, Provider_GetErrorCount(0, &count, &largest));
}

TEST_F(FrameworkTest, MissingEntryPointsAndLibraries) {
  Start();
  Service svc;
  int32_t h = 0;
  svc.ops.M(KVZP_OPR_LIBPATH, PluginDir("nodetails"));
  // A built-in library without GetDetails is refused with 1293 and unloaded again.
  EXPECT_EQ(1293, Provider_Init(&h, "NID", 3, svc.Def(), 0)) << "a built-in needs GetDetails";
  EXPECT_FALSE(LibraryLoaded(PluginDir("nodetails") + "/KVZNIDPrvLib.9.1.so"));
  Service svc2;
  svc2.ops.M(KVZP_OPR_LIBPATH, PluginDir("nogetinfo"));
  ASSERT_EQ(0, Provider_Init(&h, "NID", 3, svc2.Def(), 0)) << "GetInfo is optional";
  int32_t size = 12;
  int32_t out[3];
  // Without GetInfo in the library, Provider_GetInfo returns 62 and puts one entry on the
  // instance's list.
  EXPECT_EQ(62, Provider_GetInfo(h, 1, out, &size));
  int16_t count = 0;
  uint32_t largest = 0;
  ASSERT_EQ(0, Provider_GetErrorCount(h, &count, &largest));
  EXPECT_EQ(1, count);
  EXPECT_EQ(0, Provider_Term(h));
  Service svc3;
  svc3.ops.M(KVZP_OPR_LIBPATH, "/nonexistent");
  // No library in the named folder gives 1292.
  EXPECT_EQ(1292, Provider_Init(&h, "NID", 3, svc3.Def(), 0));
}

TEST_F(FrameworkTest, DirectoryOrder) {
  // Service operand, then framework operand, then KVZPLIBL, then the bare name.
  Framework fw;
  fw.ops.M(KVZP_OPR_LIBPATH, PluginDir("nogetinfo"));
  Start(fw);
  // KVZPLIBL points at libraries without GetDetails. A Provider_Init that used it would fail with
  // 1293, so the 0 and 62 below show it ranks below both operands.
  setenv("KVZPLIBL", PluginDir("nodetails").c_str(), 1);
  int32_t h = 0;
  int32_t size = 12;
  int32_t out[3];
  Service svc;
  svc.ops.W(KVZP_OPR_LIBPATH, std::u16string(kFull.begin(), kFull.end()));
  ASSERT_EQ(0, Provider_Init(&h, "HASH", 4, svc.Def(), 0));
  EXPECT_EQ(0, Provider_GetInfo(h, 1, out, &size)) << "service directory wins";
  EXPECT_EQ(0, Provider_Term(h));
  Service plain;
  ASSERT_EQ(0, Provider_Init(&h, "HASH", 4, plain.Def(), 0));
  // Without a service operand, HASH comes from the framework's folder, whose library lacks
  // GetInfo, hence 62.
  EXPECT_EQ(62, Provider_GetInfo(h, 1, out, &size)) << "then the framework directory";
  EXPECT_EQ(0, Provider_Term(h));
}

TEST_F(FrameworkTest, EnvironmentDirectoryWhenNoOperandGivesOne) {
  Framework fw;
  Start(fw);
  setenv("KVZPLIBL", PluginDir("nodetails").c_str(), 1);
  int32_t h = 0;
  Service plain;
  // With no library operand in either definition, KVZPLIBL is used.
  EXPECT_EQ(1293, Provider_Init(&h, "HASH", 4, plain.Def(), 0)) << "KVZPLIBL's library lacks GetDetails";
}

TEST_F(FrameworkTest, UserWrittenProviderGetsTheXForms) {
  Start();
  Service svc({u"NAME", u"CITY"});
  svc.ops.W(KVZP_OPR_SOURCE_COLS, u"name, city");
  int32_t h = 0;
  ASSERT_EQ(0, Provider_Init(&h, "UserPrv.so", 10, svc.Def(), 0));
  int32_t out[3] = {0, 0, 0};
  int32_t size = 12;
  // Info kind 1 of the test user provider returns three integers, described by the expectations
  // below.
  ASSERT_EQ(0, Provider_GetInfo(h, 1, out, &size));
  EXPECT_EQ(2, out[0]) << "source count seen in the BLKX";
  EXPECT_EQ(2, out[1]) << "field count seen in the SVCX";
  EXPECT_EQ(1, out[2]) << "driven with the X forms";
  Rows rows(std::vector<std::vector<std::string>>{{"abc", "x"}});
  EXPECT_EQ(0, Provider_Service(h, KVZP_METHOD_DEFAULT, nullptr, rows.Set()));
  EXPECT_EQ("ABC", rows.Out(0, 0));
  EXPECT_EQ(0, Provider_Term(h));
}

// A page a field cannot take is refused for a user-written provider as for
// a built-in one: the page's fact does not depend on the provider.
TEST_F(FrameworkTest, UserWrittenProviderIsRefusedAPageItsFieldCannotTake) {
  Start();
  const struct {
    int16_t dataType;
    int32_t codePage;
    int rc;
  } rows[] = {
      {KVZP_DT_CHAR, 1200, 1610},        // UTF-16 on a single-byte field
      {KVZP_DT_VARCHAR, 13488, 1610},
      {KVZP_DT_VARCHAR_SZ, 1212, 1610},  // SCSU in a terminated field
      {KVZP_DT_DATETIME_SZ, 1213, 1610},
      {KVZP_DT_CHAR, 1212, 0},
      {KVZP_DT_CHAR, 37, 0},
      {KVZP_DT_WCHAR, 1200, 0},
  };
  for (const auto& r : rows) {
    Service svc({u"NAME", u"CITY"});
    svc.ops.W(KVZP_OPR_SOURCE_COLS, u"name, city");
    DP_SVC_DEF* def = svc.Def();
    // pFields->pNext is the second field, CITY. Only its data type and code page change from row
    // to row.
    def->pFields->pNext->dataType = r.dataType;
    def->pFields->pNext->codePage = r.codePage;
    int32_t h = 0;
    // 1610 means the page was refused and no handle is written. So only a 0 result leaves an
    // instance to end.
    EXPECT_EQ(r.rc, Provider_Init(&h, "UserPrv.so", 10, def, 0)) << r.dataType << " " << r.codePage;
    if (h != 0) {
      EXPECT_EQ(0, Provider_Term(h));
    }
  }
}

TEST_F(FrameworkTest, UserWrittenCodeMustBeABareFileName) {
  Start();
  Service svc;
  int32_t h = 0;
  for (const char* code : {"../full/UserPrv.so", "/tmp/UserPrv.so", "..", "sub/UserPrv.so"}) {
    SCOPED_TRACE(code);
    // Any code with a folder part, or ".." alone, is refused with 1287 before anything is loaded.
    EXPECT_EQ(1287, Provider_Init(&h, code, static_cast<int32_t>(strlen(code)), svc.Def(), 0));
    EXPECT_EQ(0, h);
  }
}

// A built-in provider's library named as a user-written provider (by its
// file, in any case, or by a link to it) is refused before it is loaded:
// its entry points take the built-in blocks.
// Known by its name, by the name a link leads to, by the mark it carries,
// or as the same file or a copy of a built-in library in the provider
// folder or the suite's own; and, once loaded, by the library its entry
// points live in (a library that only links to a built-in one), named in
// a folder or found through the system's search path.
TEST_F(FrameworkTest, BuiltInLibraryNamedAsUserWrittenIsRefused) {
  // No framework folder: a name without one is searched for.
  Framework fw;
  // The framework is started with no library folder, so a code given without a folder is searched
  // for.
  Start(fw);
  namespace fs = std::filesystem;
  const std::string pid = std::to_string(getpid());
  // Folders are named after the process id, so test runs that overlap do not share them.
  fs::path links = fs::temp_directory_path() / ("kvzp_frmw_links_" + pid);
  fs::create_directories(links);
  fs::create_symlink(kFull + "/KVZDSWAPPrvLib.9.1.so", links / "Mine.so");
  // Built-in libraries copied or hard-linked into a provider folder of their
  // own, with the built-in ones beside them or not.
  fs::path full = fs::path(kFull).parent_path() / ("full_copies_" + pid);
  fs::create_directories(full);
  for (const char* code : {"DSWAP", "NID"}) {
    std::string name = std::string("KVZ") + code + "PrvLib.9.1.so";
    fs::copy_file(kFull + "/" + name, full / name);
    fs::copy_file(kFull + "/" + name, full / (std::string("KVZMY") + code + "PrvLib.9.1.so"));
    fs::create_hard_link(full / name, full / (std::string("Hard") + code + ".so"));
  }
  fs::copy_file(kFull + "/KVZDSWAPPrvLib.9.1.so", links / "KVZMYSWPrvLib.9.1.so");
  // A NID library of another build, so it is not the same file or the same content. The Case table
  // marks it as known by its mark.
  fs::copy_file(PluginDir("nogetinfo") + "/KVZNIDPrvLib.9.1.so", links / "OtherNid.so");
  // A built-in library without the mark, a copy and a hard link of it beside it.
  fs::path unmarked = fs::path(kFull).parent_path() / ("unmarked_copies_" + pid);
  fs::create_directories(unmarked);
  // Removed however the test ends.
  struct Folders {
    std::vector<fs::path> paths;
    ~Folders() {
      std::error_code ec;
      for (const fs::path& p : paths) fs::remove_all(p, ec);
    }
  } made{{links, full, unmarked}};
  fs::copy_file(PluginDir("unmarked") + "/KVZNIDPrvLib.9.1.so", unmarked / "KVZNIDPrvLib.9.1.so");
  fs::copy_file(unmarked / "KVZNIDPrvLib.9.1.so", unmarked / "CopyNID.so");
  fs::create_hard_link(unmarked / "KVZNIDPrvLib.9.1.so", unmarked / "HardNID.so");
  // RealSwap.so is made, and its case run, only when the suite's own folder holds a DSWAP library.
  bool real = fs::exists(fs::path(KVZP_TEST_LIB_DIR) / "KVZDSWAPPrvLib.9.1.so");
  if (real) fs::copy_file(fs::path(KVZP_TEST_LIB_DIR) / "KVZDSWAPPrvLib.9.1.so", links / "RealSwap.so");
  const fs::path wrapper = PluginDir("wrapper");
  // Maps a case's folder name to its path. No name means no folder operand, and any name not
  // listed means the wrapper folder.
  auto folder = [&](const char* dir) {
    if (dir == nullptr) return fs::path();
    if (strcmp(dir, "links") == 0) return links;
    if (strcmp(dir, "full") == 0) return full;
    if (strcmp(dir, "unmarked") == 0) return unmarked;
    return wrapper;
  };
  struct Case {
    const char *code, *dir, *provider;
  } cases[] = {
      {"KVZDSWAPPrvLib.9.1.so", nullptr, "DSWAP"}, {"KVZDDSWAPPrvLib.9.1.so", nullptr, "DDSWAP"},
      {"KVZCDSWAPPrvLib.9.1.so", nullptr, "CDSWAP"}, {"KVZCOLPrvLib.9.1.so", nullptr, "COL"},
      {"kvznidprvlib.9.1.so", nullptr, "NID"},       {"Mine.so", "links", "DSWAP"},
      {"KVZMYSWPrvLib.9.1.so", "links", "DSWAP"},  // a copy
      {"KVZMYDSWAPPrvLib.9.1.so", "full", "DSWAP"}, {"KVZMYNIDPrvLib.9.1.so", "full", "NID"},
      {"HardDSWAP.so", "full", "DSWAP"},            {"HardNID.so", "full", "NID"},  // hard links
      {"OtherNid.so", "links", "NID"},  // another build: by its mark
      {"RealSwap.so", "links", "DSWAP"},
      {"CopyNID.so", "unmarked", "NID"},  // no mark: by its content
      {"HardNID.so", "unmarked", "NID"},  // no mark: the same file
      // No code of its own, a link to DSWAP's library: named in its folder,
      // and found through the search path.
      {"SwapWrap.so", "wrapper", "DSWAP"},          {"SwapWrap.so", nullptr, "DSWAP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.code) + " in " + (c.dir != nullptr ? c.dir : "no folder"));
    if (!real && strcmp(c.code, "RealSwap.so") == 0) continue;
    Service svc;
    if (c.dir != nullptr) svc.ops.M(KVZP_OPR_LIBPATH, folder(c.dir).string());
    int32_t h = 0;
    // Every case is refused with 111 and no handle is written.
    EXPECT_EQ(111, Provider_Init(&h, c.code, static_cast<int32_t>(strlen(c.code)), svc.Def(), 0));
    EXPECT_EQ(0, h);
    // Neither the built-in libraries, the wrapper nor the named file may stay loaded after the
    // refusal.
    EXPECT_FALSE(LibraryLoaded(kFull + "/KVZDSWAPPrvLib.9.1.so"));
    EXPECT_FALSE(LibraryLoaded(kFull + "/KVZNIDPrvLib.9.1.so"));
    EXPECT_FALSE(LibraryLoaded((wrapper / "SwapWrap.so").string()));
    if (c.dir != nullptr) {
      EXPECT_FALSE(LibraryLoaded((folder(c.dir) / c.code).string()));
    }
    std::vector<char> buf;
    // The entry has two tokens: the code exactly as given, then the provider the library was
    // recognized as.
    ASSERT_NO_FATAL_FAILURE(OnlyErrorEntry(111, 2, &buf));
    const ECBD* e = reinterpret_cast<const ECBD*>(buf.data());
    std::string code(c.code), provider(c.provider);
    EXPECT_EQ(std::u16string(code.begin(), code.end()), std::u16string(e->tokens[0].pText));
    EXPECT_EQ(std::u16string(provider.begin(), provider.end()), std::u16string(e->tokens[1].pText));
  }
  // By its code the provider starts.
  Service svc;
  svc.ops.M(KVZP_OPR_LIBPATH, kFull);
  int32_t h = 0;
  // Named by its provider code instead, the same library starts normally.
  ASSERT_EQ(0, Provider_Init(&h, "DSWAP", 5, svc.Def(), 0));
  EXPECT_EQ(0, Provider_Term(h));
}

TEST_F(FrameworkTest, UserWrittenCodesCompareWholeAndExactly) {
  Start();
  Service svc;
  int32_t h1 = 0, h2 = 0, h3 = 0;
  ASSERT_EQ(0, Provider_Init(&h1, "UserPrv.so", 10, svc.Def(), 0));
  EXPECT_EQ(53, Provider_Init(&h2, "UserPrv.so", 10, svc.Def(), 0)) << "the same file name";
  EXPECT_EQ(h1, h2);
  // Same first ten characters, another library.
  ASSERT_EQ(0, Provider_Init(&h3, "UserPrv.so.2", 12, svc.Def(), 0));
  EXPECT_NE(h1, h3);
  // Another case is another file name, which does not exist.
  int32_t h4 = 0;
  EXPECT_EQ(1292, Provider_Init(&h4, "USERPRV.SO", 10, svc.Def(), 0));
  // The code length counts: the first 7 characters name another file.
  EXPECT_EQ(1292, Provider_Init(&h4, "UserPrv.so", 7, svc.Def(), 0));
  EXPECT_EQ(0, h4);
  EXPECT_EQ(0, Provider_Term(h1));
  EXPECT_EQ(0, Provider_Term(h3));
}

TEST_F(FrameworkTest, ARefusedStopKeepsTheFrameworkAndHandlesNeverRepeat) {
  Start();
  Service svc;
  int32_t h1 = 0, h2 = 0;
  ASSERT_EQ(0, Provider_Init(&h1, "NID", 3, svc.Def(), 0));
  // A stop is refused with 1545 while any instance is registered. The framework stays started and
  // h1 still works.
  EXPECT_EQ(1545, Provider_FrmwTerm()) << "an instance is still registered";
  // The instance is still usable and a new start only counts.
  Rows rows(std::vector<std::vector<std::string>>{{"abc"}});
  EXPECT_EQ(0, Provider_Service(h1, KVZP_METHOD_DEFAULT, nullptr, rows.Set()));
  Framework again;
  ASSERT_EQ(0, Provider_FrmwInit(again.Def()));
  // The argument 1 is needed because this thread already has a NID instance. The restart raised
  // the count to two, so two stops follow.
  ASSERT_EQ(0, Provider_Init(&h2, "NID", 3, svc.Def(), 1));
  EXPECT_GT(h2, h1);
  EXPECT_EQ(0, Provider_Term(h1));
  EXPECT_EQ(0, Provider_Term(h2));
  EXPECT_EQ(0, Provider_FrmwTerm());
  EXPECT_EQ(0, Provider_FrmwTerm());
  started_ = 0;
  // A new first start does not reuse handles.
  Start();
  int32_t h3 = 0;
  ASSERT_EQ(0, Provider_Init(&h3, "NID", 3, svc.Def(), 0));
  // After a full stop and a new first start, handles go on counting up instead of starting over.
  EXPECT_GT(h3, h2);
  EXPECT_EQ(0, Provider_Term(h3));
}

TEST_F(FrameworkTest, InitOnManyThreadsAtOnce) {
  Start();
  constexpr int kThreads = 8;
  std::vector<int32_t> handles(kThreads, 0);
  std::vector<int> rcs(kThreads, -1);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      Service svc;
      rcs[i] = Provider_Init(&handles[i], i % 2 ? "NID" : "EML", 3, svc.Def(), 0);
    });
  for (auto& t : threads) t.join();
  // Sorting lets neighbouring entries be compared, which shows all eight handles are distinct.
  std::vector<int32_t> sorted = handles;
  std::sort(sorted.begin(), sorted.end());
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(0, rcs[i]);
    if (i > 0) {
      EXPECT_NE(sorted[i - 1], sorted[i]);
    }
  }
  for (int32_t h : handles) EXPECT_EQ(0, Provider_Term(h));
  // Once every NID instance has ended, its library is unloaded.
  EXPECT_FALSE(LibraryLoaded(kFull + "/KVZNIDPrvLib.9.1.so"));
}

// ---- Service control block ----

TEST_F(FrameworkTest, ControlBlockChecksAndSourceLists) {
  Start();
  // Each case replaces the default operands.
  struct Case {
    const char* name;
    std::vector<std::pair<int, std::u16string>> ops;  // id, text ("" = integer/flag value via id)
    int method;
    int flags;
    int rc;
    int sources;
    // Only the "list of two" case names more than one column. "zip,zip" names one column twice, so
    // NID takes it with two sources.
    int columns = 1;  // the columns the sources name, each once
  };
  const std::u16string kNoText = u"\x01";
  const Case cases[] = {
      {"list of two", {{KVZP_OPR_SOURCE_COLS, u"name, city"}}, KVZP_METHOD_MASK, 0, 0, 2, 2},
      {"name twice", {{KVZP_OPR_SOURCE_COLS, u"zip,zip"}}, KVZP_METHOD_MASK, 0, 0, 2},
      {"trailing comma", {{KVZP_OPR_SOURCE_COLS, u"name,"}}, KVZP_METHOD_MASK, 0, 61, 0},
      {"empty item", {{KVZP_OPR_SOURCE_COLS, u"name,,city"}}, KVZP_METHOD_MASK, 0, 12, 0},
      {"unknown name", {{KVZP_OPR_SOURCE_COLNAME, u"street"}}, KVZP_METHOD_MASK, 0, 12, 0},
      {"name in lower case", {{KVZP_OPR_SOURCE_COLNAME, u"city"}}, KVZP_METHOD_MASK, 0, 0, 1},
      {"quoted name keeps case", {{KVZP_OPR_SOURCE_COLNAME, u"\"City\""}}, KVZP_METHOD_MASK, 0, 12, 0},
      {"no source with mask", {}, KVZP_METHOD_MASK, 0, 8, 0},
      {"no source with random", {}, KVZP_METHOD_RANDOM, 0, 0, 0},
      {"flags with random", {}, KVZP_METHOD_RANDOM, 1, 10, 0},
      {"method 5128", {{KVZP_OPR_SOURCE_COLNAME, u"city"}}, KVZP_METHOD_DEFAULT, 0, 11, 0},
      {"empty source name", {{KVZP_OPR_SOURCE_COLNAME, u""}}, KVZP_METHOD_MASK, 0, 9, 0},
      {"empty source list", {{KVZP_OPR_SOURCE_COLS, u""}}, KVZP_METHOD_MASK, 0, 9, 0},
      {"last source operand counts", {{KVZP_OPR_SOURCE_COLNAME, u"street"}, {KVZP_OPR_SOURCE_COLS, u"zip"}},
       KVZP_METHOD_MASK, 0, 0, 1},
  };
  // HASH takes several source columns; NID masks one, and a list naming
  // several is refused (114).
  for (const Case& c : cases)
   for (const char* code : {"HASH", "NID"}) {
    SCOPED_TRACE(std::string(c.name) + ", " + code);
    Service svc;
    Operands ops;
    // Each case starts from the mask method and the no-switch flag, then adds its flags and its
    // own operands in order.
    ops.Int(KVZP_OPR_METHOD, c.method).Flag(KVZP_OPR_SWITCH_NA);
    if (c.flags) ops.Int(KVZP_OPR_FLAGS, c.flags);
    for (auto& o : c.ops) ops.W(static_cast<uint16_t>(o.first), o.second);
    DP_SVC_DEF* def = svc.Def();
    // The list has to be linked before its count and first operand are handed to the definition,
    // replacing the defaults.
    ops.Link();
    def->operandCount = ops.Count();
    def->pOperands = ops.First();
    int32_t h = 0;
    int rc = Provider_Init(&h, code, static_cast<int32_t>(strlen(code)), def, 1);
    // NID refuses with 114 a list that is otherwise valid but names more than one column. Every
    // other result is the case's own code.
    const bool refused = std::string(code) == "NID" && c.rc == 0 && c.columns > 1;
    EXPECT_EQ(refused ? 114 : c.rc, rc);
    if (rc == 0) {
      int32_t out[3] = {0, 0, 0};
      int32_t size = 12;
      ASSERT_EQ(0, Provider_GetInfo(h, 1, out, &size));
      // out[0] is the number of sources the provider saw in its control block.
      EXPECT_EQ(c.sources, out[0]);
      EXPECT_EQ(0, Provider_Term(h));
    } else {
      EXPECT_EQ(0, h);
    }
  }
}

TEST_F(FrameworkTest, SourceIndexBounds) {
  Start();
  // The default definition has three fields (the later error entry reports count 3). Indexes 0 to
  // 2 are accepted, 3 and -2 give 73, and -1 gives 9.
  for (auto [index, rc] : std::vector<std::pair<int, int>>{{0, 0}, {2, 0}, {3, 73}, {-1, 9}, {-2, 73}}) {
    SCOPED_TRACE(index);
    Service svc;
    Operands ops;
    ops.Int(KVZP_OPR_METHOD, KVZP_METHOD_MASK).Flag(KVZP_OPR_SWITCH_NA).Int(KVZP_OPR_SOURCE_COLINDEX, index);
    DP_SVC_DEF* def = svc.Def();
    ops.Link();
    def->operandCount = ops.Count();
    def->pOperands = ops.First();
    int32_t h = 0;
    EXPECT_EQ(rc, Provider_Init(&h, "NID", 3, def, 1));
    if (h != 0) {
      EXPECT_EQ(0, Provider_Term(h));
    }
  }
}

TEST_F(FrameworkTest, CheckOrderBadMethodBeforeMissingSwitch) {
  Start();
  Service svc;
  Operands ops;
  ops.Int(KVZP_OPR_METHOD, 1);
  DP_SVC_DEF* def = svc.Def();
  ops.Link();
  def->operandCount = ops.Count();
  def->pOperands = ops.First();
  int32_t h = 0;
  // The unknown method is reported (11) even though no switch operand is given either.
  EXPECT_EQ(11, Provider_Init(&h, "NID", 3, def, 0));
  ops.First()->value.iValue = KVZP_METHOD_MASK;
  // With a valid method, the missing switch gives 7. With no operands at all, the result is 5.
  // None of these checks loads the library.
  EXPECT_EQ(7, Provider_Init(&h, "NID", 3, def, 0));
  def->operandCount = 0;
  EXPECT_EQ(5, Provider_Init(&h, "NID", 3, def, 0));
  EXPECT_FALSE(LibraryLoaded(kFull + "/KVZNIDPrvLib.9.1.so"));
}


// Replaces a service definition's operands with the given ones.
void UseOperands(Service& svc, Operands& ops, DP_SVC_DEF** def) {
  *def = svc.Def();
  // Links the operands first, so that Count and First describe the whole list.
  ops.Link();
  (*def)->operandCount = ops.Count();
  (*def)->pOperands = ops.First();
}

TEST_F(FrameworkTest, SwitchPartFlagsAndFieldList) {
  Start();
  struct Case {
    const char* name;
    void (*add)(Operands&);
    int kind;
    int column;
    std::u16string text;
    std::string raw;
  };
  const Case cases[] = {
      {"literal as multibyte text", [](Operands& o) { o.M(KVZP_OPR_SWITCH_LITERAL, "Lit"); }, 4097, 0, u"Lit", "Lit"},
      {"column name as UTF-16 only", [](Operands& o) { o.W(KVZP_OPR_SWITCH_COLNAME, u"Col"); }, 4100, 0, u"Col", ""},
      {"column index sign-extended", [](Operands& o) { o.Int(KVZP_OPR_SWITCH_COLINDEX, 0x1FFFD); }, 4099, -3, u"", ""},
      {"no switch", [](Operands& o) { o.Flag(KVZP_OPR_SWITCH_NA); }, 4101, 0, u"", ""},
      {"a later switch replaces an earlier one",
       [](Operands& o) { o.M(KVZP_OPR_SWITCH_LITERAL, "Lit").W(KVZP_OPR_SWITCH_COLNAME, u"Col"); }, 4100, 0, u"Col",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Service svc;
    Operands ops;
    ops.Int(KVZP_OPR_METHOD, KVZP_METHOD_MASK).Int(KVZP_OPR_SOURCE_COLINDEX, 1);
    // The flags 0x10003 reach the provider as 3 (the low 16 bits), and the control word 25 arrives
    // as the error limit.
    ops.Int(KVZP_OPR_FLAGS, 0x10003).Int(KVZP_OPR_CTRL_WORD, 25);
    c.add(ops);
    DP_SVC_DEF* def = nullptr;
    UseOperands(svc, ops, &def);
    int32_t h = 0;
    ASSERT_EQ(0, Provider_Init(&h, "NID", 3, def, 1));
    TestBlockInfo info{};
    int32_t size = sizeof info;
    // Info kind 2 fills a TestBlockInfo with what the provider found in its control block.
    ASSERT_EQ(0, Provider_GetInfo(h, 2, &info, &size));
    EXPECT_EQ(c.kind, info.switchKind);
    EXPECT_EQ(c.column, info.switchColumn);
    // switchRaw is filled only for a multibyte operand. The UTF-16 column name leaves it empty.
    EXPECT_EQ(c.text, std::u16string(info.switchText));
    EXPECT_EQ(c.raw, std::string(info.switchRaw));
    EXPECT_EQ(3, info.convertBlocks) << "one conversion block per field";
    EXPECT_EQ(1, info.sourceIndex);
    EXPECT_EQ(3, info.flags) << "the low 16 bits";
    EXPECT_EQ(25, info.errorLimit);
    EXPECT_EQ(1, info.copyToDest);
    EXPECT_EQ(0, Provider_Term(h));
  }
}

TEST_F(FrameworkTest, AFieldWithoutANameIsNeverASource) {
  Start();
  struct {
    uint16_t id;
    const char16_t* text;
    int rc;
    int index;
  } cases[] = {{KVZP_OPR_SOURCE_COLNAME, u"city", 0, 1},
               {KVZP_OPR_SOURCE_COLS, u"zip, city", 0, 2},
               {KVZP_OPR_SOURCE_COLNAME, u"\"\"", 12, 0}};
  for (const auto& c : cases) {
    // Narrows the UTF-16 text one unit at a time, which is enough for these ASCII names.
    SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
    // The first field has no name, so the indexes the sources take start at 1.
    Service svc({u"", u"CITY", u"ZIP"});
    Operands ops;
    ops.Int(KVZP_OPR_METHOD, KVZP_METHOD_MASK).Flag(KVZP_OPR_SWITCH_NA).W(c.id, c.text);
    DP_SVC_DEF* def = nullptr;
    UseOperands(svc, ops, &def);
    int32_t h = 0;
    ASSERT_EQ(c.rc, Provider_Init(&h, "HASH", 4, def, 1));  // a provider of several sources
    if (c.rc != 0) continue;
    TestBlockInfo info{};
    int32_t size = sizeof info;
    ASSERT_EQ(0, Provider_GetInfo(h, 2, &info, &size));
    // The first source's index: CITY is 1. For "zip, city" it is ZIP, which is 2.
    EXPECT_EQ(c.index, info.sourceIndex);
    EXPECT_EQ(0, Provider_Term(h));
  }
}

// Two fields that providers take for one name: a provider would write one
// and the host read the other. Names compare in capitals unless quoted.
TEST_F(FrameworkTest, TwoFieldsOfOneNameAreRefused) {
  Start();
  struct Case {
    const char* name;
    std::vector<std::u16string> fields;
    int rc;
    std::u16string list;  // the entry's field list
  } cases[] = {
      {"same name", {u"CARD", u"NOTE", u"CARD"}, 112, u"1 (CARD) and 3 (CARD)"},
      {"case variant", {u"card", u"CARD"}, 112, u"1 (card) and 2 (CARD)"},
      {"three entries: the first two named", {u"A", u"Card", u"card", u"CARD"}, 112, u"2 (Card) and 3 (card)"},
      {"quoted keeps its case", {u"\"Card\"", u"CARD", u"\"CARD\""}, 0, u""},
      {"quoted twice", {u"\"Card\"", u"\"Card\""}, 112, u"1 (\"Card\") and 2 (\"Card\")"},
      {"nameless fields", {u"", u"CARD", u""}, 0, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Service svc(c.fields);
    Operands ops;
    ops.Int(KVZP_OPR_METHOD, KVZP_METHOD_MASK).Flag(KVZP_OPR_SWITCH_NA).Int(KVZP_OPR_SOURCE_COLINDEX, 1);
    DP_SVC_DEF* def = nullptr;
    UseOperands(svc, ops, &def);
    int32_t h = 0;
    // A refusal (112) happens before any handle is given out, and the library loaded for the check
    // is unloaded again.
    ASSERT_EQ(c.rc, Provider_Init(&h, "NID", 3, def, 1));
    if (c.rc == 0) {
      EXPECT_EQ(0, Provider_Term(h));
      continue;
    }
    EXPECT_EQ(0, h);
    std::vector<char> buf;
    ASSERT_NO_FATAL_FAILURE(OnlyErrorEntry(112, 3, &buf));
    const ECBD* e = reinterpret_cast<const ECBD*>(buf.data());
    // The first of the three tokens names the first two clashing fields, 1-based, each with its
    // name as written.
    EXPECT_EQ(c.list, std::u16string(e->tokens[0].pText));
    EXPECT_FALSE(LibraryLoaded(kFull + "/KVZNIDPrvLib.9.1.so")) << "unloaded again";
  }
}

TEST_F(FrameworkTest, SourceIndexErrorEntryCarriesIndexAndCount) {
  Start();
  Service svc;
  Operands ops;
  ops.Int(KVZP_OPR_METHOD, KVZP_METHOD_MASK).Flag(KVZP_OPR_SWITCH_NA).Int(KVZP_OPR_SOURCE_COLINDEX, -2);
  DP_SVC_DEF* def = nullptr;
  UseOperands(svc, ops, &def);
  int32_t h = 0;
  ASSERT_EQ(73, Provider_Init(&h, "NID", 3, def, 0));
  std::vector<char> buf;
  ASSERT_NO_FATAL_FAILURE(OnlyErrorEntry(73, 2, &buf));
  const ECBD* e = reinterpret_cast<const ECBD*>(buf.data());
  // The tokens are the index as given and the number of fields in the definition.
  EXPECT_EQ(std::u16string(u"-2"), std::u16string(e->tokens[0].pText));
  EXPECT_EQ(std::u16string(u"3"), std::u16string(e->tokens[1].pText));
}

TEST_F(FrameworkTest, UserLibraryByBareFileNameWhenNoDirectoryIsGiven) {
  // No operand 4126 and no KVZPLIBL: a user-written library that is not in
  // the suite's folder is found by the loader's search order (here
  // LD_LIBRARY_PATH, set to the full plug-in directory).
  Framework fw;
  Start(fw);
  Service svc;
  int32_t h = 0;
  // With no library folder anywhere, the user-written library is found through the loader's own
  // search order.
  ASSERT_EQ(0, Provider_Init(&h, "UserPrv.so", 10, svc.Def(), 0));
  int32_t size = 12;
  int32_t out[3];
  EXPECT_EQ(0, Provider_GetInfo(h, 1, out, &size));
  EXPECT_EQ(0, Provider_Term(h));
}

TEST_F(FrameworkTest, BuiltInProviderComesFromTheSuiteFolderWhenNoDirectoryIsGiven) {
  // A test CCN library comes first on LD_LIBRARY_PATH; the suite's own
  // KVZCCNPrvLib.9.1.so is loaded by its full path instead.
  Framework fw;
  Start(fw);
  Service svc;
  int32_t h = 0;
  ASSERT_EQ(0, Provider_Init(&h, "CCN", 3, svc.Def(), 0));
  // The built-in library is taken by its full path from the suite's folder, and the one first on
  // the search path is not loaded.
  EXPECT_TRUE(LibraryLoaded(LibDir() + "/KVZCCNPrvLib.9.1.so"));
  EXPECT_FALSE(LibraryLoaded(PluginDir("full") + "/KVZCCNPrvLib.9.1.so"));
  EXPECT_EQ(0, Provider_Term(h));
}

TEST_F(FrameworkTest, NoIcuCleanupOperandSetsTheAnchorFlag) {
  Framework fw;
  fw.ops.Flag(KVZP_OPR_NO_ICU_CLEANUP);
  Start(fw);
  AnchorBlock* anchor = nullptr;
  ASSERT_EQ(0, KVZPEnvGetAnchorBlock(&anchor));
  // The flag operand sets bNoCleanup in the environment's anchor block.
  EXPECT_EQ(1, anchor->bNoCleanup);
}

TEST_F(FrameworkTest, EmptyMessageDirectoryOperandFallsBackToTheEnvironment) {
  Framework fw(false);
  // An empty message path operand counts as no operand, so KVZPERRL is used.
  fw.ops.M(KVZP_OPR_ERRFILE_PATH, "");
  setenv("KVZPERRL", LibDir().c_str(), 1);
  EXPECT_EQ(0, Provider_FrmwInit(fw.Def()));
  EXPECT_EQ(0, Provider_FrmwTerm());
  // Without KVZPERRL the installed message file is found from any folder.
  unsetenv("KVZPERRL");
  char cwd[4096];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
  ASSERT_EQ(0, chdir("/"));
  // Without KVZPERRL, and with the current folder changed to "/", the installed message file is
  // still found.
  EXPECT_EQ(0, Provider_FrmwInit(fw.Def()));
  EXPECT_EQ(0, Provider_FrmwTerm());
  ASSERT_EQ(0, chdir(cwd));
}

TEST_F(FrameworkTest, MultibyteMessageDirectoryUsesItsOwnCodePage) {
  // A directory named "é" (UTF-8 on disk), given as windows-1252 bytes.
  namespace fs = std::filesystem;
  kvzp_test::TempDir temp("kvzperr");
  const std::string& tmpl = temp.Path();
  fs::path dir = fs::path(tmpl) / "\xC3\xA9";
  fs::create_directory(dir);
  fs::copy_file(fs::path(LibDir()) / "KVZPErrMsgs_EN.xml", dir / "KVZPErrMsgs_EN.xml");
  Framework fw(false);
  // The operand's single byte under code page 1252 has to be converted to the UTF-8 name on disk
  // for the message file to be found.
  fw.ops.M(KVZP_OPR_ERRFILE_PATH, tmpl + "/\xE9", 1252);
  EXPECT_EQ(0, Provider_FrmwInit(fw.Def()));
  EXPECT_EQ(0, Provider_FrmwTerm());
  Framework wide(false);
  // The same folder as UTF-16, with a trailing slash, is found too.
  wide.ops.W(KVZP_OPR_ERRFILE_PATH, kvzp_test::U16(tmpl) + u"/\u00E9/");
  EXPECT_EQ(0, Provider_FrmwInit(wide.Def()));
  EXPECT_EQ(0, Provider_FrmwTerm());
}

TEST_F(FrameworkTest, TraceLinesOfTheFramework) {
  kvzp_test::TempDir dir("kvzptrc");
  // The trace folder variable stays set until the reset below, so the trace files are complete
  // before they are read.
  std::unique_ptr<kvzp_test::ScopedEnv> trcl(new kvzp_test::ScopedEnv("KVZPTRCL", dir.Path()));
  setenv("KVZPTRC", "1", 1);
  Framework fw;
  fw.ops.M(KVZP_OPR_LIBPATH, kFull).Int(KVZP_OPR_MSG_LANGUAGE, 7);
  ASSERT_EQ(0, Provider_FrmwInit(fw.Def()));
  Service svc;
  // Trace flags 7 on this instance, which is loaded from the folder without GetInfo, so its
  // Provider_GetInfo returns 62.
  svc.ops.Int(KVZP_OPR_TRACE_FLAGS, 7).M(KVZP_OPR_LIBPATH, PluginDir("nogetinfo"));
  int32_t h = 0;
  ASSERT_EQ(0, Provider_Init(&h, "NID", 3, svc.Def(), 0));
  int32_t size = 12;
  int32_t out[3];
  EXPECT_EQ(62, Provider_GetInfo(h, 1, out, &size));
  Service failing;
  failing.ops.Int(9001, 1234);
  int32_t h2 = 0;
  EXPECT_EQ(1234, Provider_Init(&h2, "CCN", 3, failing.Def(), 0));
  // Refused because h is still registered. The failed CCN instance was never registered.
  EXPECT_EQ(1545, Provider_FrmwTerm());
  EXPECT_EQ(0, Provider_Term(h));
  EXPECT_EQ(0, Provider_FrmwTerm());
  trcl.reset();

  std::string trace;
  for (const auto& f : std::filesystem::directory_iterator(dir.Path())) trace += kvzp_test::ReadFile(f.path());
  for (const char* text :
       {"KVZPMGR", "Provider_FrmwInitI", "KVZP FRMW PARAM", "Error File A", "Final Error File", "SP FRMW PathA",
        "Entering Function", "Mutex hMutexFrmw Locked", "Control Block Created", "SP PathA", "SP Load File",
        "Library Loaded", "Procedure GetInfo Not Found", "Provider_GetInfo", "Intializing Service Provider",
        "Service Provider Initialized", "SP Path From Framework", "Failed to TerminateList"}) {
    EXPECT_NE(std::string::npos, trace.find(text)) << text;
  }
  // The failing instance has mask 1: its error line is written, its
  // information lines under the mask are not.
  EXPECT_NE(std::string::npos, trace.find("On Error Clean"));
  // Exactly one "Library Loaded" line is written to the trace, for the NID instance.
  EXPECT_EQ(1u, [&] {
    size_t n = 0;
    for (size_t p = trace.find("Library Loaded"); p != std::string::npos; p = trace.find("Library Loaded", p + 1)) ++n;
    return n;
  }());
}

}  // namespace
