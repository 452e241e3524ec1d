// The built library with Canadian and United States numbers: masking
// specifications run through the parser, the generator and the framework,
// and the issuance state that instances of one process share.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "nid_test_instance.h"

using namespace kvzp_test;
using nid_test::Instance;
using nid_test::Of;

namespace {

constexpr char kLibrary[] = "KVZNIDPrvLib.9.1.so";

// The four return codes are those of parsing, generating, start-up and the service call, so a
// failure shows the stage at which it happened.
#define ASSERT_RUN_OK(r) \
  ASSERT_TRUE((r).Ok()) << (r).parseRc << " " << (r).generateRc << " " << (r).initRc << " " << (r).serviceRc

std::vector<int32_t> Codes(const SpecResult& r) {
  std::vector<int32_t> codes;
  for (const ErrorRecord& e : r.errors) codes.push_back(e.code);
  return codes;
}

// Keeps only the digits and doubles those at odd indexes, taking 9 off any result above 9. It then
// demands nine digits and a sum divisible by 10. For 046454286 the terms are 0, 8, 6, 8, 5, 8, 2,
// 7 and 6, which sum to 50, so it is valid.
bool LuhnValid(const std::string& v) {
  std::string d;
  for (char ch : v)
    if (ch >= '0' && ch <= '9') d += ch;
  int sum = 0;
  for (size_t i = 0; i < d.size(); ++i) {
    int x = d[i] - '0';
    if (i % 2 == 1) x = x > 4 ? 2 * x - 9 : 2 * x;
    sum += x;
  }
  return d.size() == 9 && sum % 10 == 0;
}

// The column is an 11-character CHAR field, wide enough for the grouped form.
const std::u16string kSinField = u", FLDDEF1=(NAME=\"SIN\", DT=CHAR, LEN=11)";

TEST(NidSpecCanada, MasksRowsEndToEnd) {
  SpecRunner run;
  ASSERT_EQ(run.StartRc(), 0);
  SpecResult r = run.Run(u"PROVIDER=NID, SWITCH=CA" + kSinField,
                         {{"046-454-286"}, {"046454286"}, {"846 454 286"}, {"046-454-28"}, {"046-454 286"}});
  ASSERT_EQ(r.code, "NID");
  ASSERT_RUN_OK(r);
  ASSERT_EQ(r.rows.size(), 5u);
  const std::string& dashed = r.rows[0][0];
  ASSERT_EQ(dashed.size(), 11u) << dashed;
  // Without a format, the first group is kept and only the rest is masked.
  EXPECT_EQ(dashed.substr(0, 4), "046-");
  EXPECT_EQ(dashed[7], '-');
  EXPECT_TRUE(LuhnValid(dashed)) << dashed;
  // A plain source gets the same digits as the dashed one, in its own form.
  EXPECT_EQ(r.rows[1][0], dashed.substr(0, 3) + dashed.substr(4, 3) + dashed.substr(8));
  EXPECT_EQ(r.rows[2][0].substr(0, 4), "846 ");  // no validation asked
  // The short value gives 4405 and the value with mixed separators gives 4406. The source starting
  // with 8 passes because validation is off.
  EXPECT_EQ(Codes(r), (std::vector<int32_t>{4405, 4406}));
  EXPECT_EQ(r.errors[0].row, 4);
  EXPECT_NE(r.errors[0].text.find("Canada"), std::string::npos) << r.errors[0].text;

  // The format masks all three groups and joins them with dots.
  r = run.Run(u"PROVIDER=NID, SWITCH=CA, VALIDATE=YES, FMT=(CA=3X.3X.3X)" + kSinField,
              {{"046-454-286"}, {"846454286"}, {"046454287"}});
  ASSERT_RUN_OK(r);
  const std::string& all = r.rows[0][0];
  ASSERT_EQ(all.size(), 11u) << all;
  EXPECT_EQ(all[3], '.');
  EXPECT_NE(all[0], '8');
  EXPECT_TRUE(LuhnValid(all)) << all;
  // The source starting with 8 is refused with 4579. The last one, whose Luhn sum is 51, is
  // refused with 4407.
  EXPECT_EQ(Codes(r), (std::vector<int32_t>{4579, 4407}));

  r = run.Run(u"PROVIDER=NID, SWITCH=CA, METHOD=RANDOM, FMT=(CA=3C 3X 3X)" + kSinField, {{""}, {"x"}, {"046454286"}});
  ASSERT_RUN_OK(r);
  for (const std::vector<std::string>& row : r.rows) {
    EXPECT_EQ(row[0].size(), 11u) << row[0];
    EXPECT_EQ(row[0][3], ' ') << row[0];
    EXPECT_TRUE(LuhnValid(row[0])) << row[0];
  }
}

TEST(NidSpecCanada, NumericColumnsAreLeftFilled) {
  SpecRunner run;
  ASSERT_EQ(run.StartRc(), 0);
  SpecResult text = run.Run(u"PROVIDER=NID, SWITCH=CA" + kSinField, {{"046454286"}});
  ASSERT_RUN_OK(text);
  SpecResult r = run.Run(u"PROVIDER=NID, SWITCH=CA, FLDDEF1=(NAME=SIN, DT=INTEGER)", {{"46454286"}});
  ASSERT_RUN_OK(r);
  // The integer 46454286 is masked as if left-filled to 046454286: its result is the text result
  // read as a number.
  EXPECT_EQ(r.rows[0][0], std::to_string(std::stoll(text.rows[0][0])));
  EXPECT_TRUE(r.errors.empty());
}

const std::u16string kSsnField = u", FLDDEF1=(NAME=\"SSN\", DT=CHAR, LEN=11)";

TEST(NidSpecUS, MasksRowsEndToEnd) {
  SpecRunner run;
  ASSERT_EQ(run.StartRc(), 0);
  SpecResult r = run.Run(u"PROVIDER=NID, SWITCH=US" + kSsnField,
                         {{"123-45-6789"}, {"123456789"}, {"666-12-3456"}, {"123-45-678"}, {"078-05-1120"}});
  ASSERT_EQ(r.code, "NID");
  ASSERT_RUN_OK(r);
  const std::string& dashed = r.rows[0][0];
  ASSERT_EQ(dashed.size(), 11u) << dashed;
  EXPECT_EQ(dashed.substr(0, 7), "123-47-");  // odd area: the group after 45
  EXPECT_EQ(r.rows[1][0], "12347" + dashed.substr(7));
  // Codes are given for rows 3, 4 and 5. The short value gives 4405.
  EXPECT_EQ(Codes(r), (std::vector<int32_t>{4555, 4405, 4557}));
  EXPECT_EQ(r.errors[0].row, 3);
  // The error text carries the source's digits without separators.
  EXPECT_NE(r.errors[0].text.find("666123456"), std::string::npos) << r.errors[0].text;

  // The area masked too, in the separator form asked for.
  r = run.Run(u"PROVIDER=NID, SWITCH=US, FMT=(US=3X 2X 4X)" + kSsnField, {{"525-12-3456"}, {"010123456"}});
  ASSERT_RUN_OK(r);
  EXPECT_EQ(r.rows[0][0], "525 99 0001");
  const std::string& drawn = r.rows[1][0];
  ASSERT_EQ(drawn.size(), 11u) << drawn;
  const int area = std::stoi(drawn.substr(0, 3));
  // The source area 010 gives a drawn area between 10 and 34, and the group and serial come out as
  // for the row before.
  EXPECT_TRUE(area >= 10 && area <= 34) << drawn;
  EXPECT_EQ(drawn.substr(3), " 99 0001");

  r = run.Run(u"PROVIDER=NID, SWITCH=US, METHOD=RANDOM, FMT=(US=3C.2X.4X)" + kSsnField, {{""}, {"x"}, {"y"}});
  ASSERT_RUN_OK(r);
  std::set<std::string> seen;
  for (const std::vector<std::string>& row : r.rows) {
    EXPECT_EQ(row[0].size(), 11u) << row[0];
    EXPECT_EQ(row[0][6], '.') << row[0];
    // Each of the three random codes is distinct.
    EXPECT_TRUE(seen.insert(row[0]).second);
  }
}

TEST(NidSpecUS, ValidationWithTheOlderTable) {
  SpecRunner run;
  ASSERT_EQ(run.StartRc(), 0);
  SpecResult r = run.Run(u"PROVIDER=NID, SWITCH=US, AREATABLE=DIST, VALIDATE=YES, WHENINVALID=PRESERVE" + kSsnField,
                         {{"001-08-1234"}, {"001-03-1234"}, {"773-01-0001"}});
  ASSERT_RUN_OK(r);
  EXPECT_EQ(r.rows[0][0], "001-08-1234");  // group above the high group 04: kept
  // Group 03 becomes 05 under this table.
  EXPECT_EQ(r.rows[1][0].substr(0, 7), "001-05-");
  EXPECT_EQ(r.rows[2][0], "773-01-0001");
  // Codes are given for rows 1 and 3, and both values are kept because of WHENINVALID=PRESERVE.
  EXPECT_EQ(Codes(r), (std::vector<int32_t>{4556, 4554}));
}

// Both issuance states belong to the process: the first masking of any
// instance chooses the table, and a second instance continues its counters.
TEST(NidLibraryUS, InstancesShareTheStateOfTheFirstMasking) {
  ProviderLib lib(kLibrary);
  ASSERT_TRUE(lib.Loaded()) << lib.LoadError();
  Instance dist(KVZP_DT_VARCHAR_SZ, u"US", Of(lib));
  // Only this instance asks for the older table. The other asks just for random issuance.
  dist.Operand(KVZP_OPR_NID_US_FLAGS, KVZP_FLAG_US_RANDOM | KVZP_NID_AREATABLE_DIST);
  Instance plain(KVZP_DT_VARCHAR_SZ, u"US", Of(lib));
  plain.Operand(KVZP_OPR_NID_US_FLAGS, KVZP_FLAG_US_RANDOM);
  ASSERT_EQ(dist.Start(), 0);
  ASSERT_EQ(plain.Start(), 0);
  RowSet first, second;
  first.Add({Cell::VarcharSz("525-01-0001")}).Add({Cell::VarcharSz("588-01-0001")});
  second.Add({Cell::VarcharSz("525-01-0001")}).Add({Cell::VarcharSz("588-01-0001")});
  EXPECT_EQ(dist.Run(first.Get()), -2);
  EXPECT_EQ(first.Text(0, 0), "525-99-0001");
  EXPECT_EQ(first.Status(1, 0), 4555);  // not in use in the 11/01/06 table
  EXPECT_EQ(plain.Run(second.Get()), -2);
  // The second instance continues the shared counter, giving 0002 after 0001. It also refuses 588
  // as the first instance's table does, though it did not ask for that table.
  EXPECT_EQ(second.Text(0, 0), "525-99-0002");
  EXPECT_EQ(second.Status(1, 0), 4555);
}

TEST(NidLibraryNA, TraceLinesNameTheCountryRoutinesAndTexts) {
  ProviderLib lib(kLibrary);
  ASSERT_TRUE(lib.Loaded()) << lib.LoadError();
  TraceCapture trace;
  Instance ca(KVZP_DT_VARCHAR_SZ, u"CA", Of(lib));
  ca.Block().traceMask = 1 | 4;
  ASSERT_EQ(ca.Start(), 0);
  RowSet sins;
  sins.Add({Cell::VarcharSz("046-454 286")}).Add({Cell::VarcharSz("046000286")});
  EXPECT_EQ(ca.Run(sins.Get()), -2);
  Instance number(KVZP_DT_INTEGER, u"CA", Of(lib));
  // Asking for the dash separator on an integer column causes the conversion error traced below.
  number.Operand(KVZP_OPR_NID_CA_SEP, KVZP_NID_SEP_DASH);
  number.Block().traceMask = 1 | 4;
  ASSERT_EQ(number.Start(), 0);
  RowSet numbers;
  numbers.Add({Cell::Int(46454286)});
  EXPECT_EQ(number.Run(numbers.Get()), -2);
  EXPECT_TRUE(numbers.HasError(0));
  EXPECT_NE(numbers.Status(0, 0), 0);
  Instance us(KVZP_DT_VARCHAR_SZ, u"US", Of(lib));
  us.Block().traceMask = 1 | 4;
  ASSERT_EQ(us.Start(), 0);
  RowSet ssns;
  // An empty source, a refused area and a letter among the digits give the three US trace lines.
  ssns.Add({Cell::VarcharSz("")}).Add({Cell::VarcharSz("666-12-3456")}).Add({Cell::VarcharSz("12a456789")});
  EXPECT_EQ(us.Run(ssns.Get()), -2);

  std::vector<TraceLine> lines = trace.Lines("NID_SRVPRV");
  // Two lines come from the text Canadian instance, one from the integer instance and three from
  // the US instance, in run order.
  ASSERT_EQ(lines.size(), 6u);
  struct Expected {
    const char* function;
    int32_t row, code;
    const char* text;
    const char* tokens;
  } expected[] = {
      {"RBPNIDMaskCA", 1, 4406, "Invalid separator", "COUNTRY=Canada:"},
      {"RBPNIDMaskCA", 2, 4407, "Invalid source data", "COUNTRY=Canada:"},
      {"RBPNIDMaskCA", 1, 0, "Error in dst conversion", "COUNTRY=Canada:"},
      {"RBPNIDMaskUS", 1, 74, "Source Length is Zero", ""},
      {"RBPNIDMaskUS", 2, 4555, "Failed to mask MaskSSN", ""},
      {"RBPNIDMaskUS", 3, 4407, "Invalid source value", "COUNTRY=US:"},
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i].raw);
    EXPECT_EQ(lines[i].function, expected[i].function);
    EXPECT_EQ(lines[i].row, expected[i].row);
    // An expected code of 0 means that the line's code is not checked.
    if (expected[i].code != 0) {
      EXPECT_EQ(lines[i].code, expected[i].code);
    }
    EXPECT_EQ(lines[i].text, expected[i].text);
    EXPECT_EQ(lines[i].tokens, expected[i].tokens);
  }
}

}  // namespace
