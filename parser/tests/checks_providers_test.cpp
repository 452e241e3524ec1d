// The checks after a clean parse, provider by provider: required options,
// options that exclude one another, and that only the first failure is
// recorded.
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

// Appended to every case so the field definition check passes and the provider's own checks decide
// the outcome.
const std::string kField = ", FLDDEF1=(NAME=A, DT=CHAR)";

// One specification, the record number it should fail with (0 when it should pass), and the tokens
// that record should name, empty unless given.
struct Case {
  std::string spec;  // the field definition is appended
  int number;        // 0: passes
  std::vector<std::string> tokens = {};
};

// Runs both passes: the counting pass never checks, the filling pass
// records at most one failure.
void ExpectChecks(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const std::string spec = c.spec + kField;
    const Outcome o = Parse(spec);
    // Counting must succeed for every case, failing ones included.
    EXPECT_EQ(o.countRc, 0) << spec << ": " << o;
    if (c.number == 0) {
      EXPECT_EQ(o.fillRc, 0) << spec << ": " << o;
      EXPECT_TRUE(o.errors.empty()) << spec << ": " << o;
    } else {
      // A failure is the parse-error code with exactly one record, even when several options are
      // wrong, so the expected number shows which check runs first.
      EXPECT_EQ(o.fillRc, KVZP_PRS_RC_PARSE_ERROR) << spec << ": " << o;
      EXPECT_EQ(o.errors, (std::vector<Record>{{c.number, c.tokens}})) << spec << ": " << o;
    }
  }
}

TEST(ChecksProviders, Age) {
  // A specific year excludes YR, MONTH, WEEK and DAY, each with its own record, while PIVOT may
  // join it. The order follows the checks, not the text: the case ending in YR=1582 records YEAR's
  // range though YR is written last, and YEAR="2020", DAY=100000 records DAY's range before the
  // conflict.
  ExpectChecks({
      {"PROVIDER=AGE", 0},
      {"PROVIDER=AGE, YEAR=-5, MON=3, WK=-2, DAY=10, PIV=50", 0},
      {"PROVIDER=AGE, YEAR=\"2020\", PIV=50", 0},
      {"PROVIDER=AGE, YEAR=\"2020\", YR=5", 7132},
      {"PROVIDER=AGE, YEAR=\"2020\", MONTH=1", 7133},
      {"PROVIDER=AGE, YEAR=\"2020\", WEEK=1", 7134},
      {"PROVIDER=AGE, YEAR=\"2020\", DAY=1", 7135},
      // Ranges come before conflicts, in the order YEAR, MONTH, WEEK, DAY,
      // specific year, PIVOT.
      {"PROVIDER=AGE, YEAR=\"2020\", DAY=100000", 7129},
      {"PROVIDER=AGE, PIV=100, DAY=100000, WK=30001, MON=30001, YR=1582", 7126},
      {"PROVIDER=AGE, PIV=100, DAY=100000, WK=30001, MON=30001", 7127},
      {"PROVIDER=AGE, PIV=100, DAY=100000, WK=30001", 7128},
      {"PROVIDER=AGE, PIV=100, YEAR=\"1000\", DAY=100000", 7129},
      {"PROVIDER=AGE, PIV=100, YEAR=\"1000\"", 7130},
      {"PROVIDER=AGE, YEAR=\"2000\", PIV=100, DAY=1", 7131},
  });
}

TEST(ChecksProviders, CreditCard) {
  // RANDOM with a pattern fails. RANDOM with WHENINVALID=PRESERVE fails with another record, which
  // wins when both are given, as in the MTD=RAN case. Only the first METHOD is read, so REP
  // followed by RANDOM keeps the pattern legal.
  ExpectChecks({
      {"PROVIDER=CCN", 0},
      {"PROVIDER=CCN, METHOD=REPEATABLE, PAT=6C, WHENINV=PRE", 0},
      {"PROVIDER=CCN, METHOD=RANDOM", 0},
      {"PROVIDER=CCN, METHOD=RANDOM, PAT=6C", 7106},
      {"PROVIDER=CCN, MTD=RAN, PAT=4C2R, WHENINVALID=PRESERVE", 7096},
      // The first METHOD counts.
      {"PROVIDER=CCN, METHOD=REP, METHOD=RANDOM, PAT=6C", 0},
  });
}

TEST(ChecksProviders, Swaps) {
  // All three swap providers need a swap field, and that record comes first; CDS also needs
  // CONTROL and DDS needs SIZE, each with its own record.
  ExpectChecks({
      {"PROVIDER=DS", 7151},
      {"PROVIDER=DS, SWAP_FIELD=\"A\"", 0},
      {"PROVIDER=CDS, CTL=\"C\"", 7151},
      {"PROVIDER=CDS, SFLD=\"A\"", 7152},
      {"PROVIDER=CDS, SFLD=\"A\", CONTROL=\"C\"", 0},
      {"PROVIDER=DDS, SIZE=10", 7151},
      {"PROVIDER=DDS, SWAP_FIELD=\"A\"", 7153},
      {"PROVIDER=DDS, SWAP_FIELD=\"A\", SIZE=10", 0},
  });
}

TEST(ChecksProviders, Affinity) {
  // METHOD is required, even beside LEN and RULE. COPY with BIN or SCALED is reported before TRIM.
  // With BIN, adding TRIM to REMOVE and CASE changes the record from 7122 to 7124, so the TRIM
  // check runs first. NUMERIC accepts TRIM, REMOVE and CASE together and refuses only COPY.
  ExpectChecks({
      {"PROVIDER=AFF", 7117},
      {"PROVIDER=AFF, LEN=5, RULE=BIN", 7117},
      {"PROVIDER=AFF, METHOD=REP", 0},
      {"PROVIDER=AFF, METHOD=HASH, LEN=5", 0},
      {"PROVIDER=AFF, METHOD=REP, LEN=MAX", 7118},
      {"PROVIDER=AFF, METHOD=HASH, LEN=5, RULE=BINARY", 7119},
      {"PROVIDER=AFF, METHOD=HASH, LEN=5, RULE=SCA", 7119},
      {"PROVIDER=AFF, METHOD=HASH, LEN=5, RULE=NUM", 7120},
      {"PROVIDER=AFF, METHOD=HASH, RULE=BIN, COPY=(1,2)", 7121},
      {"PROVIDER=AFF, METHOD=HASH, RULE=SCALED, COPY=(1,2), TRIM=RIGHT", 7121},
      {"PROVIDER=AFF, METHOD=HASH, RULE=BIN, TRIM=RIGHT, REMOVE=\"-\", CASE=UP", 7124},
      {"PROVIDER=AFF, METHOD=HASH, RULE=BIN, REMOVE=\"-\", CASE=UP", 7122},
      {"PROVIDER=AFF, METHOD=HASH, RULE=SCA, CASE=UP", 7123},
      {"PROVIDER=AFF, METHOD=HASH, RULE=NUMERIC, COPY=(1,2)", 7125},
      {"PROVIDER=AFF, METHOD=HASH, RULE=NUMERIC, TRIM=RIGHT, REMOVE=\"-\", CASE=UP", 0},
  });
}

TEST(ChecksProviders, Email) {
  // Lengths on either side of each limit: a 31-character DOMAIN or hashing SEED passes and 32
  // fails, and a 512-character USERPFX passes while 513 fails.
  const std::string d32(32, 'd');
  const std::string d31(31, 'd');
  const std::string p513(513, 'p');
  const std::string p512(512, 'p');
  // ALGO, a literal SEED and HASHDOM share one record under REP, and ALGO and SEED get it with no
  // METHOD too; RANDOM has separate records for them. With SHA256 a literal seed is stricter than
  // under HASH: " 5" fails here, though trimmed seeds pass there. With ALGO=DEF any seed text is
  // accepted.
  ExpectChecks({
      {"PROVIDER=EML", 0},
      {"PROVIDER=EML, METHOD=RANDOM, ALGO=DEF", 7161},
      {"PROVIDER=EML, METHOD=REP, ALGO=SHA256", 7154},
      {"PROVIDER=EML, ALGO=SHA256", 7154},
      {"PROVIDER=EML, METHOD=REP, ALGO=DEF", 0},
      {"PROVIDER=EML, METHOD=RAN, WHENINV=PRE", 7096},
      {"PROVIDER=EML, METHOD=RAN, DOMAIN=x.com", 7159},
      {"PROVIDER=EML, METHOD=REP, DOMAIN=" + d32, 7114},
      {"PROVIDER=EML, METHOD=REP, DOMAIN=" + d31, 0},
      {"PROVIDER=EML, METHOD=RAN, SEED=HMAC", 7160},
      {"PROVIDER=EML, METHOD=HASH, SEED=HMAC", 7155},
      {"PROVIDER=EML, METHOD=HASH, SEED=HMAC, ALGO=SHA256", 0},
      {"PROVIDER=EML, METHOD=HASH, SEED=\"" + std::string(32, '1') + "\"", 7116},
      {"PROVIDER=EML, METHOD=HASH, SEED=\"" + std::string(31, 'k') + "\"", 0},
      {"PROVIDER=EML, METHOD=REP, SEED=\"abc\"", 7154},
      {"PROVIDER=EML, SEED=\"abc\"", 7154},
      {"PROVIDER=EML, METHOD=HASH, ALGO=SHA256, SEED=\"abc\"", 7157},
      {"PROVIDER=EML, METHOD=HASH, ALGO=SHA256, SEED=\"2000000001\"", 7157},
      {"PROVIDER=EML, METHOD=HASH, ALGO=SHA256, SEED=\"4294967297\"", 7157},
      {"PROVIDER=EML, METHOD=HASH, ALGO=SHA256, SEED=\"-1\"", 7157},
      {"PROVIDER=EML, METHOD=HASH, ALGO=SHA256, SEED=\" 5\"", 7157},
      {"PROVIDER=EML, METHOD=HASH, ALGO=SHA256, SEED=\"2000000000\"", 0},
      {"PROVIDER=EML, METHOD=HASH, ALGO=DEF, SEED=\"abc\"", 0},
      {"PROVIDER=EML, METHOD=RAN, HASHDOM=KEEP", 7158},
      {"PROVIDER=EML, METHOD=REP, HASHDOM=REG", 7154},
      {"PROVIDER=EML, METHOD=HASH, HASHDOMAIN=UNREG", 0},
      {"PROVIDER=EML, USERPFX=" + p513, 7115},
      {"PROVIDER=EML, USERPFX=" + p512, 0},
      {"PROVIDER=EML, METHOD=HASH, USERPREFIX=u", 7108},
      {"PROVIDER=EML, USERPREFIX=u, PARTS=\"(1,2)\"", 7107},
      {"PROVIDER=EML, METHOD=HASH, PARTS=\"(1,2)\", DOMAIN=x", 7109},
      {"PROVIDER=EML, METHOD=HASH, DOMAIN=x, CASE=LOW", 7112},
      {"PROVIDER=EML, METHOD=HASH, CASE=LOW, FCPART1=Y", 7110},
      {"PROVIDER=EML, METHOD=HASH, FCPART1=N, SEP=DOT", 7111},
      {"PROVIDER=EML, METHOD=HASH, SEP=_", 7113},
      {"PROVIDER=EML, METHOD=REP, PARTS=\"(1,2)\", CASE=UP, FCPART1=Y, SEP=DOT, DOMAIN=x", 0},
  });
}

TEST(ChecksProviders, Hash) {
  // DSTFLD is required, and that record comes first. HMAC needs ALGO=SHA256 and fails even with
  // ALGO=DEF written. #COL and RANDOM seeds refuse SHA256 while @HOME accepts it, and a literal
  // seed must be numeric.
  ExpectChecks({
      {"PROVIDER=HASH", 7144},
      {"PROVIDER=HASH, CASE=UP", 7144},
      {"PROVIDER=HASH, DSTFLD=OUT", 0},
      // The grammar admits only UP and UPPER; either case passes.
      {"PROVIDER=HASH, DSTFLD=OUT, CASE=up", 0},
      {"PROVIDER=HASH, DSTFLD=OUT, CASE=Upper", 0},
      {"PROVIDER=HASH, DSTFLD=OUT, SEED=#COL, ALGO=SHA256", 7156},
      {"PROVIDER=HASH, DSTFLD=OUT, SEED=#COL", 0},
      {"PROVIDER=HASH, DSTFLD=OUT, SEED=HMAC", 7155},
      {"PROVIDER=HASH, DSTFLD=OUT, SEED=HMAC, ALGO=DEF", 7155},
      {"PROVIDER=HASH, DSTFLD=OUT, SEED=HMAC, ALGO=SHA256", 0},
      {"PROVIDER=HASH, DSTFLD=OUT, SEED=\"x\"", 7136},
      {"PROVIDER=HASH, DSTFLD=OUT, SEED=\"42\", ALGO=SHA256", 0},
      {"PROVIDER=HASH, DSTFLD=OUT, SEED=RANDOM, ALGO=SHA256", 7156},
      {"PROVIDER=HASH, DSTFLD=OUT, SEED=RAN", 0},
      {"PROVIDER=HASH, DSTFLD=OUT, SEED=@HOME, ALGO=SHA256", 0},
      // Only the first SEED is looked at.
      {"PROVIDER=HASH, DSTFLD=OUT, SEED=\"1\", SEED=HMAC", 0},
  });
}

TEST(ChecksProviders, HashLookup) {
  // SRC is checked before REP, so REP alone and CASE alone record the same missing source. With
  // CACHE off, CACHESIZE is named when both it and TMPDIR are given. That conflict comes before
  // CACHESIZE's range and before the HMAC check.
  const std::string base = "PROVIDER=HASH_LKP, SRC=\"A\", REP=\"B\"";
  ExpectChecks({
      {"PROVIDER=HASH_LKP, REP=\"B\"", 7150},
      {"PROVIDER=HASH_LKP, SEARCH=\"A\"", 7138},
      {"PROVIDER=HASH_LOOKUP, CASE=UP", 7150},
      {base, 0},
      {base + ", CASE=UPPER, CACHE=MEMFILE, CACHESIZE=10, TMPDIR=\"/tmp\"", 0},
      {base + ", CACHE=NO, CACHESIZE=-1, TMPDIR=\"/tmp\"", 7141, {"CACHESIZE"}},
      {base + ", CACHE=MEM, CACHESIZE=-1, TMPDIR=\"/tmp\"", 7142},
      {base + ", CACHE=N, TMPDIR=\"/tmp\", SEED=HMAC", 7141, {"TMPDIR"}},
      {base + ", SEED=HMAC", 7155},
      {base + ", SEED=HMAC, ALGO=SHA256", 0},
      {base + ", SEED=\"1x\"", 7136},
      {base + ", SEED=\"1\"", 0},
  });
}

TEST(ChecksProviders, Lookup) {
  const std::string base = "PROVIDER=LKP, SEARCH=\"A\", REPLACE=\"B\"";
  // SEARCH is checked first, so REPLACE alone still records the missing SEARCH, and SRCH counts as
  // SEARCH. With CACHE=NO, a TMPDIR is named in the record, and 99999999999 fails CACHESIZE's
  // range.
  ExpectChecks({
      {"PROVIDER=LKP", 7149},
      {"PROVIDER=LOOKUP, REPLACE=\"B\"", 7149},
      {"PROVIDER=LKP, SRCH=\"A\"", 7138},
      // REPLACE missing (with its separator missing, it is a syntax error
      // where it starts: ParserSyntaxErrors).
      {"PROVIDER=LKP" + kField + ", SEARCH=\"A\"", 7138},
      {base, 0},
      {base + ", CACHE=MEMORY, CACHESIZE=0, TMPDIR=\"/t\"", 0},
      {base + ", CACHE=NO, TMPDIR=\"/t\"", 7141, {"TMPDIR"}},
      {base + ", CACHESIZE=99999999999", 7142},
  });
}

TEST(ChecksProviders, NationalIdentifier) {
  // SWITCH is required. An area table is accepted with US and refused with FR and CA. With RANDOM,
  // WHENINVALID=PRESERVE is reported before VALIDATE, and VALIDATE=N passes.
  ExpectChecks({
      {"PROVIDER=NID", 7104},
      {"PROVIDER=NID, METHOD=RAN, WHENINV=PRE", 7104},
      {"PROVIDER=NID, SWITCH=US, ATAB=DIST", 0},
      {"PROVIDER=NID, SWITCH=FR, ATAB=XVK", 7105},
      {"PROVIDER=NID, SWI=CA, AREATABLE=MAXGROUP, METHOD=RAN, WHENINV=PRE", 7105},
      {"PROVIDER=NID, SWITCH=UK, METHOD=RANDOM, WHENINVALID=PRESERVE, VALIDATE=Y", 7096},
      {"PROVIDER=NID, SWITCH=UK, METHOD=RANDOM, VALIDATE=YES", 7097},
      {"PROVIDER=NID, SWITCH=UK, METHOD=RANDOM, VALIDATE=N", 0},
      {"PROVIDER=NID, SWITCH=UK, METHOD=REP, VALIDATE=Y, WHENINV=PRE", 0},
  });
}

TEST(ChecksProviders, RandomLookup) {
  // REPLACE is required, with the same record number as LKP's missing REPLACE, and LIMIT keeps its
  // range.
  ExpectChecks({
      {"PROVIDER=RAN_LKP", 7138},
      {"PROVIDER=RAN_LKP, LIMIT=5", 7138},
      {"PROVIDER=RAN_LKP, REPLACE=\"C\"", 0},
      {"PROVIDER=RAN_LKP, REPLACE=\"C\", LIMIT=-5", 7137},
      {"PROVIDER=RANDOM_LOOKUP, REPLACE=\"C\", LIM=2000000000", 0},
  });
}

// The user-written provider has no checks but those of its field
// definitions.
TEST(ChecksProviders, UserWrittenProvider) {
  // Options the grammar does not know, and a repeated one, pass for the user-written provider.
  ExpectChecks({
      {"LIB=myprv", 0},
      {"LIBRARY=myprv, alpha=1, beta=\"2\", alpha=3", 0},
  });
  // Without the field definition, the filling pass records 7145 alone, while counting still
  // succeeds.
  const Outcome o = Parse("LIB=myprv, alpha=1");
  EXPECT_EQ(o.countRc, 0);
  EXPECT_EQ(o.errors, (std::vector<Record>{{7145, {}}}));
}

// A record that names an option names it as it was written.
TEST(ChecksProviders, CacheRecordNamesTheOptionAsWritten) {
  // The token keeps the case as written: CacheSize here and tmpdir below.
  const Outcome size = Parse("PROVIDER=LKP, SEARCH=\"A\", REPLACE=\"B\", CACHE=N, CacheSize=10" + kField);
  EXPECT_EQ(size.errors, (std::vector<Record>{{7141, {"CacheSize"}}})) << size;
  const Outcome dir = Parse("PROVIDER=HASH_LKP, SRC=\"A\", REP=\"B\", CACHE=NO, tmpdir=\"/t\"" + kField);
  EXPECT_EQ(dir.errors, (std::vector<Record>{{7141, {"tmpdir"}}})) << dir;
  // Once formatted, the record carries the option's name into the message text.
  EXPECT_EQ(kvzptest::FormattedRecord("PROVIDER=LKP, SEARCH=\"A\", REPLACE=\"B\", CACHE=N, CACHESIZE=10" + kField),
            "UJX3056E: Parameter CACHESIZE was specified when cache is disabled");
}

}  // namespace
