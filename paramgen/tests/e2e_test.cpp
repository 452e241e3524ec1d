// From a specification text to a running provider instance: parse, generate
// the service request, check it against a golden table, start a test
// plug-in installed under the provider's file name, mask a row set, end.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <deque>

#include "kvzp_dataconv.h"
#include "kvzp_parser.h"
#include "kvzp_provider.h"
#include "kvzp_testkit.h"
#include "pg_test_util.h"

using namespace pg_test;

namespace {

using Item = kvzp_test::ParsedSpec::Item;
using kvzp_test::Utf8;

// One end-to-end case: the specification text, the items the parser must report for it, the
// provider code the generator must pick, the operands it must write in order, the field names, and
// the source-column count the started provider must report. Make appends the field definitions to
// both the text and the items.
struct Spec {
  std::u16string text;
  std::vector<Item> items;  // as the parser fills them
  std::string code;
  std::vector<Op> ops;
  std::vector<std::u16string> fields;
  int32_t sources;  // source columns the framework resolves
};

// Builds the parser item for one FLDDEFn sub-key. For example, n=2 with sub "LEN" gives the key
// text "FLDDEF2:LEN". The key, type and value are passed through unchanged.
Item FieldItem(int n, const char16_t* sub, int32_t key, int32_t type, std::u16string value) {
  // The digit comes from adding n to '0', so n must stay within 0..9. The tables use at most four
  // fields.
  std::u16string k = u"FLDDEF" + std::u16string(1, static_cast<char16_t>(u'0' + n)) + u":" + sub;
  return {key, k, type, std::move(value)};
}

// NAME=<name>, DT=CHAR, LEN=10 of FLDDEFn.
std::vector<Item> CharField(int n, const std::u16string& name) {
  // The order NAME, DT, LEN matters. The test compares whole item vectors with the parser's
  // output, so these three must come out in the same order the parser reports them.
  return {FieldItem(n, u"NAME", kFlddefName, kStringWithoutQuotes, name), FieldItem(n, u"DT", kFlddefDatatype, 1, u"CHAR"),
          FieldItem(n, u"LEN", kFlddefLength, kInteger, u"10")};
}

// This is the text counterpart of CharField. It starts with ", " so it can follow the head text
// directly. For n=1 and "SSN" it gives ", FLDDEF1=(NAME=SSN, DT=CHAR, LEN=10)".
std::u16string CharFieldText(int n, const std::u16string& name) {
  return u", FLDDEF" + std::u16string(1, static_cast<char16_t>(u'0' + n)) + u"=(NAME=" + name + u", DT=CHAR, LEN=10)";
}

// Keeps text and expected items in step. Each field name adds both its FLDDEFn text and its three
// items, numbered from 1 in the order the names are given.
Spec Make(std::u16string head, std::vector<Item> items, std::string code, std::vector<Op> ops,
          std::vector<std::u16string> fields, int32_t sources) {
  // fields is copied here, not moved, because the loop below still walks it.
  Spec s{std::move(head), std::move(items), std::move(code), std::move(ops), fields, sources};
  int n = 1;
  for (const auto& f : fields) {
    s.text += CharFieldText(n, f);
    // Field items go after the head items, matching their place at the end of the text.
    for (Item& i : CharField(n, f)) s.items.push_back(i);
    ++n;
  }
  return s;
}

// Operands shared by most expected lists. kMask is the METHOD operand with the same number the
// mapping table gives for METHOD=REP.
const Op kSwitchNa = I(KVZP_OPR_SWITCH_NA, 0);
const Op kMask = I(KVZP_OPR_METHOD, 5126);
const Op kIndex0 = I(KVZP_OPR_SOURCE_COLINDEX, 0);

// One entry per provider. Each ops list is compared in order with what the generator writes, so
// reordering a list breaks the case. The AFF entry's CASE and TRIM map to no operand alone in the
// mapping table, yet here they show up as the suffix after the parenthesised removal text. RAN_LKP
// expects zero source columns and has no source-column operand. For the user library, the provider
// code is the library file name.
std::vector<Spec> Specs() {
  return {
      Make(u"PROVIDER=NID, SWITCH=US, VALIDATE=Y, FMT=(US=3X-2X-4X)",
           {{kProvider, u"PROVIDER", kNid, u"NID"}, {78, u"SWITCH", 179, u"US"}, {81, u"VALIDATE", 191, u"Y"},
            {kFmtUs, u"FMT:US", 0, u"3X-2X-4X"}},
           "NID",
           {T(KVZP_OPR_SWITCH_LITERAL, u"US"), I(KVZP_OPR_FLAGS, 1), I(KVZP_OPR_NID_US_SEP, 8),
            I(KVZP_OPR_NID_US_FLAGS, 1), kMask, kIndex0},
           {u"SSN"}, 1),
      Make(u"PRO=EML, MTD=REP, CASE=LOW, PARTS=\"(1,2)\", SEP=., FCPART1=Y",
           {{kProvider, u"PRO", kEml, u"EML"}, {53, u"MTD", 172, u"REP"}, {43, u"CASE", 40, u"LOW"},
            {54, u"PARTS", kStringWithQuotes, u"(1,2)"}, {67, u"SEP", 223, u"."}, {142, u"FCPART1", 191, u"Y"}},
           "EML",
           {kMask, I(KVZP_OPR_EML_FLAGS, 3), I(KVZP_OPR_EML_NAME1COL_INDEX, 0), I(KVZP_OPR_EML_NAME2COL_INDEX, 1),
            I(KVZP_OPR_EML_SEPARATOR, 4), kSwitchNa, kIndex0},
           {u"EMAIL", u"FIRST"}, 1),
      Make(u"PROVIDER=EML, METHOD=HASH, SEED=\"42\", ALGO=SHA256, HASHDOM=KEEP",
           {{kProvider, u"PROVIDER", kEml, u"EML"}, {53, u"METHOD", 171, u"HASH"}, {65, u"SEED", 221, u"42"},
            {42, u"ALGO", 149, u"SHA256"}, {140, u"HASHDOM", 145, u"KEEP"}},
           "EML",
           {I(KVZP_OPR_EML_FLAGS, 8), T(KVZP_OPR_EML_SEED, u"42"), I(KVZP_OPR_HASH_ALGO, 5151),
            I(KVZP_OPR_EML_HASHDOMAIN, 6566), kSwitchNa, kMask, kIndex0},
           {u"EMAIL"}, 1),
      Make(u"PROVIDER=CCN, PAT=6C, WHENINV=PRE",
           {{kProvider, u"PROVIDER", kCcn, u"CCN"}, {55, u"PAT", 152, u"6C"}, {82, u"WHENINV", 288, u"PRE"}}, "CCN",
           {I(KVZP_OPR_CCN_FLAGS, 2), I(KVZP_OPR_FLAGS, 2), kSwitchNa, kMask, kIndex0}, {u"CARD"}, 1),
      Make(u"PROVIDER=AFF, METHOD=REP, REMOVE=\"-\", CASE=UP, TRIM=RIGHT",
           {{kProvider, u"PROVIDER", kCol, u"AFF"}, {53, u"METHOD", 172, u"REP"},
            {61, u"REMOVE", kStringWithQuotes, u"-"}, {43, u"CASE", 41, u"UP"}, {80, u"TRIM", 285, u"RIGHT"}},
           "COL",
           {kMask, T(KVZP_OPR_COL_TRIM, u"(-)\\u\\r"), kSwitchNa, kIndex0, I(KVZP_OPR_COL_MASK, 6646)}, {u"TXT"}, 1),
      Make(u"PROVIDER=HASH, DSTFLD=out, SEED=#KEY, HASHMAX=1000, WHENNULL=-1",
           {{kProvider, u"PROVIDER", kHash, u"HASH"}, {48, u"DSTFLD", kStringWithoutQuotes, u"out"},
            {65, u"SEED", 219, u"#KEY"}, {150, u"HASHMAX", kInteger, u"1000"}, {85, u"WHENNULL", kInteger, u"-1"}},
           "HASH",
           {T(KVZP_OPR_HASH_DSTFLD, u"out"), T(KVZP_OPR_HASH_SEED_FLDNAME, u"KEY"), I(KVZP_OPR_HASH_MAXVALUE, 1000),
            I(KVZP_OPR_HASH_SINGLECOL_NULL, -1), I(KVZP_OPR_HASH_MULTICOL_NULL, -1), kSwitchNa, kMask,
            T(KVZP_OPR_SOURCE_COLS, u"A,B")},
           {u"KEY", u"A", u"OUT", u"B"}, 2),
      Make(u"PROVIDER=AGE, YR=+1, DAY=-10, SRCDF=\"%Y-%m-%d\"",
           {{kProvider, u"PROVIDER", kAge, u"AGE"}, {36, u"YR", kInteger, u"+1"}, {31, u"DAY", 0, u"-10"},
            {77, u"SRCDF", kStringWithQuotes, u"%Y-%m-%d"}},
           "AGE",
           {I(KVZP_OPR_AGE_YEAR, 1), I(KVZP_OPR_AGE_DAY, -10), T(KVZP_OPR_SRC_DATE_FORMAT, u"%Y-%m-%d"), kSwitchNa,
            kMask, kIndex0},
           {u"DOB"}, 1),
      Make(u"PROVIDER=LKP, SEARCH=\"A\", REPLACE=\"B\", ID=SCH.TAB, LIB=ORACLE, CACHE=MEM",
           {{kProvider, u"PROVIDER", kLookup, u"LKP"}, {169, u"SEARCH", kStringWithQuotes, u"A"},
            {62, u"REPLACE", kStringWithQuotes, u"B"}, {158, u"ID", kStringWithoutQuotes, u"SCH.TAB"},
            {159, u"LIB", 156, u"ORACLE"}, {164, u"CACHE", 163, u"MEM"}},
           "LKP",
           {T(KVZP_OPR_SOURCE_COLS, u"A"), T(KVZP_OPR_LKP_REPLACE, u"B"), T(KVZP_OPR_LDS_TABLE, u"TAB"),
            T(KVZP_OPR_LDS_SCHEMA, u"SCH"), I(KVZP_OPR_LDS_LIBRARY, 6705), I(KVZP_OPR_LKP_FLAGS, 0x21), kSwitchNa,
            kMask},
           {u"A", u"B"}, 1),
      Make(u"PROVIDER=HASH_LKP, SRC=\"A\", REP=\"B\", SEED=\"42\", WHENNULL=-1",
           {{kProvider, u"PROVIDER", kHashLookup, u"HASH_LKP"}, {169, u"SRC", kStringWithQuotes, u"A"},
            {62, u"REP", kStringWithQuotes, u"B"}, {65, u"SEED", 221, u"42"}, {85, u"WHENNULL", kInteger, u"-1"}},
           "LKP",
           {T(KVZP_OPR_SOURCE_COLS, u"A"), T(KVZP_OPR_LKP_REPLACE, u"B"), I(KVZP_OPR_LKP_SEED, 42),
            I(KVZP_OPR_LKP_SINGLECOL_NULL, -1), I(KVZP_OPR_LKP_MULTICOL_NULL, -1), kSwitchNa, kMask,
            I(KVZP_OPR_LKP_FLAGS, 8)},
           {u"A", u"B"}, 1),
      Make(u"PROVIDER=RAN_LKP, REPLACE=\"B\", LIMIT=100",
           {{kProvider, u"PROVIDER", kRandomLookup, u"RAN_LKP"}, {62, u"REPLACE", kStringWithQuotes, u"B"},
            {167, u"LIMIT", kInteger, u"100"}},
           "LKP",
           {T(KVZP_OPR_LKP_REPLACE, u"B"), I(KVZP_OPR_LKP_LIMIT, 100), kSwitchNa, I(KVZP_OPR_METHOD, 5127)}, {u"B"}, 0),
      Make(u"PROVIDER=DS, SWAP_FIELD=\"A\", SEED=7, RATE=50, LOCKED=Y",
           {{kProvider, u"PROVIDER", kDswap, u"DS"}, {139, u"SWAP_FIELD", kStringWithQuotes, u"A"},
            {65, u"SEED", kInteger, u"7"}, {60, u"RATE", kInteger, u"50"}, {138, u"LOCKED", 191, u"Y"}},
           "DSWAP",
           {T(KVZP_OPR_DS_SWAP_FIELD, u"A"), I(KVZP_OPR_DS_SEED, 7), I(KVZP_OPR_DS_RATE, 50),
            T(KVZP_OPR_DS_LOCKED, u"TRUE"), kSwitchNa, kMask, kIndex0},
           {u"A"}, 1),
      Make(u"PROVIDER=CDS, SFLD=\"A\", CTL=\"C\", CLASS=\"K\"",
           {{kProvider, u"PROVIDER", kCdswap, u"CDS"}, {139, u"SFLD", kStringWithQuotes, u"A"},
            {137, u"CTL", kStringWithQuotes, u"C"}, {136, u"CLASS", kStringWithQuotes, u"K"}},
           "CDSWAP",
           {T(KVZP_OPR_DS_SWAP_FIELD, u"A"), T(KVZP_OPR_DS_CONTROL, u"C"), T(KVZP_OPR_DS_CLASSIFIER, u"K"), kSwitchNa,
            kMask, kIndex0},
           {u"A", u"C"}, 1),
      Make(u"PROVIDER=DDS, SFLD=\"A\", SIZE=10",
           {{kProvider, u"PROVIDER", kDdswap, u"DDS"}, {139, u"SFLD", kStringWithQuotes, u"A"},
            {68, u"SIZE", kInteger, u"10"}},
           "DDSWAP", {T(KVZP_OPR_DS_SWAP_FIELD, u"A"), I(KVZP_OPR_DS_SIZE, 10), kSwitchNa, kMask, kIndex0}, {u"A"}, 1),
      Make(u"LIB=UserPrv.so, alpha=1, beta=x",
           {{kUserLib, u"LIB", 0, u"UserPrv.so"}, {kUserKey, u"alpha", 0, u"1"}, {kUserKey, u"beta", 0, u"x"}},
           "UserPrv.so", {kSwitchNa, kMask, kIndex0}, {u"A"}, 1),
  };
}

// Starts the parser, the generator and the provider framework once for the whole suite, and ends
// them in the reverse order.
class EndToEndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Puts both environment variables into known states before any library starts, so the caller's
    // environment cannot change the run.
    setenv("KVZPTRC", "0", 1);
    unsetenv("KVZPLIBL");
    ASSERT_EQ(0, Parser_Init());
    ASSERT_EQ(0, ParmGen_Init());
    // The framework finds its message file and the test plug-ins.
    std::string errDir = KVZP_TEST_LIB_DIR, libDir = KVZP_TEST_PLUGIN_DIR;
    // These are static because the framework receives pointers into them. A deque keeps earlier
    // elements at their addresses when later ones are pushed, so the pointers taken in the loop
    // stay valid.
    static std::deque<std::string> texts;
    static std::deque<DP_MC_SS> mcs;
    static DP_INIT_OP_DEF ops[2];
    texts.push_back(errDir);
    texts.push_back(libDir);
    // Paired by index with texts: the message-file directory goes to the first operand, the
    // plug-in directory to the second.
    const uint16_t ids[2] = {KVZP_OPR_ERRFILE_PATH, KVZP_OPR_LIBPATH};
    for (int i = 0; i < 2; ++i) {
      mcs.push_back(DP_MC_SS{0, 0, &texts[i][0]});
      // Zeroing first leaves every pointer null, so ops[1].pNext ends the chain.
      ops[i] = DP_INIT_OP_DEF{};
      KvzpSetHeader(&ops[i].hdr, KVZP_EYE_OPRA);
      ops[i].operandId = ids[i];
      ops[i].valueKind = KVZP_OPVAL_MBSTR;
      // The byte count is the string length without its terminator.
      ops[i].valueBytes = static_cast<int32_t>(texts[i].size());
      ops[i].value.pMC = &mcs.back();
    }
    // Links the two operands. operandCount below must agree with the length of this chain.
    ops[0].pNext = &ops[1];
    static DP_FRMW_PARAMS_DEF def{};
    KvzpSetHeader(&def.hdr, KVZP_EYE_FRPA);
    def.operandCount = 2;
    def.pOperands = ops;
    ASSERT_EQ(0, Provider_FrmwInit(&def));
  }
  static void TearDownTestSuite() {
    EXPECT_EQ(0, Provider_FrmwTerm());
    EXPECT_EQ(0, ParmGen_Term());
    EXPECT_EQ(0, Parser_Term());
  }
};

// Runs every specification in both forms through the whole path: parse, generate, compare, start
// the plug-in, read its info, mask one row, end it.
TEST_F(EndToEndTest, EveryProviderFromTextToMaskedRows) {
  for (const Spec& spec : Specs()) {
    for (char form : {'W', 'M'}) {
      SCOPED_TRACE(Utf8(spec.text) + " (form " + form + ")");
      kvzp_test::ParsedSpec parsed;
      ASSERT_EQ(0, parsed.Parse(spec.text, form));
      // Compares whole vectors, so key, key text, value type, value and order must all match.
      EXPECT_EQ(spec.items, parsed.Items()) << "the parser's items";

      Request request(parsed.Get());
      ASSERT_EQ(0, request.Run());
      // The generator's code is also the name under which Provider_Init finds the plug-in.
      EXPECT_EQ(spec.code, request.Code());
      EXPECT_EQ(spec.ops, request.Ops());
      std::vector<Field> fields = Fields(request.Svc());
      ASSERT_EQ(spec.fields.size(), fields.size());
      for (size_t i = 0; i < fields.size(); ++i) {
        EXPECT_EQ(form, fields[i].form);
        // In form 'M' the narrow name is widened one char at a time, which matches the ASCII names
        // used here.
        EXPECT_EQ(spec.fields[i], form == 'M' ? std::u16string(fields[i].mname.begin(), fields[i].mname.end())
                                              : fields[i].wname);
        // CHAR and 10 come from the DT and LEN that CharField writes for every field.
        EXPECT_EQ(KVZP_DT_CHAR, fields[i].dataType);
        EXPECT_EQ(10, fields[i].length);
      }

      int32_t handle = 0;
      ASSERT_EQ(0, Provider_Init(&handle, request.Code().c_str(), static_cast<int32_t>(request.Code().size()),
                                 request.Svc(), 0));
      // The framework keeps its own copies: the request may go now.
      EXPECT_EQ(0, ParmGen_Clean(request.Svc()));

      // Each slot is preset to -1, so a slot the provider leaves unwritten fails its check. size
      // passes the array's byte count.
      int32_t info[3] = {-1, -1, -1};
      int32_t size = sizeof info;
      ASSERT_EQ(0, Provider_GetInfo(handle, 1, info, &size));
      EXPECT_EQ(spec.sources, info[0]) << "source columns";
      EXPECT_EQ(static_cast<int32_t>(spec.fields.size()), info[1]) << "fields";
      // Only the user-library case reports 1 here.
      EXPECT_EQ(spec.code == "UserPrv.so" ? 1 : 0, info[2]) << "user-written provider";

      kvzp_test::RowSet row;
      std::vector<kvzp_test::Cell> cells;
      // One CHAR cell per field, holding "value0", "value1", ..., each with a 32-byte destination.
      for (size_t c = 0; c < spec.fields.size(); ++c) cells.push_back(kvzp_test::Cell::Char("value" + std::to_string(c)).Dst(32));
      row.Add(cells);
      EXPECT_EQ(0, Provider_Service(handle, KVZP_METHOD_DEFAULT, nullptr, row.Get()));
      EXPECT_TRUE(row.Processed(0));
      // For every provider, the first cell of row 0 comes back as "VALUE0", the upper case of its
      // input.
      EXPECT_EQ("VALUE0", row.Bytes(0, 0));
      // Each iteration ends its own handle, so the next one starts a fresh instance.
      EXPECT_EQ(0, Provider_Term(handle));
    }
  }
}

}  // namespace
