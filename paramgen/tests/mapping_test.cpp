// The token-to-operand mapping, row by row: (provider, key, value type,
// value text) -> the operands one item writes, or its error.
#include <gtest/gtest.h>

#include <cstdlib>

#include "kvzp_errentry.h"
#include "pg_internal.h"
#include "pg_test_util.h"

using namespace pg_test;

namespace {

// Provider numbers given to PgRequestStart. NONE rows check items that still map with no provider
// set.
enum : int32_t {
  NONE = 0, AGE = 206, CCN = 207, CDS = 208, COL = 209, DDS = 210, DS = 211, EML = 212, HASH = 213, HL = 214,
  LKP = 215, NID = 216, RL = 217,
};

// One golden row: the item's provider, key, value type and value text, then what mapping it must
// yield.
struct Case {
  int32_t provider;
  int32_t key;
  // The parser's value-type number, used as given. 0 appears in many rows that expect a default or
  // zero operand.
  int32_t valueType;
  std::u16string value;
  std::vector<Op> ops;  // an expected byte count of 0 is not checked
  // The expected return of PgMapItem: 0 for success, otherwise the code of the single error
  // record.
  int rc;
  std::u16string token;  // of the error record, when rc is set
};

// Builds a wide-text expectation whose byte count is also checked; the third field is zero. For
// example, "OUT" gives 8 bytes, that is (3 + 1) * 2.
Op TB(int id, std::u16string t, int32_t bytes) { return Op{id, KVZP_OPVAL_WSTR, 0, std::move(t), bytes}; }

// Text for SCOPED_TRACE, naming the row when a check fails.
std::string Describe(const Case& c) {
  return "provider " + std::to_string(c.provider) + " key " + std::to_string(c.key) + " type " +
         std::to_string(c.valueType) + " value '" + Narrow(c.value) + "'";
}

// Maps one item on a fresh request and reads back what it wrote.
struct Mapped {
  // The return code of PgMapItem.
  int rc;
  // How many operands the call says it wrote.
  int16_t added;
  std::vector<Op> ops;
  // Return codes of every error record, in list order.
  std::vector<int32_t> errors;
  // Text of the first token of the first error record, if it has one.
  std::u16string firstToken;
};

// Maps one item on a fresh, empty request and error list, reads back what it produced, and frees
// both. This way no row sees another row's operands or errors.
Mapped MapOne(int32_t provider, int32_t key, int32_t valueType, const std::u16string& value) {
  DP_SVC_DEF svc{};
  // calloc leaves pFirst null, so an untouched list reads as empty. The block is released with
  // FreeErrorMessageBlock, not free.
  auto* errors = static_cast<ErrorMessageBlock*>(calloc(1, sizeof(ErrorMessageBlock)));
  PgRequest req;
  PgRequestStart(&req, &svc, errors, provider, false);
  // Mapping starts only after this spare append succeeds. The two tests below do the same before
  // calling PgMapItem.
  EXPECT_EQ(0, PgAppendSpare(&req, nullptr));
  std::u16string keyText = u"KEY";
  // The key text "KEY" is 3 units long. The value length is counted in char16_t units and excludes
  // the terminator.
  PgItem item{key, keyText.c_str(), 3, valueType, value.c_str(), static_cast<int32_t>(value.size())};
  Mapped m{};
  m.rc = PgMapItem(&req, &item, &m.added);
  // The request's own count must equal the reported count, so the spare node is not counted.
  EXPECT_EQ(m.added, req.operandCount);
  const DP_INIT_OP_DEF* n = svc.pOperands;
  // Reads exactly added nodes from the head of the chain. If the chain is shorter, the reading
  // stops, and the test's size check catches the difference.
  for (int16_t i = 0; i < m.added && n != nullptr; ++i, n = n->pNext) m.ops.push_back(ReadOp(n));
  // Collects every record's code, but only the first record's first token.
  for (ECBD* e = errors->pFirst; e != nullptr; e = e->pNext) {
    m.errors.push_back(e->returnCode);
    if (m.errors.size() == 1 && e->tokenCount > 0 && e->tokens[0].pText != nullptr) m.firstToken = e->tokens[0].pText;
  }
  // Frees the chains and the error list before returning, so each row is measured from nothing.
  PgFreeChains(&svc);
  FreeErrorMessageBlock(errors);
  return m;
}

// Built once on first call. Rows with rc 0 and no ops are items the given provider accepts but
// writes nothing for, such as ALGORITHM on LKP. Rows for options with single- and multi-column
// forms, such as WHENNULL on HASH, expect two operands with the same value. Several results depend
// on the value type: SEED with 218, 219, 220, 221 or 222 goes to different operands, or to none,
// per provider.
const std::vector<Case>& Golden() {
  // Worked rows: "@KEYVAR" loses its "@" and becomes 14 bytes, that is (6 + 1) * 2. LDS ID
  // "SALES.CUSTOMERS" writes the table before the schema, and "A.B.C" splits at the first dot into
  // schema "A" and table "B.C". AGE DAY accepts "+5", but PIVOT rejects "+50" with 7050 and echoes
  // the value. A HASH literal seed " 123" maps to 123, while "abc" fails with its token shown as
  // eight asterisks.
  static const std::vector<Case> cases = {
      // AGE: the amounts may carry a "+"; the pivot and a specific year may not.
      {NONE, KVZP_PARSER_AGE_PARM_DAY, 0, u"+5", {I(KVZP_OPR_AGE_DAY, 5)}, 0, u""},
      {AGE, KVZP_PARSER_AGE_PARM_DAY, 0, u"5", {I(KVZP_OPR_AGE_DAY, 5)}, 0, u""},
      {AGE, KVZP_PARSER_AGE_PARM_MONTH, 0, u"-3", {I(KVZP_OPR_AGE_MONTH, -3)}, 0, u""},
      {AGE, KVZP_PARSER_AGE_PARM_PIVOT, 0, u"50", {I(KVZP_OPR_AGE_PIVOT, 50)}, 0, u""},
      {AGE, KVZP_PARSER_AGE_PARM_PIVOT, 0, u"+50", {}, 7050, u"+50"},
      {AGE, KVZP_PARSER_AGE_PARM_SPECIFIC_YEAR, 226, u"1999", {I(KVZP_OPR_AGE_SPECIFIC_YEAR, 1999)}, 0, u""},
      {AGE, KVZP_PARSER_AGE_PARM_SPECIFIC_YEAR, 226, u" 1999 ", {I(KVZP_OPR_AGE_SPECIFIC_YEAR, 1999)}, 0, u""},
      {AGE, KVZP_PARSER_AGE_PARM_WEEK, 0, u"+2", {I(KVZP_OPR_AGE_WEEK, 2)}, 0, u""},
      {AGE, KVZP_PARSER_AGE_PARM_YEAR, 22, u"-2", {I(KVZP_OPR_AGE_YEAR, -2)}, 0, u""},
      {AGE, KVZP_PARSER_AGE_PARM_YEAR, 22, u"two", {}, 7050, u"two"},
      {AGE, KVZP_PARSER_AGE_PARM_DAY, 0, u"+", {}, 7050, u"+"},
      // ALGORITHM
      {EML, KVZP_PARSER_CMN_PARM_ALGORITHM, 148, u"DEF", {I(KVZP_OPR_HASH_ALGO, 5150)}, 0, u""},
      {HASH, KVZP_PARSER_CMN_PARM_ALGORITHM, 149, u"SHA256", {I(KVZP_OPR_HASH_ALGO, 5151)}, 0, u""},
      {HL, KVZP_PARSER_CMN_PARM_ALGORITHM, 149, u"SHA256", {I(KVZP_OPR_HASH_ALGO, 5151)}, 0, u""},
      {HASH, KVZP_PARSER_CMN_PARM_ALGORITHM, 0, u"X", {I(KVZP_OPR_HASH_ALGO, 0)}, 0, u""},
      {LKP, KVZP_PARSER_CMN_PARM_ALGORITHM, 149, u"SHA256", {}, 0, u""},
      // CASE
      {COL, KVZP_PARSER_CMN_PARM_CASE, 41, u"UP", {}, 0, u""},
      {EML, KVZP_PARSER_CMN_PARM_CASE, 40, u"LOW", {I(KVZP_OPR_EML_FLAGS, 2)}, 0, u""},
      {EML, KVZP_PARSER_CMN_PARM_CASE, 41, u"UPPER", {I(KVZP_OPR_EML_FLAGS, 4)}, 0, u""},
      {HASH, KVZP_PARSER_CMN_PARM_CASE, 41, u"UP", {I(KVZP_OPR_HASH_FLAGS, 1)}, 0, u""},
      {HL, KVZP_PARSER_CMN_PARM_CASE, 41, u"UP", {I(KVZP_OPR_LKP_FLAGS, 4)}, 0, u""},
      {LKP, KVZP_PARSER_CMN_PARM_CASE, 41, u"UP", {}, 0, u""},
      // DSTFLD, DSTDF, HASHFLD
      {HASH, KVZP_PARSER_CMN_PARM_DSTFLD, 225, u"OUT", {TB(KVZP_OPR_HASH_DSTFLD, u"OUT", 8)}, 0, u""},
      {NONE, KVZP_PARSER_CMN_PARM_DSTFLD, 226, u"O", {T(KVZP_OPR_HASH_DSTFLD, u"O")}, 0, u""},
      {AGE, KVZP_PARSER_CMN_PARM_DST_DATE_FORMAT, 226, u"%Y", {T(KVZP_OPR_DST_DATE_FORMAT, u"%Y")}, 0, u""},
      {HASH, KVZP_PARSER_CMN_PARM_DST_DATE_FORMAT, 226, u"%Y", {}, 0, u""},
      {HL, KVZP_PARSER_CMN_PARM_HASHFLD, 225, u"SEQ", {T(KVZP_OPR_LKP_HASHFLD, u"SEQ")}, 0, u""},
      // METHOD
      {CCN, KVZP_PARSER_CMN_PARM_METHOD, 172, u"REP", {I(KVZP_OPR_METHOD, 5126)}, 0, u""},
      {NID, KVZP_PARSER_CMN_PARM_METHOD, 173, u"RAN", {I(KVZP_OPR_METHOD, 5127)}, 0, u""},
      {COL, KVZP_PARSER_CMN_PARM_METHOD, 172, u"REP", {I(KVZP_OPR_METHOD, 5126)}, 0, u""},
      {COL, KVZP_PARSER_CMN_PARM_METHOD, 171, u"HASH", {I(KVZP_OPR_COL_MASK, 6647)}, 0, u""},
      {EML, KVZP_PARSER_CMN_PARM_METHOD, 171, u"HASH", {I(KVZP_OPR_EML_FLAGS, 8)}, 0, u""},
      {NID, KVZP_PARSER_CMN_PARM_METHOD, 171, u"HASH", {}, 0, u""},
      // PARTS
      {EML, KVZP_PARSER_CMN_PARM_PARTS, 226, u"(2,LAST)",
       {I(KVZP_OPR_EML_NAME1COL_INDEX, 1), T(KVZP_OPR_EML_NAME2COL_NAME, u"LAST")}, 0, u""},
      {EML, KVZP_PARSER_CMN_PARM_PARTS, 226, u"(FIRST)", {TB(KVZP_OPR_EML_NAME1COL_NAME, u"FIRST", 12)}, 0, u""},
      {EML, KVZP_PARSER_CMN_PARM_PARTS, 226, u"( FIRST , 3 )",
       {TB(KVZP_OPR_EML_NAME1COL_NAME, u"FIRST", 12), I(KVZP_OPR_EML_NAME2COL_INDEX, 2)}, 0, u""},
      {EML, KVZP_PARSER_CMN_PARM_PARTS, 226, u"(2", {}, 7045, u"(2"},
      {EML, KVZP_PARSER_CMN_PARM_PARTS, 226, u"(1,X", {}, 7045, u"(1,X"},
      {EML, KVZP_PARSER_CMN_PARM_PARTS, 226, u"2", {}, 7046, u"2"},
      {EML, KVZP_PARSER_CMN_PARM_PARTS, 226, u"()", {}, 7046, u"()"},
      {EML, KVZP_PARSER_CMN_PARM_PARTS, 226, u"( )", {}, 7046, u"( )"},
      {EML, KVZP_PARSER_CMN_PARM_PARTS, 226, u"(0)", {}, 7046, u"(0)"},
      {EML, KVZP_PARSER_CMN_PARM_PARTS, 226, u"(-1,2)", {}, 7046, u"(-1,2)"},
      {EML, KVZP_PARSER_CMN_PARM_PARTS, 226, u"(1,)", {}, 7046, u"(1,)"},
      {EML, KVZP_PARSER_CMN_PARM_PARTS, 226, u"(99999999999)", {}, 7046, u"(99999999999)"},
      {HASH, KVZP_PARSER_CMN_PARM_PARTS, 226, u"(1)", {}, 7046, u"(1)"},
      // PATTERN: assigned, not or-ed
      {CCN, KVZP_PARSER_CMN_PARM_PATTERN, 152, u"6C", {I(KVZP_OPR_CCN_FLAGS, 2)}, 0, u""},
      {CCN, KVZP_PARSER_CMN_PARM_PATTERN, 153, u"4C2R", {I(KVZP_OPR_CCN_FLAGS, 1)}, 0, u""},
      {CCN, KVZP_PARSER_CMN_PARM_PATTERN, 0, u"X", {I(KVZP_OPR_CCN_FLAGS, 0)}, 0, u""},
      {EML, KVZP_PARSER_CMN_PARM_PATTERN, 152, u"6C", {}, 0, u""},
      // PRESERVE_*
      {HL, KVZP_PARSER_CMN_PARM_PRESERVE_NULL, 226, u"N", {T(KVZP_OPR_LKP_PRESERVE_NULL, u"N")}, 0, u""},
      {LKP, KVZP_PARSER_CMN_PARM_PRESERVE_NULL, 226, u"N", {T(KVZP_OPR_LKP_PRESERVE_NULL, u"N")}, 0, u""},
      {RL, KVZP_PARSER_CMN_PARM_PRESERVE_NULL, 226, u"N", {}, 0, u""},
      {LKP, KVZP_PARSER_CMN_PARM_PRESERVE_SPACES, 226, u"S", {T(KVZP_OPR_LKP_PRESERVE_SPACES, u"S")}, 0, u""},
      {RL, KVZP_PARSER_CMN_PARM_PRESERVE_SPACES, 226, u"S", {}, 0, u""},
      {HL, KVZP_PARSER_CMN_PARM_PRESERVE_ZEROLENGTH, 226, u"Z", {T(KVZP_OPR_LKP_PRESERVE_ZEROLENGTH, u"Z")}, 0, u""},
      {COL, KVZP_PARSER_CMN_PARM_PRESERVE_ZEROLENGTH, 226, u"Z", {}, 0, u""},
      // RATE, SIZE
      {DS, KVZP_PARSER_CMN_PARM_RATE, 22, u"10", {I(KVZP_OPR_DS_RATE, 10)}, 0, u""},
      {CDS, KVZP_PARSER_CMN_PARM_RATE, 22, u"5", {I(KVZP_OPR_DS_RATE, 5)}, 0, u""},
      {DS, KVZP_PARSER_CMN_PARM_RATE, 0, u"x", {P(KVZP_OPR_DS_RATE)}, 0, u""},
      {DS, KVZP_PARSER_CMN_PARM_RATE, 22, u"1x", {}, 7050, u"1x"},
      {HASH, KVZP_PARSER_CMN_PARM_RATE, 22, u"5", {}, 0, u""},
      {DDS, KVZP_PARSER_CMN_PARM_SIZE, 22, u"10", {I(KVZP_OPR_DS_SIZE, 10)}, 0, u""},
      {DDS, KVZP_PARSER_CMN_PARM_SIZE, 0, u"x", {P(KVZP_OPR_DS_SIZE)}, 0, u""},
      {LKP, KVZP_PARSER_CMN_PARM_SIZE, 22, u"1", {}, 0, u""},
      // REMOVE: the affinity form is parenthesised with room for two options
      {COL, KVZP_PARSER_CMN_PARM_REMOVE, 226, u"-.", {TB(KVZP_OPR_COL_TRIM, u"(-.)", 10)}, 0, u""},
      {HASH, KVZP_PARSER_CMN_PARM_REMOVE, 226, u"-", {TB(KVZP_OPR_HASH_TRIM, u"-", 4)}, 0, u""},
      {HL, KVZP_PARSER_CMN_PARM_REMOVE, 226, u"-", {T(KVZP_OPR_LKP_TRIM, u"-")}, 0, u""},
      {LKP, KVZP_PARSER_CMN_PARM_REMOVE, 226, u"-", {}, 0, u""},
      // REPLACE
      {LKP, KVZP_PARSER_CMN_PARM_REPLACE, 226, u"B", {T(KVZP_OPR_LKP_REPLACE, u"B")}, 0, u""},
      {HL, KVZP_PARSER_CMN_PARM_REPLACE, 226, u"B", {T(KVZP_OPR_LKP_REPLACE, u"B")}, 0, u""},
      {RL, KVZP_PARSER_CMN_PARM_REPLACE, 226, u"B", {T(KVZP_OPR_LKP_REPLACE, u"B")}, 0, u""},
      {HASH, KVZP_PARSER_CMN_PARM_REPLACE, 226, u"B", {}, 0, u""},
      // RULE
      {COL, KVZP_PARSER_CMN_PARM_RULE, 88, u"SCA", {I(KVZP_OPR_COL_BINARY, 6649)}, 0, u""},
      {COL, KVZP_PARSER_CMN_PARM_RULE, 90, u"BIN", {I(KVZP_OPR_COL_BINARY, 1)}, 0, u""},
      {COL, KVZP_PARSER_CMN_PARM_RULE, 92, u"NUM", {I(KVZP_OPR_COL_NUM, 1)}, 0, u""},
      {COL, KVZP_PARSER_CMN_PARM_RULE, 0, u"X", {}, 0, u""},
      {HASH, KVZP_PARSER_CMN_PARM_RULE, 90, u"BIN", {}, 0, u""},
      // SEED by value type and provider
      {DS, KVZP_PARSER_CMN_PARM_SEED, 22, u"42", {I(KVZP_OPR_DS_SEED, 42)}, 0, u""},
      {CDS, KVZP_PARSER_CMN_PARM_SEED, 22, u"-1", {I(KVZP_OPR_DS_SEED, -1)}, 0, u""},
      {HASH, KVZP_PARSER_CMN_PARM_SEED, 22, u"42", {}, 0, u""},
      {COL, KVZP_PARSER_CMN_PARM_SEED, 218, u"@KEYVAR", {TB(KVZP_OPR_COL_SEED_ENVVAR, u"KEYVAR", 14)}, 0, u""},
      {HASH, KVZP_PARSER_CMN_PARM_SEED, 218, u"@V", {T(KVZP_OPR_HASH_SEED_ENVVAR, u"V")}, 0, u""},
      {EML, KVZP_PARSER_CMN_PARM_SEED, 218, u"@V", {}, 0, u""},
      {HASH, KVZP_PARSER_CMN_PARM_SEED, 219, u"#ACCT", {T(KVZP_OPR_HASH_SEED_FLDNAME, u"ACCT")}, 0, u""},
      {COL, KVZP_PARSER_CMN_PARM_SEED, 219, u"#A", {}, 0, u""},
      {EML, KVZP_PARSER_CMN_PARM_SEED, 220, u"HMAC", {P(KVZP_OPR_HASH_HMAC)}, 0, u""},
      {HASH, KVZP_PARSER_CMN_PARM_SEED, 220, u"HMAC", {P(KVZP_OPR_HASH_HMAC)}, 0, u""},
      {HL, KVZP_PARSER_CMN_PARM_SEED, 220, u"HMAC", {P(KVZP_OPR_HASH_HMAC)}, 0, u""},
      {COL, KVZP_PARSER_CMN_PARM_SEED, 220, u"HMAC", {}, 0, u""},
      {COL, KVZP_PARSER_CMN_PARM_SEED, 221, u"key", {T(KVZP_OPR_COL_SEED_LITERAL, u"key")}, 0, u""},
      {EML, KVZP_PARSER_CMN_PARM_SEED, 221, u"key", {T(KVZP_OPR_EML_SEED, u"key")}, 0, u""},
      {HASH, KVZP_PARSER_CMN_PARM_SEED, 221, u"123", {I(KVZP_OPR_HASH_SEED_LITERAL, 123)}, 0, u""},
      {HASH, KVZP_PARSER_CMN_PARM_SEED, 221, u" 123", {I(KVZP_OPR_HASH_SEED_LITERAL, 123)}, 0, u""},
      {HL, KVZP_PARSER_CMN_PARM_SEED, 221, u"7", {I(KVZP_OPR_LKP_SEED, 7)}, 0, u""},
      {HASH, KVZP_PARSER_CMN_PARM_SEED, 221, u"abc", {}, 7050, u"********"},
      {AGE, KVZP_PARSER_CMN_PARM_SEED, 221, u"key", {}, 0, u""},
      {COL, KVZP_PARSER_CMN_PARM_SEED, 222, u"RAN", {I(KVZP_OPR_COL_SEED_RANDOM, 0)}, 0, u""},
      {HASH, KVZP_PARSER_CMN_PARM_SEED, 222, u"RANDOM", {I(KVZP_OPR_HASH_SEED_RANDOM, 0)}, 0, u""},
      {EML, KVZP_PARSER_CMN_PARM_SEED, 222, u"RAN", {}, 0, u""},
      {HASH, KVZP_PARSER_CMN_PARM_SEED, 0, u"X", {}, 0, u""},
      // SEPARATOR
      {EML, KVZP_PARSER_CMN_PARM_SEPARATOR, 223, u".", {I(KVZP_OPR_EML_SEPARATOR, 4)}, 0, u""},
      {EML, KVZP_PARSER_CMN_PARM_SEPARATOR, 224, u"_", {I(KVZP_OPR_EML_SEPARATOR, 32)}, 0, u""},
      {EML, KVZP_PARSER_CMN_PARM_SEPARATOR, 0, u"X", {I(KVZP_OPR_EML_SEPARATOR, 0)}, 0, u""},
      {HASH, KVZP_PARSER_CMN_PARM_SEPARATOR, 226, u"-", {T(KVZP_OPR_HASH_SEPARATOR, u"-")}, 0, u""},
      {NID, KVZP_PARSER_CMN_PARM_SEPARATOR, 226, u"-", {}, 0, u""},
      // SOURCE and SEARCH
      {NID, KVZP_PARSER_CMN_PARM_SOURCE, 226, u"C1", {T(KVZP_OPR_SOURCE_COLS, u"C1")}, 0, u""},
      {NID, KVZP_PARSER_CMN_PARM_SOURCE, 225, u"C1", {}, 0, u""},
      {LKP, KVZP_PARSER_LKP_PARM_SEARCH, 226, u"A,B", {T(KVZP_OPR_SOURCE_COLS, u"A,B")}, 0, u""},
      // Special values (all providers)
      {NONE, KVZP_PARSER_CMN_PARM_SPECIALVALUE_MULTICOL_MIXED, 22, u"1", {I(KVZP_OPR_HASH_MULTICOL_MIXED, 1)}, 0, u""},
      {NONE, KVZP_PARSER_CMN_PARM_SPECIALVALUE_MULTICOL_NULL, 22, u"2", {I(KVZP_OPR_HASH_MULTICOL_NULL, 2)}, 0, u""},
      {NONE, KVZP_PARSER_CMN_PARM_SPECIALVALUE_MULTICOL_SPACES, 22, u"3", {I(KVZP_OPR_HASH_MULTICOL_SPACES, 3)}, 0, u""},
      {NONE, KVZP_PARSER_CMN_PARM_SPECIALVALUE_MULTICOL_ZEROLEN, 22, u"4", {I(KVZP_OPR_HASH_MULTICOL_ZEROLEN, 4)}, 0, u""},
      {NONE, KVZP_PARSER_CMN_PARM_SPECIALVALUE_SINGLECOL_NULL, 22, u"5", {I(KVZP_OPR_HASH_SINGLECOL_NULL, 5)}, 0, u""},
      {NONE, KVZP_PARSER_CMN_PARM_SPECIALVALUE_SINGLECOL_SPACES, 22, u"6", {I(KVZP_OPR_HASH_SINGLECOL_SPACES, 6)}, 0, u""},
      {NONE, KVZP_PARSER_CMN_PARM_SPECIALVALUE_SINGLECOL_ZEROLEN, 22, u"7", {I(KVZP_OPR_HASH_SINGLECOL_ZEROLEN, 7)}, 0, u""},
      // SRCDF, SWITCH, TMPDIR, TRIM
      {AGE, KVZP_PARSER_CMN_PARM_SRC_DATE_FORMAT, 226, u"%d", {T(KVZP_OPR_SRC_DATE_FORMAT, u"%d")}, 0, u""},
      {HASH, KVZP_PARSER_CMN_PARM_SRC_DATE_FORMAT, 226, u"%d", {T(KVZP_OPR_SRC_DATE_FORMAT, u"%d")}, 0, u""},
      {HL, KVZP_PARSER_CMN_PARM_SRC_DATE_FORMAT, 226, u"%d", {T(KVZP_OPR_SRC_DATE_FORMAT, u"%d")}, 0, u""},
      {LKP, KVZP_PARSER_CMN_PARM_SRC_DATE_FORMAT, 226, u"%d", {T(KVZP_OPR_SRC_DATE_FORMAT, u"%d")}, 0, u""},
      {RL, KVZP_PARSER_CMN_PARM_SRC_DATE_FORMAT, 226, u"%d", {}, 0, u""},
      {NID, KVZP_PARSER_CMN_PARM_SWITCH, 179, u"US", {TB(KVZP_OPR_SWITCH_LITERAL, u"US", 6)}, 0, u""},
      {LKP, KVZP_PARSER_CMN_PARM_TMPDIR, 226, u"/tmp", {T(KVZP_OPR_LKP_CACHE_TEMP_PATH, u"/tmp")}, 0, u""},
      {HL, KVZP_PARSER_CMN_PARM_TMPDIR, 226, u"/tmp", {T(KVZP_OPR_LKP_CACHE_TEMP_PATH, u"/tmp")}, 0, u""},
      {RL, KVZP_PARSER_CMN_PARM_TMPDIR, 226, u"/tmp", {T(KVZP_OPR_LKP_CACHE_TEMP_PATH, u"/tmp")}, 0, u""},
      {HASH, KVZP_PARSER_CMN_PARM_TMPDIR, 226, u"/tmp", {}, 0, u""},
      {COL, KVZP_PARSER_CMN_PARM_TRIM, 285, u"RIGHT", {}, 0, u""},
      {HASH, KVZP_PARSER_CMN_PARM_TRIM, 285, u"RIGHT", {}, 0, u""},
      // VALIDATE, WHENINVALID
      {NID, KVZP_PARSER_CMN_PARM_VALIDATE, 191, u"Y", {I(KVZP_OPR_FLAGS, 1)}, 0, u""},
      {NID, KVZP_PARSER_CMN_PARM_VALIDATE, 190, u"N", {I(KVZP_OPR_FLAGS, 0)}, 0, u""},
      {CCN, KVZP_PARSER_CMN_PARM_WHENINVALID, 288, u"PRE", {I(KVZP_OPR_FLAGS, 2)}, 0, u""},
      // WHENMIXED, WHENNOTFOUND, WHENNULL, WHENSPACE, WHENZEROLEN
      {HASH, KVZP_PARSER_CMN_PARM_WHENMIXED, 22, u"-1", {I(KVZP_OPR_HASH_MULTICOL_MIXED, -1)}, 0, u""},
      {HL, KVZP_PARSER_CMN_PARM_WHENMIXED, 22, u"3", {I(KVZP_OPR_LKP_MULTICOL_MIXED, 3)}, 0, u""},
      {HASH, KVZP_PARSER_CMN_PARM_WHENMIXED, 22, u"000000000005", {}, 7050, u"000000000005"},
      {LKP, KVZP_PARSER_CMN_PARM_WHENMIXED, 22, u"3", {}, 0, u""},
      {HL, KVZP_PARSER_CMN_PARM_WHENNOTFOUND, 290, u"PRE", {P(KVZP_OPR_LKP_NOTFOUND_PRESERVE)}, 0, u""},
      {LKP, KVZP_PARSER_CMN_PARM_WHENNOTFOUND, 290, u"PRE", {P(KVZP_OPR_LKP_NOTFOUND_PRESERVE)}, 0, u""},
      {LKP, KVZP_PARSER_CMN_PARM_WHENNOTFOUND, 289, u"ERR", {}, 0, u""},
      {RL, KVZP_PARSER_CMN_PARM_WHENNOTFOUND, 290, u"PRE", {}, 0, u""},
      {HASH, KVZP_PARSER_CMN_PARM_WHENNULL, 22, u"-1",
       {I(KVZP_OPR_HASH_SINGLECOL_NULL, -1), I(KVZP_OPR_HASH_MULTICOL_NULL, -1)}, 0, u""},
      {HL, KVZP_PARSER_CMN_PARM_WHENNULL, 22, u"2",
       {I(KVZP_OPR_LKP_SINGLECOL_NULL, 2), I(KVZP_OPR_LKP_MULTICOL_NULL, 2)}, 0, u""},
      {LKP, KVZP_PARSER_CMN_PARM_WHENNULL, 22, u"2", {}, 0, u""},
      {HASH, KVZP_PARSER_CMN_PARM_WHENSPACE, 22, u"3",
       {I(KVZP_OPR_HASH_SINGLECOL_SPACES, 3), I(KVZP_OPR_HASH_MULTICOL_SPACES, 3)}, 0, u""},
      {HL, KVZP_PARSER_CMN_PARM_WHENSPACE, 22, u"3",
       {I(KVZP_OPR_LKP_SINGLECOL_SPACES, 3), I(KVZP_OPR_LKP_MULTICOL_SPACES, 3)}, 0, u""},
      {HASH, KVZP_PARSER_CMN_PARM_WHENZEROLEN, 22, u"4",
       {I(KVZP_OPR_HASH_SINGLECOL_ZEROLEN, 4), I(KVZP_OPR_HASH_MULTICOL_ZEROLEN, 4)}, 0, u""},
      {HL, KVZP_PARSER_CMN_PARM_WHENZEROLEN, 22, u"4",
       {I(KVZP_OPR_LKP_SINGLECOL_ZEROLEN, 4), I(KVZP_OPR_LKP_MULTICOL_ZEROLEN, 4)}, 0, u""},
      {HASH, KVZP_PARSER_CMN_PARM_WHENZEROLEN, 22, u"x", {}, 7050, u"x"},
      // Affinity LENGTH and COPY
      {COL, KVZP_PARSER_COL_PARM_COLLEN, 22, u"12", {I(KVZP_OPR_COL_LENGTH, 12)}, 0, u""},
      {COL, KVZP_PARSER_COL_PARM_COLLEN, 89, u"MAX", {I(KVZP_OPR_COL_LENGTH, 6648)}, 0, u""},
      {COL, KVZP_PARSER_COL_PARM_COLLEN, 0, u"X", {I(KVZP_OPR_COL_LENGTH, 0)}, 0, u""},
      {COL, KVZP_PARSER_COL_PARM_COPY, 0, u"(1,2)", {T(KVZP_OPR_COL_COPY, u"(1,2)")}, 0, u""},
      // Swap options
      {CDS, KVZP_PARSER_DS_PARM_CLASSIFIER, 226, u"K", {T(KVZP_OPR_DS_CLASSIFIER, u"K")}, 0, u""},
      {CDS, KVZP_PARSER_DS_PARM_CONTROL, 226, u"C1", {T(KVZP_OPR_DS_CONTROL, u"C1")}, 0, u""},
      {DS, KVZP_PARSER_DS_PARM_LOCKED, 191, u"Y", {TB(KVZP_OPR_DS_LOCKED, u"TRUE", 10)}, 0, u""},
      {DS, KVZP_PARSER_DS_PARM_LOCKED, 190, u"N", {T(KVZP_OPR_DS_LOCKED, u"FALSE")}, 0, u""},
      {DS, KVZP_PARSER_DS_PARM_LOCKED, 0, u"X", {P(KVZP_OPR_DS_LOCKED)}, 0, u""},
      {DS, KVZP_PARSER_DS_PARM_SWAP_FIELD, 226, u"A,B", {T(KVZP_OPR_DS_SWAP_FIELD, u"A,B")}, 0, u""},
      // E-mail options
      {EML, KVZP_PARSER_EML_PARM_HASHDOMAIN, 145, u"KEEP", {I(KVZP_OPR_EML_HASHDOMAIN, 6566)}, 0, u""},
      {EML, KVZP_PARSER_EML_PARM_HASHDOMAIN, 146, u"REG", {I(KVZP_OPR_EML_HASHDOMAIN, 6567)}, 0, u""},
      {EML, KVZP_PARSER_EML_PARM_HASHDOMAIN, 147, u"UNREG", {I(KVZP_OPR_EML_HASHDOMAIN, 6568)}, 0, u""},
      {EML, KVZP_PARSER_EML_PARM_HASHDOMAIN, 0, u"X", {I(KVZP_OPR_EML_HASHDOMAIN, 0)}, 0, u""},
      {EML, KVZP_PARSER_EML_PARM_LITDOMAIN, 0, u"example.com", {T(KVZP_OPR_EML_LITDOMAIN, u"example.com")}, 0, u""},
      {EML, KVZP_PARSER_EML_PARM_NAME1COL_FIRSTCHAR, 191, u"Y", {I(KVZP_OPR_EML_FLAGS, 1)}, 0, u""},
      {EML, KVZP_PARSER_EML_PARM_NAME1COL_FIRSTCHAR, 190, u"N", {I(KVZP_OPR_EML_FLAGS, 0)}, 0, u""},
      {EML, KVZP_PARSER_EML_PARM_USERPREFIX, 0, u"usr", {T(KVZP_OPR_EML_USERPRFX, u"usr")}, 0, u""},
      // HASHMAX
      {HASH, KVZP_PARSER_HASH_PARM_HASHMAX, 22, u"1000", {I(KVZP_OPR_HASH_MAXVALUE, 1000)}, 0, u""},
      {HASH, KVZP_PARSER_HASH_PARM_HASHMAX, 22, u"99999999999", {}, 7050, u"99999999999"},
      // Lookup data source
      {LKP, KVZP_PARSER_LDS_PARM_CONNECTION_STRING, 226, u"db", {T(KVZP_OPR_LDS_CONNECTION_STRING, u"db")}, 0, u""},
      {LKP, KVZP_PARSER_LDS_PARM_ID, 225, u"SALES.CUSTOMERS",
       {T(KVZP_OPR_LDS_TABLE, u"CUSTOMERS"), TB(KVZP_OPR_LDS_SCHEMA, u"SALES", 12)}, 0, u""},
      {LKP, KVZP_PARSER_LDS_PARM_ID, 225, u"CUSTOMERS", {T(KVZP_OPR_LDS_TABLE, u"CUSTOMERS")}, 0, u""},
      {LKP, KVZP_PARSER_LDS_PARM_ID, 226, u"A.B.C", {T(KVZP_OPR_LDS_TABLE, u"B.C"), T(KVZP_OPR_LDS_SCHEMA, u"A")}, 0, u""},
      {LKP, KVZP_PARSER_LDS_PARM_LIBRARY, 156, u"ORACLE", {I(KVZP_OPR_LDS_LIBRARY, 6705)}, 0, u""},
      {LKP, KVZP_PARSER_LDS_PARM_LIBRARY, 225, u"oracle", {I(KVZP_OPR_LDS_LIBRARY, 6705)}, 0, u""},
      {LKP, KVZP_PARSER_LDS_PARM_LIBRARY, 154, u"RDQLUW", {I(KVZP_OPR_LDS_LIBRARY, 6703)}, 0, u""},
      {LKP, KVZP_PARSER_LDS_PARM_LIBRARY, 155, u"rdqxvk", {I(KVZP_OPR_LDS_LIBRARY, 6704)}, 0, u""},
      {LKP, KVZP_PARSER_LDS_PARM_LIBRARY, 225, u"oraclex", {T(KVZP_OPR_LDS_LIBRARY, u"oraclex")}, 0, u""},
      {LKP, KVZP_PARSER_LDS_PARM_LIBRARY, 225, u"MYLIB", {T(KVZP_OPR_LDS_LIBRARY, u"MYLIB")}, 0, u""},
      {LKP, KVZP_PARSER_LDS_PARM_PASSWORD, 226, u"pw", {T(KVZP_OPR_LDS_PASSWORD, u"pw")}, 0, u""},
      {LKP, KVZP_PARSER_LDS_PARM_USERNAME, 225, u"usr", {T(KVZP_OPR_LDS_USERNAME, u"usr")}, 0, u""},
      // Lookup options
      {LKP, KVZP_PARSER_LKP_PARM_CACHE, 162, u"MEMFILE", {I(KVZP_OPR_LKP_FLAGS, 1)}, 0, u""},
      {LKP, KVZP_PARSER_LKP_PARM_CACHE, 163, u"MEM", {I(KVZP_OPR_LKP_FLAGS, 0x21)}, 0, u""},
      {LKP, KVZP_PARSER_LKP_PARM_CACHE, 190, u"NO", {I(KVZP_OPR_LKP_FLAGS, 2)}, 0, u""},
      {LKP, KVZP_PARSER_LKP_PARM_CACHE, 0, u"X", {I(KVZP_OPR_LKP_FLAGS, 0)}, 0, u""},
      {LKP, KVZP_PARSER_LKP_PARM_CACHESIZE, 22, u"100", {I(KVZP_OPR_LKP_CACHESIZE, 100)}, 0, u""},
      {LKP, KVZP_PARSER_LKP_PARM_CACHESIZE, 0, u"X", {I(KVZP_OPR_LKP_CACHESIZE, 0)}, 0, u""},
      {RL, KVZP_PARSER_LKP_PARM_LIMIT, 22, u"50", {I(KVZP_OPR_LKP_LIMIT, 50)}, 0, u""},
      {LKP, KVZP_PARSER_LKP_PARM_OPERATOR, 188, u"AND", {I(KVZP_OPR_LKP_OPERATOR, 6699)}, 0, u""},
      {LKP, KVZP_PARSER_LKP_PARM_OPERATOR, 189, u"OR", {I(KVZP_OPR_LKP_OPERATOR, 6700)}, 0, u""},
      {LKP, KVZP_PARSER_LKP_PARM_OPERATOR, 0, u"X", {I(KVZP_OPR_LKP_OPERATOR, 0)}, 0, u""},
      // AREATABLE
      {NID, KVZP_PARSER_NID_PARM_AREATABLE, 37, u"DIST", {I(KVZP_OPR_NID_US_FLAGS, 2)}, 0, u""},
      {NID, KVZP_PARSER_NID_PARM_AREATABLE, 39, u"XVK", {I(KVZP_OPR_NID_US_FLAGS, 4)}, 0, u""},
      {NID, KVZP_PARSER_NID_PARM_AREATABLE, 38, u"MAXGROUP", {I(KVZP_OPR_NID_US_FLAGS, 0)}, 0, u""},
      // National-identifier formats (every pattern: nidformat_test.cpp)
      {NID, KVZP_PARSER_PARAM_FMT_US, 0, u"3c.2x.4x", {I(KVZP_OPR_NID_US_SEP, 4)}, 0, u""},
      {NID, KVZP_PARSER_PARAM_FMT_US, 0, u"9X", {I(KVZP_OPR_NID_US_SEP, 1), I(KVZP_OPR_NID_US_FLAGS, 1)}, 0, u""},
      {NID, KVZP_PARSER_PARAM_FMT_UK, 0, u"2X-2X-2X-2X-1C",
       {I(KVZP_OPR_NID_UK_FORMAT, 1), I(KVZP_OPR_NID_UK_SEP, 8), I(KVZP_OPR_NID_UK_FLAGS, 2)}, 0, u""},
      {NID, KVZP_PARSER_PARAM_FMT_UK, 0, u"2C6X1C", {I(KVZP_OPR_NID_UK_SEP, 1)}, 0, u""},
      {NID, KVZP_PARSER_PARAM_FMT_ES, 0, u"8X", {I(KVZP_OPR_NID_ES_SEP, 1)}, 0, u""},
      {NID, KVZP_PARSER_PARAM_FMT_FR, 0, u"15X", {I(KVZP_OPR_NID_FR_FORMAT, 31), I(KVZP_OPR_NID_FR_SEP, 1)}, 0, u""},
      {NID, KVZP_PARSER_PARAM_FMT_IT, 0, u"6c10x", {I(KVZP_OPR_NID_IT_FORMAT, 6), I(KVZP_OPR_NID_IT_SEP, 1)}, 0, u""},
      {NID, KVZP_PARSER_PARAM_FMT_CA, 0, u"3C.3X.3X", {I(KVZP_OPR_NID_CA_SEP, 4)}, 0, u""},
      {NID, KVZP_PARSER_PARAM_FMT_US, 0, u"3C6X ", {}, 0, u""},
      // Options that reach no operand
      {CCN, KVZP_PARSER_CMN_PARM_CODEPAGE, 22, u"1208", {}, 0, u""},
      {CCN, KVZP_PARSER_CMN_PARM_DBMSTYPE, 132, u"ORA", {}, 0, u""},
      {CCN, KVZP_PARSER_CMN_PARM_DISCARDLIMIT, 22, u"5", {}, 0, u""},
      {NONE, KVZP_PARSER_USER_PROVIDER_KEY, 0, u"1", {}, 0, u""},
      {CCN, KVZP_PARSER_PROVIDER, 207, u"CCN", {}, 0, u""},
      {NONE, KVZP_PARSER_USER_PROVIDER_LIB, 0, u"lib", {}, 0, u""},
      {CCN, 999, 0, u"x", {}, 0, u""},
  };
  // Returns the same static table on every call.
  return cases;
}

// Runs every golden row through MapOne. Error rows are checked by their record; success rows by
// their operands and byte counts.
TEST(MappingTest, GoldenTable) {
  for (const Case& c : Golden()) {
    SCOPED_TRACE(Describe(c));
    Mapped m = MapOne(c.provider, c.key, c.valueType, c.value);
    EXPECT_EQ(c.rc, m.rc);
    if (c.rc != 0) {
      // An error row must produce exactly one record, carrying the row's code. Its first token
      // must match the row's text, which is the masked text for hidden values.
      EXPECT_EQ(std::vector<int32_t>{c.rc}, m.errors);
      EXPECT_EQ(Narrow(c.token), Narrow(m.firstToken));
      // Operands are not compared on error rows.
      continue;
    }
    EXPECT_TRUE(m.errors.empty());
    // An ASSERT here ends the whole test, so the rows after a count mismatch are not checked.
    ASSERT_EQ(c.ops.size(), static_cast<size_t>(m.added));
    // Compares the lists as Op equality defines it. Byte counts get their own check below, but
    // only where the row gives one.
    EXPECT_EQ(c.ops, m.ops);
    // Bounded by both sizes, so a mismatch reported above cannot index past either list.
    for (size_t i = 0; i < c.ops.size() && i < m.ops.size(); ++i) {
      if (c.ops[i].bytes != 0) {
        EXPECT_EQ(c.ops[i].bytes, m.ops[i].bytes) << "value bytes of operand " << i;
      }
      // A text operand's byte count covers its text and terminator.
      if (m.ops[i].kind == KVZP_OPVAL_WSTR && c.ops[i].id != KVZP_OPR_COL_TRIM && c.ops[i].id != KVZP_OPR_EML_NAME1COL_NAME &&
          c.ops[i].id != KVZP_OPR_EML_NAME2COL_NAME) {
        // For example, "/tmp" must give (4 + 1) * 2 = 10 bytes. The three ids skipped above are
        // checked only through their TB rows.
        EXPECT_EQ(static_cast<int32_t>((m.ops[i].text.size() + 1) * 2), m.ops[i].bytes);
      }
    }
  }
}

// Key tokens of error records: a second node that cannot be had names the key.
TEST(MappingTest, SecondNodeFailureNamesTheKey) {
  // Only the rc and added fields of Mapped are used here.
  Mapped m{};
  // Clears any earlier failure setting, so the request setup and spare append below can allocate.
  PgFailAllocationAt(0);
  DP_SVC_DEF svc{};
  auto* errors = static_cast<ErrorMessageBlock*>(calloc(1, sizeof(ErrorMessageBlock)));
  PgRequest req;
  // For HASH, WHENNULL writes two operands (see its golden row), which gives the call a second
  // node to fail on.
  PgRequestStart(&req, &svc, errors, HASH, false);
  ASSERT_EQ(0, PgAppendSpare(&req, nullptr));
  std::u16string key = u"WHENNULL", value = u"1";
  // The key text "WHENNULL" is 8 units long, the value type is 22, and the value is one unit long.
  PgItem item{KVZP_PARSER_CMN_PARM_WHENNULL, key.c_str(), 8, 22, value.c_str(), 1};
  PgFailAllocationAt(1);  // the node of the second operand
  // The failure is cleared right after, so the cleanup below can allocate.
  m.rc = PgMapItem(&req, &item, &m.added);
  PgFailAllocationAt(0);
  // 7043 is one of the allocation codes alloc_test accepts.
  EXPECT_EQ(7043, m.rc);
  // The first operand stays on the chain and is counted, so PgFreeChains below must free it.
  EXPECT_EQ(1, m.added);
  ASSERT_NE(nullptr, errors->pFirst);
  EXPECT_EQ(7043, errors->pFirst->returnCode);
  ASSERT_EQ(1, errors->pFirst->tokenCount);
  // The token is the key text from the item, not its value.
  EXPECT_EQ(KVZP_TOKID_PARMKEY, errors->pFirst->tokens[0].tokenId);
  EXPECT_EQ(u"WHENNULL", std::u16string(errors->pFirst->tokens[0].pText));
  PgFreeChains(&svc);
  FreeErrorMessageBlock(errors);
}

// Credentials and keys never appear in error texts.
TEST(MappingTest, SecretsAreHiddenInErrorTokens) {
  // Both keys carry values that must not reach an error record's text.
  for (int32_t key : {KVZP_PARSER_LDS_PARM_PASSWORD, KVZP_PARSER_LDS_PARM_CONNECTION_STRING}) {
    SCOPED_TRACE(key);
    DP_SVC_DEF svc{};
    auto* errors = static_cast<ErrorMessageBlock*>(calloc(1, sizeof(ErrorMessageBlock)));
    PgRequest req;
    PgRequestStart(&req, &svc, errors, LKP, false);
    ASSERT_EQ(0, PgAppendSpare(&req, nullptr));
    // Both keys share the key text "PASS", length 4. The value is 7 units long.
    std::u16string k = u"PASS", value = u"hunter2";
    // Value type 226 is the type the golden rows map to a text operand for these keys on LKP.
    PgItem item{key, k.c_str(), 4, 226, value.c_str(), 7};
    int16_t added = 0;
    PgFailAllocationAt(2);  // the text buffer
    // 7042 is another of alloc_test's allocation codes.
    EXPECT_EQ(7042, PgMapItem(&req, &item, &added));
    PgFailAllocationAt(0);
    ASSERT_NE(nullptr, errors->pFirst);
    ASSERT_EQ(1, errors->pFirst->tokenCount);
    // The token is eight asterisks even though the value has seven characters, the same mask the
    // golden HASH seed row expects.
    EXPECT_EQ(u"********", std::u16string(errors->pFirst->tokens[0].pText));
    // Each key's pass frees its own chains and error list before the next one starts.
    PgFreeChains(&svc);
    FreeErrorMessageBlock(errors);
  }
}

}  // namespace
