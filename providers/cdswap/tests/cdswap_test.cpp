// CDSWAP: classes of the control column called directly, the built
// KVZCDSWAPPrvLib.9.1.so through its entry points (instances one after
// the other and side by side), and CDS specifications end to end.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kvzp_swap.h"
#include "kvzp_testkit.h"
#include "swap_testutil.h"

using namespace kvzp_test;
using namespace swap_test;

namespace {

// kTypes gives the column types of VALUE, CLASS and N, in that order.
const char kLibrary[] = "KVZCDSWAPPrvLib.9.1.so";
const std::vector<int16_t> kTypes = {KVZP_DT_VARCHAR_SZ, KVZP_DT_CHAR, KVZP_DT_INTEGER};

// Calls either this provider's code or the built library.
struct Entry {
  int (*init)(BLKI*, SVCI*);
  int (*service)(uint16_t, BLKI*, DP_ROWSET_DEF*);
  int (*terminate)(BLKI*);
};
// Binds the provider functions linked into this test, so the class tests run without loading the
// library.
const Entry kDirect = {::Init, ::Service, ::Terminate};

// An instance over VALUE (VARCHAR_SZ), CLASS (CHAR) and N (INTEGER).
struct Instance {
  Svci svc;
  std::unique_ptr<Blki> blk;
  Entry entry;
  int initRc = -1;
  // Builds the three columns, adds the text operands and then the integer ones, and calls Init at
  // once, keeping its rc in initRc.
  Instance(const Entry& e, const std::vector<std::pair<uint16_t, std::u16string>>& texts,
           const std::vector<std::pair<uint16_t, int32_t>>& ints, std::vector<int16_t> types = kTypes)
      : entry(e) {
    Columns(svc, {u"VALUE", u"CLASS", u"N"}, types);
    for (auto& t : texts) svc.W(t.first, t.second);
    for (auto& i : ints) svc.Int(i.first, i.second);
    blk.reset(new Blki(svc));
    initRc = entry.init(blk->Get(), svc.Get());
  }
  // The default swaps VALUE and N within classes of column 2, CLASS, using the IDENTITY
  // classifier.
  explicit Instance(const Entry& e = kDirect, int32_t seed = 4, int16_t method = KVZP_METHOD_MASK)
      : Instance(e, {{KVZP_OPR_DS_SWAP_FIELD, u"VALUE,N"}, {KVZP_OPR_DS_CLASSIFIER, u"IDENTITY"}},
                 {{KVZP_OPR_DS_CONTROL, 2}, {KVZP_OPR_DS_SEED, seed}, {KVZP_OPR_METHOD, method}}) {}
  ~Instance() {
    // Terminate runs only after a successful Init; a test that terminates an instance by hand sets
    // initRc to -1 so it is not terminated twice.
    if (initRc == 0) entry.terminate(blk->Get());
  }
  int Run(RowSet& rows, bool copyToDest = true) {
    // bCopyToDest chooses between writing to the destination buffers and swapping in place; Out
    // takes the same flag to read the matching side.
    blk->block.bCopyToDest = copyToDest ? 1 : 0;
    return entry.service(KVZP_METHOD_DEFAULT, blk->Get(), rows.Get());
  }
};

// The rows of each class by control text, in row order.
std::map<std::string, std::vector<size_t>> Classes(const Table& table) {
  std::map<std::string, std::vector<size_t>> classes;
  for (size_t r = 0; r < table.size(); ++r) classes[table[r][1]].push_back(r);
  return classes;
}

// In each class every column's values must be kept as a multiset and the control value must stay;
// in a class of two or more rows each row must end with another VALUE.
void ExpectSwappedWithinClasses(RowSet& rows, const Table& table, bool copyToDest = true) {
  for (const auto& c : Classes(table)) {
    SCOPED_TRACE("class " + c.first);
    ExpectMultisetsKept(rows, table, copyToDest, c.second);
    for (size_t r : c.second) {
      EXPECT_EQ(table[r][1], Out(rows, r, 1, copyToDest));  // the control column stays
      if (c.second.size() >= 2) {
        EXPECT_NE(table[r][0], Out(rows, r, 0, copyToDest));
      }
    }
  }
}

// Class x holds rows 0 and 2, y rows 1 and 4, and z row 3 alone.
const Table kTable = {{"a1", "x", "1"}, {"b1", "y", "2"}, {"a2", "x", "3"}, {"c1", "z", "4"}, {"b2", "y", "5"}};

TEST(CdswapClasses, SwapWithinTheirClass) {
  // Every seed must give the same result: a two-row class can only exchange, so row 0 takes a2
  // from row 2, row 1 takes b2 from row 4, and N moves along to 3, 5, 1, 4, 2.
  for (int32_t seed = 1; seed <= 10; ++seed) {
    Instance inst(kDirect, seed);
    ASSERT_EQ(0, inst.initRc);
    RowSet rows;
    Fill(rows, kTypes, kTable);
    ASSERT_EQ(0, inst.Run(rows));
    // {1, 3} and {2, 5} exchange; the single row of class z keeps its value.
    EXPECT_EQ((std::vector<std::string>{"a2", "b2", "a1", "c1", "b1"}), OutColumn(rows, 0));
    EXPECT_EQ((std::vector<std::string>{"3", "5", "1", "4", "2"}), OutColumn(rows, 2));
  }
}

TEST(CdswapClasses, CallerRowsAreMarked) {
  Instance inst;
  RowSet rows;
  Fill(rows, kTypes, kTable);
  DP_ROWSET_DEF* set = rows.Get();
  ASSERT_EQ(0, ::Service(KVZP_METHOD_DEFAULT, inst.blk->Get(), set));
  // currentRow ends at 4, the last of five rows.
  EXPECT_EQ(4, set->currentRow);
  for (size_t r = 0; r < kTable.size(); ++r) EXPECT_TRUE(rows.Processed(r)) << r;
  // A cell without a destination flags its own row in the caller's set.
  RowSet again;
  Fill(again, kTypes, kTable);
  set = again.Get();
  // Removing one destination buffer makes Service return -2 and flags only row 2 with
  // SWAP_RC_BAD_DESTINATION; row 0, its partner in class x, has no error.
  again.At(2, 0).pDstBuf = nullptr;
  EXPECT_EQ(-2, ::Service(KVZP_METHOD_DEFAULT, inst.blk->Get(), set));
  EXPECT_TRUE(again.HasError(2));
  EXPECT_FALSE(again.HasError(0));
  EXPECT_EQ(SWAP_RC_BAD_DESTINATION, again.Status(2, 0));
}

TEST(CdswapClasses, NullControlValuesFormOneClass) {
  const Table table = {{"a", "k", "1"}, {"b", "<null>", "2"}, {"c", "k", "3"}, {"d", "<null>", "4"}, {"e", "j", "5"}};
  RowSet rows;
  Fill(rows, kTypes, table);
  Instance inst;
  ASSERT_EQ(0, inst.Run(rows));
  // Rows 1 and 3 exchange as one class, and e, alone under j, keeps its value.
  EXPECT_EQ((std::vector<std::string>{"c", "d", "a", "b", "e"}), OutColumn(rows, 0));
}

TEST(CdswapClasses, MultisetPerClassInBothModesWithNulls) {
  // Fixed-size values, so that in place every value fits every buffer.
  const Table table = {{"<null>", "p", "1"}, {"aaaa", "q", "<null>"}, {"bbbb", "p", "3"}, {"cccc", "q", "4"},
                       {"dddd", "p", "<null>"}, {"eeee", "q", "6"},   {"ffff", "p", "7"},  {"<null>", "r", "8"}};
  const std::vector<int16_t> types = {KVZP_DT_CHAR, KVZP_DT_CHAR, KVZP_DT_INTEGER};
  for (bool copyToDest : {true, false}) {
    for (int32_t seed = 1; seed <= 20; ++seed) {
      SCOPED_TRACE(testing::Message() << "copy " << copyToDest << " seed " << seed);
      // Swap columns are given by number, 1 and 3, and the classifier in lower case, which Init
      // accepts.
      Instance inst(kDirect, {{KVZP_OPR_DS_SWAP_COLS, u"1,3"}, {KVZP_OPR_DS_CLASSIFIER, u"identity"}},
                    {{KVZP_OPR_DS_CONTROL, 2}, {KVZP_OPR_DS_SEED, seed}}, types);
      ASSERT_EQ(0, inst.initRc);
      RowSet rows;
      for (const auto& r : table) {
        // A null cell still gets a placeholder of the same size, four underscores or 0, and is
        // marked through bSrcNull after the set is built.
        std::vector<Cell> cells = {r[0] == "<null>" ? Cell::Char("____") : Cell::Char(r[0]), Cell::Char(r[1]),
                                   Cell::Int(r[2] == "<null>" ? 0 : std::stoi(r[2]))};
        rows.Add(cells);
      }
      rows.Get();
      for (size_t r = 0; r < table.size(); ++r)
        for (size_t c : {0u, 2u})
          if (table[r][c] == "<null>") rows.At(r, c).bSrcNull = 1;
      ASSERT_EQ(0, inst.Run(rows, copyToDest));
      // Classes p (four rows), q (three) and r (one) allow more than one arrangement, so only the
      // multisets per class are checked.
      for (const auto& c : Classes(table)) ExpectMultisetsKept(rows, table, copyToDest, c.second);
    }
  }
}

TEST(CdswapClasses, VarcharKeysEndWithTheValue) {
  // Two VARCHAR(8) control values "ab" whose buffers differ after the
  // value: one class, so the rows exchange.
  const std::vector<int16_t> types = {KVZP_DT_VARCHAR_SZ, KVZP_DT_VARCHAR, KVZP_DT_INTEGER};
  Instance inst(kDirect, {{KVZP_OPR_DS_SWAP_FIELD, u"VALUE"}, {KVZP_OPR_DS_CLASSIFIER, u"IDENTITY"}},
                {{KVZP_OPR_DS_CONTROL, 2}}, types);
  ASSERT_EQ(0, inst.initRc);
  RowSet rows;
  // The leading two bytes give length 2 to the first two control values, so XYZ past it in row 0
  // does not enter the key; rows 0 and 1 exchange and six, under ac, stays.
  rows.Add({Cell::VarcharSz("one"), Cell::Raw(KVZP_DT_VARCHAR, std::string("\x02\x00" "abXYZ", 7)), Cell::Int(1)});
  rows.Add({Cell::VarcharSz("two"), Cell::Raw(KVZP_DT_VARCHAR, std::string("\x02\x00" "ab", 4)), Cell::Int(2)});
  rows.Add({Cell::VarcharSz("six"), Cell::Raw(KVZP_DT_VARCHAR, std::string("\x02\x00" "ac", 4)), Cell::Int(6)});
  ASSERT_EQ(0, inst.Run(rows));
  EXPECT_EQ((std::vector<std::string>{"two", "one", "six"}), OutColumn(rows, 0));
}

TEST(CdswapClasses, ShortRowJoinsNoClass) {
  Instance inst;
  RowSet rows;
  rows.Add({Cell::VarcharSz("a"), Cell::Char("k"), Cell::Int(1)});
  // A row with only its VALUE cell has no control cell, so it forms a group of its own and is
  // still marked processed; rows 0 and 2 exchange around it.
  rows.Add({Cell::VarcharSz("alone")});
  rows.Add({Cell::VarcharSz("b"), Cell::Char("k"), Cell::Int(2)});
  ASSERT_EQ(0, inst.Run(rows));
  EXPECT_EQ((std::vector<std::string>{"b", "alone", "a"}), OutColumn(rows, 0, true, {0, 1, 2}));
  EXPECT_TRUE(rows.Processed(1));
}

TEST(CdswapClasses, ManyClasses) {
  // Every control value its own class but the last two rows.
  Instance inst;
  Table table;
  for (int i = 0; i < 20000; ++i) table.push_back({"v" + std::to_string(i), "k" + std::to_string(i), std::to_string(i)});
  // The last row takes the control value of the one before it, giving 19998 single-row classes and
  // one pair, far more than the 1000 classes Service reserves; only rows 19998 and 19999 move.
  table.back()[1] = table[table.size() - 2][1];
  RowSet rows;
  Fill(rows, kTypes, table);
  ASSERT_EQ(0, inst.Run(rows));
  EXPECT_EQ((std::vector<size_t>{19998, 19999}), Moved(rows, table, 0));
}

// The control may come as the text "3", but the column name CLASS is refused; leaving out the
// control, the classifier or the swap fields is refused, and a 300-character classifier exceeds
// the 512-byte buffer Init reads it into.
TEST(CdswapInit, ControlAndClassifier) {
  struct Case {
    std::vector<std::pair<uint16_t, std::u16string>> texts;
    std::vector<std::pair<uint16_t, int32_t>> ints;
    int rc;
  } cases[] = {
      {{{KVZP_OPR_DS_SWAP_FIELD, u"VALUE"}, {KVZP_OPR_DS_CLASSIFIER, u"IDENTITY"}}, {{KVZP_OPR_DS_CONTROL, 2}}, 0},
      {{{KVZP_OPR_DS_SWAP_FIELD, u"VALUE"}, {KVZP_OPR_DS_CLASSIFIER, u"Identity"}, {KVZP_OPR_DS_CONTROL, u"3"}}, {}, 0},
      {{{KVZP_OPR_DS_SWAP_FIELD, u"VALUE"}, {KVZP_OPR_DS_CLASSIFIER, u"IDENTITY"}}, {{KVZP_OPR_DS_CONTROL, 1}},
       SWAP_RC_BAD_CONTROL},  // a swap column
      {{{KVZP_OPR_DS_SWAP_FIELD, u"VALUE"}, {KVZP_OPR_DS_CLASSIFIER, u"IDENTITY"}}, {{KVZP_OPR_DS_CONTROL, 4}},
       SWAP_RC_BAD_CONTROL},  // beyond the fields
      {{{KVZP_OPR_DS_SWAP_FIELD, u"VALUE"}, {KVZP_OPR_DS_CLASSIFIER, u"IDENTITY"}}, {}, SWAP_RC_BAD_CONTROL},
      {{{KVZP_OPR_DS_SWAP_FIELD, u"VALUE"}, {KVZP_OPR_DS_CLASSIFIER, u"IDENTITY"}, {KVZP_OPR_DS_CONTROL, u"CLASS"}},
       {},
       SWAP_RC_BAD_CONTROL},
      {{{KVZP_OPR_DS_SWAP_FIELD, u"VALUE"}}, {{KVZP_OPR_DS_CONTROL, 2}}, SWAP_RC_BAD_CLASSIFIER},
      {{{KVZP_OPR_DS_CLASSIFIER, u"IDENTITY"}}, {{KVZP_OPR_DS_CONTROL, 2}}, SWAP_RC_NO_FIELDS},  // nothing to swap
      {{{KVZP_OPR_DS_SWAP_FIELD, u"VALUE"}, {KVZP_OPR_DS_CLASSIFIER, u"RANGE"}}, {{KVZP_OPR_DS_CONTROL, 2}},
       SWAP_RC_BAD_CLASSIFIER},
      {{{KVZP_OPR_DS_SWAP_FIELD, u"VALUE"}, {KVZP_OPR_DS_CLASSIFIER, std::u16string(300, u'I')}},
       {{KVZP_OPR_DS_CONTROL, 2}},
       SWAP_RC_TEXT_TOO_LONG},
  };
  for (Case& c : cases) {
    Instance inst(kDirect, c.texts, c.ints);
    EXPECT_EQ(c.rc, inst.initRc);
    // Every failing Init must leave no provider block behind.
    if (c.rc != 0) {
      EXPECT_EQ(nullptr, inst.blk->block.pProviderBlock);
    }
  }
}

TEST(CdswapLibrary, InstancesOneAfterTheOtherAndTogether) {
  ProviderLib lib(kLibrary);
  // An empty string from CheckSharedEntryPoints means the exports and details matched.
  ASSERT_EQ("", CheckSharedEntryPoints(lib, u"CDSWAP", u"Class-based Data Swapping service provider"));
  const Entry entry = {lib.Init, lib.Service, lib.Terminate};
  // Three rounds of Init, Service and Terminate in turn, each starting and stopping APR once.
  for (int round = 0; round < 3; ++round) {
    Instance inst(entry);
    ASSERT_EQ(0, inst.initRc) << "round " << round;
    RowSet rows;
    Fill(rows, kTypes, kTable);
    EXPECT_EQ(0, inst.Run(rows)) << "round " << round;
    ExpectSwappedWithinClasses(rows, kTable);
  }
  {
    Instance first(entry), second(entry);
    RowSet a, b;
    Fill(a, kTypes, kTable);
    Fill(b, kTypes, kTable);
    EXPECT_EQ(0, first.Run(a));
    // Terminating the first instance stops APR once while the second, still initialized, must keep
    // working; initRc = -1 keeps the destructor from terminating first again.
    EXPECT_EQ(0, first.entry.terminate(first.blk->Get()));
    first.initRc = -1;
    EXPECT_EQ(0, second.Run(b));  // still served after the other ended
    ExpectSwappedWithinClasses(b, kTable);
  }
  Instance last(entry);
  RowSet rows;
  Fill(rows, kTypes, kTable);
  EXPECT_EQ(0, last.Run(rows));
  int16_t out[3];
  // length 6 is the byte size of out, three int16_t slots; the third must hold 2.
  int32_t length = 6;
  EXPECT_EQ(0, lib.GetInfo(last.blk->Get(), KVZP_INFO_SOURCE_FIELDS, out, &length));
  EXPECT_EQ(2, out[2]);
}

TEST(CdsSpec, SwapsWithinClassesEndToEnd) {
  SpecRunner run;
  ASSERT_EQ(0, run.StartRc());
  // CDS in the spec resolves to the CDSWAP provider; swap columns are named in SFLD and the
  // control column is given by number as text.
  const std::u16string fields =
      u"FLDDEF1=(NAME=ITEM, DT=VARCHAR_SZ, LEN=10), FLDDEF2=(NAME=GRP, DT=CHAR, LEN=1), FLDDEF3=(NAME=QTY, DT=INTEGER)";
  // Classes x and y hold three rows each and z one, so each row of x and y must change its ITEM
  // while each column's values stay within the class.
  const Table table = {{"a1", "x", "1"}, {"b1", "y", "2"}, {"a2", "x", "3"}, {"c1", "z", "4"},
                       {"b2", "y", "5"}, {"a3", "x", "6"}, {"b3", "y", "7"}};
  SpecResult r = run.Run(u"PROVIDER=CDS, SFLD=\"ITEM,QTY\", CTL=\"2\", CLASS=\"IDENTITY\", SEED=3, " + fields, table);
  ASSERT_TRUE(r.Ok()) << r.parseRc << " " << r.generateRc << " " << r.initRc << " " << r.serviceRc << " "
                      << testing::PrintToString(r.parserErrors);
  EXPECT_EQ("CDSWAP", r.code);
  for (const auto& c : Classes(table)) {
    SCOPED_TRACE("class " + c.first);
    for (size_t col = 0; col < 3; ++col)
      EXPECT_EQ(Sorted(InColumn(table, col, c.second)), Sorted(InColumn(r.rows, col, c.second)));
    for (size_t row : c.second)
      if (c.second.size() >= 2) {
        EXPECT_NE(table[row][0], r.rows[row][0]);
      }
  }
  // Rerunning with the same SEED must reproduce the rows exactly.
  EXPECT_EQ(r.rows, run.Run(u"PROVIDER=CDS, SFLD=\"ITEM,QTY\", CTL=\"2\", CLASS=\"IDENTITY\", SEED=3, " + fields, table).rows);
  // The control column by name, or a classifier other than IDENTITY, is refused.
  EXPECT_EQ(SWAP_RC_BAD_CONTROL,
            run.Run(u"PROVIDER=CDS, SFLD=\"ITEM\", CTL=\"GRP\", CLASS=\"IDENTITY\", " + fields, table).initRc);
  EXPECT_EQ(SWAP_RC_BAD_CLASSIFIER,
            run.Run(u"PROVIDER=CDS, SFLD=\"ITEM\", CTL=\"2\", CLASS=\"RANGE\", " + fields, table).initRc);
}

}  // namespace
