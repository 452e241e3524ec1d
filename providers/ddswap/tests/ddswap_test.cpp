// DDSWAP: windows of SIZE rows called directly, the built
// KVZDDSWAPPrvLib.9.1.so through its entry points, and DDS specifications
// end to end.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kvzp_swap.h"
#include "kvzp_testkit.h"
#include "swap_testutil.h"

using namespace kvzp_test;
using namespace swap_test;

namespace {

// Column 1 holds text and column 2 an integer.
const std::vector<int16_t> kTypes = {KVZP_DT_VARCHAR_SZ, KVZP_DT_INTEGER};

// Row i holds "v<i>" and "<i>", so each cell names the row it came from.
Table Rows(int n) {
  Table t;
  for (int i = 0; i < n; ++i) t.push_back({"v" + std::to_string(i), std::to_string(i)});
  return t;
}

// An instance of this provider's code over kTypes, both columns swapped.
struct Instance {
  Svci svc;
  std::unique_ptr<Blki> blk;
  int initRc = -1;
  // Both columns are swapped with seed 5. When sizeGiven is false, the SIZE operand is left out
  // altogether rather than given a value.
  explicit Instance(int32_t size, int16_t method = KVZP_METHOD_MASK, bool sizeGiven = true) {
    Columns(svc, {u"A", u"B"}, kTypes);
    svc.Int(KVZP_OPR_METHOD, method).W(KVZP_OPR_DS_SWAP_COLS, u"1,2").Int(KVZP_OPR_DS_SEED, 5);
    if (sizeGiven) svc.Int(KVZP_OPR_DS_SIZE, size);
    blk.reset(new Blki(svc));
    initRc = Init(blk->Get(), svc.Get());
  }
  ~Instance() {
    // Only an instance that started is terminated.
    if (initRc == 0) Terminate(blk->Get());
  }
};

// The rows whose values came from outside their window.
std::vector<size_t> OutsideWindow(RowSet& rows, size_t window, size_t col) {
  std::vector<size_t> bad;
  for (size_t r = 0; r < rows.Rows(); ++r) {
    const std::string v = Out(rows, r, col);
    // For column 0 the "v" is dropped, so "v5" came from row 5. With windows of 3, "v5" in row 4
    // is fine (5/3 == 4/3 == 1), but "v6" there is not.
    const size_t from = static_cast<size_t>(std::stoul(col == 0 ? v.substr(1) : v));
    if (from / window != r / window) bad.push_back(r);
  }
  return bad;
}

TEST(DdswapWindows, ValuesStayInTheirWindow) {
  struct {
    int32_t size;
    int rows;
    size_t moved;  // rate 100: every row of a window of two or more moves
  } cases[] = {{3, 7, 6}, {10, 4, 4}, {1, 5, 0}, {2, 6, 6}, {4, 9, 8}};
  for (auto c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.size << " rows " << c.rows);
    Instance inst(c.size);
    ASSERT_EQ(0, inst.initRc);
    const Table table = Rows(c.rows);
    RowSet rows;
    Fill(rows, kTypes, table);
    DP_ROWSET_DEF* set = rows.Get();
    ASSERT_EQ(0, ::Service(KVZP_METHOD_DEFAULT, inst.blk->Get(), set));
    // After a successful call, the row set's position equals the row count.
    EXPECT_EQ(c.rows, set->currentRow);
    for (size_t col = 0; col < 2; ++col) {
      EXPECT_TRUE(OutsideWindow(rows, static_cast<size_t>(c.size), col).empty());
      EXPECT_EQ(c.moved, Moved(rows, table, col).size());
    }
    // Each window keeps its multiset; the last, short one included.
    for (size_t first = 0; first < table.size(); first += static_cast<size_t>(c.size)) {
      std::vector<size_t> window;
      for (size_t r = first; r < std::min(table.size(), first + static_cast<size_t>(c.size)); ++r) window.push_back(r);
      ExpectMultisetsKept(rows, table, true, window);
    }
    for (size_t r = 0; r < table.size(); ++r) EXPECT_TRUE(rows.Processed(r));
  }
}

TEST(DdswapWindows, SizeIsRequired) {
  EXPECT_EQ(SWAP_RC_BAD_BLOCK_SIZE, Instance(3, KVZP_METHOD_MASK, false).initRc);
  // A zero or negative size fails just like a missing one.
  EXPECT_EQ(SWAP_RC_BAD_BLOCK_SIZE, Instance(0).initRc);
  EXPECT_EQ(SWAP_RC_BAD_BLOCK_SIZE, Instance(-4).initRc);
  Svci svc;
  Columns(svc, {u"A", u"B"}, kTypes);
  // Only column 1 is swapped, and a SIZE written as text fails the integer read.
  svc.W(KVZP_OPR_DS_SWAP_COLS, u"1").W(KVZP_OPR_DS_SIZE, u"many");
  Blki blk(svc);
  EXPECT_EQ(SWAP_RC_BAD_BLOCK_SIZE, Init(blk.Get(), svc.Get()));
  // The failed Init released its block.
  EXPECT_EQ(nullptr, blk.block.pProviderBlock);
}

TEST(DdswapWindows, ASizeWithoutSwapFieldIsRefused) {
  Svci svc;
  Columns(svc, {u"A", u"B"}, kTypes);
  svc.Int(KVZP_OPR_DS_SIZE, 3);
  Blki blk(svc);
  // The missing swap field is found before SIZE is looked at, so its code wins and is the only
  // error recorded.
  EXPECT_EQ(SWAP_RC_NO_FIELDS, Init(blk.Get(), svc.Get()));
  EXPECT_EQ(nullptr, blk.block.pProviderBlock);
  EXPECT_EQ(std::vector<int32_t>{SWAP_RC_NO_FIELDS}, ErrorCodes(blk.Get()));
}

int g_draws = 0;
// Each call succeeds while g_draws is still above zero, filling the bytes with the count left.
// Once it runs out, every later call fails.
int FailingLater(unsigned char* out, int bytes) {
  if (g_draws-- <= 0) return 0;
  memset(out, g_draws, static_cast<size_t>(bytes));
  return 1;
}

TEST(DdswapWindows, MiddleWindowFailureIsReported) {
  // Windows of 3 rows; each of the two columns draws 2 + 2 times per window.
  // The source fails within the second window: the call says so, though the
  // third window would have swapped.
  Instance inst(3, KVZP_METHOD_RANDOM);
  ASSERT_EQ(0, inst.initRc);
  RowSet rows;
  Fill(rows, kTypes, Rows(9));
  DP_ROWSET_DEF* set = rows.Get();
  // This allows 8 draws for the first window and 3 into the second, so the 12th draw fails.
  g_draws = 8 + 3;
  swapSetRandomSource(FailingLater);
  const int rc = ::Service(KVZP_METHOD_DEFAULT, inst.blk->Get(), set);
  // The default source is restored before any check.
  swapSetRandomSource(nullptr);
  EXPECT_EQ(SWAP_RC_CODOMAIN, rc);
  // Rows 0 to 2 stay processed; the second window and everything after it do not.
  EXPECT_TRUE(rows.Processed(2));
  EXPECT_FALSE(rows.Processed(3));
  EXPECT_FALSE(rows.Processed(8));
}

TEST(DdswapLibrary, EntryPointsAndService) {
  ProviderLib lib("KVZDDSWAPPrvLib.9.1.so");
  ASSERT_EQ("", CheckSharedEntryPoints(lib, u"DDSWAP", u"Distance-based Data Swapping service provider"));
  Svci svc;
  Columns(svc, {u"A", u"B"}, kTypes);
  // Only A is swapped, in windows of 2, so rows 0 and 1 trade A values, rows 2 and 3 trade theirs,
  // and B stays in place.
  svc.W(KVZP_OPR_DS_SWAP_FIELD, u"A").Int(KVZP_OPR_DS_SIZE, 2);
  Blki blk(svc);
  ASSERT_EQ(0, lib.Init(blk.Get(), svc.Get()));
  const Table table = Rows(4);
  RowSet rows;
  Fill(rows, kTypes, table);
  EXPECT_EQ(0, lib.Service(KVZP_METHOD_MASK, blk.Get(), rows.Get()));
  EXPECT_EQ((Table{{"v1", "0"}, {"v0", "1"}, {"v3", "2"}, {"v2", "3"}}),
            (Table{{Out(rows, 0, 0), Out(rows, 0, 1)}, {Out(rows, 1, 0), Out(rows, 1, 1)},
                   {Out(rows, 2, 0), Out(rows, 2, 1)}, {Out(rows, 3, 0), Out(rows, 3, 1)}}));
  int32_t length = 0;
  // Asked with no buffer, the call still succeeds and sets the length to 4 for the two columns.
  EXPECT_EQ(0, lib.GetInfo(blk.Get(), KVZP_INFO_SOURCE_FIELDS, nullptr, &length));
  EXPECT_EQ(4, length);
  EXPECT_EQ(0, lib.Terminate(blk.Get()));
}

TEST(DdsSpec, SwapsWithinWindowsEndToEnd) {
  SpecRunner run;
  ASSERT_EQ(0, run.StartRc());
  // Seven rows in windows of 3 leave a lone last row that cannot move, hence 6 moved values per
  // column.
  const Table table = Rows(7);
  const std::u16string spec =
      u"PROVIDER=DDS, SWAP_FIELD=\"A, B\", SIZE=3, SEED=9, FLDDEF1=(NAME=A, DT=VARCHAR_SZ, LEN=10), "
      u"FLDDEF2=(NAME=B, DT=INTEGER)";
  RowSet rows;
  Fill(rows, kTypes, table);
  SpecResult r = run.Run(spec, rows);
  ASSERT_TRUE(r.Ok()) << r.parseRc << " " << r.generateRc << " " << r.initRc << " " << r.serviceRc;
  // The DDS keyword resolves to the DDSWAP code.
  EXPECT_EQ("DDSWAP", r.code);
  for (size_t col = 0; col < 2; ++col) {
    EXPECT_TRUE(OutsideWindow(rows, 3, col).empty());
    EXPECT_EQ(6u, Moved(rows, table, col).size());
  }
  ExpectMultisetsKept(rows, table);
  // Without SIZE the parser refuses the text; with SIZE=0 the provider does.
  EXPECT_NE(0, run.Run(u"PROVIDER=DDS, SWAP_FIELD=\"A\", FLDDEF1=(NAME=A, DT=CHAR, LEN=4)", {{"a"}}).parseRc);
  EXPECT_EQ(SWAP_RC_BAD_BLOCK_SIZE,
            run.Run(u"PROVIDER=DDS, SWAP_FIELD=\"A\", SIZE=0, FLDDEF1=(NAME=A, DT=CHAR, LEN=4)", {{"a"}}).initRc);
}

}  // namespace
