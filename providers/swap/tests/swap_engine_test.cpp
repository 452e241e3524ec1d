// The swap engine called directly: permutations, value lengths and copies,
// the swap of one group in copy and in-place modes, the common operands,
// GetInfo and the start of Service.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kvzp_swap.h"
#include "kvzp_testkit.h"
#include "kvzp_tokens.h"
#include "kvzp_types.h"
#include "swap_testutil.h"

using namespace kvzp_test;
using namespace swap_test;

namespace {

// Every call in these tests passes this component name to the code under test.
const char kComponent[] = "DSWAP_SRVPRV";

// Returns true only when each value in 0..size-1 occurs exactly once. An out-of-range value or a
// repeat fails, and an empty list passes.
bool IsPermutation(const std::vector<int32_t>& p) {
  std::vector<bool> seen(p.size(), false);
  for (int32_t v : p) {
    if (v < 0 || static_cast<size_t>(v) >= p.size() || seen[static_cast<size_t>(v)]) return false;
    seen[static_cast<size_t>(v)] = true;
  }
  return true;
}

std::vector<int32_t> Permutation(int32_t n, int32_t k, int randomFlag, uint32_t seed) {
  // In seeded mode (randomFlag 0) the project's generator is seeded first, so the same seed gives
  // the same permutation.
  if (!randomFlag) KvzpSeedRand(seed);
  // makePermutation is given n + 1 slots, with the extra one preset to -1. That slot is removed
  // before the n entries are returned.
  std::vector<int32_t> p(static_cast<size_t>(n) + 1, -1);
  EXPECT_EQ(0, makePermutation(n, k, randomFlag, p.data()));
  p.pop_back();
  return p;
}

// The checks run over both modes, 200 seeds and 7 group sizes, 2800 combinations in all.
TEST(SwapPermutation, PropertiesOverManySeeds) {
  for (int randomFlag : {0, 1}) {
    for (uint32_t seed = 1; seed <= 200; ++seed) {
      for (int32_t n : {0, 1, 2, 3, 5, 17, 100}) {
        SCOPED_TRACE(testing::Message() << "random " << randomFlag << " seed " << seed << " n " << n);
        // Every row takes part: all move (a single cycle).
        std::vector<int32_t> all = Permutation(n, n, randomFlag, seed);
        ASSERT_TRUE(IsPermutation(all));
        // When all n rows take part and n is at least 2, no row may map to itself. For n of 0 or 1
        // this check is skipped.
        for (int32_t i = 0; i < n && n >= 2; ++i) ASSERT_NE(i, all[static_cast<size_t>(i)]);
        // Fewer than two taking rows: nothing moves.
        for (int32_t k : {0, 1}) {
          std::vector<int32_t> none = Permutation(n, k, randomFlag, seed);
          for (int32_t i = 0; i < n; ++i) ASSERT_EQ(i, none[static_cast<size_t>(i)]);
        }
        // k of n take part: exactly k move, among themselves.
        if (n >= 3) {
          // k is n / 2 + 1, so n 5 gives k 3 and n 100 gives k 51. Exactly k entries must differ
          // from their own position.
          const int32_t k = n / 2 + 1;
          std::vector<int32_t> some = Permutation(n, k, randomFlag, seed);
          ASSERT_TRUE(IsPermutation(some));
          int32_t moved = 0;
          for (int32_t i = 0; i < n; ++i) moved += some[static_cast<size_t>(i)] != i ? 1 : 0;
          ASSERT_EQ(k, moved);
        }
      }
    }
  }
  // A null output buffer and a negative n are both refused with -1.
  EXPECT_EQ(-1, makePermutation(3, 3, 0, nullptr));
  int32_t items[1];
  EXPECT_EQ(-1, makePermutation(-1, 3, 0, items));
}

TEST(SwapPermutation, SeededRepeatable) {
  // The same seed draws the same permutation; a fixed seed gives a fixed
  // permutation in every process and build (the generator is the project's).
  EXPECT_EQ(Permutation(50, 50, 0, 7), Permutation(50, 50, 0, 7));
  EXPECT_NE(Permutation(50, 50, 0, 7), Permutation(50, 50, 0, 8));
  // The exact result for n 6 and seed 7 is pinned here. Any change to the generator or to how
  // draws pick partners will change this expectation.
  EXPECT_EQ((std::vector<int32_t>{4, 3, 5, 2, 1, 0}), Permutation(6, 6, 0, 7));
}

TEST(SwapPermutation, LargeGroupsUseTheWholeRange) {
  // Beyond 32768 rows, late rows still reach early and late partners.
  std::vector<int32_t> p = Permutation(100000, 100000, 0, 3);
  ASSERT_TRUE(IsPermutation(p));
  int32_t high = 0;
  // Of the last 10000 rows, more than 3000 must map to 40000 or beyond. A generator whose draws
  // never reached past 40000 would give zero here.
  for (int32_t i = 90000; i < 100000; ++i) high += p[static_cast<size_t>(i)] >= 40000 ? 1 : 0;
  EXPECT_GT(high, 3000);
}

// The number of draws left to succeed. Because of the post-decrement, a start of 3 allows three
// good draws and fails the fourth.
int g_drawsLeft = 0;
// Once the count is used up it returns 0, a failed draw. Until then it fills the bytes with a
// pattern built from the count and the position.
int CountedSource(unsigned char* out, int bytes) {
  if (g_drawsLeft-- <= 0) return 0;
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<unsigned char>(g_drawsLeft * 7 + i);
  return 1;
}

// The guard installs the counted source for its scope and restores the default source (nullptr)
// when it ends, so later tests draw normally.
struct RandomSourceGuard {
  explicit RandomSourceGuard(int draws) {
    g_drawsLeft = draws;
    swapSetRandomSource(CountedSource);
  }
  ~RandomSourceGuard() { swapSetRandomSource(nullptr); }
};

TEST(SwapPermutation, FailedRandomDrawIsReported) {
  RandomSourceGuard source(3);
  std::vector<int32_t> p(10);
  // Three draws are not enough for a random permutation of 10 rows, so makePermutation fails with
  // -1.
  EXPECT_EQ(-1, makePermutation(10, 10, 1, p.data()));
}

// ---- Value lengths and copies ----

TEST(SwapValue, LengthByTypeBoundedBySource) {
  struct Case {
    Cell cell;
    Col col;
    int32_t srcBytes;  // -1: as the cell gives it
    int32_t expected;
  } cases[] = {
      {Cell::Varchar("abc"), Column(u"V", KVZP_DT_VARCHAR, 10), -1, 5},
      {Cell::Varchar("abc"), Column(u"V", KVZP_DT_VARCHAR, 10), 4, 4},
      {Cell::WVarchar(u"ab"), Column(u"V", KVZP_DT_WVARCHAR, 10), -1, 6},
      {Cell::VarcharSz("abc"), Column(u"V", KVZP_DT_VARCHAR_SZ, 10), -1, 4},
      {Cell::VarcharSz("abc"), Column(u"V", KVZP_DT_VARCHAR_SZ, 10), 0, 0},  // a value of no bytes
      {Cell::Char("abcdef"), Column(u"V", KVZP_DT_VARCHAR_SZ, 10), 3, 3},  // no terminator within the source
      {Cell::WVarcharSz(u"abc"), Column(u"V", KVZP_DT_WVARCHAR_SZ, 10), -1, 8},
      {Cell::Char("abc"), Column(u"C", KVZP_DT_CHAR, 10), -1, 3},
      {Cell::Char("abcdefghij"), Column(u"C", KVZP_DT_CHAR, 10), -1, 10},
      {Cell::WChar(u"ab"), Column(u"C", KVZP_DT_WCHAR, 2), -1, 4},
      {Cell::Int(5), Column(u"I", KVZP_DT_INTEGER), -1, 4},
      {Cell::Int(5), Column(u"I", KVZP_DT_INTEGER), 0, 4},  // a fixed width not given: its storage size
      {Cell::Char("abc"), Column(u"C", KVZP_DT_CHAR, 12), 0, 0},
      {Cell::Varchar("abc"), Column(u"V", KVZP_DT_VARCHAR, 10), 0, 0},
      {Cell::LongLong(5), Column(u"I", KVZP_DT_LONG_LONG), -1, 8},
      {Cell::Timestamp(KVZPTS{2001, 2, 3, 4, 5, 6, 0}), Column(u"T", KVZP_DT_ODBC_TIMESTAMP), -1, 16},
      {Cell::Null(KVZP_DT_INTEGER), Column(u"I", KVZP_DT_INTEGER), -1, 0},
      {Cell::Raw(99, "xyz"), Column(u"X", 99), -1, 3},
  };
  // Each case builds a one-cell row set. FLDI carries the column's type and length. Examples:
  // VARCHAR "abc" gives 5, or 4 when the source is cut to 4 bytes. VARCHAR_SZ "abc" gives 4, its 3
  // bytes plus the terminator. A null cell gives 0. An integer gives 4 even with a source length
  // of 0, while CHAR and VARCHAR with a source length of 0 give 0.
  for (Case& c : cases) {
    RowSet rows;
    rows.Add({c.cell});
    rows.Get();
    DP_FIELD_DATA_DEF& d = rows.At(0, 0);
    if (c.srcBytes >= 0) d.srcBytes = c.srcBytes;
    FLDI f{};
    f.dataType = c.col.dataType;
    f.length = c.col.length;
    EXPECT_EQ(c.expected, valueLength(&d, &f)) << "type " << c.col.dataType << " source " << c.srcBytes;
  }
}

TEST(SwapValue, CopyRules) {
  FLDI f{};
  f.dataType = KVZP_DT_VARCHAR;
  f.length = 10;
  RowSet rows;
  // The four cells are the value, a 4-byte destination too small for it, a null value and a cell
  // whose destination is removed below.
  rows.Add({Cell::Varchar("hello"), Cell::Varchar("x").Dst(4), Cell::Null(KVZP_DT_VARCHAR), Cell::Varchar("y")});
  rows.Get();
  DP_FIELD_DATA_DEF& value = rows.At(0, 0);
  DP_FIELD_DATA_DEF& small = rows.At(0, 1);
  DP_FIELD_DATA_DEF& nullValue = rows.At(0, 2);
  DP_FIELD_DATA_DEF& noDest = rows.At(0, 3);
  // A destination smaller than the value: the cell fails, nothing written.
  EXPECT_EQ(SWAP_RC_BAD_DESTINATION, copyValue(&small, &value, &f));
  EXPECT_EQ(SWAP_RC_BAD_DESTINATION, small.status);
  EXPECT_EQ(1, small.bDstNull);
  EXPECT_EQ(0, small.dstBytesWritten);
  // The failed copy leaves the small destination's bytes zeroed.
  EXPECT_EQ(0, memcmp(small.pDstBuf, "\0\0\0\0", 4));
  // A null value: destination null, nothing written.
  EXPECT_EQ(0, copyValue(&small, &nullValue, &f));
  EXPECT_EQ(1, small.bDstNull);
  EXPECT_EQ(0, small.dstBytesWritten);
  // No destination buffer: 7379 on the target.
  noDest.pDstBuf = nullptr;
  EXPECT_EQ(SWAP_RC_BAD_DESTINATION, copyValue(&noDest, &value, &f));
  EXPECT_EQ(SWAP_RC_BAD_DESTINATION, noDest.status);
  EXPECT_EQ(1, noDest.bDstNull);
  // Its own value: a VARCHAR of 5 characters is 7 bytes.
  EXPECT_EQ(0, copyOwnValue(&value, &f));
  EXPECT_EQ(7, value.dstBytesWritten);
  EXPECT_EQ("hello", rows.Text(0, 0));
}

// ---- One group ----

// An instance over columns of the given types, with the swap operands.
struct Instance {
  // svc holds the column definitions and operands that blk is built from, and processInit reads
  // from both.
  Svci svc;
  std::unique_ptr<Blki> blk;
  // initRc stays at -1 until processInit has run, so a constructor that failed early shows up as a
  // failure.
  int initRc = -1;
  // The row set of the latest Swap call is kept so tests can check its currentRow afterwards.
  DP_ROWSET_DEF* last = nullptr;
  Instance(const std::vector<int16_t>& types, const std::u16string& swapCols, int32_t rate = 100, bool locked = false,
           uint32_t seed = 7, int16_t method = KVZP_METHOD_MASK) {
    std::vector<std::u16string> names;
    // Columns are named A, B, C and so on by position.
    for (size_t i = 0; i < types.size(); ++i) names.push_back(std::u16string(1, static_cast<char16_t>(u'A' + i)));
    Columns(svc, names, types);
    svc.Int(KVZP_OPR_METHOD, method).W(KVZP_OPR_DS_SWAP_COLS, swapCols).Int(KVZP_OPR_DS_SEED, static_cast<int32_t>(seed));
    // Locked is passed as the text TRUE or FALSE, which readLocked reads without regard to letter
    // case.
    svc.Int(KVZP_OPR_DS_RATE, rate).W(KVZP_OPR_DS_LOCKED, locked ? u"TRUE" : u"FALSE");
    blk.reset(new Blki(svc));
    initRc = processInit(blk->Get(), svc.Get(), kComponent);
  }
  ~Instance() {
    // Terminate runs only when a block exists, so a failed init does not add a
    // SWAP_RC_CB_NOT_PRESENT entry.
    if (SwapBlock(blk->Get()) != nullptr) processTerminate(blk->Get(), kComponent);
  }
  BLKI* Get() { return blk->Get(); }
  // Sets the copy mode, indexes the rows and points the group at the row set's currentRow. It
  // reseeds the generator before swapping, so a given seed always gives the same result. The
  // random flag follows the instance's method.
  int Swap(RowSet& rows, bool copyToDest = true) {
    blk->block.bCopyToDest = copyToDest ? 1 : 0;
    DP_ROWSET_DEF* set = rows.Get();
    last = set;
    std::vector<DP_ROW_DEF*> index;
    EXPECT_EQ(0, makeRowIndex(set, &index));
    SwapRowGroup group;
    group.rows = index.data();
    group.count = static_cast<int32_t>(index.size());
    group.currentRow = &set->currentRow;
    seedGenerator(Get());
    return swapRowGroup(Get(), &group, swapRandomFlag(Get()));
  }
};

// Eight rows of three columns. "<null>" marks a null cell, as the in-place test below sets up by
// hand.
const Table kPeople = {{"ann", "10", "paris"},   {"bob", "20", "<null>"}, {"cid", "<null>", "rome"},
                       {"dan", "40", "oslo"},    {"eve", "50", "lima"},   {"fay", "60", "bern"},
                       {"<null>", "70", "kiev"}, {"hal", "80", "riga"}};
const std::vector<int16_t> kPeopleTypes = {KVZP_DT_VARCHAR_SZ, KVZP_DT_INTEGER, KVZP_DT_CHAR};

TEST(SwapGroup, CopyModeKeepsEveryColumnsMultiset) {
  for (bool locked : {false, true}) {
    for (uint32_t seed = 1; seed <= 30; ++seed) {
      SCOPED_TRACE(testing::Message() << "locked " << locked << " seed " << seed);
      Instance inst(kPeopleTypes, u"1,2", 100, locked, seed);
      ASSERT_EQ(0, inst.initRc);
      RowSet rows;
      Fill(rows, kPeopleTypes, kPeople);
      ASSERT_EQ(0, inst.Swap(rows));
      ExpectMultisetsKept(rows, kPeople);
      // Rate 100: every row gets another row's value in the swap columns
      // (values that happen to be equal aside); column 3 stays.
      EXPECT_EQ(kPeople.size(), Moved(rows, kPeople, 0).size());
      EXPECT_TRUE(Moved(rows, kPeople, 2).empty());
      for (size_t r = 0; r < kPeople.size(); ++r) EXPECT_TRUE(rows.Processed(r));
      // After the group, currentRow points at the last row, index 7.
      EXPECT_EQ(7, inst.last->currentRow);
    }
  }
}

TEST(SwapGroup, LockedColumnsMoveTogether) {
  const Table table = {{"a", "1", "x"}, {"b", "2", "y"}, {"c", "3", "z"}, {"d", "4", "w"}, {"e", "5", "v"}};
  const std::vector<int16_t> types = {KVZP_DT_VARCHAR_SZ, KVZP_DT_INTEGER, KVZP_DT_VARCHAR_SZ};
  std::map<std::string, std::string> pairOf;
  // Maps each row's first-column value to its third-column value, so the test can check whether
  // the two still appear together after the swap.
  for (const auto& r : table) pairOf[r[0]] = r[2];
  int apart = 0;
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    for (bool locked : {true, false}) {
      Instance inst(types, u"1,3", 100, locked, seed);
      RowSet rows;
      Fill(rows, types, table);
      ASSERT_EQ(0, inst.Swap(rows));
      for (size_t r = 0; r < table.size(); ++r) {
        const bool together = pairOf[Out(rows, r, 0)] == Out(rows, r, 2);
        if (locked) {
          EXPECT_TRUE(together) << "seed " << seed << " row " << r;
        }
        if (!locked && !together) ++apart;
      }
    }
  }
  // Over 20 seeds, unlocked columns must split at least one pair, while locked columns must keep
  // every pair together.
  EXPECT_GT(apart, 0);  // unlocked columns draw their own permutations
}

TEST(SwapGroup, RateChoosesHowManyRowsMove) {
  const Table table = {{"a"}, {"b"}, {"c"}, {"d"}, {"e"}};
  const std::vector<int16_t> types = {KVZP_DT_VARCHAR_SZ};
  struct {
    int32_t rate;
    size_t moved;
  } cases[] = {{100, 5}, {50, 2}, {20, 0}, {1, 0}};
  for (auto c : cases) {
    for (uint32_t seed = 1; seed <= 10; ++seed) {
      Instance inst(types, u"1", c.rate, false, seed);
      RowSet rows;
      Fill(rows, types, table);
      EXPECT_EQ(0, inst.Swap(rows));
      EXPECT_EQ(c.moved, Moved(rows, table, 0).size()) << "rate " << c.rate;
      ExpectMultisetsKept(rows, table);
    }
  }
}

TEST(SwapGroup, SmallGroups) {
  Instance inst({KVZP_DT_VARCHAR_SZ, KVZP_DT_INTEGER}, u"1,2");
  // No row: nothing to do.
  RowSet none;
  DP_ROWSET_DEF* set = none.Get();
  SwapRowGroup empty;
  empty.currentRow = &set->currentRow;
  // A group with no rows succeeds, while a null group fails with SWAP_RC_NULL_ROWSET.
  EXPECT_EQ(0, swapRowGroup(inst.Get(), &empty, 0));
  EXPECT_EQ(SWAP_RC_NULL_ROWSET, swapRowGroup(inst.Get(), nullptr, 0));
  // One row copies its own values.
  RowSet one;
  Fill(one, {KVZP_DT_VARCHAR_SZ, KVZP_DT_INTEGER}, {{"solo", "9"}});
  EXPECT_EQ(0, inst.Swap(one));
  EXPECT_EQ("solo", Out(one, 0, 0));
  EXPECT_EQ("9", Out(one, 0, 1));
  EXPECT_TRUE(one.Processed(0));
  // No control block.
  BLKI bare{};
  // A block without a provider block fails with SWAP_RC_NULL_CB.
  EXPECT_EQ(SWAP_RC_NULL_CB, swapRowGroup(&bare, &empty, 0));
}

TEST(SwapGroup, ProcessedRowsStayAndColumnsKeepTheirValues) {
  for (bool copyToDest : {true, false}) {
    for (uint32_t seed = 1; seed <= 20; ++seed) {
      SCOPED_TRACE(testing::Message() << "copy " << copyToDest << " seed " << seed);
      const Table table = {{"aaaa"}, {"bbbb"}, {"cccc"}, {"dddd"}, {"eeee"}, {"ffff"}};
      Instance inst({KVZP_DT_CHAR}, u"1", 100, false, seed);
      RowSet rows;
      Fill(rows, {KVZP_DT_CHAR}, table);
      DP_ROWSET_DEF* set = rows.Get();
      // Rows 2 and 5 were handled by an earlier call: their output is theirs.
      for (size_t r : {1u, 4u}) {
        // Rows 1 and 4 (0-based) are marked as processed, with their own value already written to
        // the destination.
        set->pRowDefine[r].bProcessed = 1;
        memcpy(rows.At(r, 0).pDstBuf, table[r][0].data(), 4);
        rows.At(r, 0).dstBytesWritten = 4;
      }
      inst.blk->block.bCopyToDest = copyToDest ? 1 : 0;
      std::vector<DP_ROW_DEF*> index;
      ASSERT_EQ(0, makeRowIndex(set, &index));
      SwapRowGroup group;
      group.rows = index.data();
      group.count = static_cast<int32_t>(index.size());
      seedGenerator(inst.Get());
      ASSERT_EQ(0, swapRowGroup(inst.Get(), &group, 0));
      EXPECT_EQ("bbbb", Out(rows, 1, 0, copyToDest));
      EXPECT_EQ("eeee", Out(rows, 4, 0, copyToDest));
      ExpectMultisetsKept(rows, table, copyToDest);
      // Only the 4 unprocessed rows take part, and all of them change, in both copy modes.
      EXPECT_EQ(4u, Moved(rows, table, 0, copyToDest).size());
    }
  }
}

TEST(SwapGroup, InPlaceMovesWholeValuesWithNulls) {
  // Equal lengths per column: every value fits every row's buffer.
  const Table table = {{"ann", "10", "p1"}, {"bob", "<null>", "p2"}, {"<null>", "30", "p3"},
                       {"dan", "40", "p4"}, {"eve", "50", "<null>"}, {"fay", "<null>", "p6"}};
  const std::vector<int16_t> types = {KVZP_DT_CHAR, KVZP_DT_INTEGER, KVZP_DT_VARCHAR_SZ};
  for (uint32_t seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    Instance inst(types, u"1,2,3", 100, false, seed);
    RowSet rows;
    rows.Add({Cell::Char("ann"), Cell::Int(10), Cell::VarcharSz("p1")});
    // The integer in row 1 has a zero-byte destination, and its source buffer is removed below.
    rows.Add({Cell::Char("bob"), Cell::Null(KVZP_DT_INTEGER).Dst(0), Cell::VarcharSz("p2")});
    rows.Add({Cell::Char("xxx"), Cell::Int(30), Cell::VarcharSz("p3")});
    rows.Add({Cell::Char("dan"), Cell::Int(40), Cell::VarcharSz("p4")});
    rows.Add({Cell::Char("eve"), Cell::Int(50), Cell::VarcharSz("zz")});
    rows.Add({Cell::Char("fay"), Cell::Int(0), Cell::VarcharSz("p6")});
    DP_ROWSET_DEF* set = rows.Get();
    rows.At(2, 0).bSrcNull = 1;
    rows.At(5, 1).bSrcNull = 1;
    rows.At(4, 2).bSrcNull = 1;
    rows.At(1, 1).pSrcBuf = nullptr;  // a null without a buffer
    rows.At(1, 1).srcBytes = 0;
    std::vector<void*> ownSources, ownDests;
    for (size_t r = 0; r < rows.Rows(); ++r)
      for (size_t c = 0; c < 3; ++c) {
        ownSources.push_back(rows.At(r, c).pSrcBuf);
        ownDests.push_back(rows.At(r, c).pDstBuf);
      }
    (void)set;
    // In-place mode. A row that cannot take a value is expected to fail with
    // SWAP_RC_BAD_DESTINATION, and then the group returns -2.
    int rc = inst.Swap(rows, false);
    // No value is written into the integer that is null without a buffer:
    // a row that cannot swap keeps its value and says so.
    for (size_t r = 0; r < rows.Rows(); ++r) {
      if (rows.At(r, 1).status == SWAP_RC_BAD_DESTINATION) {
        EXPECT_EQ(-2, rc);
        EXPECT_TRUE(rows.HasError(r));
      }
    }
    // Every row keeps its own buffers; values move whole.
    size_t i = 0;
    for (size_t r = 0; r < rows.Rows(); ++r)
      for (size_t c = 0; c < 3; ++c, ++i) {
        EXPECT_EQ(ownSources[i], rows.At(r, c).pSrcBuf);
        EXPECT_EQ(ownDests[i], rows.At(r, c).pDstBuf);
      }
    ExpectMultisetsKept(rows, table, false);
  }
}

TEST(SwapGroup, CopyingIntoTheSourceItselfKeepsTheValues) {
  // Every destination is the cell's own source buffer.
  const Table table = {{"aaaa"}, {"bbbb"}, {"cccc"}, {"dddd"}, {"eeee"}};
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    Instance inst({KVZP_DT_CHAR}, u"1", 100, false, seed);
    RowSet rows;
    Fill(rows, {KVZP_DT_CHAR}, table);
    rows.Get();
    for (size_t r = 0; r < table.size(); ++r) {
      // Each destination is the cell's own source buffer, so a write can land where another row's
      // value must still be read. The test requires that no value is lost: the multiset is kept
      // and all 5 rows change.
      rows.At(r, 0).pDstBuf = rows.At(r, 0).pSrcBuf;
      rows.At(r, 0).dstBufBytes = rows.At(r, 0).srcBytes;
    }
    ASSERT_EQ(0, inst.Swap(rows));
    ExpectMultisetsKept(rows, table);
    EXPECT_EQ(table.size(), Moved(rows, table, 0).size()) << "seed " << seed;
  }
}

TEST(SwapGroup, RowsWithoutTheColumnStayOutOfItsCycles) {
  // Rows 2 and 5 are too short for column 2: the others swap it among
  // themselves, and no value is lost or doubled.
  for (bool copyToDest : {true, false}) {
    for (uint32_t seed = 1; seed <= 30; ++seed) {
      SCOPED_TRACE(testing::Message() << "copy " << copyToDest << " seed " << seed);
      Instance inst({KVZP_DT_VARCHAR_SZ, KVZP_DT_INTEGER}, u"2", 100, false, seed);
      RowSet rows;
      // An empty string means the row has no second cell. Rows 1 and 4 (0-based) therefore have
      // only a first column.
      const std::vector<std::string> seconds = {"1", "", "3", "4", "", "6"};
      for (size_t r = 0; r < seconds.size(); ++r) {
        if (seconds[r].empty())
          rows.Add({Cell::VarcharSz(std::string(1, static_cast<char>('a' + r)))});
        else
          rows.Add({Cell::VarcharSz(std::string(1, static_cast<char>('a' + r))), Cell::Int(std::stoi(seconds[r]))});
      }
      EXPECT_EQ(0, inst.Swap(rows, copyToDest));
      std::vector<std::string> out;
      for (size_t r = 0; r < seconds.size(); ++r) {
        EXPECT_EQ(std::string(1, static_cast<char>('a' + r)), Out(rows, r, 0, copyToDest));
        if (!seconds[r].empty()) {
          out.push_back(Out(rows, r, 1, copyToDest));
          EXPECT_NE(seconds[r], out.back());
        }
      }
      // The four rows that have column 2 share its values 1, 3, 4 and 6 among themselves, and each
      // row gets a value other than its own.
      EXPECT_EQ((std::vector<std::string>{"1", "3", "4", "6"}), Sorted(out));
    }
  }
}

TEST(SwapGroup, InPlaceRefusesAValueLargerThanTheBuffer) {
  Instance inst({KVZP_DT_VARCHAR_SZ}, u"1");
  RowSet rows;
  rows.Add({Cell::VarcharSz("a")});
  rows.Add({Cell::VarcharSz("a much longer value")});
  // With two rows whose values differ this much in length, the group returns -2.
  EXPECT_EQ(-2, inst.Swap(rows, false));
  // Neither row can hold the other's value: both keep their own whole and
  // say why.
  for (size_t r = 0; r < 2; ++r) {
    EXPECT_EQ(SWAP_RC_BAD_DESTINATION, rows.Status(r, 0));
    EXPECT_TRUE(rows.HasError(r));
  }
  EXPECT_EQ("a", std::string(static_cast<const char*>(rows.At(0, 0).pSrcBuf)));
  EXPECT_EQ("a much longer value", Out(rows, 1, 0, false));
}

TEST(SwapGroup, MissingDestinationFlagsTheRow) {
  for (const char16_t* cols : {u"1", u"2"}) {
    Instance inst({KVZP_DT_VARCHAR_SZ, KVZP_DT_VARCHAR_SZ}, cols);
    RowSet rows;
    Fill(rows, {KVZP_DT_VARCHAR_SZ, KVZP_DT_VARCHAR_SZ}, {{"a", "1"}, {"b", "2"}, {"c", "3"}});
    rows.Get();
    // Row 1 loses its first-column destination. Even with column 2 as the swap column, row 1 still
    // copies its own first-column value, so the missing buffer is flagged either way.
    rows.At(1, 0).pDstBuf = nullptr;
    EXPECT_EQ(-2, inst.Swap(rows));
    EXPECT_EQ(SWAP_RC_BAD_DESTINATION, rows.Status(1, 0));
    EXPECT_TRUE(rows.HasError(1));
    EXPECT_FALSE(rows.HasError(0));
  }
}

TEST(SwapGroup, FailedDrawFailsTheGroup) {
  Instance inst({KVZP_DT_VARCHAR_SZ}, u"1", 100, false, 0, KVZP_METHOD_RANDOM);
  RowSet rows;
  Fill(rows, {KVZP_DT_VARCHAR_SZ}, {{"a"}, {"b"}, {"c"}});
  // A single draw cannot build the random permutation. The group fails with SWAP_RC_CODOMAIN and
  // no row is marked as processed.
  RandomSourceGuard source(1);
  EXPECT_EQ(SWAP_RC_CODOMAIN, inst.Swap(rows));
  EXPECT_FALSE(rows.Processed(0));
}

TEST(SwapGroup, ColumnsBeyondTheRowsDrawButChangeNothing) {
  const Table table = {{"a", "1", "x"}, {"b", "2", "y"}, {"c", "3", "z"}};
  const std::vector<int16_t> types = {KVZP_DT_VARCHAR_SZ, KVZP_DT_VARCHAR_SZ, KVZP_DT_VARCHAR_SZ};
  // A swap column that no row reaches changes nothing.
  Instance withFive(types, u"2,5", 100, false, 11);
  Instance twoOnly(types, u"2", 100, false, 11);
  Instance twoAndFour(types, u"2,4", 100, false, 11);
  RowSet a, b, c;
  Fill(a, types, table);
  Fill(b, types, table);
  Fill(c, types, table);
  ASSERT_EQ(0, withFive.Swap(a));
  ASSERT_EQ(0, twoOnly.Swap(b));
  ASSERT_EQ(0, twoAndFour.Swap(c));
  // All three instances share seed 11. Equal outputs in column 2 require that the extra columns 4
  // and 5, which no row reaches, leave column 2's result unchanged.
  EXPECT_EQ(OutColumn(a, 1), OutColumn(b, 1));
  EXPECT_EQ(OutColumn(a, 1), OutColumn(c, 1));
  // Columns 1 and 3 are not swap columns, so they keep every value.
  EXPECT_TRUE(Moved(a, table, 0).empty());
  EXPECT_TRUE(Moved(a, table, 2).empty());
}

// ---- Operands ----

TEST(SwapInit, Operands) {
  std::vector<std::u16string> names = {u"Name", u"City", u"Zip"};
  std::vector<int16_t> types = {KVZP_DT_CHAR, KVZP_DT_CHAR, KVZP_DT_CHAR};
  struct Case {
    std::vector<std::pair<uint16_t, std::u16string>> texts;
    std::vector<std::pair<uint16_t, int32_t>> ints;
    int rc;
    std::vector<int32_t> columns;
  } cases[] = {
      {{{KVZP_OPR_DS_SWAP_FIELD, u"zip, name"}}, {}, 0, {3, 1}},
      {{{KVZP_OPR_DS_SWAP_FIELD, u"\"City\""}}, {}, 0, {2}},
      // A swap field that names no field fails with its entry.
      {{{KVZP_OPR_DS_SWAP_FIELD, u"name,street"}}, {}, SWAP_RC_BAD_SWAP_FIELD, {}},
      {{{KVZP_OPR_DS_SWAP_FIELD, u""}}, {}, SWAP_RC_BAD_SWAP_FIELD, {}},
      {{{KVZP_OPR_DS_SWAP_FIELD, u"city, \"\""}}, {}, SWAP_RC_BAD_SWAP_FIELD, {}},
      {{{KVZP_OPR_DS_SWAP_COLS, u"2,7,0"}}, {}, 0, {2, 7, 0}},
      {{{KVZP_OPR_DS_SWAP_COLS, u"2,x"}}, {}, -1, {}},
      {{{KVZP_OPR_DS_SWAP_COLS, u"1"}, {KVZP_OPR_DS_SWAP_FIELD, u"city"}}, {}, 0, {2}},
      {{{KVZP_OPR_DS_SWAP_FIELD, u"city"}, {KVZP_OPR_DS_SWAP_COLS, u"3,1"}}, {}, 0, {3, 1}},
      {{}, {{KVZP_OPR_DS_RATE, 0}}, SWAP_RC_BAD_RATE, {}},
      {{}, {{KVZP_OPR_DS_RATE, 101}}, SWAP_RC_BAD_RATE, {}},
      {{{KVZP_OPR_DS_RATE, u"abc"}}, {}, -1, {}},
      {{{KVZP_OPR_DS_RATE, u"100"}, {KVZP_OPR_DS_SWAP_FIELD, u"city"}}, {}, 0, {2}},
      // Nothing to swap: refused with its entry, never started to hand
      // every value back unchanged.
      {{}, {}, SWAP_RC_NO_FIELDS, {}},
      {{}, {{KVZP_OPR_DS_RATE, 50}}, SWAP_RC_NO_FIELDS, {}},
      {{{KVZP_OPR_DS_SWAP_COLS, u"0,4,-1"}}, {}, SWAP_RC_NO_FIELDS, {}},
  };
  // Each case uses a fresh block. Text operands are added before integer ones, and lists given
  // later replace earlier ones: "1" then city gives {2}, while city then "3,1" gives {3,1}.
  for (Case& c : cases) {
    Svci svc;
    Columns(svc, names, types);
    for (auto& t : c.texts) svc.W(t.first, t.second);
    for (auto& i : c.ints) svc.Int(i.first, i.second);
    Blki blk(svc);
    EXPECT_EQ(c.rc, processInit(blk.Get(), svc.Get(), kComponent));
    if (c.rc == 0) {
      EXPECT_EQ(c.columns, SwapBlock(blk.Get())->swapColumns);
      EXPECT_EQ(0, processTerminate(blk.Get(), kComponent));
    } else {
      // On failure no provider block is attached. A bad swap field and the no-fields refusal each
      // leave exactly one entry.
      EXPECT_EQ(nullptr, blk.block.pProviderBlock);
    }
    if (c.rc == SWAP_RC_BAD_SWAP_FIELD || c.rc == SWAP_RC_NO_FIELDS) {
      EXPECT_EQ(std::vector<int32_t>{c.rc}, ErrorCodes(blk.Get()));
    }
  }
  // Seed, rate and locked, from integers and texts, multibyte too.
  Svci svc;
  Columns(svc, names, types);
  // The seed comes from an integer, while rate and locked come from multibyte text.
  svc.Int(KVZP_OPR_DS_SEED, 99).M(KVZP_OPR_DS_RATE, "40").M(KVZP_OPR_DS_LOCKED, "TRUE").W(KVZP_OPR_DS_SWAP_COLS, u"1");
  Blki blk(svc);
  ASSERT_EQ(0, processInit(blk.Get(), svc.Get(), kComponent));
  SwapControlBlock* cb = SwapBlock(blk.Get());
  EXPECT_EQ(99u, cb->seed);
  EXPECT_EQ(40, cb->rate);
  EXPECT_EQ(1u, cb->locked);
  EXPECT_EQ((std::vector<int32_t>{KVZP_DT_CHAR, KVZP_DT_CHAR, KVZP_DT_CHAR}), cb->fieldTypes);
  EXPECT_EQ(0, processTerminate(blk.Get(), kComponent));
  // Without a block: 7370 with an entry.
  EXPECT_EQ(SWAP_RC_CB_NOT_PRESENT, processTerminate(blk.Get(), kComponent));
  EXPECT_EQ(std::vector<int32_t>{SWAP_RC_CB_NOT_PRESENT}, ErrorCodes(blk.Get()));
}

TEST(SwapInit, GetInfo) {
  Svci svc;
  Columns(svc, {u"A", u"B", u"C", u"D"}, {KVZP_DT_CHAR, KVZP_DT_INTEGER, KVZP_DT_VARCHAR, KVZP_DT_DOUBLE});
  svc.W(KVZP_OPR_DS_SWAP_COLS, u"1");
  Blki blk(svc);
  ASSERT_EQ(0, processInit(blk.Get(), svc.Get(), kComponent));
  // A 6-byte buffer cannot hold 4 fields at 2 bytes each. The size query that follows sets length
  // to 8.
  int32_t length = 6;
  int16_t out[4] = {};
  EXPECT_EQ(KVZP_INFO_RC_BUFFER_SMALL, processGetInfo(blk.Get(), KVZP_INFO_DEST_FIELDS, out, &length, kComponent));
  EXPECT_EQ(0, processGetInfo(blk.Get(), KVZP_INFO_DEST_FIELDS, nullptr, &length, kComponent));
  EXPECT_EQ(8, length);
  for (uint16_t request : {KVZP_INFO_SOURCE_FIELDS, KVZP_INFO_DEST_FIELDS}) {
    EXPECT_EQ(0, processGetInfo(blk.Get(), request, out, &length, kComponent));
    EXPECT_EQ((std::vector<int16_t>{0, 1, 2, 3}), std::vector<int16_t>(out, out + 4));
  }
  EXPECT_EQ(0, processGetInfo(blk.Get(), KVZP_INFO_DEST_DATATYPE, out, &length, kComponent));
  EXPECT_EQ((std::vector<int16_t>{1, 9, 2, 19}), std::vector<int16_t>(out, out + 4));
  EXPECT_TRUE(ErrorCodes(blk.Get()).empty());
  // An unsupported request adds one entry whose token is the request number.
  EXPECT_EQ(KVZP_INFO_RC_NOT_SUPPORTED, processGetInfo(blk.Get(), KVZP_INFO_DEST_FIELD_DESC, out, &length, kComponent));
  std::vector<ErrorRecord> errors = ReadErrors(blk.Get());
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ(u"3588", errors[0].Token(KVZP_TOKID_INFO_REQUEST));
  EXPECT_EQ(0, processTerminate(blk.Get(), kComponent));
  EXPECT_EQ(SWAP_RC_CB_NOT_PRESENT, processGetInfo(blk.Get(), KVZP_INFO_DEST_FIELDS, out, &length, kComponent));
}

TEST(SwapService, CommonStart) {
  Svci svc;
  Columns(svc, {u"A"}, {KVZP_DT_CHAR});
  svc.W(KVZP_OPR_DS_SWAP_COLS, u"1");
  Blki blk(svc);
  RowSet none;
  EXPECT_EQ(SWAP_RC_EMPTY_ROWSET, swapServiceStart(KVZP_METHOD_MASK, blk.Get(), none.Get(), kComponent));
  // A row set with no rows and a null row set both fail as empty, and each adds one entry.
  EXPECT_EQ(SWAP_RC_EMPTY_ROWSET, swapServiceStart(KVZP_METHOD_MASK, blk.Get(), nullptr, kComponent));
  std::vector<ErrorRecord> errors = ReadErrors(blk.Get());
  ASSERT_EQ(2u, errors.size());
  EXPECT_EQ(u"0", errors[0].Token(KVZP_TOKID_ROW_COUNT));
  EXPECT_EQ(u"NULL", errors[0].Token(KVZP_TOKID_ROWS_LIST));
  EXPECT_NE(std::string::npos, errors[0].text.find("Empty RowSet structure"));
  RowSet rows;
  Fill(rows, {KVZP_DT_CHAR}, {{"a"}});
  // The method is checked before the control block.
  EXPECT_EQ(SWAP_RC_BAD_METHOD, swapServiceStart(5129, blk.Get(), rows.Get(), kComponent));
  EXPECT_EQ(u"5129", ReadErrors(blk.Get()).back().Token(KVZP_TOKID_METHOD));
  // A valid method on a block without a provider block reaches the last check and returns
  // SWAP_RC_NULL_CB.
  EXPECT_EQ(SWAP_RC_NULL_CB, swapServiceStart(KVZP_METHOD_RANDOM, blk.Get(), rows.Get(), kComponent));
  ASSERT_EQ(0, processInit(blk.Get(), svc.Get(), kComponent));
  for (uint16_t m : {KVZP_METHOD_MASK, KVZP_METHOD_RANDOM, KVZP_METHOD_DEFAULT})
    EXPECT_EQ(0, swapServiceStart(m, blk.Get(), rows.Get(), kComponent));
  EXPECT_EQ(0, processTerminate(blk.Get(), kComponent));
}

}  // namespace

namespace {

TEST(SwapTrace, ReportedEventsAreTraced) {
  TraceCapture trace;
  Svci svc;
  Columns(svc, {u"A"}, {KVZP_DT_CHAR});
  Blki blk(svc);
  // The trace mask is set so the capture receives lines. A distinct component name keeps this
  // test's lines apart from any others.
  blk.block.traceMask = 7;
  RowSet none;
  EXPECT_EQ(SWAP_RC_EMPTY_ROWSET, swapServiceStart(KVZP_METHOD_MASK, blk.Get(), none.Get(), "CDSWAP_SRVPRV"));
  EXPECT_EQ(SWAP_RC_CB_NOT_PRESENT, processTerminate(blk.Get(), "CDSWAP_SRVPRV"));
  EXPECT_EQ(SWAP_RC_NO_FIELDS, processInit(blk.Get(), svc.Get(), "CDSWAP_SRVPRV"));
  svc.W(KVZP_OPR_DS_SWAP_COLS, u"1");
  ASSERT_EQ(0, processInit(blk.Get(), svc.Get(), "CDSWAP_SRVPRV"));
  int32_t length = 2;
  int16_t out = 0;
  EXPECT_EQ(KVZP_INFO_RC_NOT_SUPPORTED, processGetInfo(blk.Get(), 42, &out, &length, "CDSWAP_SRVPRV"));
  EXPECT_EQ(0, processTerminate(blk.Get(), "CDSWAP_SRVPRV"));
  std::vector<TraceLine> lines = trace.Lines("CDSWAP_SRVPRV");
  // Only the four refused calls trace. The two successful processInit and processTerminate calls
  // add no lines, so the order of the four is fixed.
  ASSERT_EQ(4u, lines.size());
  EXPECT_EQ("Service", lines[0].function);
  EXPECT_EQ(SWAP_RC_EMPTY_ROWSET, lines[0].code);
  EXPECT_EQ("E", lines[0].type);
  EXPECT_EQ("processTerminate", lines[1].function);
  EXPECT_EQ("processInit", lines[2].function);
  EXPECT_EQ(SWAP_RC_NO_FIELDS, lines[2].code);
  EXPECT_EQ("No fields to be swapped", lines[2].text);
  EXPECT_EQ("processGetInfo", lines[3].function);
  EXPECT_EQ("I", lines[3].type);
  EXPECT_EQ("Requested Info not supported", lines[3].text);
}

}  // namespace
