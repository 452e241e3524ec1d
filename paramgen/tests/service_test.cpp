// ParmGen_Service as a whole: provider codes, defaults, the chain invariant,
// field definitions, names, the HASH source list and the error list.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "kvzp_dataconv.h"
#include "pg_internal.h"
#include "pg_test_util.h"

using namespace pg_test;

namespace {

// Drives ParmGen_Service end to end with the Items builder and the Request wrapper. Items collects
// key/value items and Build turns them into a Params block. Request runs the service on that block
// and exposes the provider code, the operand chain as Ops and the field definitions through
// Fields. The suite starts data conversion before ParmGen_Init and terminates the two in reverse
// order, so all tests share one initialised service. Errors are read back from the calling
// thread's list, mostly through DrainErrors, which checks both the codes and their tokens.
class ServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(0, KVZPInitDataConversion());
    ASSERT_EQ(0, ParmGen_Init());
  }
  static void TearDownTestSuite() {
    EXPECT_EQ(0, ParmGen_Term());
    EXPECT_EQ(0, KVZPTermDataConversion());
  }
};

// The operands most built-in providers get from a provider item alone: the switch and method
// defaults, then the source column index. Several tests compare whole chains against this list.
const std::vector<Op> kBasic = {I(KVZP_OPR_SWITCH_NA, 0), I(KVZP_OPR_METHOD, 5126), I(KVZP_OPR_SOURCE_COLINDEX, 0)};

TEST_F(ServiceTest, ProviderCodesAndDefaultOperands) {
  struct Case {
    int32_t type;
    std::string code;
    std::vector<Op> ops;
  };
  // COL adds one mask operand after the three general defaults, so its expectation is kBasic plus
  // that entry.
  std::vector<Op> col = kBasic;
  col.push_back(I(KVZP_OPR_COL_MASK, 6646));
  const std::vector<Case> cases = {
      {kAge, "AGE", kBasic},
      {kCcn, "CCN", kBasic},
      {kCdswap, "CDSWAP", kBasic},
      {kCol, "COL", col},
      {kDdswap, "DDSWAP", kBasic},
      {kDswap, "DSWAP", kBasic},
      {kEml, "EML", kBasic},
      {kNid, "NID", kBasic},
      {kHash, "HASH", {I(KVZP_OPR_SWITCH_NA, 0), I(KVZP_OPR_METHOD, 5126), T(KVZP_OPR_SOURCE_COLS, u"A,B")}},
      {kHashLookup, "LKP", {I(KVZP_OPR_SWITCH_NA, 0), I(KVZP_OPR_METHOD, 5126), I(KVZP_OPR_LKP_FLAGS, 8)}},
      {kLookup, "LKP", {I(KVZP_OPR_SWITCH_NA, 0), I(KVZP_OPR_METHOD, 5126)}},
      {kRandomLookup, "LKP", {I(KVZP_OPR_SWITCH_NA, 0), I(KVZP_OPR_METHOD, 5127)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code + " " + std::to_string(c.type));
    Items items;
    items.Provider(c.type);
    // HASH builds its source list from the named fields, so two names are given; the expected
    // SOURCE_COLS text A,B is those names joined by a comma.
    if (c.type == kHash) items.Name(1, u"A").Name(2, u"B");
    Request r(items.Build());
    ASSERT_EQ(0, r.Run());
    EXPECT_EQ(c.code, r.Code());
    // The length is the code's size without a terminator: 3 for AGE, 6 for CDSWAP, and 3 for each
    // of the three lookup types, which all report LKP.
    EXPECT_EQ(static_cast<int32_t>(c.code.size()), r.CodeLength());
    EXPECT_EQ(0, memcmp(r.Svc()->hdr.eyeCatcher, "SVCA", 4));
    EXPECT_EQ(21, r.Svc()->hdr.version);
    EXPECT_EQ(1, r.Svc()->bCopyToDest);
    // The lookups get no source default, and the random lookup differs from the plain one only in
    // its method, 5127 in place of 5126.
    EXPECT_EQ(c.ops, r.Ops());
    EXPECT_TRUE(DrainErrors().empty());
  }
}

TEST_F(ServiceTest, UnknownProviderValueWritesNoCode) {
  Items items;
  items.Provider(247, u"HASH");
  Request r(items.Build());
  ASSERT_EQ(0, r.Run());
  // 247 matches no provider, so the HASH text given with it is not copied into the code buffer.
  EXPECT_EQ("", r.Code());
  EXPECT_EQ(-1, r.CodeLength()) << "left unwritten";
  // With no known provider only the two general defaults are added: no provider operand and no
  // source default.
  EXPECT_EQ((std::vector<Op>{I(KVZP_OPR_SWITCH_NA, 0), I(KVZP_OPR_METHOD, 5126)}), r.Ops());
}

TEST_F(ServiceTest, UserProviderGetsItsLibraryNameAndThreeDefaults) {
  Items items;
  items.Add(kUserLib, u"LIB", 0, u"myprv.so")
      .Add(kUserKey, u"alpha", 0, u"1")
      .Add(kUserKey, u"alpha", 0, u"2")
      .Name(1, u"COL1");
  Request r(items.Build());
  ASSERT_EQ(0, r.Run());
  // The LIB value itself becomes the code; the two alpha items add no operand, and the single NAME
  // still yields one field definition.
  EXPECT_EQ("myprv.so", r.Code());
  EXPECT_EQ(-1, r.CodeLength()) << "only built-in codes report a length";
  EXPECT_EQ(kBasic, r.Ops());
  EXPECT_EQ(1u, Fields(r.Svc()).size());
}

TEST_F(ServiceTest, ProviderCodeMustFitItsBuffer) {
  // AGE needs 4 bytes, three characters and a terminator: sizes 0 and 3 fail with 1609 and leave
  // the code empty, 4 just fits.
  for (int32_t size : {0, 3, 4}) {
    Items items;
    items.Provider(kAge);
    Request r(items.Build());
    r.Pgd()->iProviderCodeBytes = size;
    EXPECT_EQ(size == 4 ? 0 : 1609, r.Run()) << size;
    EXPECT_EQ(size == 4 ? "AGE" : "", r.Code());
  }
  Items user;
  user.Add(kUserLib, u"LIB", 0, u"a-long-library-name.so");
  Request r(user.Build());
  r.Pgd()->iProviderCodeBytes = 8;
  // A library name longer than the 8-byte buffer also fails, and no operand chain is left on the
  // service definition.
  EXPECT_NE(0, r.Run());
  EXPECT_EQ(nullptr, r.Svc()->pOperands);
}

TEST_F(ServiceTest, MissingArgumentsAreRefused) {
  // Each missing piece (the Params, its service definition, its code buffer, its item array) is
  // refused with -1.
  EXPECT_EQ(-1, ParmGen_Service(nullptr));
  Items items;
  items.Provider(kAge);
  Request r(items.Build());
  r.Pgd()->pSvcDef = nullptr;
  EXPECT_EQ(-1, ParmGen_Service(r.Pgd()));
  r.Pgd()->pSvcDef = r.Svc();
  r.Pgd()->pProviderCode = nullptr;
  EXPECT_EQ(-1, ParmGen_Service(r.Pgd()));
  Params* p = items.Build();
  p->pKeyValueArr = nullptr;
  Request r2(p);
  EXPECT_EQ(-1, r2.Run());
  // Clean accepts a null definition and reports success.
  EXPECT_EQ(0, ParmGen_Clean(nullptr));
}

TEST_F(ServiceTest, NoItemsGiveOnlyTheGeneralDefaults) {
  Items items;
  Request r(items.Build());
  // With no items there is no provider, so the code stays empty and only the switch and method
  // defaults are added.
  ASSERT_EQ(0, r.Run());
  EXPECT_EQ("", r.Code());
  EXPECT_EQ((std::vector<Op>{I(KVZP_OPR_SWITCH_NA, 0), I(KVZP_OPR_METHOD, 5126)}), r.Ops());
}

// Options, defaults and the nodes between them: the chain holds exactly the
// counted operands, in order, with no empty node anywhere.
TEST_F(ServiceTest, ChainHoldsExactlyTheCountedOperands) {
  Items items;
  items.Provider(kNid)
      .Add(KVZP_PARSER_CMN_PARM_SWITCH, u"SWI", 179, u"US")
      .Add(KVZP_PARSER_CMN_PARM_CODEPAGE, u"CP", kInteger, u"1208")
      .Add(KVZP_PARSER_CMN_PARM_VALIDATE, u"VAL", 191, u"Y")
      .Name(1, u"SSN")
      .Add(KVZP_PARSER_CMN_PARM_DISCARDLIMIT, u"DLIM", kInteger, u"5")
      .Add(KVZP_PARSER_PARAM_FMT_US, u"FMT:US", 0, u"3X-2X-4X")
      .Add(KVZP_PARSER_NID_PARM_AREATABLE, u"ATAB", 37, u"DIST")
      .Add(KVZP_PARSER_CMN_PARM_DBMSTYPE, u"CPT", 132, u"ORA")
      .Add(KVZP_PARSER_CMN_PARM_WHENINVALID, u"WHENINV", 288, u"PRE");
  Request r(items.Build());
  ASSERT_EQ(0, r.Run());
  // Options come first in item order. VALIDATE and WHENINVALID fold into one FLAGS of 3, the US
  // format and the area table into a separator and a flags operand, and CODEPAGE, DISCARDLIMIT and
  // DBMSTYPE add nothing. The given switch keeps the switch default out, while the method and
  // source defaults still follow.
  EXPECT_EQ((std::vector<Op>{T(KVZP_OPR_SWITCH_LITERAL, u"US"), I(KVZP_OPR_FLAGS, 3), I(KVZP_OPR_NID_US_SEP, 8),
                             I(KVZP_OPR_NID_US_FLAGS, 3), I(KVZP_OPR_METHOD, 5126), I(KVZP_OPR_SOURCE_COLINDEX, 0)}),
            r.Ops());
  // The last node ends the chain.
  const DP_INIT_OP_DEF* n = r.Svc()->pOperands;
  // Following operandCount-1 links from the head must reach the last node; a chain shorter than
  // the count would hit a null link here.
  for (int i = 1; i < r.Svc()->operandCount; ++i) n = n->pNext;
  EXPECT_EQ(nullptr, n->pNext);
}

// The marks: a given switch, method or source suppresses its default.
TEST_F(ServiceTest, GivenOptionsReplaceTheirDefaults) {
  Items items;
  items.Provider(kCcn)
      .Add(KVZP_PARSER_CMN_PARM_METHOD, u"MTD", 173, u"RAN")
      .Add(KVZP_PARSER_CMN_PARM_SOURCE, u"SRC", kStringWithQuotes, u"CARD")
      .Add(KVZP_PARSER_CMN_PARM_SWITCH, u"SWI", kStringWithQuotes, u"X");
  Request r(items.Build());
  ASSERT_EQ(0, r.Run());
  // The given options keep their item order and no default follows them: RAN gives method 5127,
  // the quoted source becomes SOURCE_COLS text, and the switch becomes a literal.
  EXPECT_EQ((std::vector<Op>{I(KVZP_OPR_METHOD, 5127), T(KVZP_OPR_SOURCE_COLS, u"CARD"), T(KVZP_OPR_SWITCH_LITERAL, u"X")}),
            r.Ops());
  // An unquoted SOURCE sets no mark, so the index default stays.
  Items unquoted;
  unquoted.Provider(kCcn).Add(KVZP_PARSER_CMN_PARM_SOURCE, u"SRC", kStringWithoutQuotes, u"CARD");
  Request r2(unquoted.Build());
  ASSERT_EQ(0, r2.Run());
  EXPECT_EQ(kBasic, r2.Ops());
}

// Flags operands shared by several options end up as one operand with all
// bits, whatever the order of the options.
TEST_F(ServiceTest, FlagsAreOredInAnyOrder) {
  struct Item {
    int32_t key;
    std::u16string text;
    int32_t type;
    std::u16string value;
  };
  struct Case {
    int32_t provider;
    std::vector<Item> items;
    int flagsId;
    int32_t flagsValue;
  };
  const std::vector<Case> cases = {
      {kNid,
       {{KVZP_PARSER_CMN_PARM_VALIDATE, u"VAL", 191, u"Y"}, {KVZP_PARSER_CMN_PARM_WHENINVALID, u"WHENINV", 288, u"PRE"}},
       KVZP_OPR_FLAGS, 3},
      {kEml,
       {{KVZP_PARSER_CMN_PARM_CASE, u"CASE", 40, u"LOW"},
        {KVZP_PARSER_CMN_PARM_METHOD, u"MTD", 171, u"HASH"},
        {KVZP_PARSER_EML_PARM_NAME1COL_FIRSTCHAR, u"FCPART1", 191, u"Y"}},
       KVZP_OPR_EML_FLAGS, 11},
      {kHashLookup,
       {{KVZP_PARSER_LKP_PARM_CACHE, u"CACHE", 163, u"MEM"}, {KVZP_PARSER_CMN_PARM_CASE, u"CASE", 41, u"UP"}},
       KVZP_OPR_LKP_FLAGS, 0x2D},
      {kHash,
       {{KVZP_PARSER_CMN_PARM_CASE, u"CASE", 41, u"UP"}, {KVZP_PARSER_CMN_PARM_SOURCE, u"SRC", 226, u"A"}},
       KVZP_OPR_HASH_FLAGS, 1},
      {kNid,
       {{KVZP_PARSER_NID_PARM_AREATABLE, u"ATAB", 37, u"DIST"}, {KVZP_PARSER_PARAM_FMT_US, u"FMT:US", 0, u"3X-2X-4X"}},
       KVZP_OPR_NID_US_FLAGS, 3},
      {kNid,
       {{KVZP_PARSER_PARAM_FMT_UK, u"FMT:UK", 0, u"2C-6X-1C"}, {KVZP_PARSER_PARAM_FMT_UK, u"FMT:UK", 0, u"2C-2X-2X-2X-1C"}},
       KVZP_OPR_NID_UK_FLAGS, 3},
      {kCcn,
       {{KVZP_PARSER_CMN_PARM_WHENINVALID, u"WHENINV", 288, u"PRE"}, {KVZP_PARSER_CMN_PARM_PATTERN, u"PAT", 152, u"6C"}},
       KVZP_OPR_FLAGS, 2},
  };
  for (const Case& c : cases) {
    // Starting from sorted indices, next_permutation visits each order once: 2 orders for two
    // items, 6 for three.
    std::vector<size_t> order(c.items.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    do {
      Items items;
      items.Provider(c.provider);
      std::string trace;
      for (size_t i : order) {
        items.Add(c.items[i].key, c.items[i].text, c.items[i].type, c.items[i].value);
        trace += Narrow(c.items[i].text) + " ";
      }
      SCOPED_TRACE(trace);
      Request r(items.Build());
      ASSERT_EQ(0, r.Run());
      // Counting operands with the flags id checks both the OR of the bits and that no option
      // added a second flags operand.
      int seen = 0;
      for (const Op& op : r.Ops())
        if (op.id == c.flagsId) {
          ++seen;
          EXPECT_EQ(c.flagsValue, op.value);
        }
      EXPECT_EQ(1, seen) << "one flags operand";
    } while (std::next_permutation(order.begin(), order.end()));
  }
}

TEST_F(ServiceTest, HashLookupAlwaysHasTheHashBit) {
  Items items;
  items.Provider(kHashLookup).Add(KVZP_PARSER_LKP_PARM_CACHE, u"CACHE", 190, u"NO");
  Request r(items.Build());
  ASSERT_EQ(0, r.Run());
  // CACHE=NO gives 2 and the hash-lookup bit 8 stays, so the value is 10; the flags operand comes
  // first and the defaults follow it.
  EXPECT_EQ((std::vector<Op>{I(KVZP_OPR_LKP_FLAGS, 2 | 8), I(KVZP_OPR_SWITCH_NA, 0), I(KVZP_OPR_METHOD, 5126)}), r.Ops());
}

TEST_F(ServiceTest, AffinityOptionsAtTheEnd) {
  struct Case {
    std::vector<int> options;  // 0 REMOVE, 1 CASE=UP, 2 TRIM=RIGHT, 3 METHOD=HASH
    std::u16string trim;       // empty: no 6637
    int32_t bytes;
  };
  // The trim text grows by a marker per option, and bytes counts UTF-16 units with the terminator:
  // (), backslash, u is 4 units, so 10 bytes, and (-) with both markers is 7 units, so 16 bytes.
  // The order of CASE and TRIM among the items does not change the text.
  const std::vector<Case> cases = {
      {{}, u"", 0},
      {{1}, u"()\\u", 10},
      {{2}, u"()\\r", 10},
      {{1, 2}, u"()\\u\\r", 14},
      {{2, 1}, u"()\\u\\r", 14},
      {{0}, u"(-)", 8},
      {{0, 1, 2}, u"(-)\\u\\r", 16},
      {{2, 0, 3}, u"(-)\\r", 12},
  };
  for (const Case& c : cases) {
    Items items;
    items.Provider(kCol);
    bool hashed = false;
    for (int o : c.options) {
      if (o == 0) items.Add(KVZP_PARSER_CMN_PARM_REMOVE, u"REMOVE", kStringWithQuotes, u"-");
      if (o == 1) items.Add(KVZP_PARSER_CMN_PARM_CASE, u"CASE", 41, u"UP");
      if (o == 2) items.Add(KVZP_PARSER_CMN_PARM_TRIM, u"TRIM", 285, u"RIGHT");
      if (o == 3) items.Add(KVZP_PARSER_CMN_PARM_METHOD, u"MTD", 171, u"HASH");
      hashed = hashed || o == 3;
    }
    Request r(items.Build());
    ASSERT_EQ(0, r.Run());
    std::vector<Op> ops = r.Ops();
    int trims = 0, masks = 0;
    for (const Op& op : ops) {
      if (op.id == KVZP_OPR_COL_TRIM) {
        ++trims;
        EXPECT_EQ(Narrow(c.trim), Narrow(op.text));
        EXPECT_EQ(c.bytes, op.bytes);
      }
      if (op.id == KVZP_OPR_COL_MASK) {
        ++masks;
        // METHOD=HASH moves the mask default from 6646 to 6647.
        EXPECT_EQ(hashed ? 6647 : 6646, op.value);
      }
    }
    EXPECT_EQ(c.trim.empty() ? 0 : 1, trims);
    EXPECT_EQ(1, masks);
    // Only unhashed chains are required to end with the mask operand.
    if (!hashed) {
      EXPECT_EQ(KVZP_OPR_COL_MASK, ops.back().id) << "the mask default comes last";
    }
  }
}

TEST_F(ServiceTest, FieldDefinitionsFollowTheRunsOfFlddefNumbers) {
  Items items;
  // Consecutive items with the same FLDDEF number form one definition: runs of 1, then 2, then 1
  // again, then 12 give four definitions, the last one without a name.
  items.Provider(kCcn)
      .Name(1, u"A")
      .Field(1, kFlddefDatatype, 1, u"CHAR")
      .Field(1, kFlddefLength, kInteger, u"10")
      .Name(2, u"B")
      .Field(2, kFlddefCodepage, kInteger, u"1208")
      .Field(2, kFlddefDbmstype, 132, u"ORA")
      .Field(2, kFlddefPrecision, kInteger, u"9")
      .Field(2, kFlddefScale, kInteger, u"-2")
      .Name(1, u"C")
      .Field(12, kFlddefDatatype, 9, u"INT");
  Request r(items.Build());
  ASSERT_EQ(0, r.Run());
  std::vector<Field> f = Fields(r.Svc());
  ASSERT_EQ(4u, f.size());
  EXPECT_EQ(u"A", f[0].wname);
  EXPECT_EQ(1, f[0].dataType);
  EXPECT_EQ(10, f[0].length);
  EXPECT_EQ(u"B", f[1].wname);
  EXPECT_EQ(1208u, f[1].codePage);
  // The database type is kept as one character; value type 132 gives 'O', as
  // DatabaseTypeCharacters lists.
  EXPECT_EQ('O', f[1].dbmsType);
  EXPECT_EQ(9, f[1].precision);
  EXPECT_EQ(-2, f[1].scale);
  EXPECT_EQ(u"C", f[2].wname) << "FLDDEF1 again starts a third definition";
  // The third definition holds only a name, so its data type stays 0.
  EXPECT_EQ(0, f[2].dataType);
  EXPECT_EQ(9, f[3].dataType) << "FLDDEF12";
  EXPECT_EQ('\0', f[3].form) << "no name";
  EXPECT_EQ(kBasic, r.Ops());
}

TEST_F(ServiceTest, DatabaseTypeCharacters) {
  // Each value type maps to one character, and a second DBMSTYPE item in the same definition
  // overrides the first.
  const std::vector<std::pair<int32_t, char>> types = {
      {125, '*'}, {126, 'C'}, {127, '2'}, {128, 'I'}, {129, 'Z'}, {130, 'N'},
      {131, 'M'}, {132, 'O'}, {133, 'G'}, {134, 'S'}, {135, 'T'}};
  for (auto [type, c] : types) {
    Items items;
    items.Provider(kCcn).Field(1, kFlddefDbmstype, 132, u"ORA").Field(1, kFlddefDbmstype, type, u"X");
    Request r(items.Build());
    ASSERT_EQ(0, r.Run());
    EXPECT_EQ(c, Fields(r.Svc())[0].dbmsType) << type;
  }
  Items other;
  // Type 22 maps to no character, so the 'O' from the first item stays.
  other.Provider(kCcn).Field(1, kFlddefDbmstype, 132, u"ORA").Field(1, kFlddefDbmstype, 22, u"5");
  Request r(other.Build());
  ASSERT_EQ(0, r.Run());
  EXPECT_EQ('O', Fields(r.Svc())[0].dbmsType) << "an unknown value type leaves it";
}

// A field definition names one field: a second NAME item with another name
// (in one FLDDEFn, or in the same FLDDEFn written again right after it) is
// refused, as the first name would be left to no definition. The same name
// again (as the providers compare names) is that name.
TEST_F(ServiceTest, ASecondNameOfOneDefinitionIsRefused) {
  struct Case {
    const char* what;
    std::u16string first, second;
    bool between;  // another item of the same definition between the names
    std::u16string list;  // the names token; empty: accepted
    std::u16string kept;  // the name kept when accepted
  };
  // Names compare without regard to case unless quoted; when they match, the second spelling is
  // kept, so card followed by CARD keeps CARD.
  const Case cases[] = {
      {"two names", u"FIRSTNAME", u"B", false, u"FIRSTNAME and B", u""},
      {"an item between", u"A", u"B", true, u"A and B", u""},
      {"case differs only", u"card", u"CARD", true, u"", u"CARD"},
      {"the same name", u"A", u"A", false, u"", u"A"},
      {"quoted keeps its case", u"\"Card\"", u"CARD", false, u"\"Card\" and CARD", u""},
      {"quoted twice", u"\"Card\"", u"\"Card\"", false, u"", u"\"Card\""},
  };
  for (const Case& c : cases) {
    // Both name forms are checked: W keeps UTF-16 names in wname, M keeps multibyte names in
    // mname.
    for (char form : {'W', 'M'}) {
      SCOPED_TRACE(std::string(c.what) + " " + form);
      Items items;
      items.Provider(kCcn).Name(1, c.first);
      if (c.between) items.Field(1, kFlddefDatatype, 1, u"CHAR");
      items.Name(1, c.second).Name(2, u"OTHER");
      Request r(items.Build(form));
      if (c.list.empty()) {
        ASSERT_EQ(0, r.Run());
        std::vector<Field> f = Fields(r.Svc());
        ASSERT_EQ(2u, f.size());
        if (form == 'W')
          EXPECT_EQ(c.kept, f[0].wname);
        else
          EXPECT_EQ(Narrow(c.kept), f[0].mname);
        continue;
      }
      // The refusal clears both chains and logs a single 7055 whose tokens are the definition's
      // key and the two names joined by "and".
      EXPECT_EQ(7055, r.Run());
      EXPECT_EQ(nullptr, r.Svc()->pFields);
      EXPECT_EQ(nullptr, r.Svc()->pOperands);
      std::vector<std::u16string> tokens;
      EXPECT_EQ(std::vector<int32_t>{7055}, DrainErrors(&tokens));
      EXPECT_EQ((std::vector<std::u16string>{u"FLDDEF1", c.list}), tokens);
    }
  }
  // The same number after another one starts a definition of its own.
  Items apart;
  // Only runs merge: NAME items numbered 1, 2, 1 give three definitions, so C is not a second name
  // of A.
  apart.Provider(kCcn).Name(1, u"A").Name(2, u"B").Name(1, u"C");
  Request r(apart.Build());
  ASSERT_EQ(0, r.Run());
  EXPECT_EQ(3u, Fields(r.Svc()).size());
}

TEST_F(ServiceTest, BadFieldValuesAndNumbers) {
  struct Case {
    std::u16string key;
    int32_t keyId;
    std::u16string value;
    std::u16string token;
  };
  // A bad value reports the value as its token, a bad key reports the key: a non-numeric FLDDEF
  // number, a zero one and a missing one are all rejected.
  const std::vector<Case> cases = {
      {u"FLDDEF1:LEN", kFlddefLength, u"ten", u"ten"},
      {u"FLDDEF1:CP", kFlddefCodepage, u"123456789012", u"123456789012"},
      {u"FLDDEF1:SCALE", kFlddefScale, u"40000", u"40000"},
      {u"FLDDEF1:PRE", kFlddefPrecision, u"", u""},
      {u"FLDDEFx:NAME", kFlddefName, u"A", u"FLDDEFx:NAME"},
      {u"FLDDEF0:NAME", kFlddefName, u"A", u"FLDDEF0:NAME"},
      {u"NAME", kFlddefName, u"A", u"NAME"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.key) + "=" + Narrow(c.value));
    Items items;
    items.Provider(kCcn).Name(1, u"OK").Add(c.keyId, c.key, kInteger, c.value);
    Request r(items.Build());
    // A failed field item fails the whole request with 7050 and clears both chains, yet the
    // provider code written earlier stays.
    EXPECT_EQ(7050, r.Run());
    EXPECT_EQ(nullptr, r.Svc()->pOperands);
    EXPECT_EQ(nullptr, r.Svc()->pFields);
    EXPECT_EQ("CCN", r.Code()) << "the code stays";
    std::vector<std::u16string> tokens;
    EXPECT_EQ(std::vector<int32_t>{7050}, DrainErrors(&tokens));
    EXPECT_EQ(std::vector<std::u16string>{c.token}, tokens);
  }
}

TEST_F(ServiceTest, Utf16AndMultibyteNames) {
  // UTF-8 text with a character outside the basic plane.
  const std::u16string name = u"Gr\u00f6\u00dfe\U0001F600";
  Items w;
  w.Provider(kCcn).Name(1, name);
  Request rw(w.Build('W'));
  ASSERT_EQ(0, rw.Run());
  Field fw = Fields(rw.Svc())[0];
  EXPECT_EQ('W', fw.form);
  EXPECT_EQ(name, fw.wname);
  // G, r, the two accented letters, e and a surrogate pair make 7 units; with the terminator that
  // is 8 units, 16 bytes.
  EXPECT_EQ(static_cast<int32_t>((name.size() + 1) * 2), fw.nameBytes) << "terminator included";

  Items m;
  m.Provider(kCcn).Name(1, name);
  // Build's second argument ends up in the name's codePage, checked below; 0 takes the UTF-8 path.
  Request rm(m.Build('M', 0));
  ASSERT_EQ(0, rm.Run());
  Field fm = Fields(rm.Svc())[0];
  EXPECT_EQ('M', fm.form);
  EXPECT_EQ("Gr\xc3\xb6\xc3\x9f" "e\xf0\x9f\x98\x80", fm.mname);
  // In the multibyte form nameBytes counts only the UTF-8 bytes, 11 here, with no terminator.
  EXPECT_EQ(static_cast<int32_t>(fm.mname.size()), fm.nameBytes);
  const DPFD_MC_SS* mc = static_cast<const DPFD_MC_SS*>(rm.Svc()->pFields->pName);
  EXPECT_EQ('N', mc->dbmsType) << "the Params text's database type";
  EXPECT_EQ(0, mc->codePage);
}

TEST_F(ServiceTest, MultibyteNameThatCannotBeConverted) {
  Items m;
  m.Provider(kCcn).Name(1, u"A");
  // This code page cannot be used for the conversion, so the request fails with 7054 and the
  // tokens are the name and the code page as text.
  Request r(m.Build('M', 987654));
  EXPECT_EQ(7054, r.Run());
  std::vector<std::u16string> tokens;
  EXPECT_EQ(std::vector<int32_t>{7054}, DrainErrors(&tokens));
  EXPECT_EQ((std::vector<std::u16string>{u"A", u"987654"}), tokens);
}

TEST_F(ServiceTest, HashSourceList) {
  struct Case {
    std::vector<std::u16string> names;
    std::u16string dst, seedField;
    char form;
    int rc;
    std::u16string list;
  };
  // A name matching DSTFLD, or the field a SEED value of # plus a name points at, is left out of
  // the list, compared without regard to case. If no name remains, or none was given, the request
  // fails with 7049.
  const std::vector<Case> cases = {
      {{u"A", u"B", u"C"}, u"", u"", 'W', 0, u"A,B,C"},
      {{u"A", u"OUT", u"KEY", u"B"}, u"out", u"#Key", 'W', 0, u"A,B"},
      {{u"OUT", u"KEY"}, u"OUT", u"#KEY", 'W', 7049, u""},
      {{}, u"OUT", u"", 'W', 7049, u""},
      {{u"\U0001F600\U0001F600", u"a\u00e9"}, u"", u"", 'M', 0, u"\U0001F600\U0001F600,a\u00e9"},
      {{u"X", u"OUT"}, u"out", u"", 'M', 0, u"X"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.list) + " form " + c.form);
    Items items;
    items.Provider(kHash);
    if (!c.dst.empty()) items.Add(KVZP_PARSER_CMN_PARM_DSTFLD, u"DSTFLD", kStringWithoutQuotes, c.dst);
    if (!c.seedField.empty()) items.Add(KVZP_PARSER_CMN_PARM_SEED, u"SEED", 219, c.seedField);
    int n = 1;
    for (const auto& name : c.names) items.Name(n++, name);
    // The trailing definition has no name and must not add an entry to the list.
    items.Field(n, kFlddefDatatype, 9, u"INT");  // a field without a name
    Request r(items.Build(c.form, 0));
    ASSERT_EQ(c.rc, r.Run());
    if (c.rc != 0) {
      EXPECT_EQ(std::vector<int32_t>{c.rc}, DrainErrors());
      EXPECT_EQ(nullptr, r.Svc()->pOperands);
      continue;
    }
    std::vector<Op> ops = r.Ops();
    ASSERT_FALSE(ops.empty());
    // The built list is the last operand, after the general defaults.
    EXPECT_EQ(KVZP_OPR_SOURCE_COLS, ops.back().id);
    EXPECT_EQ(c.list, ops.back().text);
  }
  // A given SOURCE takes the place of the list.
  Items given;
  given.Provider(kHash).Add(KVZP_PARSER_CMN_PARM_SOURCE, u"SRC", kStringWithQuotes, u"Z");
  Request r(given.Build());
  ASSERT_EQ(0, r.Run());
  // A quoted SOURCE takes its item position at the front, and no list is built.
  EXPECT_EQ((std::vector<Op>{T(KVZP_OPR_SOURCE_COLS, u"Z"), I(KVZP_OPR_SWITCH_NA, 0), I(KVZP_OPR_METHOD, 5126)}),
            r.Ops());
}

TEST_F(ServiceTest, TopLevelCodePageTypeAndDiscardLimitAreDropped) {
  Items items;
  items.Provider(kAge)
      .Add(KVZP_PARSER_CMN_PARM_CODEPAGE, u"CP", kInteger, u"1208")
      .Add(KVZP_PARSER_CMN_PARM_DBMSTYPE, u"CPT", 126, u"RDQ")
      .Add(KVZP_PARSER_CMN_PARM_DISCARDLIMIT, u"DLIM", kInteger, u"9");
  Request r(items.Build());
  ASSERT_EQ(0, r.Run());
  // At the top level these three options add no operand and leave the definition's dbmsType and
  // codePage at 0.
  EXPECT_EQ(kBasic, r.Ops());
  EXPECT_EQ(0, r.Svc()->dbmsType);
  EXPECT_EQ(0u, r.Svc()->codePage);
}

TEST_F(ServiceTest, LinkedItemsAreFollowed) {
  Items items;
  items.Provider(kDswap).Add(KVZP_PARSER_CMN_PARM_SEED, u"SEED", kInteger, u"3").Add(0, u"X", 0, u"");
  Params* p = items.Build();
  // Item 0 points to item 2, which holds the SEED; item 1 is never read.
  std::vector<DP_KVPAIR_DEF>& a = items.Array();
  // After the swap, index 1 holds X and index 2 the SEED. Linking 0 to 2 with a used count of 2
  // shows the service walks pNext rather than the array index.
  std::swap(a[1], a[2]);
  a[0].pNext = &a[2];
  p->iKeyValueUsed = 2;
  Request r(p);
  ASSERT_EQ(0, r.Run());
  // The seed operand from item 2 comes first, ahead of the defaults.
  EXPECT_EQ(I(KVZP_OPR_DS_SEED, 3), r.Ops()[0]);
}

// A cut value is read only as far as its buffer goes.
TEST_F(ServiceTest, CutTextsAreReadWithinTheirBuffers) {
  Items items;
  items.Provider(kLookup).Add(KVZP_PARSER_CMN_PARM_REPLACE, u"REPLACE", kStringWithQuotes, u"ABCDEF");
  Params* p = items.Build();
  DP_KVPAIR_DEF& e = items.Array()[1];
  // ABCDEF is six units, but iValueBytes says 6 bytes, three units, and overwriting the fourth
  // unit leaves no terminator within reach.
  e.pValue[3] = u'Q';  // no terminator inside the 3-unit buffer
  e.iValueBytes = 6;
  e.iValueOutBytes = 64;
  // A larger iValueOutBytes and status 7102 mark the value as cut, as the parser does when a value
  // outgrows its buffer.
  e.iStatus = 7102;
  Request r(p);
  ASSERT_EQ(0, r.Run());
  // Only the three units inside the buffer are read.
  EXPECT_EQ(T(KVZP_OPR_LKP_REPLACE, u"ABC"), r.Ops()[0]);
}

TEST_F(ServiceTest, ErrorListOfTheCallingThread) {
  Items bad;
  // An unclosed PARTS value fails with 7045 and leaves one record on this thread's list.
  bad.Provider(kEml).Add(KVZP_PARSER_CMN_PARM_PARTS, u"PARTS", kStringWithQuotes, u"(2");
  Request r(bad.Build());
  EXPECT_EQ(7045, r.Run());
  int16_t count = 0;
  int32_t largest = 0;
  ASSERT_EQ(0, ParmGen_GetErrorCount(&count, &largest));
  EXPECT_EQ(1, count);
  // largest is in bytes; dividing by 8 and adding two words gives enough 8-byte aligned storage
  // for the record.
  std::vector<uint64_t> buffer(largest / 8 + 2);
  ECBD* e = reinterpret_cast<ECBD*>(buffer.data());
  ASSERT_EQ(0, ParmGen_GetError(e));
  EXPECT_EQ(7045, e->returnCode);
  EXPECT_EQ(0, e->rowNumber);

  // Formatting by record: the catalogue's text with the token filled in.
  std::vector<char16_t> source(523), text(1075), body(1587);
  // The sizes are in bytes, twice the unit counts of the three vectors: 1046, 2150 and 3174.
  KVZP_MSG_BUFFERS_W buffers{1046, 2150, 3174, source.data(), text.data(), body.data()};
  EMSG request{};
  KvzpSetHeader(&request.hdr, KVZP_EYE_EMSG);
  request.pEntry = e;
  request.outputForm = 'W';
  request.pBuffers = &buffers;
  ASSERT_EQ(0, ParmGen_GetFormattedErrorMsg(&request));
  std::u16string formatted(text.data());
  EXPECT_NE(std::u16string::npos, formatted.find(u"Invalid parameter value (2")) << Narrow(formatted);
  EXPECT_NE(std::u16string::npos, formatted.find(u"2960")) << Narrow(formatted);

  // A new request on the thread discards the old records.
  Items bad2;
  bad2.Provider(kEml).Add(KVZP_PARSER_CMN_PARM_PARTS, u"PARTS", kStringWithQuotes, u"2");
  Request r2(bad2.Build());
  // PARTS=2 fails with 7046; running it twice still leaves one record, because each request starts
  // a fresh list.
  EXPECT_EQ(7046, r2.Run());
  Request r3(bad2.Build());
  EXPECT_EQ(7046, r3.Run());
  EXPECT_EQ(std::vector<int32_t>{7046}, DrainErrors());
  Items good;
  good.Provider(kAge);
  Request r4(good.Build());
  ASSERT_EQ(0, r4.Run());
  ASSERT_EQ(0, ParmGen_GetErrorCount(&count, &largest));
  EXPECT_EQ(0, count) << "a successful call leaves an empty list";

  // A thread that never called ParmGen_Service has no list.
  int threadRc = 0;
  // A thread without an earlier request gets 72 from both readers instead of an empty list.
  std::thread([&] { threadRc = ParmGen_GetErrorCount(&count, &largest); }).join();
  EXPECT_EQ(72, threadRc);
  std::thread([&] { threadRc = ParmGen_GetError(e); }).join();
  EXPECT_EQ(72, threadRc);
}

TEST_F(ServiceTest, CleanAfterAFailedRequestFreesNothingMore) {
  Items bad;
  bad.Provider(kHash).Add(KVZP_PARSER_CMN_PARM_WHENNULL, u"WHENNULL", kInteger, u"-1");
  Request r(bad.Build());
  EXPECT_EQ(7049, r.Run());
  EXPECT_EQ(nullptr, r.Svc()->pOperands);
  EXPECT_EQ(nullptr, r.Svc()->pFields);
  // The count keeps the four additions made before the WHENNULL failure even though the chain is
  // gone, and Clean can then run twice with success.
  EXPECT_EQ(4, r.Svc()->operandCount) << "the additions made before the failure";
  EXPECT_EQ(0, ParmGen_Clean(r.Svc()));
  EXPECT_EQ(0, ParmGen_Clean(r.Svc()));
}

TEST_F(ServiceTest, CleanEmptiesBothChainsAndKeepsTheCounts) {
  Items items;
  items.Provider(kCcn).Name(1, u"A").Name(2, u"B");
  Request r(items.Build());
  ASSERT_EQ(0, r.Run());
  ASSERT_EQ(0, ParmGen_Clean(r.Svc()));
  EXPECT_EQ(nullptr, r.Svc()->pOperands);
  EXPECT_EQ(nullptr, r.Svc()->pFields);
  // Clean frees the nodes but keeps the counts: three operands and two definitions.
  EXPECT_EQ(3, r.Svc()->operandCount);
  EXPECT_EQ(2, r.Svc()->fieldCount);
}

TEST_F(ServiceTest, ConcurrentRequestsOnSeveralThreads) {
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    // Each thread runs 50 requests: odd ones add a non-numeric HASHMAX and must fail with 7050 and
    // one record, even ones must succeed with none. This shows each thread's error list holds only
    // its own records.
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < 50; ++i) {
        Items items;
        // DSTFLD O drops the second name, so the source list is A alone.
        items.Provider(kHash).Add(KVZP_PARSER_CMN_PARM_DSTFLD, u"DSTFLD", kStringWithoutQuotes, u"O").Name(1, u"A").Name(2, u"O");
        if (i % 2 == 1) items.Add(KVZP_PARSER_HASH_PARM_HASHMAX, u"HASHMAX", kInteger, u"x");
        Request r(items.Build());
        int rc = r.Run();
        int16_t count = 0;
        int32_t largest = 0;
        ParmGen_GetErrorCount(&count, &largest);
        if (rc != (i % 2 == 1 ? 7050 : 0) || count != (i % 2)) ++failures[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(std::vector<int>(4, 0), failures);
}

}  // namespace
