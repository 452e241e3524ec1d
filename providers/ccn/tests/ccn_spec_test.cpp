// The built KVZCCNPrvLib.9.1.so: its exports, and CCN specifications run
// end to end through the parser, the generator and the framework.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ccn_internal.h"
#include "kvzp_testkit.h"
#include "kvzp_tokens.h"

using namespace kvzp_test;

namespace {

// The source number most specs mask; with the default pattern and a valid source, the specs below
// expect "4111128769021319" for it, whatever the column type.
const char kCard[] = "4111111111111111";

// Takes the last character as a digit and compares it with what LuhnCheckDigit returns for the
// characters before it; an empty string is rejected first, so that call never gets a length of -1.
bool LuhnValid(const std::string& n) {
  return !n.empty() && n.back() - '0' == LuhnCheckDigit(n.data(), static_cast<int32_t>(n.size()) - 1);
}

// Loads the built library, requires all six entry points to resolve, reads the provider details,
// and expects GetErrorMsg to return -1 when asked with zeros and no buffer.
TEST(CcnLibrary, SharedEntryPoints) {
  ProviderLib lib("KVZCCNPrvLib.9.1.so");
  ASSERT_TRUE(lib.Loaded()) << lib.LoadError();
  ASSERT_NE(nullptr, lib.Init);
  ASSERT_NE(nullptr, lib.Service);
  ASSERT_NE(nullptr, lib.Terminate);
  ASSERT_NE(nullptr, lib.GetInfo);
  ASSERT_NE(nullptr, lib.GetDetails);
  ASSERT_NE(nullptr, lib.GetErrorMsg);

  const ProviderDetails details = ReadDetails(lib.GetDetails);
  EXPECT_EQ(0, details.rc);
  EXPECT_EQ(u"Credit Card", details.name);
  EXPECT_EQ(u"Masking library for credit card numbers", details.description);
  EXPECT_EQ(-1, lib.GetErrorMsg(0, 0, nullptr));

  Svci svc;
  // Both GetInfo field requests below must report this source index 1 back.
  svc.Int(KVZP_OPR_METHOD, KVZP_METHOD_MASK).Int(KVZP_OPR_SOURCE_COLINDEX, 1);
  svc.Field(Column(u"NAME", KVZP_DT_CHAR, 8)).Field(Column(u"CARD", KVZP_DT_CHAR, 16));
  Blki blk(svc);
  ASSERT_EQ(0, lib.Init(blk.Get(), svc.Get()));
  for (uint16_t request : {KVZP_INFO_SOURCE_FIELDS, KVZP_INFO_DEST_FIELDS}) {
    // The index starts at -1 so that a GetInfo that writes nothing fails the check; size 2 is the
    // byte size of the int16_t it writes into.
    int16_t index = -1;
    int32_t size = 2;
    EXPECT_EQ(0, lib.GetInfo(blk.Get(), request, &index, &size));
    EXPECT_EQ(1, index);
  }
  int32_t size = 2;
  int16_t index = 0;
  // Asking for the destination data type at index 0 returns 63, and the same code stays in the
  // block, where ErrorCodes reads it; Terminate still returns 0 afterwards.
  EXPECT_EQ(63, lib.GetInfo(blk.Get(), KVZP_INFO_DEST_DATATYPE, &index, &size));
  EXPECT_EQ(std::vector<int32_t>{63}, ErrorCodes(blk.Get()));
  EXPECT_EQ(0, lib.Terminate(blk.Get()));
}

// Cards turns a list of values into one-column rows, one row per value.
class CcnSpec : public ::testing::Test {
 protected:
  SpecRunner run;
  std::vector<std::vector<std::string>> Cards(const std::vector<std::string>& values) {
    std::vector<std::vector<std::string>> rows;
    for (const std::string& v : values) rows.push_back({v});
    return rows;
  }
};

// The specs cover fixed, varying, wide, packed decimal and unsigned 64-bit columns and the short
// PRO= keyword; those without METHOD must give the same digits as METHOD=REPEATABLE.
TEST_F(CcnSpec, RepeatableMasking) {
  ASSERT_EQ(0, run.StartRc());
  const char* specs[] = {
      "PROVIDER=CCN, FLDDEF1=(NAME=CARD, DT=CHAR, LEN=16)",
      "PRO=CCN, METHOD=REPEATABLE, FLDDEF1=(NAME=CARD, DT=VARCHAR, LEN=19)",
      "PROVIDER=CCN, FLDDEF1=(NAME=CARD, DT=WVARCHAR_SZ, LEN=19)",
      "PROVIDER=CCN, FLDDEF1=(NAME=CARD, DT=DECPKD, PRECISION=16)",
      "PROVIDER=CCN, FLDDEF1=(NAME=CARD, DT=U_LONG_LONG)",
  };
  for (const char* spec : specs) {
    SCOPED_TRACE(spec);
    SpecResult r = run.Run(std::u16string(spec, spec + strlen(spec)), Cards({kCard}));
    // The four return codes show which stage failed: parse, generate, Init or Service.
    ASSERT_TRUE(r.Ok()) << r.parseRc << " " << r.generateRc << " " << r.initRc << " " << r.serviceRc;
    EXPECT_EQ("CCN", r.code);
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ("4111128769021319", r.rows.at(0).at(0));
  }
  // PATTERN=6C keeps six digits; SOURCE names the column.
  SpecResult six = run.Run(u"PROVIDER=CCN, PAT=6C, SRC=\"CARD\", FLDDEF1=(NAME=HOLDER, DT=CHAR, LEN=4), "
                           u"FLDDEF2=(NAME=CARD, DT=CHAR, LEN=16)",
                           std::vector<std::vector<std::string>>{{"7", kCard}});
  ASSERT_TRUE(six.Ok()) << six.parseRc << " " << six.generateRc << " " << six.initRc << " " << six.serviceRc;
  EXPECT_TRUE(six.errors.empty());
  // HOLDER comes first, so CARD is cell 1; the expected value keeps the source's first six digits
  // 411111, shares the middle 876902131 with the default result, and ends in another last digit.
  EXPECT_EQ("4111118769021310", six.rows.at(0).at(1));
}

// With 4C2R the nine characters from offset 6 hold a counter: the two rows with the same source
// get 000000001 and 000000002, while the row with another source starts again at 000000001.
TEST_F(CcnSpec, SequenceAndRandom) {
  SpecResult seq = run.Run(u"PROVIDER=CCN, PATTERN=4C2R, FLDDEF1=(NAME=CARD, DT=CHAR, LEN=16)",
                           Cards({"5105105105105100", "5105105105105100", "4012888888881881"}));
  ASSERT_TRUE(seq.Ok());
  EXPECT_EQ("000000001", seq.rows[0][0].substr(6, 9));
  EXPECT_EQ("000000002", seq.rows[1][0].substr(6, 9));
  EXPECT_EQ("000000001", seq.rows[2][0].substr(6, 9));
  for (auto& row : seq.rows) EXPECT_TRUE(LuhnValid(row[0])) << row[0];

  // RANDOM accepts fifty empty sources; all fifty results must differ and pass the check-digit
  // test.
  std::vector<std::string> sources(50, "");
  SpecResult random = run.Run(u"PROVIDER=CCN, METHOD=RANDOM, FLDDEF1=(NAME=CARD, DT=VARCHAR_SZ, LEN=20)", Cards(sources));
  ASSERT_TRUE(random.Ok());
  std::set<std::string> distinct;
  for (auto& row : random.rows) {
    EXPECT_TRUE(LuhnValid(row[0])) << row[0];
    distinct.insert(row[0]);
  }
  EXPECT_EQ(50u, distinct.size());
}

// The first value fails its check digit and the second has dashes; by default both are reported in
// row order, while the valid third row is still masked.
TEST_F(CcnSpec, InvalidNumbers) {
  const std::vector<std::string> values = {"4111111111111112", "4111-1111-1111-1111", kCard};
  SpecResult plain = run.Run(u"PROVIDER=CCN, FLDDEF1=(NAME=CARD, DT=VARCHAR_SZ, LEN=20)", Cards(values));
  ASSERT_TRUE(plain.Ok());
  ASSERT_EQ(2u, plain.errors.size());
  EXPECT_EQ(4138, plain.errors[0].code);
  // The source token hides all but the last four characters: 16 characters become 12 asterisks and
  // 1112.
  EXPECT_EQ(u"************1112", plain.errors[0].Token(KVZP_TOKID_SRCDATA));
  EXPECT_EQ(4137, plain.errors[1].code);
  EXPECT_EQ("4111128769021319", plain.rows[2][0]);

  // WHENINVALID=PRESERVE writes both invalid values back unchanged.
  SpecResult kept = run.Run(u"PROVIDER=CCN, WHENINVALID=PRESERVE, FLDDEF1=(NAME=CARD, DT=VARCHAR_SZ, LEN=20)",
                            Cards(values));
  ASSERT_TRUE(kept.Ok());
  EXPECT_EQ(values[0], kept.rows[0][0]);
  EXPECT_EQ(values[1], kept.rows[1][0]);
  EXPECT_EQ("4111128769021319", kept.rows[2][0]);
  // A kept value is recorded with its tokens, for the host to tell.
  ASSERT_EQ(2u, kept.errors.size());
  EXPECT_EQ(4138, kept.errors[0].code);
  EXPECT_EQ(4137, kept.errors[1].code);
  // The dashed value is 19 characters long, so its token is 15 asterisks and 1111, and the length
  // token reads 19.
  EXPECT_EQ(u"***************1111", kept.errors[1].Token(KVZP_TOKID_SRCDATA));
  EXPECT_EQ(u"19", kept.errors[1].Token(KVZP_TOKID_SRCLEN));
}

// EBCDIC columns (code pages 37 and 500: digits F0-F9, blank 40) mask like
// the others, for the wide types too when the field's code page is EBCDIC.
TEST_F(CcnSpec, EbcdicColumnsMaskLikeTheOthers) {
  ASSERT_EQ(0, run.StartRc());
  // ebcdic maps a digit d to byte 0xF0 + d and a blank to 0x40, and the inputs hold nothing else;
  // wide copies UTF-16 code units as raw bytes in host byte order, two per character.
  auto ebcdic = [](const std::string& ascii) {
    std::string out;
    for (char c : ascii) out += c == ' ' ? '\x40' : static_cast<char>(0xF0 + (c - '0'));
    return out;
  };
  auto wide = [](const std::u16string& text) {
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
  };
  const std::string masked = "4111128769021319";
  struct Case {
    const char16_t* spec;
    Cell cell;
    std::string expected;
  } cases[] = {
      {u"PROVIDER=CCN, FLDDEF1=(NAME=CARD, DT=CHAR, LEN=16, CP=37)", Cell::Char(ebcdic(kCard)), ebcdic(masked)},
      {u"PROVIDER=CCN, FLDDEF1=(NAME=CARD, DT=CHAR, LEN=18, CP=500)", Cell::Char(ebcdic(std::string(" ") + kCard + " ")),
       ebcdic(masked)},
      {u"PROVIDER=CCN, FLDDEF1=(NAME=CARD, DT=VARCHAR_SZ, LEN=20, CP=37)", Cell::VarcharSz(ebcdic(kCard)),
       ebcdic(masked)},
      {u"PROVIDER=CCN, FLDDEF1=(NAME=CARD, DT=WCHAR, LEN=16, CP=37)", Cell::WChar(u"4111111111111111"),
       wide(u"4111128769021319")},
      {u"PROVIDER=CCN, FLDDEF1=(NAME=CARD, DT=WVARCHAR_SZ, LEN=20, CP=500)", Cell::WVarcharSz(u"4111111111111111"),
       wide(u"4111128769021319")},
  };
  // The wide cases hold UTF-16 digits under an EBCDIC code page and expect UTF-16 output.
  for (Case& c : cases) {
    SCOPED_TRACE(std::string(c.spec, c.spec + std::char_traits<char16_t>::length(c.spec)));
    RowSet rows;
    rows.Add({c.cell});
    SpecResult r = run.Run(c.spec, rows);
    ASSERT_TRUE(r.Ok()) << r.parseRc << " " << r.generateRc << " " << r.initRc << " " << r.serviceRc;
    EXPECT_TRUE(r.errors.empty()) << (r.errors.empty() ? 0 : r.errors[0].code);
    EXPECT_EQ(0, rows.Status(0, 0));
    // Only the first expected.size() bytes are compared, so for the blank-padded CP 500 source the
    // masked digits must start at byte 0 of the output.
    EXPECT_EQ(c.expected, rows.Bytes(0, 0).substr(0, c.expected.size()));
  }
  // ASCII digit bytes are no digits in an EBCDIC column.
  RowSet ascii;
  ascii.Add({Cell::Char(kCard)});
  // The same ASCII bytes in a CP 37 column give exactly one error, 4136.
  SpecResult r = run.Run(u"PROVIDER=CCN, FLDDEF1=(NAME=CARD, DT=CHAR, LEN=16, CP=37)", ascii);
  ASSERT_EQ(1u, r.errors.size());
  EXPECT_EQ(4136, r.errors[0].code);
}

// LONG_LONG is refused at Init with 4096, unlike U_LONG_LONG above, and the error names the column
// in its COLNAME token.
TEST_F(CcnSpec, RefusedColumn) {
  SpecResult r = run.Run(u"PROVIDER=CCN, FLDDEF1=(NAME=CARD, DT=LONG_LONG)", Cards({"1"}));
  EXPECT_EQ(4096, r.initRc);
  ASSERT_FALSE(r.errors.empty());
  EXPECT_EQ(4096, r.errors[0].code);
  EXPECT_EQ(u"CARD", r.errors[0].Token(KVZP_TOKID_COLNAME));
}

}  // namespace
