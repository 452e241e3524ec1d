// Masking specifications for France and Italy run through the parser, the
// generator, the framework and the built library.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nid_test_instance.h"

using namespace kvzp_test;

namespace {

// The return codes of parse, generate, init and service, in that order, for a failure message.
std::string Describe(const SpecResult& r) {
  return std::to_string(r.parseRc) + " " + std::to_string(r.generateRc) + " " + std::to_string(r.initRc) + " " +
         std::to_string(r.serviceRc);
}

// The error codes of a run, in the order they were recorded.
std::vector<int32_t> Codes(const SpecResult& r) {
  std::vector<int32_t> codes;
  for (const ErrorRecord& e : r.errors) codes.push_back(e.code);
  return codes;
}

TEST(NidLibraryFranceItaly, TraceLinesNameTheRoutineAndTheRow) {
  ProviderLib lib("KVZNIDPrvLib.9.1.so");
  ASSERT_TRUE(lib.Loaded()) << lib.LoadError();
  TraceCapture trace;
  {
    nid_test::Instance fr(KVZP_DT_VARCHAR_SZ, u"FR", nid_test::Of(lib));
    // Trace mask 1 alone is set. Only refused rows are expected to leave lines under NID_SRVPRV.
    fr.Block().traceMask = 1;
    ASSERT_EQ(fr.Start(), 0);
    RowSet rows;
    // The first number is accepted, while the second has commune 000.
    rows.Add({Cell::VarcharSz("184127511542322")}).Add({Cell::VarcharSz("184127500042322")});
    EXPECT_EQ(fr.Run(rows.Get()), -2);
  }
  {
    nid_test::Instance it(KVZP_DT_VARCHAR_SZ, u"IT", nid_test::Of(lib));
    it.Block().traceMask = 1;
    ASSERT_EQ(it.Start(), 0);
    RowSet rows;
    // The second code differs from the first only in its place code, A030.
    rows.Add({Cell::VarcharSz("RSSMRA85T10A562S")}).Add({Cell::VarcharSz("RSSMRA85T10A030S")});
    EXPECT_EQ(it.Run(rows.Get()), -2);
  }
  std::vector<TraceLine> lines = trace.Lines("NID_SRVPRV");
  // One line per refused row: the French one first, then the Italian one.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].function, "RBPNIDMaskFR");
  EXPECT_EQ(lines[0].code, 4457);  // commune 000 while the commune is masked
  EXPECT_EQ(lines[0].row, 2);
  EXPECT_EQ(lines[0].text, "Failed to mask MaskINSEE");
  EXPECT_EQ(lines[0].tokens, "COUNTRY=France:");
  EXPECT_EQ(lines[1].function, "ValidateCF");
  EXPECT_EQ(lines[1].code, 4510);
  EXPECT_EQ(lines[1].row, 2);
  EXPECT_EQ(lines[1].text, "Invalid region code");
  // The Italian line carries no tokens, and the French one carries only the country.
  EXPECT_EQ(lines[1].tokens, "");
}

const std::u16string kFranceField = u", FLDDEF1=(NAME=\"NIR\", DT=CHAR, LEN=16)";

TEST(NidSpecFrance, MasksRowsEndToEnd) {
  SpecRunner run;
  ASSERT_EQ(run.StartRc(), 0);
  // The rows are a plain number, one with '-' before the key, one with sex digit 3, and one with
  // '.' before the key.
  SpecResult r = run.Run(u"PROVIDER=NID, SWITCH=FR" + kFranceField,
                         {{"184127511542322"}, {"1841275115423-22"}, {"384127511542322"}, {"1841275115423.22"}});
  ASSERT_EQ(r.code, "NID");
  ASSERT_TRUE(r.Ok()) << Describe(r);
  EXPECT_EQ(r.rows[0][0], "186027511487620");
  // The dash layout is kept around the same masked digits as the plain row.
  EXPECT_EQ(r.rows[1][0], "1860275114876-20");
  EXPECT_EQ(Codes(r), (std::vector<int32_t>{4454, 4406}));
  // The sex refusal is at row 3 and the separator refusal at row 4, in row order.
  EXPECT_EQ(r.errors[0].row, 3);
  EXPECT_NE(r.errors[0].text.find("SEX"), std::string::npos) << r.errors[0].text;
  EXPECT_NE(r.errors[1].text.find("France"), std::string::npos) << r.errors[1].text;
}

TEST(NidSpecFrance, FormatValidationKeepingTheSourceAndRandom) {
  SpecRunner run;
  ASSERT_EQ(run.StartRc(), 0);
  // Sex and month, '-' before the key.
  RowSet rows;
  rows.Add({Cell::Char("184127511542322")}).Add({Cell::Char("184127511542321")});
  // Comparing the output with the source shows the C parts (year, department and commune) kept and
  // the X parts changed, with the key recomputed.
  SpecResult r = run.Run(
      u"PROVIDER=NID, SWITCH=FR, VALIDATE=YES, WHENINVALID=PRESERVE, FMT=(FR=1X2C2X5C3X-2X)" + kFranceField, rows);
  ASSERT_TRUE(r.Ok()) << Describe(r);
  EXPECT_EQ(rows.Text(0, 0), "1840275115876-88");
  // The second row's key is wrong, so with PRESERVE it is written back unchanged. Its status holds
  // 4458, but the row is not marked in error.
  EXPECT_EQ(rows.Text(1, 0), "184127511542321");
  EXPECT_EQ(Codes(r), (std::vector<int32_t>{4458}));
  EXPECT_EQ(rows.Status(1, 0), 4458);
  EXPECT_FALSE(rows.HasError(1));

  // The random method ignores the sources. 13X, then a space, then 2X gives 16 characters with the
  // space at index 13.
  r = run.Run(u"PROVIDER=NID, SWITCH=FR, METHOD=RANDOM, FMT=(FR=13X 2X)" + kFranceField, {{""}, {"anything"}});
  ASSERT_TRUE(r.Ok()) << Describe(r);
  for (const std::vector<std::string>& row : r.rows) {
    ASSERT_EQ(row[0].size(), 16u) << row[0];
    EXPECT_EQ(row[0][13], ' ') << row[0];
  }
  EXPECT_TRUE(r.errors.empty());
}

const std::u16string kItalyField = u", FLDDEF1=(NAME=\"CF\", DT=VARCHAR, LEN=19)";

TEST(NidSpecItaly, MasksRowsEndToEnd) {
  SpecRunner run;
  ASSERT_EQ(run.StartRc(), 0);
  // The rows are a plain code, a lower-case code with dashes, a code with place A030, and a
  // 15-character code.
  SpecResult r = run.Run(u"PROVIDER=NID, SWITCH=IT" + kItalyField,
                         {{"RSSMRA85T10A562S"}, {"rss-mra-85t10-a562s"}, {"RSSMRA85T10A030S"}, {"RSSMRA85T10A562"}});
  ASSERT_EQ(r.code, "NID");
  ASSERT_TRUE(r.Ok()) << Describe(r);
  EXPECT_EQ(r.rows[0][0], "RSSMRA10E05I488U");
  // The dash layout is kept but the letters come out upper-case. The first six letters stay as
  // they are under the default format.
  EXPECT_EQ(r.rows[1][0], "RSS-MRA-10E05-I488U");
  EXPECT_EQ(Codes(r), (std::vector<int32_t>{4510, 4405}));
  EXPECT_EQ(r.errors[0].row, 3);
  EXPECT_NE(r.errors[0].text.find("REGION CODE"), std::string::npos) << r.errors[0].text;
  EXPECT_NE(r.errors[0].text.find("RSSMRA85T10A030S"), std::string::npos) << r.errors[0].text;
  EXPECT_NE(r.errors[1].text.find("Italy"), std::string::npos) << r.errors[1].text;
}

TEST(NidSpecItaly, FormatValidationAndRandom) {
  SpecRunner run;
  ASSERT_EQ(run.StartRc(), 0);
  // Every part is X here, so the surname and name letters change as well, and the check character
  // follows from them.
  SpecResult r = run.Run(u"PROVIDER=NID, SWITCH=IT, VALIDATE=YES, FMT=(IT=3X-3X-5X-5X)" + kItalyField,
                         {{"RSSMRA85T10A562S"}, {"RSSMRA85T10A562X"}});
  ASSERT_TRUE(r.Ok()) << Describe(r);
  EXPECT_EQ(r.rows[0][0], "HDM-CCE-10E05-I488L");
  // Only the wrong check character of row 2 is refused.
  EXPECT_EQ(Codes(r), (std::vector<int32_t>{4511}));
  EXPECT_EQ(r.errors[0].row, 2);

  r = run.Run(u"PROVIDER=NID, SWITCH=IT, METHOD=RANDOM, FMT=(IT=3X 3X 5X 5X)" + kItalyField, {{""}, {"x"}});
  ASSERT_TRUE(r.Ok()) << Describe(r);
  for (const std::vector<std::string>& row : r.rows) {
    ASSERT_EQ(row[0].size(), 19u) << row[0];
    // Spaces stand at indexes 3, 7 and 13, following the 3, 3, 5, 5 grouping.
    EXPECT_TRUE(row[0][3] == ' ' && row[0][7] == ' ' && row[0][13] == ' ') << row[0];
  }
  EXPECT_TRUE(r.errors.empty());
}

}  // namespace
