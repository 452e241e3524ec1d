// From an affinity specification text through parser, generator and
// framework to masked rows; the codes AFF and COL load the same library.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "kvzp_provider.h"
#include "kvzp_testkit.h"

using namespace kvzp_test;

namespace {

const std::u16string kText = u", FLDDEF1=(NAME=TXT, DT=WVARCHAR_SZ, LEN=60)";

TEST(AffSpec, MasksRowsEndToEnd) {
  SpecRunner run;
  ASSERT_EQ(run.StartRc(), 0);
  SpecResult r = run.Run(u"PROVIDER=AFF, METHOD=HASH, SEED=\"ACME\"" + kText,
                         {{"Hello World"}, {"John.Smith@example.com"}, {"Hello World"}});
  ASSERT_TRUE(r.Ok()) << r.parseRc << "/" << r.generateRc << "/" << r.initRc << "/" << r.serviceRc;
  EXPECT_EQ(r.code, "COL");
  EXPECT_EQ(r.serviceRc, 0);
  EXPECT_EQ(r.termRc, 0);
  ASSERT_EQ(r.rows.size(), 3u);
  EXPECT_EQ(r.rows[0][0], "Yzhby Xagrt");  // the golden vectors of the unit tests
  EXPECT_EQ(r.rows[1][0], "Vfan.Zxfug@tgvqfnw.ntm");
  EXPECT_EQ(r.rows[2][0], "Yzhby Xagrt");
}

TEST(AffSpec, OptionsReachTheProvider) {
  SpecRunner run;
  ASSERT_EQ(run.StartRc(), 0);
  struct Case {
    std::u16string spec;
    std::string in, out;
  };
  // METHOD=REP is the unique mask kind; with the same seed it masks as HASH does.
  const Case cases[] = {
      {u"PRO=AFFINITY, MTD=REP, SEED=\"ACME\"" + kText, "Hello World", "Yzhby Xagrt"},
      {u"PRO=AFF, MTD=HASH, COPY=(1,2,\"XY\")(7,5)" + kText, "Hello World", "XYjfd World"},
      {u"PRO=AFF, MTD=HASH, LEN=8" + kText, "abc", ""},
  };
  for (const Case& c : cases) {
    SpecResult r = run.Run(c.spec, {{c.in}});
    ASSERT_TRUE(r.Ok()) << Utf8(c.spec) << " " << r.parseRc << "/" << r.generateRc << "/" << r.initRc;
    ASSERT_EQ(r.rows.size(), 1u);
    if (!c.out.empty()) EXPECT_EQ(r.rows[0][0], c.out) << Utf8(c.spec);
    else EXPECT_EQ(r.rows[0][0].size(), 8u) << Utf8(c.spec);
  }
  // Removed characters go, upper-cased first; trailing blanks are cut.
  SpecResult trim = run.Run(u"PRO=AFF, MTD=HASH, REMOVE=\"LO\", CASE=UPPER, TRIM=RIGHT" + kText, {{"hello world  "}});
  ASSERT_TRUE(trim.Ok());
  const std::string t = trim.rows[0][0];
  ASSERT_EQ(t.size(), 6u);  // "HE WRD"
  EXPECT_EQ(t[2], ' ');
  for (size_t i : {0, 1, 3, 4, 5}) EXPECT_TRUE(t[i] >= 'A' && t[i] <= 'Z') << t;
  // A lower-case member with CASE=UPPER is refused.
  SpecResult lower = run.Run(u"PRO=AFF, MTD=HASH, REMOVE=\"lo\", CASE=UPPER" + kText, {{"x"}});
  EXPECT_EQ(lower.initRc, 5665);
  // LEN with METHOD=REP is refused by the parser's checks.
  SpecResult bad = run.Run(u"PRO=AFF, MTD=REP, LEN=8" + kText, {{"abc"}});
  EXPECT_NE(bad.parseRc, 0);
  EXPECT_EQ(bad.parserErrors, std::vector<int32_t>{7118});
}

TEST(AffSpec, SeedFromTheEnvironment) {
  SpecRunner run;
  ASSERT_EQ(run.StartRc(), 0);
  {
    ScopedEnv seed("KVZP_AFF_SPEC_SEED", "ACME");
    SpecResult r = run.Run(u"PRO=AFF, MTD=HASH, SEED=@KVZP_AFF_SPEC_SEED" + kText, {{"Hello World"}});
    ASSERT_TRUE(r.Ok());
    EXPECT_EQ(r.rows[0][0], "Yzhby Xagrt");
  }
  SpecResult missing = run.Run(u"PRO=AFF, MTD=HASH, SEED=@KVZP_AFF_SPEC_SEED" + kText, {{"Hello World"}});
  EXPECT_EQ(missing.initRc, 5645);
  ASSERT_EQ(missing.errors.size(), 1u);
  EXPECT_NE(missing.errors[0].text.find("Field SEED environment variable not found"), std::string::npos);
}

TEST(AffSpec, NumberColumns) {
  SpecRunner run;
  ASSERT_EQ(run.StartRc(), 0);
  SpecResult num = run.Run(u"PRO=AFF, MTD=HASH, FLDDEF1=(NAME=AMOUNT, DT=SMALLINT)", {{"12345"}, {"-77"}, {"0"}});
  ASSERT_TRUE(num.Ok()) << num.parseRc << "/" << num.generateRc << "/" << num.initRc << "/" << num.serviceRc << " " << (num.parserErrors.empty() ? 0 : num.parserErrors[0]);
  EXPECT_EQ(num.serviceRc, 0);  // the zero's information status is not shown
  EXPECT_EQ(num.rows[0][0].size(), 5u);
  EXPECT_EQ(num.rows[1][0][0], '-');
  EXPECT_EQ(num.rows[2][0], "0");
  for (const char16_t* rule : {u"BIN", u"SCALED"}) {
    SpecResult bin = run.Run(u"PRO=AFF, MTD=HASH, RULE=" + std::u16string(rule) + u", FLDDEF1=(NAME=AMOUNT, DT=SMALLINT)",
                             {{"300"}, {"-5"}});
    ASSERT_TRUE(bin.Ok());
    EXPECT_NE(bin.rows[0][0], "300");
  }
  // RULE=BINARY on a text column: refused at the first row.
  SpecResult text = run.Run(u"PRO=AFF, MTD=HASH, RULE=BINARY" + kText, {{"abc"}});
  EXPECT_EQ(text.serviceRc, 5634);
}

// The code AFF (in either case) and COL are two providers of one library.
TEST(AffSpec, AffAndColCodesLoadOneLibrary) {
  SpecRunner run;
  ASSERT_EQ(run.StartRc(), 0);
  std::vector<std::string> outs;
  for (const char* code : {"AFF", "aff", "COL"}) {
    Service svc({u"TXT"});
    svc.ops.Int(KVZP_OPR_COL_MASK, 6647).W(KVZP_OPR_COL_SEED_LITERAL, u"ACME");
    int32_t handle = 0;
    ASSERT_EQ(Provider_Init(&handle, code, static_cast<int32_t>(strlen(code)), svc.Def(), 1), 0) << code;
    Rows rows({{"Hello World"}});
    EXPECT_EQ(Provider_Service(handle, KVZP_METHOD_DEFAULT, svc.Def(), rows.Set()), 0);
    outs.push_back(rows.Out(0, 0));
    EXPECT_EQ(Provider_Term(handle), 0);
  }
  EXPECT_EQ(outs, (std::vector<std::string>{"Yzhby Xagrt", "Yzhby Xagrt", "Yzhby Xagrt"}));
}

}  // namespace
