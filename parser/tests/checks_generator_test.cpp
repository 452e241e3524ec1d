// The checks and the parameter generator read a number alike: a value that
// passes the checks (trimmed specific year or literal seed, a plus sign
// dropped) becomes the operand the check read, and the values that the
// generator would refuse are refused by the checks already.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvzp_paramgen.h"
#include "parser_test_support.h"

namespace {

using kvzptest::Outcome;
using kvzptest::Record;
using kvzptest::Request;
using kvzptest::U16;

// Global environment for every test in this binary: the parser is initialized before the parameter
// generator, and TearDown terminates them in the reverse order.
class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_EQ(Parser_Init(), 0);
    ASSERT_EQ(ParmGen_Init(), 0);
  }
  void TearDown() override {
    EXPECT_EQ(ParmGen_Term(), 0);
    EXPECT_EQ(Parser_Term(), 0);
  }
};

::testing::Environment* const kEnv = ::testing::AddGlobalTestEnvironment(new Environment);

// Result of Generate. Both codes start at -1, so a step that never ran cannot read as success, and
// found stays false unless an integer operand with the asked id was produced.
struct Generated {
  int parseRc = -1;
  int generateRc = -1;
  bool found = false;
  int32_t value = 0;
};

// Parses `spec` and, when it passes the checks, generates the request and
// reads the integer of operand `operandId`.
Generated Generate(const std::string& spec, uint16_t operandId) {
  Generated g;
  Request request(U16(spec));
  // The counting pass returns 0 for every case, refused values included, because the checks run
  // only in the filling pass.
  EXPECT_EQ(request.Count(), 0) << spec;
  g.parseRc = request.Fill();
  // A refused specification stops here, leaving generateRc at -1 and found false; the test then
  // looks only at parseRc.
  if (g.parseRc != 0) return g;

  // Value-initialized so svc.pOperands starts null, which keeps the walk below empty if the
  // generator adds no operand.
  DP_SVC_DEF svc{};
  char code[64] = {};
  int32_t codeLength = 0;
  ParmGenDef pgd{};
  // The definition block points at the filled parameters, the empty service definition and a
  // 64-byte code buffer; the generator writes the code's length through piProviderCodeLen.
  KvzpSetHeader(&pgd.hdr, KVZP_EYE_PGDA);
  pgd.pParams = &request.params();
  pgd.pSvcDef = &svc;
  pgd.pProviderCode = code;
  pgd.iProviderCodeBytes = sizeof code;
  pgd.piProviderCodeLen = &codeLength;
  g.generateRc = ParmGen_Service(&pgd);
  // Takes the first operand in the linked list whose id matches and whose value is an integer; a
  // match of another kind is passed over, so found can stay false.
  for (const DP_INIT_OP_DEF* op = svc.pOperands; op != nullptr; op = op->pNext) {
    if (op->operandId == operandId && op->valueKind == KVZP_OPVAL_INT) {
      g.found = true;
      g.value = op->value.iValue;
      break;
    }
  }
  // Called only after the integer has been copied into g, since op pointed into the list held by
  // svc.
  ParmGen_Clean(&svc);
  return g;
}

struct Case {
  std::string spec;
  uint16_t operandId;
  bool passes;
  int32_t value;  // the operand's value, when it passes
};

// Each case gets the field definition appended. A refused value must fail the fill with the
// parse-error code, and an accepted one must reach the generator as the check read it: YEAR="
// 00000002020\t" trims to 2020 and becomes that operand's value.
TEST(ChecksGenerator, NumbersReadAlike) {
  const std::string field = ", FLDDEF1=(NAME=A, DT=CHAR)";
  const std::string hash = "PROVIDER=HASH, DSTFLD=OUT, SRC=\"A\", ";
  const std::string hashLookup = "PROVIDER=HASH_LKP, SRC=\"A\", REP=\"B\", ";
  // A quoted YEAR is read as the specific year and a bare one as the year increment, so one
  // keyword selects two operand ids. 4294969296 is 2^32 + 2000 and 4294967338 is 2^32 + 42; both
  // must be refused rather than wrapped to 2000 and 42.
  const Case cases[] = {
      {"PROVIDER=AGE, YEAR=\"1582\"", KVZP_OPR_AGE_SPECIFIC_YEAR, true, 1582},
      {"PROVIDER=AGE, YEAR=\" 1582 \"", KVZP_OPR_AGE_SPECIFIC_YEAR, true, 1582},
      {"PROVIDER=AGE, YEAR=\"\t3999\"", KVZP_OPR_AGE_SPECIFIC_YEAR, true, 3999},
      {"PROVIDER=AGE, YEAR=\"2000 \t \"", KVZP_OPR_AGE_SPECIFIC_YEAR, true, 2000},
      {"PROVIDER=AGE, YEAR=\" 00000002020\t\"", KVZP_OPR_AGE_SPECIFIC_YEAR, true, 2020},
      {"PROVIDER=AGE, YEAR=\" 1581\"", KVZP_OPR_AGE_SPECIFIC_YEAR, false, 0},
      {"PROVIDER=AGE, YEAR=\"4000\t\"", KVZP_OPR_AGE_SPECIFIC_YEAR, false, 0},
      {"PROVIDER=AGE, YEAR=\"+2000\"", KVZP_OPR_AGE_SPECIFIC_YEAR, false, 0},
      {"PROVIDER=AGE, YEAR=\"4294969296\"", KVZP_OPR_AGE_SPECIFIC_YEAR, false, 0},
      {"PROVIDER=AGE, YEAR=+1581", KVZP_OPR_AGE_YEAR, true, 1581},
      {"PROVIDER=AGE, YEAR=-2500", KVZP_OPR_AGE_YEAR, true, -2500},
      {"PROVIDER=AGE, DAY=+5", KVZP_OPR_AGE_DAY, true, 5},
      {hash + "SEED=\"42\"", KVZP_OPR_HASH_SEED_LITERAL, true, 42},
      {hash + "SEED=\"\t42 \"", KVZP_OPR_HASH_SEED_LITERAL, true, 42},
      {hash + "SEED=\" 2000000000\"", KVZP_OPR_HASH_SEED_LITERAL, true, 2000000000},
      {hash + "SEED=\"+42\"", KVZP_OPR_HASH_SEED_LITERAL, false, 0},
      {hash + "SEED=\"4 2\"", KVZP_OPR_HASH_SEED_LITERAL, false, 0},
      {hash + "SEED=\"4294967338\"", KVZP_OPR_HASH_SEED_LITERAL, false, 0},
      {hashLookup + "SEED=\" 7\t\"", KVZP_OPR_LKP_SEED, true, 7},
      {hashLookup + "SEED=\"\t\t0\"", KVZP_OPR_LKP_SEED, true, 0},
      {hashLookup + "SEED=\"-7\"", KVZP_OPR_LKP_SEED, false, 0},
  };
  for (const Case& c : cases) {
    const std::string spec = c.spec + field;
    const Generated g = Generate(spec, c.operandId);
    // Refused values are caught by the checks during the fill, so the generator is never asked to
    // reject them itself.
    if (!c.passes) {
      EXPECT_EQ(g.parseRc, KVZP_PRS_RC_PARSE_ERROR) << spec;
      continue;
    }
    EXPECT_EQ(g.parseRc, 0) << spec;
    EXPECT_EQ(g.generateRc, 0) << spec;
    // Both found and value are checked, so a missing operand shows as its own failure instead of a
    // bare mismatch against 0.
    EXPECT_TRUE(g.found) << spec;
    EXPECT_EQ(g.value, c.value) << spec;
  }
}

}  // namespace
