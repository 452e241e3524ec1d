// DSWAP: the built KVZDSWAPPrvLib.9.1.so through its entry points, and DS
// specifications end to end through the parser, the generator and the
// framework.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kvzp_swap.h"
#include "kvzp_testkit.h"
#include "kvzp_tokens.h"
#include "swap_testutil.h"

using namespace kvzp_test;
using namespace swap_test;

namespace {

const char kLibrary[] = "KVZDSWAPPrvLib.9.1.so";

TEST(DswapLibrary, EntryPoints) {
  ProviderLib lib(kLibrary);
  ASSERT_EQ("", CheckSharedEntryPoints(lib, u"DSWAP", u"Data Swapping service provider"));

  Svci svc;
  Columns(svc, {u"A", u"B"}, {KVZP_DT_CHAR, KVZP_DT_INTEGER});
  // The lower-case "a" names column A, and Init accepts it.
  svc.W(KVZP_OPR_DS_SWAP_FIELD, u"a");
  Blki blk(svc);
  ASSERT_EQ(0, lib.Init(blk.Get(), svc.Get()));
  int16_t types[2] = {};
  // Room for two 2-byte types, one per column.
  int32_t length = 4;
  EXPECT_EQ(0, lib.GetInfo(blk.Get(), KVZP_INFO_DEST_DATATYPE, types, &length));
  EXPECT_EQ(KVZP_DT_INTEGER, types[1]);
  EXPECT_EQ(0, lib.Terminate(blk.Get()));
  // A second Terminate finds no control block.
  EXPECT_EQ(SWAP_RC_CB_NOT_PRESENT, lib.Terminate(blk.Get()));

  // Without a swap field nothing would move: Init refuses.
  Svci bare;
  Columns(bare, {u"A", u"B"}, {KVZP_DT_CHAR, KVZP_DT_INTEGER});
  Blki none(bare);
  EXPECT_EQ(SWAP_RC_NO_FIELDS, lib.Init(none.Get(), bare.Get()));
  // A refused Init leaves no provider block and exactly one recorded error.
  EXPECT_EQ(nullptr, none.block.pProviderBlock);
  EXPECT_EQ(std::vector<int32_t>{SWAP_RC_NO_FIELDS}, ErrorCodes(none.Get()));
}

// Six rows and three columns; the tests swap some columns and check that the others stay put.
const Table kRows = {{"ann", "1", "paris"}, {"bob", "2", "rome"}, {"cid", "3", "oslo"}, {"dan", "4", "lima"},
                     {"eve", "5", "bern"},  {"fay", "6", "kiev"}};
const std::vector<int16_t> kTypes = {KVZP_DT_VARCHAR_SZ, KVZP_DT_INTEGER, KVZP_DT_CHAR};

// One instance of the built library over kTypes.
class DswapInstance {
 public:
  // Init runs in the constructor, and initRc keeps its result for the tests and the destructor.
  DswapInstance(ProviderLib& lib, const std::u16string& fields, int16_t method, int32_t seed) : lib_(lib) {
    Columns(svc_, {u"NAME", u"AGE", u"CITY"}, kTypes);
    svc_.Int(KVZP_OPR_METHOD, method).W(KVZP_OPR_DS_SWAP_FIELD, fields).Int(KVZP_OPR_DS_SEED, seed);
    blk_.reset(new Blki(svc_));
    initRc = lib_.Init(blk_->Get(), svc_.Get());
  }
  ~DswapInstance() {
    if (initRc == 0) lib_.Terminate(blk_->Get());
  }
  // Swaps fresh rows of kRows and answers the output by rows.
  Table Swap(uint16_t method = KVZP_METHOD_DEFAULT, int* rc = nullptr) {
    RowSet rows;
    Fill(rows, kTypes, kRows);
    int r = lib_.Service(method, blk_->Get(), rows.Get());
    if (rc != nullptr) *rc = r;
    Table out;
    for (size_t i = 0; i < rows.Rows(); ++i) out.push_back({Out(rows, i, 0), Out(rows, i, 1), Out(rows, i, 2)});
    return out;
  }
  BLKI* Get() { return blk_->Get(); }
  int initRc = -1;

 private:
  ProviderLib& lib_;
  Svci svc_;
  std::unique_ptr<Blki> blk_;
};

TEST(DswapService, SeededSwapsRepeat) {
  ProviderLib lib(kLibrary);
  ASSERT_TRUE(lib.Loaded()) << lib.LoadError();
  // Seed 7, with NAME and AGE swapped under the mask method.
  DswapInstance first(lib, u"NAME, AGE", KVZP_METHOD_MASK, 7);
  ASSERT_EQ(0, first.initRc);
  const Table once = first.Swap();
  // Every later call of the instance, and another instance with the seed,
  // swap alike; the method passed to Service does not change the draws.
  EXPECT_EQ(once, first.Swap());
  EXPECT_EQ(once, first.Swap(KVZP_METHOD_RANDOM));
  DswapInstance second(lib, u"NAME, AGE", KVZP_METHOD_MASK, 7);
  EXPECT_EQ(once, second.Swap());
  // The seed fixes the result in any process.
  const Table expected = {{"eve", "6", "paris"}, {"dan", "5", "rome"}, {"fay", "1", "oslo"},
                          {"cid", "3", "lima"},  {"bob", "4", "bern"}, {"ann", "2", "kiev"}};
  // NAME and AGE move separately: row 0 gets "eve" from row 4 but "6" from row 5, while CITY stays
  // in place.
  EXPECT_EQ(expected, once);
  DswapInstance other(lib, u"NAME, AGE", KVZP_METHOD_MASK, 8);
  // Seed 8 draws a different result.
  EXPECT_NE(once, other.Swap());
}

TEST(DswapService, RandomSwapsKeepTheColumns) {
  ProviderLib lib(kLibrary);
  // The random method with seed 0, swapping NAME and CITY but not AGE.
  DswapInstance inst(lib, u"NAME,CITY", KVZP_METHOD_RANDOM, 0);
  ASSERT_EQ(0, inst.initRc);
  std::set<Table> seen;
  for (int i = 0; i < 5; ++i) {
    Table out = inst.Swap();
    for (size_t c = 0; c < 3; ++c) EXPECT_EQ(Sorted(InColumn(kRows, c)), Sorted(InColumn(out, c)));
    for (size_t r = 0; r < kRows.size(); ++r) {
      // No NAME stays in its row, and AGE never moves.
      EXPECT_NE(kRows[r][0], out[r][0]);
      EXPECT_EQ(kRows[r][1], out[r][1]);
    }
    seen.insert(out);
  }
  // Random draws differ from call to call, unlike the seeded mask method above.
  EXPECT_GT(seen.size(), 1u);
}

TEST(DswapService, BadCallsAreRefused) {
  ProviderLib lib(kLibrary);
  DswapInstance inst(lib, u"NAME", KVZP_METHOD_MASK, 7);
  ASSERT_EQ(0, inst.initRc);
  int rc = 0;
  // A method that Service does not take is refused with the bad-method code.
  inst.Swap(5129, &rc);
  EXPECT_EQ(SWAP_RC_BAD_METHOD, rc);
  RowSet none;
  EXPECT_EQ(SWAP_RC_EMPTY_ROWSET, lib.Service(KVZP_METHOD_MASK, inst.Get(), none.Get()));
  // Both refusals are recorded on the instance, in call order.
  EXPECT_EQ((std::vector<int32_t>{SWAP_RC_BAD_METHOD, SWAP_RC_EMPTY_ROWSET}), ErrorCodes(inst.Get()));
  BLKI bare{};
  RowSet rows;
  Fill(rows, kTypes, kRows);
  // A zeroed block has no control block and is refused with the null code.
  EXPECT_EQ(SWAP_RC_NULL_CB, lib.Service(KVZP_METHOD_MASK, &bare, rows.Get()));
}

// ---- End to end ----

class DsSpec : public ::testing::Test {
 protected:
  SpecRunner run;
  const std::u16string fields =
      u"FLDDEF1=(NAME=FIRST, DT=VARCHAR_SZ, LEN=10), FLDDEF2=(NAME=YEARS, DT=INTEGER), "
      u"FLDDEF3=(NAME=TOWN, DT=CHAR, LEN=8)";
  // Row i holds "name<i>", 20 + i and "city<i>".
  Table Rows(int n) {
    Table t;
    for (int i = 0; i < n; ++i) t.push_back({"name" + std::to_string(i), std::to_string(20 + i), "city" + std::to_string(i)});
    return t;
  }
};

TEST_F(DsSpec, SwapsEndToEnd) {
  ASSERT_EQ(0, run.StartRc());
  const Table rows = Rows(12);
  SpecResult r = run.Run(u"PROVIDER=DS, SWAP_FIELD=\"FIRST,YEARS\", SEED=7, " + fields, rows);
  ASSERT_TRUE(r.Ok()) << r.parseRc << " " << r.generateRc << " " << r.initRc << " " << r.serviceRc;
  EXPECT_EQ("DSWAP", r.code);
  EXPECT_EQ(0, r.serviceRc);
  for (size_t c = 0; c < 3; ++c) EXPECT_EQ(Sorted(InColumn(rows, c)), Sorted(InColumn(r.rows, c)));
  for (size_t i = 0; i < rows.size(); ++i) {
    // With SEED=7 over 12 rows, every FIRST and YEARS value leaves its row; TOWN is not a swap
    // field and stays.
    EXPECT_NE(rows[i][0], r.rows[i][0]);
    EXPECT_NE(rows[i][1], r.rows[i][1]);
    EXPECT_EQ(rows[i][2], r.rows[i][2]);
  }
  // Repeatable: the same specification swaps the same way.
  EXPECT_EQ(r.rows, run.Run(u"PROVIDER=DS, SWAP_FIELD=\"FIRST,YEARS\", SEED=7, " + fields, rows).rows);
}

TEST_F(DsSpec, RateLockedAndRandom) {
  ASSERT_EQ(0, run.StartRc());
  const Table rows = Rows(10);
  // This uses short keywords and a lower-case field name; RATE=50 over 10 rows moves exactly 5
  // TOWN values.
  SpecResult half = run.Run(u"PRO=DS, SFLD=\"town\", RATE=50, SEED=3, " + fields, rows);
  ASSERT_TRUE(half.Ok());
  int moved = 0;
  for (size_t i = 0; i < rows.size(); ++i) moved += rows[i][2] != half.rows[i][2] ? 1 : 0;
  EXPECT_EQ(5, moved);

  SpecResult locked = run.Run(u"PRO=DS, SFLD=\"FIRST,TOWN\", LOCKED=Y, METHOD=RANDOM, " + fields, rows);
  ASSERT_TRUE(locked.Ok());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_NE(rows[i][0], locked.rows[i][0]);
    // LOCKED moves FIRST and TOWN as a pair: after their 4-letter prefixes, "name3" and "city3"
    // both leave "3".
    EXPECT_EQ(locked.rows[i][0].substr(4), locked.rows[i][2].substr(4));  // from one row
    EXPECT_EQ(rows[i][1], locked.rows[i][1]);
  }
}

TEST_F(DsSpec, NullsSwapAsValues) {
  ASSERT_EQ(0, run.StartRc());
  // The "<null>" cells swap like any other value: all four rows move in each column, and each
  // column keeps its multiset.
  const Table table = {{"a", "1", "x"}, {"<null>", "2", "y"}, {"c", "<null>", "z"}, {"d", "4", "<null>"}};
  RowSet rows;
  Fill(rows, kTypes, table);
  SpecResult r = run.Run(u"PROVIDER=DS, SWAP_FIELD=\"FIRST,YEARS,TOWN\", " + fields, rows);
  ASSERT_TRUE(r.Ok());
  ExpectMultisetsKept(rows, table);
  for (size_t c = 0; c < 3; ++c) EXPECT_EQ(4u, Moved(rows, table, c).size());
}

TEST_F(DsSpec, BadOptionsFailInit) {
  ASSERT_EQ(0, run.StartRc());
  // A swap field that names no field: its code with the message and the name.
  SpecResult r = run.Run(u"PROVIDER=DS, SWAP_FIELD=\"FIRST,STREET\", " + fields, Rows(2));
  // Init refuses and records one error, with its code, its text and the unknown name as the column
  // token.
  EXPECT_EQ(SWAP_RC_BAD_SWAP_FIELD, r.initRc);
  ASSERT_EQ(1u, r.errors.size());
  EXPECT_EQ(SWAP_RC_BAD_SWAP_FIELD, r.errors[0].code);
  EXPECT_EQ("UJX3298E: Invalid swap field", r.errors[0].text);
  EXPECT_EQ(u"STREET", r.errors[0].Token(KVZP_TOKID_COLNAME));
  // A RATE above 100 fails Init with the rate code.
  EXPECT_EQ(SWAP_RC_BAD_RATE, run.Run(u"PROVIDER=DS, SWAP_FIELD=\"FIRST\", RATE=101, " + fields, Rows(2)).initRc);
}

// The provider named by its code takes no swap field: it refuses to start
// rather than hand every value back unchanged, whatever the code's case.
TEST_F(DsSpec, ACodeWithoutSwapFieldFailsInit) {
  ASSERT_EQ(0, run.StartRc());
  // Generation succeeds for each spelling; Init is the step that refuses.
  for (const std::u16string head : {u"LIB=DSWAP", u"LIB=dswap", u"LIB=Dswap", u"LIBRARY=DSWAP"}) {
    SpecResult r = run.Run(head + u", " + fields, Rows(4));
    EXPECT_EQ(0, r.generateRc) << Utf8(head);
    EXPECT_EQ(SWAP_RC_NO_FIELDS, r.initRc) << Utf8(head);
    ASSERT_EQ(1u, r.errors.size()) << Utf8(head);
    EXPECT_EQ("UJX3288E: No fields to be swapped", r.errors[0].text) << Utf8(head);
  }
}

}  // namespace
