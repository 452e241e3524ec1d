// The built library: its exports as the framework binds them, its trace
// lines, and masking specifications for Spain run through the parser, the
// generator and the framework.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "kvzp_provider.h"
#include "kvzp_tokens.h"
#include "nid_test_instance.h"

using namespace kvzp_test;
using nid_test::Instance;
using nid_test::Of;

namespace {

constexpr char kLibrary[] = "KVZNIDPrvLib.9.1.so";

TEST(NidLibrary, DetailsErrorMsgAndColumnInfo) {
  ProviderLib lib(kLibrary);
  ASSERT_TRUE(lib.Loaded()) << lib.LoadError();
  ASSERT_NE(lib.GetDetails, nullptr);
  ASSERT_NE(lib.GetErrorMsg, nullptr);
  ASSERT_NE(lib.GetInfo, nullptr);

  const ProviderDetails details = ReadDetails(lib.GetDetails);
  EXPECT_EQ(details.rc, 0);
  EXPECT_EQ(details.name, u"National Identifier");
  EXPECT_EQ(details.description, u"Masking library for national identifiers");
  // GetErrorMsg is called with a null third argument and must return 0.
  EXPECT_EQ(lib.GetErrorMsg(1, 2, nullptr), 0);

  Svci svc;
  // There are two CHAR(9) columns, and the second, index 1, is made the source.
  svc.W(KVZP_OPR_SWITCH_LITERAL, u"ES").Field(Column(u"A", KVZP_DT_CHAR, 9)).Field(Column(u"DNI", KVZP_DT_CHAR, 9));
  Blki blk(svc);
  blk.block.source.columnIndex = 1;
  blk.block.source.pField = blk.FieldEntry(1);
  int16_t index = -1;
  int32_t size = 0;
  // The source-field count comes back as 2 through size.
  EXPECT_EQ(lib.GetInfo(blk.Get(), KVZP_INFO_SOURCE_FIELDS, nullptr, &size), 0);
  EXPECT_EQ(size, 2);
  size = 1;
  // A size of 1 is refused with 64. A size of 2 is accepted and sets index to 1.
  EXPECT_EQ(lib.GetInfo(blk.Get(), KVZP_INFO_DEST_FIELDS, &index, &size), 64);
  size = 2;
  EXPECT_EQ(lib.GetInfo(blk.Get(), KVZP_INFO_DEST_FIELDS, &index, &size), 0);
  EXPECT_EQ(index, 1);
  TraceCapture trace;
  blk.block.traceMask = 7;
  // An unsupported request returns 63, leaves one error entry carrying the request number as a
  // token, and writes one information line.
  EXPECT_EQ(lib.GetInfo(blk.Get(), KVZP_INFO_DEST_DATATYPE, &index, &size), 63);
  std::vector<ErrorRecord> errors = ReadErrors(blk.Get());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].Token(KVZP_TOKID_INFO_REQUEST), u"3587");
  std::vector<TraceLine> lines = trace.Lines("NID_SRVPRV");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].function, "GetInfo");
  EXPECT_EQ(lines[0].text, "Info request not supported");
  EXPECT_EQ(lines[0].type, "I");
}

TEST(NidLibrary, TraceLinesFollowTheMaskAndCarryTheEntryTokens) {
  ProviderLib lib(kLibrary);
  ASSERT_TRUE(lib.Loaded()) << lib.LoadError();
  TraceCapture trace;
  Instance inst(KVZP_DT_VARCHAR_SZ, u"ES", Of(lib));
  // Mask bits 1 and 4 are set. Bit 4 adds the information lines, such as the null-source line, and
  // is cleared for the second run.
  inst.Block().traceMask = 1 | 4;
  ASSERT_EQ(inst.Start(), 0);
  RowSet rows;
  // The rows are a seven-character value, a null cell, and a cell of spaces only.
  rows.Add({Cell::VarcharSz("1234567")}).Add({Cell::Null(KVZP_DT_VARCHAR_SZ)}).Add({Cell::VarcharSz("   ")});
  EXPECT_EQ(inst.Run(rows.Get()), -2);
  inst.Block().traceMask = 1;  // information lines off
  RowSet more;
  more.Add({Cell::Null(KVZP_DT_VARCHAR_SZ)});
  EXPECT_EQ(inst.Run(more.Get()), -2);

  std::vector<TraceLine> lines = trace.Lines("NID_SRVPRV");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].function, "RBPNIDMaskES");
  EXPECT_EQ(lines[0].row, 1);
  EXPECT_EQ(lines[0].code, 4405);
  EXPECT_EQ(lines[0].type, "E");
  // The line carries the block's handle as its service token.
  EXPECT_EQ(lines[0].serviceToken, static_cast<int64_t>(inst.Block().handle));
  EXPECT_EQ(lines[0].tokens, "SRCLEN=7:COUNTRY=Spain:");  // no source value
  EXPECT_EQ(lines[1].function, "Service");
  EXPECT_EQ(lines[1].code, 4408);
  EXPECT_EQ(lines[1].type, "I");
  EXPECT_EQ(lines[1].text, "Service Provider NULL source buffer");
  // The spaces-only refusal is at row 3, after the null line.
  EXPECT_EQ(lines[2].code, 4403);
  EXPECT_EQ(lines[2].text, "Source contains only spaces");
  EXPECT_EQ(lines[2].row, 3);
  // Every failure has its entry, the information line or not.
  EXPECT_EQ(inst.Codes(), (std::vector<int32_t>{4405, 4408, 4403, 4408}));
}

// Refused values of every country: the error entries name them, the trace
// lines (kept in files) never do.
TEST(NidLibrary, TraceLinesNeverCarryTheSourceValue) {
  ProviderLib lib(kLibrary);
  ASSERT_TRUE(lib.Loaded()) << lib.LoadError();
  struct Case {
    const char16_t* country;
    std::vector<std::string> values;
  } cases[] = {
      {u"FR", {"1841275115423.22", "184127511542321", "2841275000423"}},
      {u"ES", {"1234567", "X-1234567 L", "1234567A", "9876543Z"}},
      {u"IT", {"RSS-MRA 85T10-A562S", "RS5MRA85T10A562S", "RSSMRA85T10A002S"}},
      {u"UK", {"QQ123456Z", "AB-12.34-56", "TO123456A", "AB123456E"}},
      {u"US", {"666123456", "12a456789", "000-12-3456", "078051120"}},
      {u"CA", {"846454286", "046454287", "046-454 286"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.country, c.country + 2));
    TraceCapture trace;
    Instance inst(KVZP_DT_VARCHAR_SZ, c.country, Of(lib));
    // All three trace bits are on, so that every kind of line is checked for leaked values.
    inst.Block().traceMask = 1 | 2 | 4;
    ASSERT_EQ(inst.Start(), 0);
    RowSet rows;
    for (const std::string& v : c.values) rows.Add({Cell::VarcharSz(v)});
    EXPECT_EQ(inst.Run(rows.Get()), -2);
    size_t named = 0;
    for (const ErrorRecord& e : inst.Errors())
      if (!e.Token(KVZP_TOKID_SRCDATA).empty()) ++named;
    EXPECT_GE(named, 1u) << "the entries keep the value";
    std::vector<TraceLine> lines = trace.Lines("NID_SRVPRV");
    // Every entry that names a value has at least one trace line to compare with.
    EXPECT_GE(lines.size(), named);
    for (const TraceLine& line : lines) {
      EXPECT_EQ(line.tokens.find("SRCDATA"), std::string::npos) << line.raw;
      for (const std::string& v : c.values) {
        // The value with '-', ' ' and '.' removed, for example "000-12-3456" becomes "000123456".
        std::string plain;
        for (char ch : v)
          if (ch != '-' && ch != ' ' && ch != '.') plain += ch;
        EXPECT_EQ(line.raw.find(v), std::string::npos) << line.raw;
        EXPECT_EQ(line.raw.find(plain), std::string::npos) << line.raw;
        // atoll drops the leading zeros, so "000123456" is looked for as "123456". Text that
        // starts with letters gives "0", which the length test below skips.
        const std::string number = std::to_string(std::atoll(plain.c_str()));  // as an INTEGER token
        if (number.size() >= 6) {
          EXPECT_EQ(line.raw.find(number), std::string::npos) << line.raw;
        }
      }
    }
  }
}

TEST(NidLibrary, AFailedStartReachesTheCallerInOrder) {
  SpecRunner run;  // the framework, with build/lib as its provider directory
  ASSERT_EQ(run.StartRc(), 0);
  Service svc({u"DNI"});
  // A dot separator for Spain makes the provider's Start fail.
  svc.ops.W(KVZP_OPR_SWITCH_LITERAL, u"ES").Int(KVZP_OPR_NID_ES_SEP, KVZP_NID_SEP_DOT);
  int32_t handle = 0;
  // The framework passes on the provider's 4353, and the entries drained from handle 0 keep the
  // provider's order.
  EXPECT_EQ(Provider_Init(&handle, "NID", 3, svc.Def(), 1), 4353);
  std::vector<int32_t> codes;
  for (const ErrorRecord& e : DrainErrors(0)) codes.push_back(e.code);
  EXPECT_EQ(codes, (std::vector<int32_t>{4360, 4478, 4353}));
}

const std::u16string kField = u", FLDDEF1=(NAME=\"DNI\", DT=CHAR, LEN=11)";

TEST(NidSpec, SpainMasksRowsEndToEnd) {
  SpecRunner run;
  ASSERT_EQ(run.StartRc(), 0);
  // The rows are a DNI, a dashed NIE, a DNI with a space and a wrong letter, and an eight-digit
  // DNI.
  SpecResult r = run.Run(u"PROVIDER=NID, SWITCH=ES" + kField,
                         {{"1234567L"}, {"X-1234567-L"}, {"1234567 A"}, {"12345678Z"}});
  ASSERT_EQ(r.code, "NID");
  ASSERT_TRUE(r.Ok()) << r.parseRc << " " << r.generateRc << " " << r.initRc << " " << r.serviceRc;
  ASSERT_EQ(r.rows.size(), 4u);
  // 1234567 scrambles to 2044628, whose letter is C.
  EXPECT_EQ(r.rows[0][0], "2044628C");
  EXPECT_EQ(r.rows[1][0], "X-2044628-C");
  EXPECT_EQ(r.rows[2][0], "2044628 C");  // a wrong letter passes without validation
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_EQ(r.errors[0].code, 4406);
  EXPECT_EQ(r.errors[0].row, 4);
  // The entry text carries both the source value and the country.
  EXPECT_NE(r.errors[0].text.find("12345678Z"), std::string::npos) << r.errors[0].text;
  EXPECT_NE(r.errors[0].text.find("Spain"), std::string::npos) << r.errors[0].text;
}

TEST(NidSpec, FormatValidationAndKeepingTheSource) {
  SpecRunner run;
  ASSERT_EQ(run.StartRc(), 0);
  struct Case {
    std::u16string options;
    std::vector<std::string> expected;  // per row
    std::vector<int32_t> codes;
  } cases[] = {
      {u", FORMAT=(ES=7X-1X)", {"2044628-C", "X-2044628-C", "(unwritten)"}, {4479}},
      {u", FMT=(ES=8X)", {"2044628C", "X2044628C", "(unwritten)"}, {4479}},
      {u", FMT=(ES=7X 1X), WHENINVALID=PRESERVE", {"2044628 C", "X 2044628 C", "1234567A"}, {4479}},
  };
  for (const Case& c : cases) {
    RowSet rows;
    // The rows are a DNI, an NIE and a DNI with a wrong letter, which validation refuses.
    rows.Add({Cell::Char("1234567L")}).Add({Cell::Char("X1234567L")}).Add({Cell::Char("1234567A")});
    SpecResult r = run.Run(u"PROVIDER=NID, SWITCH=ES, VALIDATE=YES" + c.options + kField, rows);
    ASSERT_TRUE(r.Ok()) << r.parseRc << " " << r.generateRc << " " << r.initRc << " " << r.serviceRc;
    for (size_t i = 0; i < c.expected.size(); ++i) {
      const std::string out = rows.At(i, 0).dstBytesWritten > 0 ? rows.Text(i, 0) : "(unwritten)";
      EXPECT_EQ(out, c.expected[i]) << i;
    }
    std::vector<int32_t> codes;
    for (const ErrorRecord& e : r.errors) codes.push_back(e.code);
    EXPECT_EQ(codes, c.codes);
    // The third row's status holds 4479 in every case.
    EXPECT_EQ(rows.Status(2, 0), 4479);
  }
}

TEST(NidSpec, AColumnInItsOwnCodePageIsReadAndWrittenInIt) {
  SpecRunner run;
  ASSERT_EQ(run.StartRc(), 0);
  // EBCDIC (code page 37): digits F0-F9, 'C' C3, 'L' D3, 'X' E7, '-' 60.
  RowSet rows;
  rows.Add({Cell::Char("\xF1\xF2\xF3\xF4\xF5\xF6\xF7\xD3")})
      .Add({Cell::Char("\xE7\x60\xF1\xF2\xF3\xF4\xF5\xF6\xF7\x60\xD3")});
  // CP=37 makes the provider read and write the column in that code page.
  SpecResult r = run.Run(u"PROVIDER=NID, SWITCH=ES, FLDDEF1=(NAME=\"DNI\", DT=CHAR, LEN=11, CP=37)", rows);
  ASSERT_TRUE(r.Ok()) << r.parseRc << " " << r.generateRc << " " << r.initRc << " " << r.serviceRc;
  // These are the same masked digits and letter as in ASCII, written in the column's code page.
  EXPECT_EQ(rows.Bytes(0, 0), "\xF2\xF0\xF4\xF4\xF6\xF2\xF8\xC3");  // 2044628C
  EXPECT_EQ(rows.Bytes(1, 0), "\xE7\x60\xF2\xF0\xF4\xF4\xF6\xF2\xF8\x60\xC3");
}

TEST(NidSpec, RandomMethodWritesNewIdentifiers) {
  SpecRunner run;
  ASSERT_EQ(run.StartRc(), 0);
  // The switch is given in lower case and is still accepted. The random method ignores every
  // source.
  SpecResult r = run.Run(u"PROVIDER=NID, SWITCH=es, METHOD=RANDOM, FMT=(ES=7X 1X)" + kField,
                         {{""}, {"anything"}, {"1234567L"}});
  ASSERT_TRUE(r.Ok()) << r.parseRc << " " << r.generateRc << " " << r.initRc << " " << r.serviceRc;
  for (const std::vector<std::string>& row : r.rows) {
    const std::string& v = row[0];
    // A DNI in 7X 1X form has 9 characters and an NIE has 11, and both have the space just before
    // the letter.
    ASSERT_TRUE(v.size() == 9 || v.size() == 11) << v;
    EXPECT_EQ(v[v.size() - 2], ' ') << v;
  }
  EXPECT_TRUE(r.errors.empty());
}

const std::u16string kUKField = u", FLDDEF1=(NAME=\"NINO\", DT=CHAR, LEN=13)";

TEST(NidSpec, UKMasksRowsEndToEnd) {
  SpecRunner run;
  ASSERT_EQ(run.StartRc(), 0);
  SpecResult r = run.Run(u"PROVIDER=NID, SWITCH=UK" + kUKField,
                         {{"AB123456C"}, {"ab-12-34-56"}, {"TO123456"}, {"AB12-456"}});
  ASSERT_EQ(r.code, "NID");
  ASSERT_TRUE(r.Ok()) << r.parseRc << " " << r.generateRc << " " << r.initRc << " " << r.serviceRc;
  ASSERT_EQ(r.rows.size(), 4u);
  EXPECT_EQ(r.rows[0][0], "AB759892C");
  // Case, dashes and the missing suffix are all kept, and the six digits mask to 759892, as in row
  // 1.
  EXPECT_EQ(r.rows[1][0], "ab-75-98-92");
  ASSERT_EQ(r.errors.size(), 2u);
  // Prefix TO is refused with 4530 at row 3, and the malformed value with 4531 at row 4.
  EXPECT_EQ(r.errors[0].code, 4530);
  EXPECT_EQ(r.errors[0].row, 3);
  EXPECT_NE(r.errors[0].text.find("TO123456"), std::string::npos) << r.errors[0].text;
  EXPECT_EQ(r.errors[1].code, 4531);
  EXPECT_EQ(r.errors[1].row, 4);
}

TEST(NidSpec, UKFormatMovesThePrefixAndRegroups) {
  SpecRunner run;
  ASSERT_EQ(run.StartRc(), 0);
  SpecResult r = run.Run(u"PROVIDER=NID, SWITCH=UK, FMT=(UK=2X-2X-2X-2X-1C)" + kUKField,
                         {{"AB123456C"}, {"AB.123456"}});
  ASSERT_TRUE(r.Ok()) << r.parseRc << " " << r.generateRc << " " << r.initRc << " " << r.serviceRc;
  // The prefix is masked as an X part, the digits are regrouped by dashes, and the C suffix is
  // kept.
  EXPECT_EQ(r.rows[0][0], "LW-75-98-92-C");
  // A source without a suffix gets no trailing suffix group.
  EXPECT_EQ(r.rows[1][0], "LW-75-98-92");
  EXPECT_TRUE(r.errors.empty());

  r = run.Run(u"PROVIDER=NID, SWITCH=UK, METHOD=RANDOM, FMT=(UK=2C 6X 1C)" + kUKField, {{""}, {"anything"}});
  ASSERT_TRUE(r.Ok()) << r.parseRc << " " << r.generateRc << " " << r.initRc << " " << r.serviceRc;
  for (const std::vector<std::string>& row : r.rows) {
    const std::string& v = row[0];
    // 2C 6X 1C gives 11 characters with a suffix, or 9 without one. Either way the space stands at
    // index 2.
    ASSERT_TRUE(v.size() == 9 || v.size() == 11) << v;
    EXPECT_EQ(v[2], ' ') << v;
  }
}

}  // namespace
