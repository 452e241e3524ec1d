// The option groups of the grammar: which options each provider takes and
// the items they emit.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "parser_test_support.h"

namespace {

using kvzptest::CleanItems;
using kvzptest::ErrorsOf;
using kvzptest::Item;
using kvzptest::Parse;
using kvzptest::ParsedItems;
using kvzptest::Record;

::testing::Environment* const kEnv = ::testing::AddGlobalTestEnvironment(new kvzptest::ParserEnvironment);

// The item that the option emits, or a syntax error (7139).
void ExpectOption(const std::string& head, const std::string& option, const Item* expected) {
  const std::string spec = head + ", " + option;
  if (expected == nullptr) {
    const kvzptest::Outcome o = Parse(spec);
    EXPECT_EQ(o.countRc, KVZP_PRS_RC_PARSE_ERROR) << spec << ": " << o;
    ASSERT_EQ(o.errors.size(), 1u) << spec << ": " << o;
    EXPECT_EQ(o.errors[0].number, KVZP_PRS_RC_SYNTAX) << spec << ": " << o;
    return;
  }
  const std::vector<Item> items = ParsedItems(spec);
  ASSERT_EQ(items.size(), 2u) << spec;
  EXPECT_EQ(items[1], *expected) << spec;
}

TEST(ParserGrammar, ProviderItemTable) {
  struct Case {
    const char* keyword;
    int valueType;
  };
  const Case cases[] = {
      {"NID", 216},         {"CCN", 207},     {"EML", 212},           {"AFF", 209},    {"AFFINITY", 209},
      {"HASH", 213},        {"AGE", 206},     {"LKP", 215},           {"LOOKUP", 215}, {"HASH_LKP", 214},
      {"HASH_LOOKUP", 214}, {"RAN_LKP", 217}, {"RANDOM_LOOKUP", 217}, {"DS", 211},     {"CDS", 208},
      {"DDS", 210},         {"nid", 216},     {"Random_Lookup", 217}, {"cds", 208},
  };
  for (const Case& c : cases) {
    for (const char* pro : {"PROVIDER", "PRO", "provider"}) {
      const std::string spec = std::string(pro) + "=" + c.keyword;
      EXPECT_EQ(ParsedItems(spec), (std::vector<Item>{{205, pro, c.keyword, c.valueType}})) << spec;
    }
  }
  for (const char* wrong : {"DSWAP", "CDSWAP", "DDSWAP", "COL", "HASHLOOKUP", "PROVIDER:HASH", "LIB"})
    EXPECT_EQ(ErrorsOf(std::string("PROVIDER=") + wrong), (std::vector<Record>{{KVZP_PRS_RC_SYNTAX, {"10"}}})) << wrong;
}

enum Group { kCCN, kNID, kEML, kAFF, kHASH, kAGE, kLKP, kHLKP, kRLKP, kDS, kCDS, kDDS, kUSER, kGroupCount };

const char* const kHeads[kGroupCount] = {
    "PROVIDER=CCN", "PROVIDER=NID", "PROVIDER=EML",      "PROVIDER=AFF",     "PROVIDER=HASH",
    "PROVIDER=AGE", "PROVIDER=LKP", "PROVIDER=HASH_LKP", "PROVIDER=RAN_LKP", "PROVIDER=DS",
    "PROVIDER=CDS", "PROVIDER=DDS", "LIB=myprv",
};

struct OptionCase {
  OptionCase(const char* o, std::set<Group> g, Item i, std::map<Group, Item> x = {})
      : option(o), groups(std::move(g)), item(std::move(i)), other(std::move(x)) {}
  const char* option;
  std::set<Group> groups;       // the groups that take it
  Item item;                    // what it emits there
  std::map<Group, Item> other;  // groups where it emits another item
};

const std::set<Group> kBuiltIn = {kCCN, kNID, kEML, kAFF, kHASH, kAGE, kLKP, kHLKP, kRLKP, kDS, kCDS, kDDS};

// Every option against every group: RATE only in DS, SIZE only in DDS,
// CONTROL and CLASSIFIER only in CDS, SOURCE as the search key only in
// HASH_LOOKUP, and so on.
TEST(ParserGrammar, OptionsEachGroupTakes) {
  const std::vector<OptionCase> cases = {
      {"METHOD=REP", {kCCN, kNID, kEML, kAFF, kDS, kCDS, kDDS}, {53, "METHOD", "REP", 172}},
      {"MTD=RANDOM", {kCCN, kNID, kEML, kDS, kCDS, kDDS}, {53, "MTD", "RANDOM", 173}},
      {"METHOD=HASH", {kEML, kAFF}, {53, "METHOD", "HASH", 171}},
      {"WHENINVALID=PRESERVE", {kCCN, kEML, kNID}, {82, "WHENINVALID", "PRESERVE", 288}},
      {"DLIM=5", {kCCN, kEML, kNID, kAFF, kHASH, kAGE, kLKP, kHLKP, kRLKP}, {47, "DLIM", "5", 22}},
      {"CP=1208", kBuiltIn, {44, "CP", "1208", 22}},
      {"CPT=ORA", kBuiltIn, {46, "CPT", "ORA", 132}},
      {"SRC=\"A\"",
       {kCCN, kEML, kNID, kAFF, kHASH, kAGE, kHLKP},
       {69, "SRC", "A", 226},
       {{kHLKP, {169, "SRC", "A", 226}}}},
      {"SOURCE=\"A\"",
       {kCCN, kEML, kNID, kAFF, kHASH, kAGE, kHLKP},
       {69, "SOURCE", "A", 226},
       {{kHLKP, {169, "SOURCE", "A", 226}}}},
      {"PAT=4C2R", {kCCN}, {55, "PAT", "4C2R", 153}},
      {"PATTERN=6C", {kCCN}, {55, "PATTERN", "6C", 152}},
      {"SFLD=\"A,B\"", {kDS, kCDS, kDDS}, {139, "SFLD", "A,B", 226}},
      {"LOCKED=Y", {kDS, kCDS, kDDS}, {138, "LOCKED", "Y", 191}},
      {"SEED=5", {kDS, kCDS, kDDS}, {65, "SEED", "5", 22}},
      {"RATE=5", {kDS}, {60, "RATE", "5", 22}},
      {"CTL=\"C\"", {kCDS}, {137, "CTL", "C", 226}},
      {"CONTROL=\"C\"", {kCDS}, {137, "CONTROL", "C", 226}},
      {"CLASS=\"K\"", {kCDS}, {136, "CLASS", "K", 226}},
      {"CLASSIFIER=\"K\"", {kCDS}, {136, "CLASSIFIER", "K", 226}},
      {"SIZE=10", {kDDS}, {68, "SIZE", "10", 22}},
      {"SEP=DOT", {kEML}, {67, "SEP", "DOT", 223}},
      {"SEPARATOR=\"-\"", {kHASH}, {67, "SEPARATOR", "-", 226}},
      {"CASE=LOWER", {kEML}, {43, "CASE", "LOWER", 40}},
      {"CASE=UP", {kEML, kAFF, kHASH, kHLKP}, {43, "CASE", "UP", 41}},
      {"PARTS=\"(1)\"", {kEML}, {54, "PARTS", "(1)", 226}},
      {"FCPART1=Y", {kEML}, {142, "FCPART1", "Y", 191}},
      {"HASHDOM=KEEP", {kEML}, {140, "HASHDOM", "KEEP", 145}},
      {"DOM=abc", {kEML}, {141, "DOM", "abc", 0}},
      {"USERPFX=u", {kEML}, {143, "USERPFX", "u", 0}},
      {"SEED=\"x\"", {kEML, kAFF, kHASH, kHLKP}, {65, "SEED", "x", 221}},
      {"SEED=HMAC", {kEML, kHASH, kHLKP}, {65, "SEED", "HMAC", 220}},
      {"SEED=RAN", {kAFF, kHASH}, {65, "SEED", "RAN", 222}},
      {"SEED=@HOME", {kAFF, kHASH}, {65, "SEED", "@HOME", 218}},
      {"SEED=#COL", {kHASH}, {65, "SEED", "#COL", 219}},
      {"ALGO=SHA256", {kEML, kHASH, kHLKP}, {42, "ALGO", "SHA256", 149}},
      {"ALGORITHM=DEF", {kEML, kHASH, kHLKP}, {42, "ALGORITHM", "DEF", 148}},
      {"SWITCH=US", {kNID}, {78, "SWITCH", "US", 179}},
      {"VAL=Y", {kNID}, {81, "VAL", "Y", 191}},
      {"ATAB=DIST", {kNID}, {186, "ATAB", "DIST", 37}},
      {"FMT=(US=9X)", {kNID}, {204, "FMT:US", "9X", 0}},
      {"LEN=MAX", {kAFF}, {91, "LEN", "MAX", 89}},
      {"RULE=NUM", {kAFF}, {63, "RULE", "NUM", 92}},
      {"TRIM=RIGHT", {kAFF}, {80, "TRIM", "RIGHT", 285}},
      {"COPY=(1,2)", {kAFF}, {93, "COPY", "(1,2)", 0}},
      {"REMOVE=\"-\"", {kAFF, kHASH, kHLKP}, {61, "REMOVE", "-", 226}},
      {"DSTFLD=OUT", {kHASH}, {48, "DSTFLD", "OUT", 225}},
      {"HASHMAX=10", {kHASH}, {150, "HASHMAX", "10", 22}},
      {"WHENNULL=1", {kHASH, kHLKP}, {85, "WHENNULL", "1", 22}},
      {"WHENSPACE=1", {kHASH, kHLKP}, {86, "WHENSPACE", "1", 22}},
      {"WHENZEROLEN=1", {kHASH, kHLKP}, {87, "WHENZEROLEN", "1", 22}},
      {"WHENMIXED=1", {kHASH, kHLKP}, {83, "WHENMIXED", "1", 22}},
      {"SRCDF=\"%Y\"", {kHASH, kAGE, kLKP, kHLKP}, {77, "SRCDF", "%Y", 226}},
      {"DSTDF=\"%Y\"", {kAGE}, {49, "DSTDF", "%Y", 226}},
      {"YR=1", {kAGE}, {36, "YR", "1", 22}},
      {"YEAR=\"2000\"", {kAGE}, {34, "YEAR", "2000", 226}},
      {"MON=1", {kAGE}, {32, "MON", "1", 0}},
      {"WK=1", {kAGE}, {35, "WK", "1", 0}},
      {"DAY=1", {kAGE}, {31, "DAY", "1", 0}},
      {"PIV=50", {kAGE}, {33, "PIV", "50", 0}},
      {"REPLACE=\"B\"", {kLKP, kHLKP, kRLKP}, {62, "REPLACE", "B", 226}},
      {"REP=\"B\"", {kLKP, kHLKP, kRLKP}, {62, "REP", "B", 226}},
      {"SEARCH=\"A\"", {kLKP, kHLKP}, {169, "SEARCH", "A", 226}},
      {"SRCH=\"A\"", {kLKP, kHLKP}, {169, "SRCH", "A", 226}},
      {"CACHE=MEM", {kLKP, kHLKP}, {164, "CACHE", "MEM", 163}},
      {"CACHESIZE=10", {kLKP, kHLKP}, {165, "CACHESIZE", "10", 22}},
      {"WHENNF=ERR", {kLKP, kHLKP}, {84, "WHENNF", "ERR", 289}},
      {"TMPDIR=\"/t\"", {kLKP, kHLKP, kRLKP}, {79, "TMPDIR", "/t", 226}},
      {"PRENULL=\"x\"", {kLKP, kHLKP, kRLKP}, {57, "PRENULL", "x", 226}},
      {"PRESPACES=\"x\"", {kLKP, kHLKP, kRLKP}, {58, "PRESPACES", "x", 226}},
      {"PREZL=\"x\"", {kLKP, kHLKP, kRLKP}, {59, "PREZL", "x", 226}},
      {"ID=T1", {kLKP, kHLKP, kRLKP}, {158, "ID", "T1", 225}},
      {"LIB=MYLIB", {kLKP, kHLKP, kRLKP}, {159, "LIB", "MYLIB", 225}},
      {"USER=u", {kLKP, kHLKP, kRLKP}, {161, "USER", "u", 225}},
      {"PASS=\"p\"", {kLKP, kHLKP, kRLKP}, {160, "PASS", "p", 226}},
      {"CONN=c", {kLKP, kHLKP, kRLKP}, {157, "CONN", "c", 225}},
      {"OP=AND", {kLKP}, {168, "OP", "AND", 188}},
      {"LIM=10", {kRLKP}, {167, "LIM", "10", 22}},
      {"HASHFLD=H", {kHLKP}, {52, "HASHFLD", "H", 225}},
      {"alpha=1", {kUSER}, {286, "alpha", "1", 0}},
      {"FLDDEF1=(NAME=A)",
       {kCCN, kNID, kEML, kAFF, kHASH, kAGE, kLKP, kHLKP, kRLKP, kDS, kCDS, kDDS, kUSER},
       {196, "FLDDEF1:NAME", "A", 225}},
  };
  for (const OptionCase& c : cases) {
    for (int g = 0; g < kGroupCount; ++g) {
      SCOPED_TRACE(testing::Message() << kHeads[g] << ", " << c.option);
      const auto group = static_cast<Group>(g);
      const auto other = c.other.find(group);
      const Item* item = other != c.other.end() ? &other->second : &c.item;
      ExpectOption(kHeads[g], c.option, c.groups.count(group) != 0 ? item : nullptr);
    }
  }
}

// The five seed forms of HASH, and which of them the other groups take.
TEST(ParserGrammar, SeedForms) {
  const std::vector<std::pair<std::string, Item>> forms = {
      {"SEED=@HOME", {65, "SEED", "@HOME", 218}},
      {"SEED=#ACCT", {65, "SEED", "#ACCT", 219}},
      {"SEED=#\"ACCT NO\"", {65, "SEED", "#\"ACCT NO\"", 219}},
      {"SEED=\"lit \\\"q\\\"\"", {65, "SEED", "lit \"q\"", 221}},
      {"SEED=HMAC", {65, "SEED", "HMAC", 220}},
      {"seed=hmac", {65, "seed", "hmac", 220}},
      {"SEED=RAN", {65, "SEED", "RAN", 222}},
      {"SEED=Random", {65, "SEED", "Random", 222}},
  };
  for (const auto& f : forms) ExpectOption("PROVIDER=HASH", f.first, &f.second);
  for (const char* wrong : {"SEED=42", "SEED=abc", "SEED=DEFAULT", "SEED=\"\""})
    ExpectOption("PROVIDER=HASH", wrong, nullptr);
}

// LIB in the lookup groups: a library name, or the long database keywords.
TEST(ParserGrammar, LookupLibraryValues) {
  for (const char* head : {"PROVIDER=LKP", "PROVIDER=HASH_LKP", "PROVIDER=RAN_LKP"}) {
    SCOPED_TRACE(head);
    const std::vector<std::pair<std::string, Item>> accepted = {
        {"LIB=RDQLUW", {159, "LIB", "RDQLUW", 154}},           {"LIB=rdqxvk", {159, "LIB", "rdqxvk", 155}},
        {"LIB=ORACLE", {159, "LIB", "ORACLE", 156}},           {"LIB=MYLIB", {159, "LIB", "MYLIB", 225}},
        {"LIB=my-lds.so.1", {159, "LIB", "my-lds.so.1", 225}},
    };
    for (const auto& a : accepted) ExpectOption(head, a.first, &a.second);
    for (const char* wrong : {"LIB=\"MYLIB\"", "LIB=RDQ", "LIB=RQX", "LIB=ORA", "LIBRARY=ORACLE", "LIB=42"})
      ExpectOption(head, wrong, nullptr);
  }
}

TEST(ParserGrammar, DataTypeCodes) {
  const std::vector<std::pair<const char*, int>> types = {
      {"CHAR", 1},
      {"VARCHAR", 2},
      {"VARCHAR_SZ", 3},
      {"WCHAR", 4},
      {"WVARCHAR", 5},
      {"WVARCHAR_SZ", 6},
      {"LONG_LONG", 7},
      {"U_LONG_LONG", 8},
      {"INTEGER", 9},
      {"INT", 9},
      {"U_INTEGER", 10},
      {"U_INT", 10},
      {"DECIMAL_PKD", 13},
      {"DECPKD", 13},
      {"DATE", 14},
      {"TIME", 15},
      {"TIMESTAMP", 16},
      {"DATETIME_SZ", 17},
      {"DATETIME_WSZ", 18},
      {"DOUBLE", 19},
      {"FLOAT", 20},
      {"SMALLINT", 21},
      {"U_SMALLINT", 22},
      {"TINYINT", 23},
      {"U_TINYINT", 24},
      {"DATETIME_CHAR", 25},
      {"DATETIME_VARCHAR", 26},
      {"DATETIME_WCHAR", 27},
      {"DATETIME_WVARCHAR", 28},
      {"ORA_VARNUM", 101},
      {"varchar_sz", 3},
      {"DateTime_WChar", 27},
  };
  for (const auto& t : types) {
    const Item item{193, "FLDDEF1:DATATYPE", t.first, t.second};
    ExpectOption("PROVIDER=CCN", std::string("FLDDEF1=(DATATYPE=") + t.first + ")", &item);
  }
  for (const char* wrong : {"GRAPHIC", "VARGRAPHIC", "DEC", "STRING", "1"})
    ExpectOption("PROVIDER=CCN", std::string("FLDDEF1=(DT=") + wrong + ")", nullptr);
}

TEST(ParserGrammar, DatabaseTypes) {
  const std::vector<std::pair<const char*, int>> types = {
      {"ANY", 125},    {"RDQ", 126},    {"RDQLUW", 126},   {"RDQXVK", 127},    {"RQX", 127},
      {"ONDREL", 128}, {"QN", 128},     {"TARNEL", 129},   {"TJ", 129},        {"NONE", 130},
      {"ODBC", 131},   {"ORACLE", 132}, {"ORA", 132},      {"SQLSERVER", 133}, {"MSS", 133},
      {"SYBASE", 134}, {"SYB", 134},    {"TERADATA", 135}, {"TD", 135},        {"oracle", 132},
  };
  for (const auto& t : types) {
    const Item top{46, "CPTYPE", t.first, t.second};
    ExpectOption("PROVIDER=CCN", std::string("CPTYPE=") + t.first, &top);
    const Item field{194, "FLDDEF3:CPT", t.first, t.second};
    ExpectOption("PROVIDER=DS", std::string("FLDDEF3=(CPT=") + t.first + ")", &field);
  }
  for (const char* wrong : {"DB2", "\"ORACLE\"", "1208", "N"})
    ExpectOption("PROVIDER=CCN", std::string("CPT=") + wrong, nullptr);
}

TEST(ParserGrammar, ValueSetsOfSingleOptions) {
  struct Case {
    const char* head;
    const char* option;
    Item item;
  };
  const Case accepted[] = {
      {"PROVIDER=AFF", "LEN=12", {91, "LEN", "12", 22}},
      {"PROVIDER=AFF", "RULE=BINARY", {63, "RULE", "BINARY", 90}},
      {"PROVIDER=AFF", "RULE=SCA", {63, "RULE", "SCA", 88}},
      {"PROVIDER=AFF", "COPY=(-1,+2)(3,4,\"X\")", {93, "COPY", "(-1,+2)(3,4,\"X\")", 0}},
      {"PROVIDER=EML", "SEP=_", {67, "SEP", "_", 224}},
      {"PROVIDER=EML", "SEP=.", {67, "SEP", ".", 223}},
      {"PROVIDER=EML", "HASHDOM=UNREGISTERED", {140, "HASHDOM", "UNREGISTERED", 147}},
      {"PROVIDER=NID", "ATAB=XVK", {186, "ATAB", "XVK", 39}},
      {"PROVIDER=NID", "SWI=es", {78, "SWI", "es", 175}},
      {"PROVIDER=LKP", "CACHE=N", {164, "CACHE", "N", 190}},
      {"PROVIDER=LKP", "CACHE=MEMORY", {164, "CACHE", "MEMORY", 163}},
      {"PROVIDER=LKP", "WHENNOTFOUND=PRESERVE", {84, "WHENNOTFOUND", "PRESERVE", 290}},
      {"PROVIDER=LKP", "ID=SALES.CUSTOMERS", {158, "ID", "SALES.CUSTOMERS", 225}},
      {"PROVIDER=LKP", "ID=\"ORACLE\"", {158, "ID", "ORACLE", 226}},
      {"PROVIDER=RAN_LKP", "LIMIT=-5", {167, "LIMIT", "-5", 22}},
      {"PROVIDER=HASH", "DSTFLD=\"OUT\"", {48, "DSTFLD", "OUT", 226}},
      {"PROVIDER=HASH", "WHENNULL=-1", {85, "WHENNULL", "-1", 22}},
      {"PROVIDER=AGE", "YR=-2", {36, "YR", "-2", 22}},
      {"PROVIDER=AGE", "YEAR=\"1999\"", {34, "YEAR", "1999", 226}},
      {"PROVIDER=AGE", "SRCDF=\"any text\"", {77, "SRCDF", "any text", 226}},
      {"PROVIDER=DS", "LOCKED=no", {138, "LOCKED", "no", 190}},
  };
  for (const Case& c : accepted) ExpectOption(c.head, c.option, &c.item);
  const std::pair<const char*, const char*> refused[] = {
      {"PROVIDER=AFF", "TRIM=BOTH"},      {"PROVIDER=AFF", "SEED=HMAC"},     {"PROVIDER=AFF", "SEED=#C"},
      {"PROVIDER=EML", "SEP=\"-\""},      {"PROVIDER=EML", "SEED=@X"},       {"PROVIDER=HASH", "SEP=DOT"},
      {"PROVIDER=NID", "SWITCH=DE"},      {"PROVIDER=NID", "FMT=(UK=3C6X)"}, {"PROVIDER=NID", "FMT=()"},
      {"PROVIDER=LKP", "CACHE=Y"},        {"PROVIDER=LKP", "OP=NOT"},        {"PROVIDER=RAN_LKP", "LIMIT=\"5\""},
      {"PROVIDER=CCN", "PAT=4C2RX"},      {"PROVIDER=DS", "LOCKED=1"},       {"PROVIDER=DS", "SEED=\"1\""},
      {"PROVIDER=AGE", "MON=\"1\""},      {"PROVIDER=HASH", "HASHMAX=X"},    {"LIB=p", "k=HMAC"},
      {"PROVIDER=CCN", "METHOD=\"RAN\""},
  };
  for (const auto& r : refused) ExpectOption(r.first, r.second, nullptr);
}

// A full specification of every provider and of a user-written provider:
// every item in order.
TEST(ParserGrammar, GoldenItemTables) {
  struct Golden {
    const char* spec;
    std::vector<Item> items;
  };
  const Golden goldens[] = {
      {"PROVIDER=CCN, METHOD=REPEATABLE, PAT=4C2R, WHENINV=PRE, SRC=\"ACCT\", DLIM=10, CP=1208, CPT=RDQ, "
       "FLDDEF1=(NAME=CARDNO, DT=VARCHAR, LEN=19, CP=1208, CPT=ORA, PRECISION=0, SCALE=0)",
       {{205, "PROVIDER", "CCN", 207},
        {53, "METHOD", "REPEATABLE", 172},
        {55, "PAT", "4C2R", 153},
        {82, "WHENINV", "PRE", 288},
        {69, "SRC", "ACCT", 226},
        {47, "DLIM", "10", 22},
        {44, "CP", "1208", 22},
        {46, "CPT", "RDQ", 126},
        {196, "FLDDEF1:NAME", "CARDNO", 225},
        {193, "FLDDEF1:DT", "VARCHAR", 2},
        {195, "FLDDEF1:LEN", "19", 22},
        {192, "FLDDEF1:CP", "1208", 22},
        {194, "FLDDEF1:CPT", "ORA", 132},
        {197, "FLDDEF1:PRECISION", "0", 22},
        {198, "FLDDEF1:SCALE", "0", 22}}},
      {"PROVIDER=NID, SWITCH=US, VALIDATE=YES, ATAB=MAXGROUP, "
       "FORMAT=(US=3X-2X-4X, CA=9X, UK=2C 6X 1C, FR=15X, IT=16X, ES=8X), MTD=REP, SOURCE=\"SSN\", "
       "WHENINVALID=PRESERVE, DISCARDLIMIT=5, CODEPAGE=819, CPTYPE=TD, FLDDEF1=(NAME=\"SSN\", DT=CHAR, LEN=11)",
       {{205, "PROVIDER", "NID", 216},
        {78, "SWITCH", "US", 179},
        {81, "VALIDATE", "YES", 191},
        {186, "ATAB", "MAXGROUP", 38},
        {204, "FORMAT:US", "3X-2X-4X", 0},
        {199, "FORMAT:CA", "9X", 0},
        {203, "FORMAT:UK", "2C 6X 1C", 0},
        {201, "FORMAT:FR", "15X", 0},
        {202, "FORMAT:IT", "16X", 0},
        {200, "FORMAT:ES", "8X", 0},
        {53, "MTD", "REP", 172},
        {69, "SOURCE", "SSN", 226},
        {82, "WHENINVALID", "PRESERVE", 288},
        {47, "DISCARDLIMIT", "5", 22},
        {44, "CODEPAGE", "819", 22},
        {46, "CPTYPE", "TD", 135},
        {196, "FLDDEF1:NAME", "SSN", 226},
        {193, "FLDDEF1:DT", "CHAR", 1},
        {195, "FLDDEF1:LEN", "11", 22}}},
      {"PROVIDER=EML, METHOD=HASH, HASHDOMAIN=REG, SEED=\"12345\", ALGORITHM=SHA256, SRC=\"MAIL\", "
       "WHENINV=PRE, DLIM=3, CP=1208, CPT=ANY, FLDDEF1=(NAME=EMAIL, DT=WVARCHAR, LEN=128)",
       {{205, "PROVIDER", "EML", 212},
        {53, "METHOD", "HASH", 171},
        {140, "HASHDOMAIN", "REG", 146},
        {65, "SEED", "12345", 221},
        {42, "ALGORITHM", "SHA256", 149},
        {69, "SRC", "MAIL", 226},
        {82, "WHENINV", "PRE", 288},
        {47, "DLIM", "3", 22},
        {44, "CP", "1208", 22},
        {46, "CPT", "ANY", 125},
        {196, "FLDDEF1:NAME", "EMAIL", 225},
        {193, "FLDDEF1:DT", "WVARCHAR", 5},
        {195, "FLDDEF1:LEN", "128", 22}}},
      {"PROVIDER=EML, MTD=REP, SEP=_, CASE=LOWER, PARTS=\"(1)(2)\", FCPART1=N, DOM=example.com, "
       "FLDDEF1=(NAME=A, DT=CHAR)",
       {{205, "PROVIDER", "EML", 212},
        {53, "MTD", "REP", 172},
        {67, "SEP", "_", 224},
        {43, "CASE", "LOWER", 40},
        {54, "PARTS", "(1)(2)", 226},
        {142, "FCPART1", "N", 190},
        {141, "DOM", "example.com", 0},
        {196, "FLDDEF1:NAME", "A", 225},
        {193, "FLDDEF1:DT", "CHAR", 1}}},
      {"PROVIDER=AFFINITY, METHOD=HASH, LEN=MAX, SEED=@AFFKEY, TRIM=RIGHT, COPY=(1,2)(3,4,\"X\"), REMOVE=\"-\", "
       "CASE=UPPER, SOURCE=\"C1\", DLIM=1, CP=1208, CPT=NONE, FLDDEF1=(NAME=C1, DT=CHAR, LEN=8)",
       {{205, "PROVIDER", "AFFINITY", 209},
        {53, "METHOD", "HASH", 171},
        {91, "LEN", "MAX", 89},
        {65, "SEED", "@AFFKEY", 218},
        {80, "TRIM", "RIGHT", 285},
        {93, "COPY", "(1,2)(3,4,\"X\")", 0},
        {61, "REMOVE", "-", 226},
        {43, "CASE", "UPPER", 41},
        {69, "SOURCE", "C1", 226},
        {47, "DLIM", "1", 22},
        {44, "CP", "1208", 22},
        {46, "CPT", "NONE", 130},
        {196, "FLDDEF1:NAME", "C1", 225},
        {193, "FLDDEF1:DT", "CHAR", 1},
        {195, "FLDDEF1:LEN", "8", 22}}},
      {"PROVIDER=AFF, MTD=REPEATABLE, RULE=NUM, SEED=\"k1\", FLDDEF1=(NAME=N1, DT=INTEGER)",
       {{205, "PROVIDER", "AFF", 209},
        {53, "MTD", "REPEATABLE", 172},
        {63, "RULE", "NUM", 92},
        {65, "SEED", "k1", 221},
        {196, "FLDDEF1:NAME", "N1", 225},
        {193, "FLDDEF1:DT", "INTEGER", 9}}},
      {"PROVIDER=HASH, SEED=\"42\", ALGO=SHA256, DSTFLD=\"OUT COL\", HASHMAX=1000, SEP=\"|\", WHENNULL=-1, "
       "WHENSPACE=-2, WHENZEROLEN=-3, WHENMIXED=-4, SRCDF=\"%Y-%m-%d\", REMOVE=\" \", CASE=UP, SRC=\"A,B\", "
       "DLIM=0, CP=0, CPT=ODBC, FLDDEF1=(NAME=A, DT=VARCHAR, LEN=20), FLDDEF2=(NAME=B, DT=DATE), "
       "FLDDEF3=(NAME=\"OUT COL\", DT=LONG_LONG)",
       {{205, "PROVIDER", "HASH", 213},
        {65, "SEED", "42", 221},
        {42, "ALGO", "SHA256", 149},
        {48, "DSTFLD", "OUT COL", 226},
        {150, "HASHMAX", "1000", 22},
        {67, "SEP", "|", 226},
        {85, "WHENNULL", "-1", 22},
        {86, "WHENSPACE", "-2", 22},
        {87, "WHENZEROLEN", "-3", 22},
        {83, "WHENMIXED", "-4", 22},
        {77, "SRCDF", "%Y-%m-%d", 226},
        {61, "REMOVE", " ", 226},
        {43, "CASE", "UP", 41},
        {69, "SRC", "A,B", 226},
        {47, "DLIM", "0", 22},
        {44, "CP", "0", 22},
        {46, "CPT", "ODBC", 131},
        {196, "FLDDEF1:NAME", "A", 225},
        {193, "FLDDEF1:DT", "VARCHAR", 2},
        {195, "FLDDEF1:LEN", "20", 22},
        {196, "FLDDEF2:NAME", "B", 225},
        {193, "FLDDEF2:DT", "DATE", 14},
        {196, "FLDDEF3:NAME", "OUT COL", 226},
        {193, "FLDDEF3:DT", "LONG_LONG", 7}}},
      {"PROVIDER=AGE, SRCDF=\"%Y%m%d\", DSTDF=\"%d.%m.%Y\", YEAR=-2, MONTH=3, WEEK=+1, DAY=-10, PIVOT=50, "
       "SOURCE=\"BIRTH\", DLIM=2, CP=1252, CPT=SQLSERVER, FLDDEF1=(NAME=BIRTH, DT=DATETIME_VARCHAR, LEN=8)",
       {{205, "PROVIDER", "AGE", 206},
        {77, "SRCDF", "%Y%m%d", 226},
        {49, "DSTDF", "%d.%m.%Y", 226},
        {36, "YEAR", "-2", 22},
        {32, "MONTH", "3", 0},
        {35, "WEEK", "+1", 0},
        {31, "DAY", "-10", 0},
        {33, "PIVOT", "50", 0},
        {69, "SOURCE", "BIRTH", 226},
        {47, "DLIM", "2", 22},
        {44, "CP", "1252", 22},
        {46, "CPT", "SQLSERVER", 133},
        {196, "FLDDEF1:NAME", "BIRTH", 225},
        {193, "FLDDEF1:DT", "DATETIME_VARCHAR", 26},
        {195, "FLDDEF1:LEN", "8", 22}}},
      {"PRO=AGE, YR=\"1999\", FLDDEF1=(NAME=D, DT=TIMESTAMP)",
       {{205, "PRO", "AGE", 206},
        {34, "YR", "1999", 226},
        {196, "FLDDEF1:NAME", "D", 225},
        {193, "FLDDEF1:DT", "TIMESTAMP", 16}}},
      {"PROVIDER=LOOKUP, SEARCH=\"CITY\", REPLACE=\"NEWCITY\", CACHE=MEMFILE, CACHESIZE=100, TMPDIR=\"/tmp\", "
       "OPERATOR=OR, WHENNF=ERROR, PRENULL=\"N\", PRESPACES=\"S\", PREZL=\"Z\", ID=SALES.CITIES, LIB=ORACLE, "
       "USER=scott, PASS=\"tiger\", CONN=db1, SRCDF=\"%Y\", DLIM=7, CP=1208, CPT=ORACLE, "
       "FLDDEF1=(NAME=CITY, DT=VARCHAR, LEN=30)",
       {{205, "PROVIDER", "LOOKUP", 215},
        {169, "SEARCH", "CITY", 226},
        {62, "REPLACE", "NEWCITY", 226},
        {164, "CACHE", "MEMFILE", 162},
        {165, "CACHESIZE", "100", 22},
        {79, "TMPDIR", "/tmp", 226},
        {168, "OPERATOR", "OR", 189},
        {84, "WHENNF", "ERROR", 289},
        {57, "PRENULL", "N", 226},
        {58, "PRESPACES", "S", 226},
        {59, "PREZL", "Z", 226},
        {158, "ID", "SALES.CITIES", 225},
        {159, "LIB", "ORACLE", 156},
        {161, "USER", "scott", 225},
        {160, "PASS", "tiger", 226},
        {157, "CONN", "db1", 225},
        {77, "SRCDF", "%Y", 226},
        {47, "DLIM", "7", 22},
        {44, "CP", "1208", 22},
        {46, "CPT", "ORACLE", 132},
        {196, "FLDDEF1:NAME", "CITY", 225},
        {193, "FLDDEF1:DT", "VARCHAR", 2},
        {195, "FLDDEF1:LEN", "30", 22}}},
      {"PROVIDER=HASH_LOOKUP, SRC=\"K1,K2\", REP=\"V1\", SEED=HMAC, ALGO=SHA256, REMOVE=\"x\", CASE=UPPER, "
       "HASHFLD=SEQ, WHENNULL=0, WHENSPACE=1, WHENZEROLEN=2, WHENMIXED=3, CACHE=NO, WHENNF=PRE, PRENULL=\"n\", "
       "PRESPACES=\"s\", PREZL=\"z\", ID=\"LKP TABLE\", LIB=RDQXVK, USER=\"u1\", PASS=p1, CONN=\"DSN=x\", "
       "SRCDF=\"%Y\", DLIM=1, CP=37, CPT=RQX, FLDDEF1=(NAME=K1, DT=CHAR, LEN=5), FLDDEF2=(NAME=K2, DT=SMALLINT)",
       {{205, "PROVIDER", "HASH_LOOKUP", 214},
        {169, "SRC", "K1,K2", 226},
        {62, "REP", "V1", 226},
        {65, "SEED", "HMAC", 220},
        {42, "ALGO", "SHA256", 149},
        {61, "REMOVE", "x", 226},
        {43, "CASE", "UPPER", 41},
        {52, "HASHFLD", "SEQ", 225},
        {85, "WHENNULL", "0", 22},
        {86, "WHENSPACE", "1", 22},
        {87, "WHENZEROLEN", "2", 22},
        {83, "WHENMIXED", "3", 22},
        {164, "CACHE", "NO", 190},
        {84, "WHENNF", "PRE", 290},
        {57, "PRENULL", "n", 226},
        {58, "PRESPACES", "s", 226},
        {59, "PREZL", "z", 226},
        {158, "ID", "LKP TABLE", 226},
        {159, "LIB", "RDQXVK", 155},
        {161, "USER", "u1", 226},
        {160, "PASS", "p1", 225},
        {157, "CONN", "DSN=x", 226},
        {77, "SRCDF", "%Y", 226},
        {47, "DLIM", "1", 22},
        {44, "CP", "37", 22},
        {46, "CPT", "RQX", 127},
        {196, "FLDDEF1:NAME", "K1", 225},
        {193, "FLDDEF1:DT", "CHAR", 1},
        {195, "FLDDEF1:LEN", "5", 22},
        {196, "FLDDEF2:NAME", "K2", 225},
        {193, "FLDDEF2:DT", "SMALLINT", 21}}},
      {"PROVIDER=RANDOM_LOOKUP, REPLACE=\"R\", LIMIT=1000, TMPDIR=\"t\", PRENULL=\"a\", PRESPACES=\"b\", "
       "PREZL=\"c\", ID=T, LIB=RDQLUW, USER=u, PASS=p, CONN=c, DLIM=9, CP=1200, CPT=SYB, "
       "FLDDEF1=(NAME=R, DT=WCHAR, LEN=4)",
       {{205, "PROVIDER", "RANDOM_LOOKUP", 217},
        {62, "REPLACE", "R", 226},
        {167, "LIMIT", "1000", 22},
        {79, "TMPDIR", "t", 226},
        {57, "PRENULL", "a", 226},
        {58, "PRESPACES", "b", 226},
        {59, "PREZL", "c", 226},
        {158, "ID", "T", 225},
        {159, "LIB", "RDQLUW", 154},
        {161, "USER", "u", 225},
        {160, "PASS", "p", 225},
        {157, "CONN", "c", 225},
        {47, "DLIM", "9", 22},
        {44, "CP", "1200", 22},
        {46, "CPT", "SYB", 134},
        {196, "FLDDEF1:NAME", "R", 225},
        {193, "FLDDEF1:DT", "WCHAR", 4},
        {195, "FLDDEF1:LEN", "4", 22}}},
      {"PROVIDER=DS, SWAP_FIELD=\"A,B\", LOCKED=Y, SEED=123, METHOD=RANDOM, RATE=50, CP=1208, CPT=TARNEL, "
       "FLDDEF1=(NAME=A, DT=CHAR, LEN=3), FLDDEF2=(NAME=B, DT=U_INTEGER)",
       {{205, "PROVIDER", "DS", 211},
        {139, "SWAP_FIELD", "A,B", 226},
        {138, "LOCKED", "Y", 191},
        {65, "SEED", "123", 22},
        {53, "METHOD", "RANDOM", 173},
        {60, "RATE", "50", 22},
        {44, "CP", "1208", 22},
        {46, "CPT", "TARNEL", 129},
        {196, "FLDDEF1:NAME", "A", 225},
        {193, "FLDDEF1:DT", "CHAR", 1},
        {195, "FLDDEF1:LEN", "3", 22},
        {196, "FLDDEF2:NAME", "B", 225},
        {193, "FLDDEF2:DT", "U_INTEGER", 10}}},
      {"PROVIDER=CDS, SFLD=\"A\", LOCKED=NO, SEED=7, MTD=REP, CTL=\"CLS\", CLASS=\"K\", CP=1208, CPT=ONDREL, "
       "FLDDEF1=(NAME=A, DT=VARCHAR_SZ, LEN=10), FLDDEF2=(NAME=CLS, DT=TINYINT)",
       {{205, "PROVIDER", "CDS", 208},
        {139, "SFLD", "A", 226},
        {138, "LOCKED", "NO", 190},
        {65, "SEED", "7", 22},
        {53, "MTD", "REP", 172},
        {137, "CTL", "CLS", 226},
        {136, "CLASS", "K", 226},
        {44, "CP", "1208", 22},
        {46, "CPT", "ONDREL", 128},
        {196, "FLDDEF1:NAME", "A", 225},
        {193, "FLDDEF1:DT", "VARCHAR_SZ", 3},
        {195, "FLDDEF1:LEN", "10", 22},
        {196, "FLDDEF2:NAME", "CLS", 225},
        {193, "FLDDEF2:DT", "TINYINT", 23}}},
      {"PROVIDER=DDS, SWAP_FIELD=\"X\", LOCKED=N, SEED=1, METHOD=REPEATABLE, SIZE=10, CP=1208, CPT=MSS, "
       "FLDDEF1=(NAME=X, DT=DECIMAL_PKD, LEN=7, PRE=9, SCA=2)",
       {{205, "PROVIDER", "DDS", 210},
        {139, "SWAP_FIELD", "X", 226},
        {138, "LOCKED", "N", 190},
        {65, "SEED", "1", 22},
        {53, "METHOD", "REPEATABLE", 172},
        {68, "SIZE", "10", 22},
        {44, "CP", "1208", 22},
        {46, "CPT", "MSS", 133},
        {196, "FLDDEF1:NAME", "X", 225},
        {193, "FLDDEF1:DT", "DECIMAL_PKD", 13},
        {195, "FLDDEF1:LEN", "7", 22},
        {197, "FLDDEF1:PRE", "9", 22},
        {198, "FLDDEF1:SCA", "2", 22}}},
      {"LIBRARY=my_prov.so, alpha=1, beta=two, gamma=\"three \\\"3\\\"\", alpha=-4, "
       "FLDDEF1=(NAME=A, DT=DOUBLE)",
       {{287, "LIBRARY", "my_prov.so", 0},
        {286, "alpha", "1", 0},
        {286, "beta", "two", 0},
        {286, "gamma", "\"three \\\"3\\\"\"", 0},
        {286, "alpha", "-4", 0},
        {196, "FLDDEF1:NAME", "A", 225},
        {193, "FLDDEF1:DT", "DOUBLE", 19}}},
  };
  for (const Golden& g : goldens) EXPECT_EQ(CleanItems(g.spec), g.items) << g.spec;
}

}  // namespace
