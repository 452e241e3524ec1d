/*
 * Tests of the operating-system layer: the recursive, owned mutex and its locked increment, thread
 * ids, and library loading, including the checks that refuse special or cut files before the
 * loader opens them. They also cover the library and temporary directories and the
 * case-insensitive directory scan. The library tests load KVZP_TEST_LIB, a library that exports
 * KvzpTestAnswer, and copy or cut it inside temporary directories.
 */
#include "kvzp_os.h"

#include <gtest/gtest.h>

#include <elf.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kvzp_test_support.h"

namespace {

TEST(OsMutex, ReentrantLockNeedsMatchingUnlocks) {
  KVZP_MUTEX m = nullptr;
  ASSERT_EQ(0, KVZPCreateMutex(&m));
  ASSERT_NE(nullptr, m);
  EXPECT_EQ(0, KVZPLockMutex(&m, 0));
  EXPECT_EQ(0, KVZPLockMutex(&m, 0));
  EXPECT_EQ(0, KVZPUnlockMutex(&m));
  // Two locks minus one unlock leaves the count at 1, so KVZPDestroyMutex refuses before it tries
  // the mutex.
  EXPECT_EQ(1306, KVZPDestroyMutex(&m)) << "still held once";

  // Another thread cannot take it until the last unlock.
  std::atomic<bool> got{false};
  // This thread blocks in pthread_mutex_lock until the main thread's last unlock below.
  std::thread t([&] {
    KVZPLockMutex(&m, 0);
    got = true;
    KVZPUnlockMutex(&m);
  });
  usleep(20000);
  EXPECT_FALSE(got.load());
  EXPECT_EQ(0, KVZPUnlockMutex(&m));
  t.join();
  EXPECT_TRUE(got.load());

  // After the last unlock the owner is 0 and depth is 0, so KVZPUnlockMutex refuses before it
  // touches the pthread mutex.
  EXPECT_EQ(1296, KVZPUnlockMutex(&m)) << "unlock of a free mutex";
  EXPECT_EQ(0, KVZPDestroyMutex(&m));
  EXPECT_EQ(nullptr, m);
}

TEST(OsMutex, DestroyWhileAnotherThreadHoldsItIsRefused) {
  KVZP_MUTEX m = nullptr;
  ASSERT_EQ(0, KVZPCreateMutex(&m));
  std::atomic<int> stage{0};
  std::thread t([&] {
    KVZPLockMutex(&m, 0);
    stage = 1;
    while (stage.load() != 2) usleep(1000);
    KVZPUnlockMutex(&m);
  });
  while (stage.load() != 1) usleep(1000);
  // The lock count is 1 while the other thread holds the mutex, so the destroy is refused.
  EXPECT_EQ(1306, KVZPDestroyMutex(&m));
  // The owner recorded in the mutex is the other thread, so this thread's unlock fails the owner
  // check.
  EXPECT_EQ(1296, KVZPUnlockMutex(&m)) << "not the holder";
  stage = 2;
  t.join();
  EXPECT_EQ(0, KVZPDestroyMutex(&m));
}

// A wrong-thread unlock that overlaps the holder's own unlock changes
// nothing: the holder's unlocks all succeed and the mutex ends free.
TEST(OsMutex, WrongThreadUnlockDoesNotDisturbTheHolder) {
  KVZP_MUTEX m = nullptr;
  ASSERT_EQ(0, KVZPCreateMutex(&m));
  std::atomic<bool> done{false};
  std::atomic<int> intruderSuccesses{0};
  // Each of the intruder's unlocks must fail the owner check, whether the mutex is free or held by
  // the main thread; any other result counts as a success.
  std::thread intruder([&] {
    while (!done.load(std::memory_order_relaxed))
      if (KVZPUnlockMutex(&m) != 1296) ++intruderSuccesses;
  });
  int holderFailures = 0;
  // The 200000 lock and unlock pairs give the intruder many chances to run between the holder's
  // lock and its unlock.
  for (int i = 0; i < 200000; ++i) {
    if (KVZPLockMutex(&m, 0) != 0) {
      ++holderFailures;
      break;
    }
    if (KVZPUnlockMutex(&m) != 0) {
      ++holderFailures;
      break;
    }
  }
  done = true;
  intruder.join();
  EXPECT_EQ(0, holderFailures);
  EXPECT_EQ(0, intruderSuccesses.load());
  // A held mutex would make the destroy fail, either through the lock count or through
  // pthread_mutex_trylock.
  EXPECT_EQ(0, KVZPDestroyMutex(&m)) << "the mutex was left held";
}

TEST(OsMutex, BadHandles) {
  KVZP_MUTEX m = nullptr;
  EXPECT_EQ(1305, KVZPLockMutex(&m, 0));
  EXPECT_EQ(1305, KVZPUnlockMutex(&m));
  EXPECT_EQ(1305, KVZPDestroyMutex(&m));
  EXPECT_EQ(1305, KVZPLockMutex(nullptr, 0));
  int32_t n = 0;
  // KVZPIncrementLocked passes the null handle to KVZPLockMutex and returns its code without
  // touching n.
  EXPECT_EQ(1305, KVZPIncrementLocked(&n, &m));
}

TEST(OsMutex, IncrementUnderContention) {
  KVZP_MUTEX m = nullptr;
  ASSERT_EQ(0, KVZPCreateMutex(&m));
  int32_t count = 0;
  // 8 threads times 20000 increments must end at exactly 160000; any increment lost outside the
  // mutex would lower the total.
  constexpr int kThreads = 8, kPerThread = 20000;
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&] {
      // ASSERT_EQ inside the lambda only returns from that thread's loop; the failure is still
      // recorded for the test.
      for (int j = 0; j < kPerThread; ++j) ASSERT_EQ(0, KVZPIncrementLocked(&count, &m));
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(kThreads * kPerThread, count);
  EXPECT_EQ(0, KVZPDestroyMutex(&m));
}

TEST(OsThreads, IdsAreStablePerThreadAndDistinct) {
  uint32_t mine = KVZPGetThreadId();
  EXPECT_EQ(mine, KVZPGetThreadId());
  // On Linux, the gettid of a process's main thread equals its process id.
  EXPECT_EQ(static_cast<uint32_t>(getpid()), mine) << "the main thread's id is the process id";
  uint32_t other = 0;
  std::thread([&] { other = KVZPGetThreadId(); }).join();
  EXPECT_NE(0u, other);
  EXPECT_EQ(1, KVZPIsSameThread(mine, mine));
  EXPECT_EQ(0, KVZPIsSameThread(mine, other));
}

TEST(OsLibrary, LoadResolveUnload) {
  KVZP_LIBHANDLE h = nullptr;
  ASSERT_EQ(0, KVZPLoadLibrary(KVZP_TEST_LIB, &h));
  void* p = nullptr;
  ASSERT_EQ(0, KVZPGetProcAddress(h, "KvzpTestAnswer", &p));
  EXPECT_EQ(42, reinterpret_cast<int (*)()>(p)());
  // The test expects the name without default visibility to be absent from the symbol table that
  // dlsym searches.
  EXPECT_EQ(1293, KVZPGetProcAddress(h, "KvzpTestHidden", &p)) << "hidden names are not exported";
  EXPECT_EQ(nullptr, p);
  // dlsym matches names exactly, so the lower-case spelling is not found.
  EXPECT_EQ(1293, KVZPGetProcAddress(h, "kvzptestanswer", &p)) << "exact name only";
  EXPECT_EQ(0, KVZPUnloadLibrary(h));
}

TEST(OsLibrary, Failures) {
  // The handle starts as a non-null value so that the test can check that KVZPLoadLibrary clears
  // it on failure.
  KVZP_LIBHANDLE h = reinterpret_cast<KVZP_LIBHANDLE>(1);
  // stat fails on this path, so CheckLibraryFile answers Missing and no dlopen is tried.
  EXPECT_EQ(1292, KVZPLoadLibrary("/nonexistent/dir/lib.so", &h));
  EXPECT_EQ(nullptr, h);
  // A bare name goes to CheckSearchedLibrary, which answers Fits when no file is found; dlopen
  // then fails, and with no '/' in the name the generic load-failure code is returned.
  EXPECT_EQ(1282, KVZPLoadLibrary("KVZPNoSuchLibrary.so", &h));
  // An empty name returns the same code as a missing file, before any check.
  EXPECT_EQ(1292, KVZPLoadLibrary("", &h));
  // A file that is not a library.
  char tmpl[] = "/tmp/kvzposXXXXXX";
  int fd = mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(5, write(fd, "hello", 5));
  close(fd);
  // The file is 5 bytes, less than an ELF header, so CheckLibraryFile answers OtherKind and dlopen
  // is tried. When it fails, the file exists and is readable, so the invalid-library code is
  // returned.
  EXPECT_EQ(1287, KVZPLoadLibrary(tmpl, &h));
  unlink(tmpl);
  void* p = nullptr;
  EXPECT_EQ(1285, KVZPGetProcAddress(nullptr, "x", &p));
  EXPECT_EQ(1285, KVZPUnloadLibrary(nullptr));
}

// The first `bytes` bytes of `from` as a file `to`.
void CutCopy(const std::string& from, const std::string& to, size_t bytes) {
  std::string content = kvzp_test::ReadFile(from);
  ASSERT_GE(content.size(), bytes);
  kvzp_test::WriteFile(to, content.substr(0, bytes));
}

// The end of the last loaded segment's bytes in an ELF file.
size_t SegmentsEnd(const std::string& path) {
  std::string content = kvzp_test::ReadFile(path);
  Elf64_Ehdr eh{};
  memcpy(&eh, content.data(), sizeof eh);
  size_t end = 0;
  for (int i = 0; i < eh.e_phnum; ++i) {
    Elf64_Phdr ph{};
    memcpy(&ph, content.data() + eh.e_phoff + i * sizeof ph, sizeof ph);
    if (ph.p_type == PT_LOAD) end = std::max<size_t>(end, ph.p_offset + ph.p_filesz);
  }
  return end;
}

// Names the loader must not be handed: opening a FIFO waits for a writer,
// and a segment past the end of a cut file faults when it is touched.
TEST(OsLibrary, WhatIsNoWholeLibraryIsRefusedBeforeLoading) {
  kvzp_test::TempDir dir("kvzposlib");
  ASSERT_EQ(0, mkfifo(dir.File("fifo.so").c_str(), 0600));
  ASSERT_EQ(0, symlink(dir.File("fifo.so").c_str(), dir.File("link.so").c_str()));
  ASSERT_EQ(0, mkdir(dir.File("dir.so").c_str(), 0700));
  const size_t end = SegmentsEnd(KVZP_TEST_LIB);
  // The cut must leave a positive size inside the file, so the segments must end past 4096 bytes.
  ASSERT_GT(end, 4096u);
  CutCopy(KVZP_TEST_LIB, dir.File("segments_cut.so"), end - 4096);  // inside the last segment
  CutCopy(KVZP_TEST_LIB, dir.File("headers_cut.so"), end);          // its section headers gone
  CutCopy(KVZP_TEST_LIB, dir.File("header_only.so"), sizeof(Elf64_Ehdr));
  // Each file ends in the invalid-library code by a different path. fifo.so, its symlink (stat
  // follows the link) and dir.so are not regular files. The program headers of segments_cut.so and
  // the section header table of headers_cut.so no longer lie within the file. header_only.so has a
  // whole ELF header but no room for program headers.
  for (const char* name : {"segments_cut.so", "fifo.so", "link.so", "dir.so", "headers_cut.so", "header_only.so"}) {
    SCOPED_TRACE(name);
    KVZP_LIBHANDLE h = reinterpret_cast<KVZP_LIBHANDLE>(1);
    EXPECT_EQ(1287, KVZPLoadLibrary(dir.File(name).c_str(), &h));
    EXPECT_EQ(nullptr, h);
  }
  // A whole copy loads.
  CutCopy(KVZP_TEST_LIB, dir.File("whole.so"), kvzp_test::ReadFile(KVZP_TEST_LIB).size());
  KVZP_LIBHANDLE h = nullptr;
  ASSERT_EQ(0, KVZPLoadLibrary(dir.File("whole.so").c_str(), &h));
  EXPECT_EQ(0, KVZPUnloadLibrary(h));
}

TEST(OsPaths, LibPathIsTheDirectoryOfTheLibrary) {
  char buf[3073];
  int32_t len = -1;
  // On success the length counts the bytes before the NUL, including the trailing '/'.
  ASSERT_EQ(0, KVZPGetLibPath(buf, sizeof buf, &len));
  ASSERT_GT(len, 0);
  EXPECT_EQ(static_cast<size_t>(len), strlen(buf));
  EXPECT_EQ('/', buf[len - 1]);
  std::string lib = std::string(buf) + "KVZPOSLib.9.1.so";
  EXPECT_EQ(0, access(lib.c_str(), R_OK)) << lib;
  // A 2-byte buffer cannot hold the directory plus its NUL.
  EXPECT_EQ(1313, KVZPGetLibPath(buf, 2, &len));
  EXPECT_EQ(1314, KVZPGetLibPath(buf, 0, &len));
  // A null buffer is checked before the size.
  EXPECT_EQ(1308, KVZPGetLibPath(nullptr, 10, &len));
}

TEST(OsPaths, TempPathFollowsTmpdir) {
  kvzp_test::ScopedEnv tmpdir("TMPDIR", "/var/tmp");
  char buf[2048];
  ASSERT_EQ(0, KVZPGetTempPath(sizeof buf, buf));
  EXPECT_STREQ("/var/tmp", buf);
  unsetenv("TMPDIR");
  // With TMPDIR unset, KVZPGetTempPath falls back to "/tmp".
  ASSERT_EQ(0, KVZPGetTempPath(sizeof buf, buf));
  EXPECT_STREQ("/tmp", buf);
  // "/tmp" needs 5 bytes with its NUL, so a 4-byte buffer is too short.
  EXPECT_EQ(1313, KVZPGetTempPath(4, buf));
}

// Fixture with a temporary directory that holds matching and non-matching names. It has upper- and
// lower-case names, a 27-character name and a directory whose name matches the pattern; the scan
// must skip the directory because it is not a regular file.
class OsScan : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_ = std::make_unique<kvzp_test::TempDir>("kvzpscan");
    dir_ = temp_->Path();
    for (const char* n : {"vrnicuOR.dat", "VRNICUC2.DAT", "vrnicuMM.als", "other.dat",
                          "vrnicu_a_very_long_name.dat"})
      Touch(n);
    mkdir((dir_ + "/vrnicuDIR.dat").c_str(), 0700);  // directories are not files
  }
  void TearDown() override { temp_.reset(); }
  void Touch(const char* name) {
    int fd = open((dir_ + "/" + name).c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  std::vector<std::string> Scan(const char* pattern, int32_t nameSize) {
    std::vector<std::string> names;
    KVZP_FINDSTATE st = nullptr;
    // The length equals the whole string, so KVZPFindNextFile uses the full directory name.
    int32_t len = static_cast<int32_t>(dir_.size());
    std::vector<char> name(nameSize);
    while (KVZPFindNextFile(dir_.c_str(), &len, pattern, name.data(), nameSize, &st))
      names.emplace_back(name.data());
    EXPECT_EQ(0, KVZPFindClose(&st));
    EXPECT_EQ(nullptr, st);
    // readdir gives no set order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
  }
  std::unique_ptr<kvzp_test::TempDir> temp_;
  std::string dir_;
};

TEST_F(OsScan, PatternIsCaseInsensitiveAndSkipsLongNames) {
  // With 16 bytes the 27-character name, which needs 28 bytes, is skipped rather than cut;
  // vrnicuMM.als fails the pattern and vrnicuDIR.dat is a directory.
  EXPECT_EQ((std::vector<std::string>{"VRNICUC2.DAT", "vrnicuOR.dat"}), Scan("vrnicu*.dat", 16));
  EXPECT_EQ((std::vector<std::string>{"VRNICUC2.DAT", "vrnicuOR.dat", "vrnicu_a_very_long_name.dat"}),
            Scan("vrnicu*.dat", 64));
  EXPECT_TRUE(Scan("*.xyz", 64).empty());
}

TEST_F(OsScan, MissingDirectoryFindsNothing) {
  KVZP_FINDSTATE st = nullptr;
  char name[64];
  int32_t len = 0;
  // opendir fails, so the new state is deleted, the call returns 0 and the caller's state stays
  // null.
  EXPECT_EQ(0, KVZPFindNextFile("/nonexistent/kvzp", &len, "*", name, sizeof name, &st));
  EXPECT_EQ(nullptr, st);
  EXPECT_EQ(0, KVZPFindClose(&st));
}

}  // namespace
