// Trace start and end: file names, directories, the header, and safe creation.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "kvzp_dataconv.h"
#include "trace_test_util.h"

namespace kvzp_trace_test {
namespace {

// Writes a file with the given modification time (seconds before now).
void Plant(const std::string& path, int secondsAgo, const std::string& content = "old") {
  // The ASSERT below fails only this helper: a test that calls Plant keeps running after a failed
  // utimensat.
  WriteFile(path, content);
  // Entry 0 is the access time and entry 1 the modification time; both are set to the same past
  // moment so that the planted file's age is exactly secondsAgo.
  struct timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= secondsAgo;
  times[1] = times[0];
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// One row of the table: the files to plant before the start, the maximum passed to KVZPTraceInit,
// and the number the generated name is expected to carry.
struct NameCase {
  const char* label;
  std::vector<std::pair<std::string, int>> files;  // name pattern (%p = pid) and age
  // Zero asks for the default maximum, which the last check of the test expects to be 99.
  int32_t maxNumber;
  int expected;
};

// gtest prints this label, not the bytes of the struct, when a case fails.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

class TraceFileNameTest : public TraceTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(TraceFileNameTest, PicksTheNumberAfterTheNewest) {
  const NameCase& c = GetParam();
  // Only the first %p in a pattern is replaced by pid_; each pattern in the table has at most one.
  for (const auto& f : c.files) {
    std::string name = f.first;
    size_t at = name.find("%p");
    if (at != std::string::npos) name.replace(at, 2, pid_);
    Plant(Path(name), f.second);
  }
  // Only the narrow directory is given, with its exact length and no name, so the file name is
  // generated from the planted files.
  ASSERT_EQ(KVZPTraceInit(nullptr, 0, dir_.c_str(), static_cast<int32_t>(dir_.size()), nullptr, 0, nullptr, 0,
                          c.maxNumber),
            0);
  EXPECT_EQ(CurrentPath(), Path(Generated(c.expected)));
  // The new file holds exactly ExpectedHeader once passed through MaskTimes, so no old content
  // survives.
  EXPECT_EQ(MaskTimes(ReadFile(Path(Generated(c.expected)))), ExpectedHeader());
  // A maximum of 0 is stored as 99; any other value is kept as given.
  EXPECT_EQ(GetTraceAncBlk()->iMaxFileNumber, c.maxNumber != 0 ? c.maxNumber : 99);
}

// Choice goes by modification time, not by size of number: "newer3older7" gives 4 although 7
// exists; the newest at the maximum wraps to 1 ("99newest", "ownMaximum"), as does one above it
// ("aboveOwnMaximum", 50 > 20); "007" reads as 7, so 8 follows. In "strayNames" only _3 matches
// exactly, so it counts as newest despite being oldest and 4 follows. Each label must be a unique
// identifier, since it names the instance.
INSTANTIATE_TEST_SUITE_P(
    Table, TraceFileNameTest,
    ::testing::Values(
        NameCase{"empty", {}, 0, 1},
        NameCase{"older3newer7", {{"KVZP%p_3.trc", 200}, {"KVZP%p_7.trc", 100}}, 0, 8},
        NameCase{"newer3older7", {{"KVZP%p_3.trc", 100}, {"KVZP%p_7.trc", 200}}, 0, 4},
        NameCase{"99newest", {{"KVZP%p_1.trc", 300}, {"KVZP%p_98.trc", 200}, {"KVZP%p_99.trc", 100}}, 0, 1},
        NameCase{"twoDigits", {{"KVZP%p_9.trc", 100}}, 0, 10},
        NameCase{"leadingZeros", {{"KVZP%p_007.trc", 100}}, 0, 8},
        NameCase{"ownMaximum", {{"KVZP%p_5.trc", 100}}, 5, 1},
        NameCase{"belowOwnMaximum", {{"KVZP%p_4.trc", 100}}, 5, 5},
        NameCase{"aboveOwnMaximum", {{"KVZP%p_50.trc", 100}}, 20, 1},
        NameCase{"largeMaximum", {{"KVZP%p_123.trc", 100}}, 500, 124},
        // Stray names never fail the start; the newest numbered file counts.
        NameCase{"strayNames",
                 {{"KVZP%p_3.trc", 500},
                  {"KVZP%p_abc.trc", 10},
                  {"KVZP%p_.trc", 10},
                  {"KVZP%p_7x.trc", 10},
                  {"KVZP%p_-5.trc", 10},
                  {"KVZP%p_99999999999.trc", 10},
                  {"KVZP%p_60.TRC", 10},
                  {"kvzp%p_61.trc", 10},
                  {"KVZP%p_62.trc.bak", 10},
                  {"KVZP%p9_63.trc", 10},
                  {"other.trc", 10}},
                 0,
                 4}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.label); });

// The directory is created now and so is newer than file 2, yet it is skipped: 2 stays the newest
// and 3 is chosen.
TEST_F(TraceTest, DirectoriesOfTheNameAreNotTraceFiles) {
  ASSERT_EQ(mkdir(Path(Generated(40)).c_str(), 0700), 0);
  Plant(Path(Generated(2)), 1000);
  ASSERT_EQ(InitWith(dir_.c_str(), nullptr), 0);
  EXPECT_EQ(CurrentPath(), Path(Generated(3)));
}

// File 99 is the newest and also the default maximum, so the number wraps to 1; the long old
// contents show the file is truncated, not written over in place.
TEST_F(TraceTest, CyclingOverwritesTheOldFileOfTheNumber) {
  Plant(Path(Generated(1)), 300, "old contents that are longer than the header of a trace file ...........");
  Plant(Path(Generated(99)), 100);
  ASSERT_EQ(InitWith(dir_.c_str(), nullptr), 0);
  ASSERT_EQ(CurrentPath(), Path(Generated(1)));
  EXPECT_EQ(MaskTimes(ReadFile(Path(Generated(1)))), ExpectedHeader());
}

// With no directory, name or variable, each start lands in the own directory under the temporary
// directory and takes the number after the last one.
TEST_F(TraceTest, EachStartTakesTheNextNumber) {
  for (int i = 1; i <= 3; ++i) {
    ASSERT_EQ(InitWith(nullptr, nullptr), 0);
    EXPECT_EQ(CurrentPath(), OwnPath(Generated(i)));
    ASSERT_EQ(KVZPTraceTerm(), 0);
    // Make sure the next file is seen as newer even on coarse clocks.
    struct timespec times[2] = {{time(nullptr) - 100 + i, 0}, {time(nullptr) - 100 + i, 0}};
    utimensat(AT_FDCWD, OwnPath(Generated(i)).c_str(), times, 0);
  }
}

// A trailing slash on the directory yields a single separator, and a name is used exactly as
// given, spaces and all, with no extension added.
TEST_F(TraceTest, GivenNameAndDirectory) {
  struct Case {
    std::string dir;
    std::string name;
    std::string path;
  } cases[] = {
      {dir_, "my.trc", dir_ + "/my.trc"},
      {dir_ + "/", "my.trc", dir_ + "/my.trc"},
      {dir_ + "/", "name without extension", dir_ + "/name without extension"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(InitWith(c.dir.c_str(), c.name.c_str()), 0) << c.path;
    EXPECT_EQ(CurrentPath(), c.path);
    // The buffer size counts the terminator: a path of 13 characters gives 14.
    EXPECT_EQ(GetTraceAncBlk()->iPathBufferSize, static_cast<int32_t>(c.path.size() + 1));
    EXPECT_EQ(MaskTimes(ReadFile(c.path)), ExpectedHeader());
    // Each case is ended before the next starts, so every case begins from a stopped trace.
    EXPECT_EQ(KVZPTraceTerm(), 0);
  }
}

TEST_F(TraceTest, GivenLengthsAreHonoured) {
  // Only as many bytes as given, and never past a terminator.
  std::string dir = dir_ + "/ignored";
  // The directory text carries "/ignored" but its length covers only dir_, and the name length 7
  // keeps "abc.trc" and drops "XYZ".
  ASSERT_EQ(KVZPTraceInit(nullptr, 0, dir.c_str(), static_cast<int32_t>(dir_.size()), nullptr, 0,
                          "abc.trcXYZ", 7, 0),
            0);
  EXPECT_EQ(CurrentPath(), dir_ + "/abc.trc");
  ASSERT_EQ(KVZPTraceTerm(), 0);
  // Lengths of 4096 and 100 run past both texts; the terminator ends each one.
  ASSERT_EQ(KVZPTraceInit(nullptr, 0, dir_.c_str(), 4096, nullptr, 0, "x.trc", 100, 0), 0);
  EXPECT_EQ(CurrentPath(), dir_ + "/x.trc");
}

TEST_F(TraceTest, ExistingFileOfTheGivenNameIsTruncated) {
  // A 5000-byte file at the given name is cut down to just the header.
  WriteFile(Path("given.trc"), std::string(5000, 'x'));
  ASSERT_EQ(InitWith(dir_.c_str(), "given.trc"), 0);
  EXPECT_EQ(MaskTimes(ReadFile(Path("given.trc"))), ExpectedHeader());
}

TEST_F(TraceTest, NewFilesAreForTheOwnerOnly) {
  // With umask 0 the 0600 mode must come from the trace code itself; the umask is restored before
  // any assertion can leave the test with it still at 0.
  mode_t old = umask(0);
  int rc = InitWith(dir_.c_str(), "mode.trc");
  umask(old);
  ASSERT_EQ(rc, 0);
  struct stat sb;
  ASSERT_EQ(stat(Path("mode.trc").c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 0777, 0600u);
}

TEST_F(TraceTest, EnvironmentVariablesAndTheirOrder) {
  std::string envDir = dir_ + "/env";
  ASSERT_EQ(mkdir(envDir.c_str(), 0700), 0);
  {
    // KVZPTRCL gives the directory and KVZPTRCNAME the name when neither is passed as an argument.
    ScopedEnv l("KVZPTRCL", envDir.c_str());
    ScopedEnv n("KVZPTRCNAME", "fromenv.trc");
    ASSERT_EQ(InitWith(nullptr, nullptr), 0);
    EXPECT_EQ(CurrentPath(), envDir + "/fromenv.trc");
    ASSERT_EQ(KVZPTraceTerm(), 0);
    // Given texts come first.
    ASSERT_EQ(InitWith(dir_.c_str(), "given.trc"), 0);
    EXPECT_EQ(CurrentPath(), dir_ + "/given.trc");
    ASSERT_EQ(KVZPTraceTerm(), 0);
  }
  {
    // Empty variables count as unset.
    ScopedEnv l("KVZPTRCL", "");
    ScopedEnv n("KVZPTRCNAME", "");
    // With both variables empty the start falls back to a generated name in the own directory.
    ASSERT_EQ(InitWith(nullptr, nullptr), 0);
    EXPECT_EQ(CurrentPath(), OwnPath(Generated(1)));
  }
}

TEST_F(TraceTest, Utf16NameAndDirectory) {
  // Data conversion is started before any UTF-16 argument is used and ended at the close of the
  // test.
  ASSERT_EQ(KVZPInitDataConversion(), 0);
  // Each byte of dir_ is widened to one code unit, which gives the same text only for ASCII paths.
  std::u16string dir(dir_.begin(), dir_.end());
  std::u16string name = u"wide.trc";
  // Wide lengths are in bytes: two per code unit, so "wide.trc" gives 16.
  int rc = KVZPTraceInit(dir.c_str(), static_cast<int32_t>(dir.size() * 2), nullptr, 0, name.c_str(),
                         static_cast<int32_t>(name.size() * 2), nullptr, 0, 0);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(CurrentPath(), dir_ + "/wide.trc");
  EXPECT_EQ(KVZPTraceTerm(), 0);
  // A length that counts the terminator too.
  rc = KVZPTraceInit(dir.c_str(), static_cast<int32_t>(dir.size() * 2 + 2), nullptr, 0, name.c_str(),
                     static_cast<int32_t>(name.size() * 2 + 2), nullptr, 0, 0);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(CurrentPath(), dir_ + "/wide.trc");
  EXPECT_EQ(KVZPTraceTerm(), 0);
  KVZPTermDataConversion();
}

TEST_F(TraceTest, InitErrorCodes) {
  ASSERT_EQ(KVZPInitDataConversion(), 0);
  // lone holds an unpaired UTF-16 low surrogate between two letters, which cannot be converted;
  // its length 6 covers three code units.
  const char16_t lone[] = {u'a', 0xDC00, u'b', 0};
  const char16_t ok[] = u"x.trc";
  std::u16string wdir(dir_.begin(), dir_.end());
  // A TMPDIR of 3000 characters is used for the case where no temporary directory can serve.
  std::string longTmp(3000, 'd');
  struct Case {
    const char* label;
    const KVZP_WCHAR* wdir;
    int32_t wdirLen;
    const char* dir;
    int32_t dirLen;
    const KVZP_WCHAR* wname;
    int32_t wnameLen;
    const char* name;
    int32_t nameLen;
    const char* tmpdir;
    int expected;
  } cases[] = {
      {"dir length 0", nullptr, 0, dir_.c_str(), 0, nullptr, 0, "a.trc", 5, nullptr, 6918},
      {"dir length negative", nullptr, 0, dir_.c_str(), -4, nullptr, 0, "a.trc", 5, nullptr, 6918},
      {"dir empty text", nullptr, 0, "", 10, nullptr, 0, "a.trc", 5, nullptr, 6918},
      {"wide dir length 0", wdir.c_str(), 0, nullptr, 0, nullptr, 0, "a.trc", 5, nullptr, 6918},
      {"wide dir one byte", wdir.c_str(), 1, nullptr, 0, nullptr, 0, "a.trc", 5, nullptr, 6918},
      {"name length 0", nullptr, 0, dir_.c_str(), 4096, nullptr, 0, "a.trc", 0, nullptr, 6919},
      {"name length negative", nullptr, 0, dir_.c_str(), 4096, nullptr, 0, "a.trc", -1, nullptr, 6919},
      {"name empty text", nullptr, 0, dir_.c_str(), 4096, nullptr, 0, "", 3, nullptr, 6919},
      {"wide name length 0", nullptr, 0, dir_.c_str(), 4096, ok, 0, nullptr, 0, nullptr, 6919},
      {"wide name broken", nullptr, 0, dir_.c_str(), 4096, lone, 6, nullptr, 0, nullptr, 6920},
      {"wide dir broken", lone, 6, nullptr, 0, ok, 10, nullptr, 0, nullptr, 6914},
      {"no temporary directory", nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, longTmp.c_str(), 6913},
      {"missing directory", nullptr, 0, "/nonexistent-kvzp-dir", 21, nullptr, 0, "a.trc", 5, nullptr, 6915},
      {"missing directory generated", nullptr, 0, "/nonexistent-kvzp-dir", 21, nullptr, 0, nullptr, 0,
       nullptr, 6915},
      {"name is a directory", nullptr, 0, "/", 1, nullptr, 0, "tmp", 3, nullptr, 6915},
  };
  for (const auto& c : cases) {
    std::unique_ptr<ScopedEnv> tmp;
    // TMPDIR is changed only for rows that give it, and the unique_ptr puts it back at the end of
    // each pass.
    if (c.tmpdir != nullptr) tmp.reset(new ScopedEnv("TMPDIR", c.tmpdir));
    EXPECT_EQ(KVZPTraceInit(c.wdir, c.wdirLen, c.dir, c.dirLen, c.wname, c.wnameLen, c.name, c.nameLen, 0),
              c.expected)
        << c.label;
    // A failed start leaves nothing started.
    EXPECT_EQ(KVZPIsTraceInitialized(), 0) << c.label;
    EXPECT_EQ(GetTraceAncBlk()->pTraceFile, nullptr) << c.label;
    EXPECT_EQ(GetTraceAncBlk()->pszTracePath, nullptr) << c.label;
    // Ending after a failed start still returns 0.
    EXPECT_EQ(KVZPTraceTerm(), 0) << c.label;
  }
  KVZPTermDataConversion();
}

// Ending before any start is accepted and returns 0.
TEST_F(TraceTest, StateAcrossStartAndEnd) {
  EXPECT_EQ(KVZPIsTraceInitialized(), 0);
  EXPECT_EQ(KVZPTraceTerm(), 0);  // nothing started
  ASSERT_EQ(InitWith(nullptr, nullptr, 7), 0);
  // The same anchor block is read after later calls, so a shows the state each call leaves.
  const TraceAnchorBlock* a = GetTraceAncBlk();
  EXPECT_EQ(KVZPIsTraceInitialized(), 1);
  EXPECT_EQ(a->bStarted, 1);
  EXPECT_NE(a->pTraceFile, nullptr);
  EXPECT_EQ(a->iMaxFileNumber, 7);
  // A second start ends the first and opens the next file.
  ASSERT_EQ(InitWith(nullptr, nullptr, 7), 0);
  EXPECT_EQ(KVZPIsTraceInitialized(), 1);
  EXPECT_EQ(KVZPTraceTerm(), 0);
  EXPECT_EQ(KVZPIsTraceInitialized(), 0);
  EXPECT_EQ(a->pTraceFile, nullptr);
  EXPECT_EQ(a->pszTracePath, nullptr);
  EXPECT_EQ(KVZPTraceTerm(), 0);
}

// Planted entries are never followed, truncated or written.
TEST_F(TraceTest, PlantedLinkAtTheGivenNameIsRefused) {
  // The link at the given name makes the start fail, and the file it points to keeps its contents.
  std::string victim = Path("victim");
  WriteFile(victim, "precious");
  ASSERT_EQ(symlink(victim.c_str(), Path("link.trc").c_str()), 0);
  EXPECT_EQ(InitWith(dir_.c_str(), "link.trc"), KVZP_TRC_RC_CREATE_FILE);
  EXPECT_EQ(ReadFile(victim), "precious");
  // A dangling link is not followed to create its target either.
  ASSERT_EQ(symlink(Path("target").c_str(), Path("dangling.trc").c_str()), 0);
  EXPECT_EQ(InitWith(dir_.c_str(), "dangling.trc"), KVZP_TRC_RC_CREATE_FILE);
  EXPECT_FALSE(fs::exists(Path("target")));
}

TEST_F(TraceTest, PlantedLinkAtTheGeneratedNameIsRefused) {
  // A directory named in KVZPTRCL keeps its files where they are.
  ScopedEnv l("KVZPTRCL", dir_.c_str());
  // File 1 is the newest, so the next number is 2; in a directory named in KVZPTRCL the link there
  // makes the start fail instead of moving on to 3.
  std::string victim = Path("victim");
  Plant(victim, 1000, "precious");
  Plant(Path(Generated(1)), 10);
  ASSERT_EQ(symlink(victim.c_str(), Path(Generated(2)).c_str()), 0);
  EXPECT_EQ(InitWith(nullptr, nullptr), KVZP_TRC_RC_CREATE_FILE);
  EXPECT_EQ(ReadFile(victim), "precious");
}

TEST_F(TraceTest, HardLinkedFileIsRefused) {
  WriteFile(Path("victim"), "precious");
  // A second name for the same file is refused as well, even though it is a regular file.
  ASSERT_EQ(link(Path("victim").c_str(), Path("hard.trc").c_str()), 0);
  EXPECT_EQ(InitWith(dir_.c_str(), "hard.trc"), KVZP_TRC_RC_CREATE_FILE);
  EXPECT_EQ(ReadFile(Path("victim")), "precious");
}

TEST_F(TraceTest, FifoIsRefusedWithoutBlocking) {
  // Opening a FIFO for writing with no reader would block; the test returning at all shows that it
  // does not.
  ASSERT_EQ(mkfifo(Path("fifo.trc").c_str(), 0600), 0);
  EXPECT_EQ(InitWith(dir_.c_str(), "fifo.trc"), KVZP_TRC_RC_CREATE_FILE);
}

TEST_F(TraceTest, FileOfAnotherUserIsRefused) {
  // Only root can hand the file to another uid and gid, so the test is skipped otherwise.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
  WriteFile(Path("theirs.trc"), "precious");
  ASSERT_EQ(chown(Path("theirs.trc").c_str(), 65534, 65534), 0);
  EXPECT_EQ(InitWith(dir_.c_str(), "theirs.trc"), KVZP_TRC_RC_CREATE_FILE);
  EXPECT_EQ(ReadFile(Path("theirs.trc")), "precious");
}

// ---- The shared temporary directory ----

bool IsLink(const std::string& path) {
  // lstat reports the link itself, not its target.
  struct stat sb;
  return lstat(path.c_str(), &sb) == 0 && S_ISLNK(sb.st_mode);
}

// stat follows links; the special bits are kept along with the permissions, and 0 is returned when
// stat fails.
mode_t Mode(const std::string& path) {
  struct stat sb;
  return stat(path.c_str(), &sb) == 0 ? (sb.st_mode & 07777) : 0;
}

TEST_F(TraceTest, OwnDirectoryUnderTheTemporaryDirectory) {
  // Without any directory, name or variable the file goes into the own directory, which must be a
  // real directory, not a link, with mode 0700, owned by the effective user, and holding a 0600
  // file.
  mode_t old = umask(0);
  int rc = InitWith(nullptr, nullptr);
  umask(old);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(CurrentPath(), OwnPath(Generated(1)));
  struct stat sb;
  ASSERT_EQ(lstat(OwnDir().c_str(), &sb), 0);
  EXPECT_TRUE(S_ISDIR(sb.st_mode));
  EXPECT_EQ(sb.st_mode & 0777, 0700u);
  EXPECT_EQ(sb.st_uid, geteuid());
  EXPECT_EQ(Mode(OwnPath(Generated(1))), 0600u);
  EXPECT_EQ(MaskTimes(ReadFile(OwnPath(Generated(1)))), ExpectedHeader());
  // A given name goes there too.
  ASSERT_EQ(KVZPTraceTerm(), 0);
  // A given name with no directory is placed in the own directory too.
  ASSERT_EQ(InitWith(nullptr, "given.trc"), 0);
  EXPECT_EQ(CurrentPath(), OwnPath("given.trc"));
}

// What other users can plant in the shared directory stops no start and is
// never followed or written.
TEST_F(TraceTest, PlantedNamesInTheTemporaryDirectoryStopNoStart) {
  // A link into a missing directory, a link to a missing target and a file writable by all sit at
  // the first three generated names beside the own directory.
  ASSERT_EQ(symlink("/nonexistent-kvzp/x", Path(Generated(1)).c_str()), 0);
  ASSERT_EQ(symlink(Path("target").c_str(), Path(Generated(2)).c_str()), 0);
  WriteFile(Path(Generated(3)), "open to all");
  ASSERT_EQ(chmod(Path(Generated(3)).c_str(), 0666), 0);
  // Each of three starts succeeds and puts its file under the own directory; the planted entries
  // are left as they were.
  for (int i = 1; i <= 3; ++i) {
    ASSERT_EQ(InitWith(nullptr, nullptr), 0) << i;
    EXPECT_EQ(CurrentPath().rfind(OwnDir() + "/", 0), 0u) << CurrentPath();
    ASSERT_EQ(KVZPTraceTerm(), 0);
  }
  EXPECT_TRUE(IsLink(Path(Generated(1))));
  EXPECT_FALSE(fs::exists(Path("target")));
  EXPECT_EQ(ReadFile(Path(Generated(3))), "open to all");
  EXPECT_EQ(Mode(Path(Generated(3))), 0666u);
}

// In the own directory each file is created new: a taken name, whatever it
// is, passes to the next number.
TEST_F(TraceTest, TakenNamesPassToTheNextNumber) {
  // Whether the newest counts as 5 or as the link just made at 6, numbers 6 and 7 are taken, so 8
  // is created, with mode 0600.
  ASSERT_EQ(mkdir(OwnDir().c_str(), 0700), 0);
  Plant(OwnPath(Generated(5)), 100);
  ASSERT_EQ(symlink(Path("target").c_str(), OwnPath(Generated(6)).c_str()), 0);
  Plant(OwnPath(Generated(7)), 200, "open to all");
  ASSERT_EQ(chmod(OwnPath(Generated(7)).c_str(), 0666), 0);
  ASSERT_EQ(InitWith(nullptr, nullptr), 0);
  EXPECT_EQ(CurrentPath(), OwnPath(Generated(8)));
  EXPECT_EQ(Mode(OwnPath(Generated(8))), 0600u);
  EXPECT_FALSE(fs::exists(Path("target")));
  EXPECT_EQ(ReadFile(OwnPath(Generated(7))), "open to all");
  EXPECT_EQ(Mode(OwnPath(Generated(7))), 0666u);
}

TEST_F(TraceTest, TakenNumbersWrapWithinTheRange) {
  // Newest 4 under a maximum of 5 points to 5, which is taken; wrapping gives 1, also taken, so 2
  // is used.
  ASSERT_EQ(mkdir(OwnDir().c_str(), 0700), 0);
  Plant(OwnPath(Generated(1)), 300);
  Plant(OwnPath(Generated(4)), 100);  // newest; 5 and 1 are taken
  Plant(OwnPath(Generated(5)), 200);
  ASSERT_EQ(InitWith(nullptr, nullptr, 5), 0);
  EXPECT_EQ(CurrentPath(), OwnPath(Generated(2)));
}

TEST_F(TraceTest, EveryNumberTakenReusesTheNextAsBefore) {
  // Numbers 1 to 3 are all taken; after the newest, 2, comes 3, which is truncated and reused as
  // in a directory the user gives.
  ASSERT_EQ(mkdir(OwnDir().c_str(), 0700), 0);
  Plant(OwnPath(Generated(1)), 300, "old contents that are longer than the header of a trace file ...........");
  Plant(OwnPath(Generated(2)), 100);
  Plant(OwnPath(Generated(3)), 200);
  ASSERT_EQ(InitWith(nullptr, nullptr, 3), 0);
  ASSERT_EQ(CurrentPath(), OwnPath(Generated(3)));
  EXPECT_EQ(MaskTimes(ReadFile(OwnPath(Generated(3)))), ExpectedHeader());
}

TEST_F(TraceTest, OwnDirectoryOpenToOthersIsClosed) {
  // An existing own directory open to all is kept but set back to 0700.
  ASSERT_EQ(mkdir(OwnDir().c_str(), 0700), 0);
  ASSERT_EQ(chmod(OwnDir().c_str(), 0777), 0);
  ASSERT_EQ(InitWith(nullptr, nullptr), 0);
  EXPECT_EQ(CurrentPath(), OwnPath(Generated(1)));
  EXPECT_EQ(Mode(OwnDir()), 0700u);
}

// A planted entry at the own directory's name is not used; a new directory
// of the user's own takes its place.
TEST_F(TraceTest, PlantedOwnDirectoryIsNotUsed) {
  // A link at the own directory's name is not followed: a new directory named after it plus "-" is
  // used, and the link's target stays empty. That new directory has mode 0700.
  std::string elsewhere = Path("elsewhere");
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0777), 0);
  ASSERT_EQ(symlink(elsewhere.c_str(), OwnDir().c_str()), 0);
  ASSERT_EQ(InitWith(nullptr, nullptr), 0);
  const std::string path = CurrentPath();
  EXPECT_EQ(path.rfind(OwnDir() + "-", 0), 0u) << path;
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_EQ(Mode(fs::path(path).parent_path().string()), 0700u);
  ASSERT_EQ(KVZPTraceTerm(), 0);
  // A plain file at the name.
  ASSERT_EQ(unlink(OwnDir().c_str()), 0);
  WriteFile(OwnDir(), "not a directory");
  ASSERT_EQ(InitWith(nullptr, nullptr), 0);
  EXPECT_EQ(CurrentPath().rfind(OwnDir() + "-", 0), 0u) << CurrentPath();
  EXPECT_EQ(ReadFile(OwnDir()), "not a directory");
}

TEST_F(TraceTest, OwnDirectoryOfAnotherUserIsNotUsed) {
  // Only root can hand the directory to another uid and gid; the directory given away must stay
  // empty.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a directory away";
  ASSERT_EQ(mkdir(OwnDir().c_str(), 0777), 0);
  ASSERT_EQ(chown(OwnDir().c_str(), 65534, 65534), 0);
  ASSERT_EQ(InitWith(nullptr, nullptr), 0);
  EXPECT_EQ(CurrentPath().rfind(OwnDir() + "-", 0), 0u) << CurrentPath();
  EXPECT_TRUE(fs::is_empty(OwnDir()));
}

}  // namespace
}  // namespace kvzp_trace_test
