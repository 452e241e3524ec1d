// The checks of the field definitions: at least one, each with DATATYPE
// and NAME (grouped by the first 7 or 8 characters of their keys), and
// sizes and code pages that are not negative.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checks_test_support.h"
#include "parser_test_support.h"

namespace {

using kvzptest::Outcome;
using kvzptest::Parse;
using kvzptest::Record;

::testing::Environment* const kEnv = ::testing::AddGlobalTestEnvironment(new kvzptest::ParserEnvironment);

struct Case {
  std::string spec;
  std::vector<Record> records;  // empty: passes
};

void ExpectRecords(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const Outcome o = Parse(c.spec);
    EXPECT_EQ(o.countRc, 0) << c.spec << ": " << o;
    EXPECT_EQ(o.fillRc, c.records.empty() ? 0 : KVZP_PRS_RC_PARSE_ERROR) << c.spec << ": " << o;
    EXPECT_EQ(o.errors, c.records) << c.spec << ": " << o;
  }
}

// The head of a specification of each provider that passes its own checks.
const char* const kHeads[] = {
    "PROVIDER=AGE",
    "PROVIDER=CCN",
    "PROVIDER=CDS, SFLD=\"A\", CTL=\"C\"",
    "PROVIDER=AFF, METHOD=REP",
    "PROVIDER=DDS, SFLD=\"A\", SIZE=2",
    "PROVIDER=DS, SFLD=\"A\"",
    "PROVIDER=EML",
    "PROVIDER=HASH, DSTFLD=OUT",
    "PROVIDER=HASH_LKP, SRC=\"A\", REP=\"B\"",
    "PROVIDER=LKP, SEARCH=\"A\", REP=\"B\"",
    "PROVIDER=NID, SWITCH=US",
    "PROVIDER=RAN_LKP, REP=\"B\"",
    "LIB=myprv, alpha=1",
};

TEST(ChecksFields, EveryProviderNeedsAFieldDefinition) {
  for (const char* head : kHeads) {
    ExpectRecords({
        {head, {{7145, {}}}},
        {std::string(head) + ", FLDDEF1=(NAME=A, DT=CHAR)", {}},
        {std::string(head) + ", FLDDEF7=(NAME=A)", {{7147, {"FLDDEF7"}}}},
        {std::string(head) + ", FLDDEF99=(DT=CHAR)", {{7146, {"FLDDEF99"}}}},
    });
  }
}

// The checks of the field definitions come before those of the provider.
TEST(ChecksFields, ComeBeforeTheProviderChecks) {
  ExpectRecords({
      {"PROVIDER=NID", {{7145, {}}}},
      {"PROVIDER=NID, FLDDEF1=(NAME=A)", {{7147, {"FLDDEF1"}}}},
      {"PROVIDER=NID, FLDDEF1=(NAME=A, DT=CHAR)", {{7104, {}}}},
      {"PROVIDER=HASH, FLDDEF1=(NAME=A, DT=CHAR, LEN=-1)", {{7045, {"FLDDEF1:LEN=-1"}}}},
  });
}

TEST(ChecksFields, GroupingByKeyPrefix) {
  const std::string head = "PROVIDER=CCN, ";
  ExpectRecords({
      {head + "FLDDEF1=(NAME=A)", {{7147, {"FLDDEF1"}}}},
      {head + "FLDDEF12=(DT=CHAR)", {{7146, {"FLDDEF12"}}}},
      // DATATYPE is looked for first.
      {head + "FLDDEF12=(LEN=5)", {{7147, {"FLDDEF12"}}}},
      // The token is the group name as written.
      {head + "flddef3=(name=a)", {{7147, {"flddef3"}}}},
      {head + "FldDef42=(dt=CHAR)", {{7146, {"FldDef42"}}}},
      // A group written twice in a row is one definition, in any letter case.
      {head + "FLDDEF1=(NAME=A), flddef1=(DT=CHAR)", {}},
      {head + "FLDDEF1=(NAME=A), METHOD=REP, FLDDEF1=(DT=CHAR)", {{7147, {"FLDDEF1"}}}},
      // The first failing definition is the one recorded.
      {head + "FLDDEF1=(NAME=A, DT=CHAR), FLDDEF2=(DT=CHAR), FLDDEF3=(NAME=B)", {{7146, {"FLDDEF2"}}}},
      {head + "FLDDEF2=(NAME=A, DT=CHAR, LEN=1, PRE=1, SCA=1, CP=1208, CPT=ODBC), FLDDEF3=(DT=INT, NAME=\"b c\")", {}},
  });
}

// A definition is grouped by its full name: FLDDEF1 does not take in the
// items of a FLDDEF10 to FLDDEF19 that follows it.
TEST(ChecksFields, GroupsByTheFullName) {
  const std::string head = "PROVIDER=CCN, ";
  ExpectRecords({
      {head + "FLDDEF1=(NAME=A), FLDDEF10=(DT=CHAR)", {{7147, {"FLDDEF1"}}}},
      {head + "FLDDEF1=(DT=CHAR), FLDDEF19=(NAME=A)", {{7146, {"FLDDEF1"}}}},
      {head + "FLDDEF1=(NAME=A, DT=CHAR), FLDDEF10=(NAME=B)", {{7147, {"FLDDEF10"}}}},
      {head + "FLDDEF1=(NAME=A, DT=CHAR), FLDDEF10=(NAME=B, DT=CHAR), FLDDEF11=(LEN=2)", {{7147, {"FLDDEF11"}}}},
      {head + "FLDDEF1=(NAME=A, DT=CHAR), FLDDEF10=(NAME=B, DT=CHAR), FLDDEF11=(NAME=C, DT=INT)", {}},
      {head + "FLDDEF10=(NAME=A), FLDDEF1=(DT=CHAR)", {{7147, {"FLDDEF10"}}}},
      {head + "FLDDEF2=(NAME=A), FLDDEF25=(DT=CHAR)", {{7147, {"FLDDEF2"}}}},
      {head + "FLDDEF9=(NAME=A, DT=CHAR), FLDDEF99=(DT=CHAR)", {{7146, {"FLDDEF99"}}}},
      {head + "FLDDEF12=(NAME=A), fldDef12=(DT=CHAR)", {}},
  });
}

// Sizes and code pages are stored unsigned further on: a negative value, or
// one outside the 32-bit range, is refused here. The scale may be negative.
TEST(ChecksFields, SizesAndCodePagesAreNotNegative) {
  const std::string head = "PROVIDER=CCN, FLDDEF1=(NAME=A, DT=CHAR, ";
  ExpectRecords({
      {head + "LEN=0, PRE=0, CP=0)", {}},
      {head + "LEN=2147483647, PRECISION=2147483647, CODEPAGE=2147483647)", {}},
      {head + "LEN=00000000010)", {}},
      {head + "SCA=-2)", {}},
      {head + "SCALE=-32768)", {}},
      {head + "LEN=-1)", {{7045, {"FLDDEF1:LEN=-1"}}}},
      {head + "LENGTH=-2147483648)", {{7045, {"FLDDEF1:LENGTH=-2147483648"}}}},
      {head + "PRE=-5)", {{7045, {"FLDDEF1:PRE=-5"}}}},
      {head + "PRECISION=-5)", {{7045, {"FLDDEF1:PRECISION=-5"}}}},
      {head + "CP=-1208)", {{7045, {"FLDDEF1:CP=-1208"}}}},
      {head + "CODEPAGE=-1)", {{7045, {"FLDDEF1:CODEPAGE=-1"}}}},
      {head + "LEN=2147483648)", {{7045, {"FLDDEF1:LEN=2147483648"}}}},
      // Not wrapped to 1.
      {head + "LEN=4294967297)", {{7045, {"FLDDEF1:LEN=4294967297"}}}},
      {head + "CP=4294967295)", {{7045, {"FLDDEF1:CP=4294967295"}}}},
      // The generator reads at most 11 characters and no plus sign.
      {head + "LEN=000000000010)", {{7045, {"FLDDEF1:LEN=000000000010"}}}},
      {head + "LEN=+5)", {{7045, {"FLDDEF1:LEN=+5"}}}},
      // The first bad value of the specification.
      {"PROVIDER=CCN, FLDDEF1=(NAME=A, DT=CHAR, LEN=5, CP=-1), FLDDEF2=(NAME=B, DT=CHAR, LEN=-3)",
       {{7045, {"FLDDEF1:CP=-1"}}}},
      // Every definition is complete before values are looked at.
      {"PROVIDER=CCN, FLDDEF1=(NAME=A, DT=CHAR, LEN=-1), FLDDEF2=(NAME=B)", {{7147, {"FLDDEF2"}}}},
      // The top-level CODEPAGE does not reach the request.
      {"PROVIDER=CCN, CP=-5, FLDDEF1=(NAME=A, DT=CHAR)", {}},
  });
}

TEST(ChecksFields, MessagesNameTheDefinition) {
  EXPECT_EQ(kvzptest::FormattedRecord("PROVIDER=CCN"), "UJX3060E: Mandatory parameter FLDDEF not found");
  EXPECT_EQ(kvzptest::FormattedRecord("PROVIDER=CCN, FLDDEF12=(NAME=A)"),
            "UJX3062E: Mandatory parameter DATATYPE was not found in FLDDEF12");
  EXPECT_EQ(kvzptest::FormattedRecord("PROVIDER=CCN, FlDdEf3=(DT=CHAR)"),
            "UJX3061E: Mandatory parameter NAME was not found in FlDdEf3");
  EXPECT_EQ(kvzptest::FormattedRecord("PROVIDER=CCN, FLDDEF1=(NAME=A, DT=CHAR, LEN=-10)"),
            "UJX2960E: Invalid parameter value FLDDEF1:LEN=-10");
}

}  // namespace
