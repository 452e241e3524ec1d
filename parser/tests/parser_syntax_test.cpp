// Syntax errors: which record a broken specification leaves, at which
// position, and what stays parsed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser_test_support.h"

namespace {

using kvzptest::ErrorsOf;
using kvzptest::Item;
using kvzptest::Parse;
using kvzptest::ParsedItems;
using kvzptest::Record;

::testing::Environment* const kEnv = ::testing::AddGlobalTestEnvironment(new kvzptest::ParserEnvironment);

Record At(int position) { return {KVZP_PRS_RC_SYNTAX, {std::to_string(position)}}; }
const Record kAtEnd{KVZP_PRS_RC_AT_END, {}};
const Record kBadSeparator{KVZP_PRS_RC_BAD_SEPARATOR, {}};

struct ErrorCase {
  const char* spec;
  Record record;
};

// The position is the runtime's column of the offending token plus 2: on the
// first line the runtime counts from -1, so the position there is the
// 1-based character index; on later lines the column counts from 0. A
// failure at the very first character (column -1) or at the end of the text
// records 7099.
TEST(ParserSyntaxErrors, PositionTable) {
  const ErrorCase cases[] = {
      {"PROVIDER=CCN X", At(14)},
      {"  PROVIDER=CCN X", At(16)},
      {"PROVIDER=XYZ", At(10)},
      {"PROVIDER=DSWAP", At(10)},
      {"PROVIDER=HASHLOOKUP", At(10)},
      {"PROVIDER X", At(10)},
      {"PROVIDER CCN", At(10)},
      {"PROVIDER==CCN", At(10)},
      {"PROVIDER=CCN, PAT=5C", At(19)},
      {"PROVIDER=CCN, SIZE=10", At(15)},
      {"PROVIDER=EML,,METHOD=HASH", At(14)},
      {"PROVIDER=EML, AREATABLE=DIST", At(15)},
      {"PROVIDER=NID, METHOD=HASH", At(22)},
      {"PROVIDER=AFF, METHOD=RANDOM", At(22)},
      {"PROVIDER=AFF, TRIM=LEFT", At(20)},
      {"PROVIDER=HASH, CASE=LOWER", At(21)},
      {"PROVIDER=HASH, METHOD=HASH", At(16)},
      {"PROVIDER=AGE, METHOD=RANDOM", At(15)},
      {"PROVIDER=CCN, FLDDEF1=(DT=GRAPHIC)", At(27)},
      {"PROVIDER=CCN, FLDDEF1=(NAME=A;DT=CHAR)", At(30)},
      {"PROVIDER=CCN, FLDDEF1=(NAME=A DT=CHAR)", At(31)},
      {"PROVIDER=CCN, FLDDEF100=(NAME=A)", At(15)},
      {"PROVIDER=CCN, FLDDEF0=(NAME=A)", At(15)},
      {"PROVIDER=CCN, /* note */ METHOD=XX", At(33)},
      {"PROVIDER=NID, FORMAT=(FR=9X)", At(26)},
      {"PROVIDER=NID, FORMAT=(XX=9X)", At(23)},
      {"PROVIDER=LKP, CACHE=YES", At(21)},
      {"PROVIDER=LKP, METHOD=REP", At(15)},
      {"PROVIDER=LKP, SOURCE=\"A\"", At(15)},
      {"PROVIDER=LKP, ID=ORACLE", At(18)},
      {"PROVIDER=HASH_LKP, SEED=42", At(25)},
      {"PROVIDER=EML, DOMAIN=\"abc\"", At(22)},
      {"PROVIDER=EML, SEED=RANDOM", At(20)},
      {"LIB=myprv, SEED=5", At(12)},
      {"LIB=\"myprv\"", At(5)},
      {"PROVIDER=CCN,\n  METHOD=XX", At(11)},
      {"PROVIDER=CCN,\nX", At(2)},
      // The first character.
      {"XYZ=1", kAtEnd},
      {"PROVIDR=CCN", kAtEnd},
      {";PROVIDER=CCN", kAtEnd},
      // The end of the text.
      {"PROVIDER", kAtEnd},
      {"PROVIDER=", kAtEnd},
      {"PROVIDER=EML,", kAtEnd},
      {"PROVIDER=CCN,METHOD", kAtEnd},
      {"PROVIDER=CCN, METHOD=", kAtEnd},
      {"PROVIDER=CCN, FLDDEF1=(NAME=A", kAtEnd},
      {"PROVIDER=CCN, FLDDEF1=(NAME=A,", kAtEnd},
      {"PROVIDER=CCN, SRC=\"unterminated", kAtEnd},
      {"   ", kAtEnd},
      // A character that begins no token where a separator stands.
      {"PROVIDER=CCN; METHOD=RANDOM", kBadSeparator},
      {"PROVIDER=CCN;", kBadSeparator},
      {"PROVIDER=LKP$SEARCH=\"A\"", kBadSeparator},
  };
  for (const ErrorCase& c : cases) EXPECT_EQ(ErrorsOf(c.spec), std::vector<Record>{c.record}) << c.spec;
}

// The runtime would repair a missing or a surplus single token and go on;
// the parser refuses both.
TEST(ParserSyntaxErrors, NoSingleTokenRepair) {
  const ErrorCase cases[] = {
      {"PROVIDER=CCN, METHOD RANDOM", At(22)},     {"PROVIDER=CCN, METHOD==RANDOM", At(22)},
      {"PROVIDER=CCN, DLIM==5", At(20)},           {"PROVIDER=CCN, DLIM 5", At(20)},
      {"PROVIDER=CCN, FLDDEF1 (NAME=A)", At(23)},  {"PROVIDER=CCN, FLDDEF1=NAME=A)", At(23)},
      {"PROVIDER=CCN, FLDDEF1=((NAME=A)", At(24)}, {"PROVIDER=CCN, FLDDEF1=(NAME==A)", At(29)},
      {"PROVIDER=NID, FMT=(US 9X)", At(23)},
  };
  for (const ErrorCase& c : cases) {
    const kvzptest::Outcome o = Parse(std::string(c.spec));
    EXPECT_EQ(o.countRc, KVZP_PRS_RC_PARSE_ERROR) << c.spec;
    EXPECT_EQ(o.errors, std::vector<Record>{c.record}) << c.spec;
  }
}

// A surplus token after a complete option ends the option list: what
// follows is not read, and that is no error.
// The option list ends at the first token that is no separator; any text
// after it but blanks and comments is a syntax error where it starts (a
// comma missing before an option would drop that option), and the items
// before it stay.
TEST(ParserSyntaxErrors, TextAfterTheLastOptionIsAnErrorWhereItStarts) {
  const struct {
    std::string spec;
    std::string unread;  // where the unread text starts
    std::vector<Item> items;
  } cases[] = {
      {"PROVIDER=CCN, METHOD=RANDOM RANDOM, CP=1", "RANDOM, CP", {{205, "PROVIDER", "CCN", 207}, {53, "METHOD", "RANDOM", 173}}},
      {"PROVIDER=CCN, DLIM=5 5", " 5", {{205, "PROVIDER", "CCN", 207}, {47, "DLIM", "5", 22}}},
      {"PROVIDER=CCN, FLDDEF1=(NAME=A))", "))", {{205, "PROVIDER", "CCN", 207}, {196, "FLDDEF1:NAME", "A", 225}}},
      {"PROVIDER=CCN, METHOD=RANDOM X", "X", {{205, "PROVIDER", "CCN", 207}, {53, "METHOD", "RANDOM", 173}}},
      {"PROVIDER=NID,SWITCH=US,VALIDATE=Y TRAILING ; junk ((", "TRAILING",
       {{205, "PROVIDER", "NID", 216}, {78, "SWITCH", "US", 179}, {81, "VALIDATE", "Y", 191}}},
      {"PROVIDER=LKP, SEARCH=\"A\" REPLACE=\"B\"", "REPLACE", {{205, "PROVIDER", "LKP", 215}, {169, "SEARCH", "A", 226}}},
      {"PROVIDER=EML, METHOD=HASH SEED=HMAC, ALGO=SHA256", "SEED", {{205, "PROVIDER", "EML", 212}, {53, "METHOD", "HASH", 171}}},
      {"PROVIDER=CCN, FLDDEF1=(NAME=A) /* c */ X // d", "X", {{205, "PROVIDER", "CCN", 207}, {196, "FLDDEF1:NAME", "A", 225}}},
      {"LIB=mine.so, K=V W=X", "W=", {{287, "LIB", "mine.so", 0}, {286, "K", "V", 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec);
    size_t at = c.spec.find(c.unread);
    ASSERT_NE(at, std::string::npos);
    if (c.unread[0] == ' ' || c.unread[0] == ')') at = c.spec.rfind(c.unread.substr(1));
    const kvzptest::Outcome o = Parse(c.spec);
    EXPECT_EQ(o.countRc, KVZP_PRS_RC_PARSE_ERROR) << o;
    EXPECT_EQ(o.errors, std::vector<Record>{At(static_cast<int>(at) + 1)}) << o;
    EXPECT_EQ(o.items, c.items) << o;
  }
  // Blanks, comments (one left open too) and line ends after the last option
  // are no text.
  for (const std::string spec : {"PROVIDER=CCN, METHOD=RANDOM  \r\n\t", "PROVIDER=CCN, METHOD=RANDOM // c",
                                 "PROVIDER=CCN, METHOD=RANDOM /* c */ // d\n", "PROVIDER=CCN, METHOD=RANDOM /* open"})
    EXPECT_EQ(ParsedItems(spec), (std::vector<Item>{{205, "PROVIDER", "CCN", 207}, {53, "METHOD", "RANDOM", 173}}))
        << spec;
}

// Exactly one record, however deep the failing rule, and the items emitted
// before the failure stay.
TEST(ParserSyntaxErrors, OneRecordAndTheItemsBefore) {
  const kvzptest::Outcome o = Parse(std::string("PROVIDER=NID, SWITCH=US, FMT=(US=9X, CA=3C6X, UK=3C6X), VAL=Y"));
  EXPECT_EQ(o.countRc, KVZP_PRS_RC_PARSE_ERROR);
  EXPECT_EQ(o.errors, std::vector<Record>{At(50)});
  EXPECT_EQ(o.items, (std::vector<Item>{{205, "PROVIDER", "NID", 216},
                                        {78, "SWITCH", "US", 179},
                                        {204, "FMT:US", "9X", 0},
                                        {199, "FMT:CA", "3C6X", 0}}));

  // 'PROVIDER=CCN; METHOD=RANDOM' leaves the provider item only.
  const kvzptest::Outcome bad = Parse(std::string("PROVIDER=CCN; METHOD=RANDOM"));
  EXPECT_EQ(bad.items, (std::vector<Item>{{205, "PROVIDER", "CCN", 207}}));
}

// Lexing problems record nothing of their own.
TEST(ParserSyntaxErrors, CommentsAndBlanksSeparateTokens) {
  EXPECT_EQ(ParsedItems("// heading\r\n PROVIDER /* a */ = /* b */ CCN , // c\n METHOD\t=\fRAN"),
            (std::vector<Item>{{205, "PROVIDER", "CCN", 207}, {53, "METHOD", "RAN", 173}}));
}

}  // namespace
