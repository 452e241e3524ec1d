// The lookup row cache: block arithmetic, the spill file and the key tree.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "kvzp_dataconv.h"
#include "kvzp_testkit.h"
#include "lkp_internal.h"

namespace kvzp_test {
namespace {

// Two replacement fields of 10 and 20 value bytes: rows of 34 bytes, 120 a
// block; one search field of 12 bytes.
class CacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    memset(&c, 0, sizeof c);
    replace[0].iBufferBytes = 10;
    replace[1].iBufferBytes = 20;
    replace[0].pNext = &replace[1];
    for (int i = 0; i < 2; ++i) replace[i].pValue = values[i];
    search.iBufferBytes = 12;
    search.pValue = key;
    c.pReplaceFields = &replace[0];
    c.pSearchFields = &search;
    path = dir.File("KVZP.P00000001.T10000001.lkp");
    c.pCachePath = path.data();
    row.pFields = &replace[0];
  }
  void TearDown() override { LkpCacheFree(cache, nullptr); }

  // Stores row n: its values carry the number.
  int Store(int n, uint8_t memoryOnly = 0) {
    memset(values, 0, sizeof values);
    snprintf(values[0], 10, "v%d", n);
    snprintf(values[1], 20, "city%d", n);
    replace[1].bNull = n % 7 == 0;
    return WriteToCache(&row, cache, memoryOnly);
  }
  // The spill file is open, and has no name: nothing in its directory.
  bool FileThere() const { return cache->pFile != nullptr; }
  bool DirEmpty() const { return std::filesystem::is_empty(dir.Path()); }
  struct stat FileStat() const {
    struct stat st {};
    EXPECT_EQ(0, fstat(fileno(cache->pFile), &st));
    return st;
  }
  uintmax_t FileSize() const { return static_cast<uintmax_t>(FileStat().st_size); }
  std::string FileBytes() const {
    std::string bytes(FileSize(), '\0');
    EXPECT_EQ(static_cast<ssize_t>(bytes.size()), pread(fileno(cache->pFile), bytes.data(), bytes.size(), 0));
    return bytes;
  }
  // Reads row n back through the block routines.
  std::string Read(int n) {
    int32_t number = (n - 1) / cache->iRowsPerBlock + 1;
    CacheBlock* b = nullptr;
    if (CacheGetMemBlock(cache, number, &b) != 0) return "<no block>";
    memset(values, 0x55, sizeof values);
    replace[1].bNull = 0;
    if (CacheCopyRow(cache, b, number, n, &row) != 0) return "<no row>";
    return std::string(values[0]) + "/" + (replace[1].bNull ? "NULL" : std::string(values[1]));
  }

  TempDir dir;
  std::string path;
  LookupControlBlock c;
  LFLI replace[2] = {};
  LFLI search = {};
  char values[2][20] = {};
  char key[12] = {};
  LDRI row = {};
  LookupCache* cache = nullptr;
};

TEST_F(CacheTest, SpillThresholdsAndReadBack) {
  ASSERT_EQ(0, LkpCacheCreate(&c, &cache, 8, true));
  EXPECT_EQ(34, cache->iRowBytes);
  EXPECT_EQ(120, cache->iRowsPerBlock);
  for (int n = 1; n <= 960; ++n) ASSERT_EQ(0, Store(n));
  EXPECT_FALSE(FileThere());
  ASSERT_EQ(0, Store(961));  // the first row of block 9 opens the file
  ASSERT_TRUE(FileThere());
  EXPECT_EQ(0u, FileSize());
  EXPECT_EQ(9, cache->spillBlock.iBlockNumber);
  struct stat st = FileStat();
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(0600u, st.st_mode & 0777u);
  EXPECT_EQ(0u, st.st_nlink);  // no name, so no ending of the process leaves it
  EXPECT_TRUE(DirEmpty());
  for (int n = 962; n <= 1080; ++n) ASSERT_EQ(0, Store(n));
  EXPECT_EQ(0u, FileSize());
  ASSERT_EQ(0, Store(1081));  // block 9 goes to offset 0
  EXPECT_EQ(4100u, FileSize());
  std::string bytes = FileBytes();
  int32_t number;
  memcpy(&number, bytes.data(), 4);
  EXPECT_EQ(9, number);
  for (int n = 1082; n <= 1500; ++n) ASSERT_EQ(0, Store(n));

  EXPECT_EQ("v1/city1", Read(1));
  EXPECT_EQ("v7/NULL", Read(7));
  EXPECT_EQ("v961/city961", Read(961));   // from the file
  EXPECT_EQ("v1080/city1080", Read(1080));
  EXPECT_EQ("v1100/city1100", Read(1100));  // from the file
  EXPECT_EQ("v1500/city1500", Read(1500));  // still in the block being filled
  // Reading the same spilled block again does not touch the file.
  EXPECT_EQ("v1101/city1101", Read(1101));
  EXPECT_EQ(10, cache->readBlock.iBlockNumber);
  LkpCacheFree(cache, nullptr);
  cache = nullptr;
  EXPECT_TRUE(DirEmpty());
}

// Memory blocks added one by one stay found by their numbers, however many.
TEST_F(CacheTest, MemoryOnlyNeverSpills) {
  ASSERT_EQ(0, LkpCacheCreate(&c, &cache, 1, true));
  for (int n = 1; n <= 400; ++n) ASSERT_EQ(0, Store(n, 1));
  EXPECT_FALSE(FileThere());
  EXPECT_TRUE(DirEmpty());
  EXPECT_EQ(4, cache->iMemoryBlocks);
  EXPECT_EQ("v333/city333", Read(333));
  for (int n = 401; n <= 120 * 100; ++n) ASSERT_EQ(0, Store(n, 1));
  EXPECT_FALSE(FileThere());
  EXPECT_EQ(100, cache->iMemoryBlocks);
  for (int n = 1; n <= 120 * 100; ++n)
    ASSERT_EQ("v" + std::to_string(n) + "/" + (n % 7 == 0 ? "NULL" : "city" + std::to_string(n)), Read(n)) << n;
  CacheBlock* b = nullptr;
  EXPECT_NE(0, CacheGetMemBlock(cache, 101, &b));  // past the last block, and no file
}

TEST_F(CacheTest, APlantedFileOrLinkIsNeverUsed) {
  std::string target = dir.File("victim");
  WriteFile(target, "keep me");
  struct Plant {
    const char* what;
    bool link;
  } plants[] = {{"file", false}, {"link", true}};
  for (const Plant& p : plants) {
    SCOPED_TRACE(p.what);
    std::filesystem::remove(path);
    if (p.link)
      std::filesystem::create_symlink(target, path);
    else
      WriteFile(path, "planted");
    ASSERT_EQ(0, LkpCacheCreate(&c, &cache, 1, true));
    for (int n = 1; n <= 240; ++n) ASSERT_EQ(0, Store(n));  // the spill file is made unnamed, beside the name
    EXPECT_EQ("v120/city120", Read(120));
    EXPECT_EQ("v121/city121", Read(121));
    // Made by its name, a name taken fails, and what was stored stays readable.
    EXPECT_EQ(nullptr, LkpCreateSpillFile(path.data(), false));
    LkpCacheFree(cache, nullptr);
    cache = nullptr;
    EXPECT_EQ("keep me", ReadFile(target));
    if (!p.link) {
      EXPECT_EQ("planted", ReadFile(path));
    }
  }
}

// The spill file never has a name past its making: unnamed from the start,
// or made by its name (a random part in place of the X, or the name as it
// is) and unlinked at once. The path is left as it came, ready for the next
// file; a name taken stops only the way by name.
TEST_F(CacheTest, SpillFilesHaveNoName) {
  struct Case {
    const char* name;
    bool unnamedFirst;
    bool planted;
    bool made;
  } cases[] = {
      {"KVZP.P00000001.T10000001.XXXXXX.lkp", true, false, true},
      {"KVZP.P00000001.T10000001.XXXXXX.lkp", false, false, true},
      {"fixed.lkp", true, false, true},
      {"fixed.lkp", false, false, true},
      {"fixed.lkp", true, true, true},
      {"fixed.lkp", false, true, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.name << (k.unnamedFirst ? " unnamed first" : " by name")
                                      << (k.planted ? ", name taken" : ""));
    std::string name = dir.File(k.name);
    if (k.planted) WriteFile(name, "planted");
    std::string given = name;
    FILE* files[2] = {LkpCreateSpillFile(name.data(), k.unnamedFirst), LkpCreateSpillFile(name.data(), k.unnamedFirst)};
    EXPECT_EQ(given, name);
    for (FILE* f : files) {
      ASSERT_EQ(k.made, f != nullptr);
      if (f == nullptr) continue;
      struct stat st {};
      ASSERT_EQ(0, fstat(fileno(f), &st));
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(0600u, st.st_mode & 0777u);
      EXPECT_EQ(0u, st.st_nlink);
      EXPECT_EQ(1, fwrite("x", 1, 1, f));
      EXPECT_EQ(0, fflush(f));
    }
    if (files[0] != nullptr) {
      EXPECT_NE(fileno(files[0]), fileno(files[1]));
    }
    EXPECT_EQ(k.planted ? 1 : 0, std::distance(std::filesystem::directory_iterator(dir.Path()),
                                                std::filesystem::directory_iterator()));
    if (k.planted) {
      EXPECT_EQ("planted", ReadFile(name));
    }
    for (FILE* f : files)
      if (f != nullptr) fclose(f);
    std::filesystem::remove(name);
  }
  EXPECT_EQ(nullptr, LkpCreateSpillFile(nullptr));
  std::string missing = dir.File("missing/KVZP.P00000001.T10000001.XXXXXX.lkp");
  EXPECT_EQ(nullptr, LkpCreateSpillFile(missing.data()));
}

// Made by its name, the file has a name until the name is removed. Another
// user of the directory may rename or link it in that moment: a file that
// still has a name after the unlink is not used, and its names in the
// directory are removed (a name in another directory stays, empty).
enum class Tamper { kNone, kRename, kRenameAndPlant, kLink, kTwoLinks, kRenameAway };
Tamper g_tamper = Tamper::kNone;
std::string g_away;

void TamperWithSpillName(const char* path) {
  const std::string p(path);
  switch (g_tamper) {
    case Tamper::kNone:
      break;
    case Tamper::kRename:
      ASSERT_EQ(0, rename(path, (p + ".moved").c_str()));
      break;
    case Tamper::kRenameAndPlant:
      ASSERT_EQ(0, rename(path, (p + ".moved").c_str()));
      WriteFile(p, "planted");
      break;
    case Tamper::kLink:
      ASSERT_EQ(0, link(path, (p + ".linked").c_str()));
      break;
    case Tamper::kTwoLinks:
      ASSERT_EQ(0, link(path, (p + ".one").c_str()));
      ASSERT_EQ(0, link(path, (p + ".two").c_str()));
      break;
    case Tamper::kRenameAway:
      ASSERT_EQ(0, rename(path, g_away.c_str()));
      break;
  }
}

TEST(SpillNameTest, AFileThatKeepsANameIsNotUsed) {
  struct Case {
    const char* name;
    Tamper tamper;
    bool made;
  } cases[] = {
      {"KVZP.P00000001.T10000001.XXXXXX.lkp", Tamper::kNone, true},
      {"fixed.lkp", Tamper::kNone, true},
      {"KVZP.P00000001.T10000001.XXXXXX.lkp", Tamper::kRename, false},
      {"fixed.lkp", Tamper::kRename, false},
      {"KVZP.P00000001.T10000001.XXXXXX.lkp", Tamper::kRenameAndPlant, false},
      {"fixed.lkp", Tamper::kRenameAndPlant, false},
      {"KVZP.P00000001.T10000001.XXXXXX.lkp", Tamper::kLink, false},
      {"fixed.lkp", Tamper::kTwoLinks, false},
      {"KVZP.P00000001.T10000001.XXXXXX.lkp", Tamper::kRenameAway, false},
  };
  struct Hook {
    Hook() { g_lkpSpillNamedHook = TamperWithSpillName; }
    ~Hook() {
      g_lkpSpillNamedHook = nullptr;
      g_tamper = Tamper::kNone;
    }
  } hook;
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.name << " tamper " << static_cast<int>(k.tamper));
    TempDir dir, away;
    g_tamper = k.tamper;
    g_away = away.File("kept.lkp");
    std::string name = dir.File(k.name);
    const std::string given = name;
    FILE* f = LkpCreateSpillFile(name.data(), false);
    EXPECT_EQ(given, name);
    EXPECT_EQ(k.made, f != nullptr);
    if (f != nullptr) {
      struct stat st {};
      ASSERT_EQ(0, fstat(fileno(f), &st));
      EXPECT_EQ(0u, st.st_nlink);
      fclose(f);
    }
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) left.push_back(e.path().filename());
    EXPECT_EQ(std::vector<std::string>{}, left);
    // Moved out of the directory in that moment: that name stays, empty.
    EXPECT_EQ(k.tamper == Tamper::kRenameAway, std::filesystem::exists(g_away));
    if (k.tamper == Tamper::kRenameAway) {
      EXPECT_EQ(0u, std::filesystem::file_size(g_away));
    }
  }
}

// Values longer than their column's slot are kept whole as records of
// their own length: in memory up to what the cache's memory blocks hold,
// then in an unnamed file of their own, through a write buffer or (longer
// than it) straight; all in memory in the memory-only mode. Every row reads
// back whole, from memory, the buffer or the file, in any order; a slot of
// 8 bytes or more keeps the record's length beside its place, a shorter
// one only its place.
TEST(LongValueTest, KeptWholeWithinTheCacheMemory) {
  TempDir dir;
  FLDI column{}, field{};
  column.dataType = KVZP_DT_VARCHAR_SZ;
  column.length = 2;
  column.codePage = KVZP_CP_UTF8;
  field.dataType = KVZP_DT_VARCHAR_SZ;
  field.codePage = KVZP_CP_UTF8;
  std::vector<char> value(70000);
  LFLI v{};
  v.pColumn = &column;
  v.pField = &field;
  v.iBufferBytes = static_cast<int32_t>(value.size());
  v.pValue = value.data();
  LookupControlBlock c{};
  c.pReplaceFields = &v;
  std::string path = dir.File("KVZP.P00000001.T10000001.XXXXXX.lkp");
  c.pCachePath = path.data();
  LDRI row{};
  row.pFields = &v;
  // Row n's value: short ones fit the slot, most are a few hundred bytes,
  // some longer than the write buffer.
  auto text = [](int n) {
    size_t bytes = n % 10 == 0 ? 3 : n % 97 == 0 ? 66000 + static_cast<size_t>(n) : 100 + static_cast<size_t>(n % 300);
    std::string t = std::to_string(n) + ":";
    t.resize(bytes, static_cast<char>('a' + n % 26));
    return t;
  };
  constexpr int kRows = 1500;
  struct Case {
    int32_t chars;
    uint8_t memoryOnly;
  } cases[] = {{1, 0}, {2, 0}, {1, 1}, {2, 1}};
  for (const auto& [chars, memoryOnly] : cases) {
    SCOPED_TRACE(::testing::Message() << (memoryOnly ? "memory only" : "spilling") << ", VARCHAR(" << chars << ")");
    column.length = chars;
    LookupCache* cache = nullptr;
    ASSERT_EQ(0, LkpCacheCreate(&c, &cache, 2, true));
    ASSERT_EQ(chars == 1 ? 5 : 9, LkpSlotBytes(cache, &v));
    uint64_t total = 0;
    for (int n = 1; n <= kRows; ++n) {
      std::string t = text(n);
      memset(value.data(), 0, value.size());
      memcpy(value.data(), t.data(), t.size());
      v.iValueBytes = static_cast<int32_t>(t.size());
      v.bNull = 0;
      ASSERT_EQ(0, WriteToCache(&row, cache, memoryOnly)) << n;
      total += t.size();
    }
    const LongValueStore* s = cache->pLongValues;
    ASSERT_NE(nullptr, s);
    if (memoryOnly) {
      EXPECT_EQ(nullptr, s->pFile);
      EXPECT_GE(s->iChunkBytes, total - 3 * kRows / 10);
    } else {
      EXPECT_LE(s->iChunkBytes, static_cast<uint64_t>(cache->iMemoryBlocks) * static_cast<uint64_t>(cache->iBlockBytes));
      ASSERT_NE(nullptr, s->pFile);
      struct stat st {};
      ASSERT_EQ(0, fstat(fileno(s->pFile), &st));
      EXPECT_EQ(0u, st.st_nlink);
      EXPECT_GT(static_cast<uint64_t>(st.st_size), total / 2);
      EXPECT_GT(s->iPendingBytes, 0u);  // the last records wait in the buffer
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
    bool whole = true;
    for (int i = 0; i < 2 * kRows && whole; ++i) {
      const int n = i < kRows ? kRows - i : 1 + (i * 7919) % kRows;
      const int32_t number = (n - 1) / cache->iRowsPerBlock + 1;
      CacheBlock* b = nullptr;
      ASSERT_EQ(0, CacheGetMemBlock(cache, number, &b)) << n;
      memset(value.data(), 0x55, value.size());
      ASSERT_EQ(0, CacheCopyRow(cache, b, number, n, &row)) << n;
      const std::string t = text(n);
      whole = v.bNull == 0 && v.iValueBytes == static_cast<int32_t>(t.size()) &&
              std::string(value.data(), t.size()) == t && value[t.size()] == 0;
      EXPECT_TRUE(whole) << n;
    }
    LkpCacheFree(cache, nullptr);
  }
}

TEST_F(CacheTest, RefusedSizes) {
  EXPECT_EQ(LKP_RC_CACHE_SIZE, LkpCacheCreate(&c, &cache, 0, true));
  LkpCacheFree(cache, nullptr);
  cache = nullptr;
  replace[1].iBufferBytes = kLkpMostRowBytes;  // longer than the largest block with the other field
  EXPECT_EQ(LKP_RC_ROW_TOO_LONG, LkpCacheCreate(&c, &cache, 8, true));
}

// A row longer than 4 KB gets blocks of its own size, one row a block.
TEST_F(CacheTest, ARowLongerThanFourKilobytesGetsBlocksOfItsSize) {
  replace[1].iBufferBytes = 5000;
  ASSERT_EQ(0, LkpCacheCreate(&c, &cache, 8, true));
  EXPECT_EQ(replace[0].iBufferBytes + 2 + 5002, cache->iBlockBytes);
  EXPECT_EQ(1, cache->iRowsPerBlock);
}

TEST_F(CacheTest, KeysFindTheirRows) {
  ASSERT_EQ(0, LkpCacheCreate(&c, &cache, 8, true));
  EXPECT_EQ(14, cache->pKeyTree->iKeyBytes);
  int block = 0, rowNumber = 0;
  for (int n = 1; n <= 300; ++n) {
    snprintf(key, sizeof key, "k%d", (n * 37) % 301);
    search.bNull = n == 5;
    ASSERT_EQ(0, Store(n));
    ASSERT_EQ(0, CacheAddKey(&search, cache->pKeyTree, (n - 1) / 120 + 1, n));
  }
  memset(key, 0, sizeof key);
  snprintf(key, sizeof key, "k%d", (200 * 37) % 301);
  search.bNull = 0;
  ASSERT_EQ(0, CacheFindKey(&search, cache->pKeyTree, &block, &rowNumber));
  EXPECT_EQ(2, block);
  EXPECT_EQ(200, rowNumber);
  search.bNull = 1;  // a NULL key finds the row stored with NULL, whatever the buffer holds
  ASSERT_EQ(0, CacheFindKey(&search, cache->pKeyTree, &block, &rowNumber));
  EXPECT_EQ(5, rowNumber);
  search.bNull = 0;
  snprintf(key, sizeof key, "zz");
  EXPECT_EQ(LKP_RC_KEY_NOT_FOUND, CacheFindKey(&search, cache->pKeyTree, &block, &rowNumber));
  EXPECT_EQ(-1, CacheFindKey(&search, nullptr, &block, &rowNumber));
}

// Keys that arrive in order, either way or from both ends, keep the tree
// within twice the height of a perfect one, and every key finds its row.
TEST_F(CacheTest, KeysInOrderKeepTheTreeShallow) {
  constexpr int kKeys = 5000;
  struct Order {
    const char* name;
    int (*key)(int n);  // the key of the n-th key added, 1..kKeys
  } orders[] = {
      {"ascending", [](int n) { return n; }},
      {"descending", [](int n) { return kKeys + 1 - n; }},
      {"from both ends", [](int n) { return n % 2 == 1 ? (n + 1) / 2 : kKeys + 1 - n / 2; }},
  };
  for (const Order& order : orders) {
    SCOPED_TRACE(order.name);
    ASSERT_EQ(0, LkpCacheCreate(&c, &cache, 1, true));
    for (int n = 1; n <= kKeys; ++n) {
      memset(key, 0, sizeof key);
      snprintf(key, sizeof key, "k%06d", order.key(n));
      ASSERT_EQ(0, CacheAddKey(&search, cache->pKeyTree, (n - 1) / 120 + 1, n));
    }
    EXPECT_EQ(kKeys, cache->pKeyTree->iKeyCount);
    EXPECT_LE(CacheKeyTreeHeight(cache->pKeyTree->pRoot), 24);  // 2 log2(kKeys + 1)
    std::vector<int> rowOf(kKeys + 1);
    for (int n = 1; n <= kKeys; ++n) rowOf[static_cast<size_t>(order.key(n))] = n;
    for (int k = 1; k <= kKeys; ++k) {
      memset(key, 0, sizeof key);
      snprintf(key, sizeof key, "k%06d", k);
      int block = 0, rowNumber = 0;
      ASSERT_EQ(0, CacheFindKey(&search, cache->pKeyTree, &block, &rowNumber)) << k;
      ASSERT_EQ(rowOf[static_cast<size_t>(k)], rowNumber) << k;
      ASSERT_EQ((rowNumber - 1) / 120 + 1, block) << k;
    }
    memset(key, 0, sizeof key);
    snprintf(key, sizeof key, "k%06d", kKeys + 1);
    int block = 0, rowNumber = 0;
    EXPECT_EQ(LKP_RC_KEY_NOT_FOUND, CacheFindKey(&search, cache->pKeyTree, &block, &rowNumber));
    LkpCacheFree(cache, nullptr);
    cache = nullptr;
  }
}

// Of equal keys the first added is found, however the tree turns after it.
TEST_F(CacheTest, EqualKeysFindTheFirstAdded) {
  ASSERT_EQ(0, LkpCacheCreate(&c, &cache, 1, true));
  auto add = [&](int k, int rowNumber) {
    memset(key, 0, sizeof key);
    snprintf(key, sizeof key, "k%06d", k);
    return CacheAddKey(&search, cache->pKeyTree, 1, rowNumber);
  };
  ASSERT_EQ(0, add(1, 1));
  ASSERT_EQ(0, add(1, 2));
  for (int k = 2; k <= 3000; ++k) {
    ASSERT_EQ(0, add(k, k + 1));
    if (k % 100 == 0) {
      ASSERT_EQ(0, add(500, 100000 + k));
      ASSERT_EQ(0, add(1, 200000 + k));
      ASSERT_EQ(0, add(k / 2, 300000 + k));
    }
  }
  struct Case {
    int k;
    int row;
  } cases[] = {{1, 1}, {500, 100100}, {250, 251}, {1500, 1501}, {3000, 3001}};
  for (const Case& cs : cases) {
    memset(key, 0, sizeof key);
    snprintf(key, sizeof key, "k%06d", cs.k);
    int block = 0, rowNumber = 0;
    ASSERT_EQ(0, CacheFindKey(&search, cache->pKeyTree, &block, &rowNumber)) << cs.k;
    EXPECT_EQ(cs.row, rowNumber) << cs.k;
  }
}

}  // namespace
}  // namespace kvzp_test
