// Italy: the codice fiscale's forms and fields, the municipality list, the
// check character, masking and random codes.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "kvzp_types.h"
#include "nid_it.h"
#include "nid_country_checks.h"
#include "nid_test_instance.h"

using namespace kvzp_test;
using nid_test::Options;
using nid_test::Outcome;
using nid_test::Outputs;
using nid_test::Validating;

namespace {

using kvzp::nid::IsValidMunicipalityCode;

// Bundles the country code with its format and separator operand identifiers so the shared
// nid_test helpers can address Italy.
const nid_test::Country kIT{u"IT", KVZP_OPR_NID_IT_FORMAT, KVZP_OPR_NID_IT_SEP};

// Hands the values to RunValues as one run and returns one Outcome per value, in order. The
// defaults give empty options and the mask method. When rc is given, it receives the run's return
// code.
std::vector<Outcome> MaskAll(const std::vector<std::string>& values, Options o = {}, uint16_t method = KVZP_METHOD_MASK,
                             int* rc = nullptr) {
  return nid_test::RunValues(kIT, values, o, method, rc);
}

// Masks a single value and returns the Outcome of its only row.
Outcome MaskOne(const std::string& value, Options o = {}) { return MaskAll({value}, o)[0]; }

// Only a return of 1 counts as valid. The null case below shows that 0 is the refusal value.
bool Valid(const std::string& code) { return IsValidMunicipalityCode(U16(code).c_str()) == 1; }

// Drops the three separators of the 19-unit grouped form, at positions 3, 7 and 13:
// "RSS-MRA-85T10-A562S" becomes "RSSMRA85T10A562S". Any other length, such as the 16-unit plain
// form, comes back unchanged.
std::string Plain(const std::string& v) {
  if (v.size() != 19) return v;
  return v.substr(0, 3) + v.substr(4, 3) + v.substr(8, 5) + v.substr(14);
}

// Reads the day from positions 9 and 10 of a plain code and undoes substitution letters by their
// index in the table. In "RSSMRA85T10A56NH" the day is 1 * 10 + 0 = 10. In "CNTCHR83T41D969D" it
// is 41, the woman's form.
int Day(const std::string& plain) {
  static const std::string kSubstitution = "LMNPQRSTUV";
  auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : static_cast<int>(kSubstitution.find(c)); };
  return digit(plain[9]) * 10 + digit(plain[10]);
}

TEST(ItalyTable, TheExclusionListHoldsItsCountsAndOrder) {
  // Built from the public list of municipalities (present and suppressed)
  // and foreign states: every other code of the twelve letters, 001-999.
  const auto& list = kvzp::nid::kMunicipalityExclusionList;
  // The count is asserted first, so the indexing loop below never reads past the table.
  ASSERT_EQ(kvzp::nid::kMunicipalityExclusions, 1925);
  EXPECT_EQ(std::u16string(list[0]), u"A030");
  EXPECT_EQ(std::u16string(list[1924]), u"Z999");
  std::map<char16_t, int> perLetter;
  // Each entry must be four units long and strictly greater than the one before it, so the list is
  // sorted and holds no duplicates.
  for (int i = 0; i < 1925; ++i) {
    ASSERT_EQ(std::u16string(list[i]).size(), 4u) << i;
    if (i > 0) {
      ASSERT_LT(std::u16string(list[i - 1]), std::u16string(list[i])) << i;
    }
    ++perLetter[list[i][0]];
  }
  // These totals add up to 1925, so every entry starts with one of these twelve letters.
  EXPECT_EQ(perLetter, (std::map<char16_t, int>{{u'A', 38},
                                                {u'B', 62},
                                                {u'C', 77},
                                                {u'D', 44},
                                                {u'E', 45},
                                                {u'F', 57},
                                                {u'G', 54},
                                                {u'H', 55},
                                                {u'I', 51},
                                                {u'L', 48},
                                                {u'M', 617},
                                                {u'Z', 777}}));
  char code[5];
  // Every M code from M439 to M999 is refused, while M438 is among the accepted codes below.
  for (int n = 439; n <= 999; ++n) {
    snprintf(code, sizeof code, "M%03d", n);
    EXPECT_FALSE(Valid(code)) << code;
  }
  // Z001 to Z099 are refused, while Z110 and Z404 are accepted.
  for (int n = 1; n <= 99; ++n) {
    snprintf(code, sizeof code, "Z%03d", n);
    EXPECT_FALSE(Valid(code)) << code;
  }
  // Lower-case letters are accepted: h501 and z404 pass like H501 and Z404.
  for (const char* known :
       {"H501", "F205", "A562", "L219", "F839", "D969", "A001", "A002", "M438", "Z404", "Z110", "h501", "z404"})
    EXPECT_TRUE(Valid(known)) << known;
  // The refusals cover an excluded code, a zero number, letters outside the twelve, a leading
  // digit and the letter O in place of a zero.
  for (const char* refused : {"A030", "A000", "H000", "J123", "K123", "N123", "Y123", "1123", "M439", "Z999", "H5O1"})
    EXPECT_FALSE(Valid(refused)) << refused;
  EXPECT_EQ(IsValidMunicipalityCode(nullptr), 0);
}

TEST(ItalyCheck, TheCheckCharacterIsThePublishedOne) {
  // Computed with python-stdnum; substitution letters included.
  for (const char* code :
       {"RSSMRA85T10A562S", "RCCMNL83S18D969H", "CNTCHR83T41D969D", "MRTMTT25D09F20NG", "MRTMTT25D09F2LNR",
        "BNCLRA8LALMH5RQK", "RSSMRA85T10A56NH", "ZZZXXX00B29Z404B", "AAAXXX00A01A001Y"}) {
    std::u16string w = U16(code);
    // Overwriting position 15 means the test passes only if CheckCharCF writes the character
    // itself. Comparing the whole string also shows that the first fifteen units are left as they
    // were.
    w[15] = u'?';
    kvzp::nid::CheckCharCF(&w[0]);
    EXPECT_EQ(Utf8(w), code);
  }
}

TEST(ItalyShift, NameLettersShiftWithinTheirClass) {
  struct Case {
    const char16_t* in;
    int16_t shift;
    const char16_t* out;
  } cases[] = {
      {u"RSS", 12, u"HDM"},  // R 14 + 12 = 26 - 21 = 5: H; S 15 - 13 = 2: D; S 15 + 15 - 21 = 9: M
      {u"AAA", 0, u"EAU"},   // even a shift of 0 moves a letter on
      {u"FOX", 3, u"KAX"},   // padding after a vowel is copied
      {u"UUU", 0, u"AUO"},
  };
  for (const Case& c : cases) {
    // Three letters plus a terminator, which CheckCharCF's sibling must write because the buffer
    // is read back as a terminated string.
    KVZP_WCHAR out[4];
    // A return of 1 marks a successful shift.
    EXPECT_EQ(kvzp::nid::ShiftNameCF(c.in, out, c.shift), 1);
    EXPECT_EQ(std::u16string(out), c.out) << Utf8(std::u16string(c.in));
  }
}

TEST(ItalyForms, EachValueIsAcceptedOrRefusedWithItsCode) {
  // Each row gives the value, whether input validation is on, and the expected code, with 0
  // meaning accepted. The date rows show that 29 February is refused in year 01 but accepted in
  // year 00, for men (29) and women (69 = 29 + 40). A woman's day of 71 passes and 72 fails, and
  // 31 April is refused. FOX is accepted where AXE is refused, with 4507 as surname and 4508 as
  // first name.
  nid_test::ExpectForms(kIT, {
                                 {"RSSMRA85T10A562S", true, 0},
                                 {"rssmra85t10a562s", true, 0},
                                 {"RSS-MRA-85T10-A562S", true, 0},
                                 {"RSS MRA 85T10 A562S", true, 0},
                                 {"RSSMRA85T10A56NH", true, 0},
                                 {"RSSMRA85T10A562X", false, 0},  // without validation any check character passes
                                 {"RSSMRA85T10A5621", false, 0},
                                 {"RSSMRA85T10A562X", true, 4511},
                                 {"RSSMRA85T10A562", false, 4405},
                                 {"RSSMRA85T10A562SX", false, 4405},
                                 {"RSS-MRA-85T10A562S", false, 4405},
                                 {"RSS-MRA-85T10-A562SX", false, 4405},
                                 {"RSS-MRA 85T10-A562S", false, 4406},
                                 {"RSS.MRA.85T10.A562S", false, 4406},
                                 {"RSSMRA-85T10-A562S-", false, 4406},
                                 {"RS5MRA85T10A562S", false, 4504},
                                 {"RSSMRA85T10A56AS", false, 4505},
                                 {"RSSMRA85T10AN62S", false, 4505},  // a letter at 12, a digit after it
                                 {"RSSMRAL5T10A562S", false, 4505},
                                 {"RSSMRA85T1*A562S", false, 4506},
                                 {"RSSMRA851100562S", false, 4506},  // no letter at 8 nor at 11
                                 {"RSSMRA85110A562S", false, 4509},
                                 {"RSSMRA85T100562S", false, 4510},
                                 {"AXEMRA85T10A562S", false, 4507},
                                 {"FOXMRA85T10A562S", false, 0},
                                 {"RSSAXE85T10A562S", false, 4508},
                                 {"RSSMRA85F10A562S", false, 4509},
                                 {"RSSMRA85B30A562S", false, 4509},
                                 {"RSSMRA01B29A562S", false, 4509},
                                 {"RSSMRA00B29A562S", false, 0},
                                 {"RSSMRA00B69A562S", false, 0},
                                 {"RSSMRA85A00A562S", false, 4509},
                                 {"RSSMRA85A40A562S", false, 4509},
                                 {"RSSMRA85A71A562S", false, 0},
                                 {"RSSMRA85A72A562S", false, 4509},
                                 {"RSSMRA85D31A562S", false, 4509},
                                 {"RSSMRA85T10A030S", false, 4510},
                                 {"RSSMRA85T10A000S", false, 4510},
                                 {"RSSMRA85T10J123S", false, 4510},
                                 {"RSSMRA85T10M310S", false, 4510},
                                 {"RSSMRA85T10Z404S", false, 0},
                                 {"RSSMRA85T10H501S", false, 0},
                             });
}

TEST(ItalyForms, RefusalsCarryTheirTokensAndRowAndIgnoringKeepsTheSource) {
  nid_test::Instance inst(KVZP_DT_VARCHAR_SZ, u"IT");
  // Validation is on, so a wrong check character is refused with 4511 instead of passing.
  inst.Block().flags = KVZP_FLAG_VALIDATE_INPUT;
  ASSERT_EQ(inst.Start(), 0);
  RowSet rows;
  for (const char* v :
       {"RSSMRA85T10A562", "RSS-MRA 85T10-A562S", "rs5mra85t10a562s", "rssmra85t10a030s", "rssmra85t10a562x"})
    rows.Add({Cell::VarcharSz(v)});
  // A run in which rows fail returns -2 rather than 0.
  EXPECT_EQ(inst.Run(rows.Get()), -2);
  // One code per row, in row order, one for each kind of refusal.
  ASSERT_EQ(inst.Codes(), (std::vector<int32_t>{4405, 4406, 4504, 4510, 4511}));
  std::vector<ErrorRecord> e = inst.Errors();
  // The length token gives the source length, 15 for the short value.
  EXPECT_EQ(e[0].Token(KVZP_TOKID_SRCLEN), u"15");
  EXPECT_EQ(e[0].Token(KVZP_TOKID_COUNTRY), u"Italy");
  EXPECT_EQ(e[1].Token(KVZP_TOKID_SRCDATA), u"RSS-MRA 85T10-A562S");
  // The separator check fails before the value is normalised, so the second value keeps its
  // separators, while this lower-case source is reported in upper case.
  EXPECT_EQ(e[2].Token(KVZP_TOKID_SRCDATA), u"RS5MRA85T10A562S");  // upper case
  EXPECT_EQ(e[3].Token(KVZP_TOKID_SRCDATA), u"RSSMRA85T10A030S");
  EXPECT_EQ(e[3].row, 4);  // the entries of the field checks carry their row too
  EXPECT_EQ(e[4].Token(KVZP_TOKID_SRCDATA), u"RSSMRA85T10A562X");  // with its wrong character
  EXPECT_NE(e[4].text.find("RSSMRA85T10A562X"), std::string::npos) << e[4].text;
  // Rows are counted from 1, so the fifth value reports row 5.
  EXPECT_EQ(e[4].row, 5);

  // With invalid values ignored, each value leaves the run exactly as given, including the
  // lower-case last one, and still carries its code.
  nid_test::ExpectSourceKept(
      kIT,
      {"RSSMRA85T10A562", "RSS-MRA 85T10-A562S", "RS5MRA85T10A562S", "RSSMRA85T10A56AS", "RSSMRA85T1*A562S",
       "AXEMRA85T10A562S", "RSSAXE85T10A562S", "RSSMRA85F10A562S", "RSSMRA85T10A030S", "rssmra85t10a562x"},
      {4405, 4406, 4504, 4505, 4506, 4507, 4508, 4509, 4510, 4511});
}

TEST(ItalyMask, WorkedExamples) {
  // A562: N = 1562. Year (85 + 3125) mod 100 = 10; month (12 + 3124) mod 12
  // = 4: E; day (10 + 3125) mod 31 + 1 = 5. The walk with k = 10: M525 is
  // excluded, I488 is not.
  EXPECT_EQ(MaskOne("RSSMRA85T10A562S").out, "RSSMRA10E05I488U");
  // A woman (day 41): D969 gives N = 4969: year 22, month C, day 21 + 40;
  // k = 22 walks to B896.
  EXPECT_EQ(MaskOne("CNTCHR83T41D969D").out, "CNTCHR22C61B896A");
  // A substitution letter at 14 stays a letter: 8 is U.
  EXPECT_EQ(MaskOne("RSSMRA85T10A56NH").out, "RSSMRA10E05I48UR");
  // Masks only the names: the surname comes out as ShiftNameCF gives RSS with a shift of 12. The
  // date and the place stay as in the source. The check character is left out of the comparison
  // because it follows the changed names.
  Options names;
  names.format = KVZP_NID_IT_NAMES;
  EXPECT_EQ(MaskOne("RSSMRA85T10A562S", names).out.substr(0, 15), "HDMCCE85T10A562");
}

TEST(ItalySeparators, TheKindShapesTheOutput) {
  const std::vector<std::string> sources = {"RSSMRA85T10A562S", "RSS-MRA-85T10-A562S", "RSS MRA 85T10 A562S"};
  // The dashed and spaced expectations are built from the plain result, so masking must yield the
  // same characters whatever the source's separator form.
  const std::string plain = MaskOne(sources[0]).out;
  const std::string dash =
      plain.substr(0, 3) + "-" + plain.substr(3, 3) + "-" + plain.substr(6, 5) + "-" + plain.substr(11);
  std::string space = dash;
  for (char& ch : space)
    if (ch == '-') ch = ' ';
  struct Case {
    int32_t kind;
    std::vector<std::string> outputs;
  } cases[] = {
      {0, {plain, dash, space}},
      {KVZP_NID_SEP_ASIS, {plain, dash, space}},
      {KVZP_NID_SEP_NONE, {plain, plain, plain}},
      {KVZP_NID_SEP_DASH, {dash, dash, dash}},
      {KVZP_NID_SEP_SPACE, {space, space, space}},
  };
  for (const Case& c : cases) {
    Options o;
    o.separator = c.kind;
    EXPECT_EQ(Outputs(MaskAll(sources, o)), c.outputs) << c.kind;
  }
  Options dashes;
  dashes.separator = KVZP_NID_SEP_DASH;
  // Random codes ignore their sources, and the dash kind still gives the 19-unit form with dashes
  // at 3, 7 and 13.
  for (const std::string& v : Outputs(MaskAll({"x", "y"}, dashes, KVZP_METHOD_RANDOM))) {
    ASSERT_EQ(v.size(), 19u) << v;
    EXPECT_TRUE(v[3] == '-' && v[7] == '-' && v[13] == '-') << v;
  }
  // Under the default kind, a random code is plain even when its source is grouped.
  for (const std::string& v : Outputs(MaskAll({"RSS-MRA-85T10-A562S"}, {}, KVZP_METHOD_RANDOM)))
    EXPECT_EQ(v.size(), 16u) << v;
}

TEST(ItalyInit, BadOperandsFailStartUpInOrder) {
  nid_test::ExpectStartFailures(
      kIT, 4503, u"Italy", {{8, 0, 4362}, {16, 1, 4362}, {0, KVZP_NID_SEP_DOT, 4360}, {1, 3, 4360}, {7, 32, 4360}});
  // The lower-case country code is accepted.
  nid_test::Instance inst(KVZP_DT_VARCHAR_SZ, u"it");
  ASSERT_EQ(inst.Start(), 0);
  // After start-up, the provider block holds the NidControlBlock, and its Italian fields show the
  // defaults when no operands are set.
  auto* control = static_cast<kvzp::nid::NidControlBlock*>(inst.Block().pProviderBlock);
  EXPECT_EQ(control->countryBits, 2u);
  EXPECT_EQ(control->italy.workingFlags, 0x6);
  EXPECT_EQ(control->italy.separator, KVZP_NID_SEP_ASIS);
  EXPECT_EQ(control->italy.workBufferBytes, 48);
}

// Valid codes of every shape: plain and grouped, lower case, with
// substitution letters from the right.
std::vector<std::string> Sources(uint32_t seed, int count) {
  // Seeding first makes the list the same for a given seed.
  KvzpSeedRand(seed);
  static const char kSubstitution[] = "LMNPQRSTUV";
  // The seven digit positions from the right: municipality 14 to 12, day 10 and 9, year 7 and 6.
  static const int kDigitPositions[] = {14, 13, 12, 10, 9, 7, 6};
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    KVZP_WCHAR w[kvzp::nid::kCodeUnits];
    EXPECT_EQ(kvzp::nid::RandomCF(w), 0);
    std::string v = Utf8(std::u16string(w));
    // Value i gets its i % 8 rightmost digits replaced, from none up to all seven.
    for (int k = 0; k < i % 8; ++k) {
      char& ch = v[kDigitPositions[k]];
      // Digit d becomes the d-th letter of the table: 0 becomes L and 8 becomes U.
      ch = kSubstitution[ch - '0'];
    }
    std::u16string check = U16(v);
    // Substitution letters change the check character, so it is computed again to keep the value
    // valid.
    kvzp::nid::CheckCharCF(&check[0]);
    v = Utf8(check);
    // Every fifth value from index 1 is dashed and every fifth from index 2 is spaced. The
    // lower-casing below cycles by seven, so the forms combine in many ways.
    if (i % 5 == 1) v = v.substr(0, 3) + "-" + v.substr(3, 3) + "-" + v.substr(6, 5) + "-" + v.substr(11);
    if (i % 5 == 2) v = v.substr(0, 3) + " " + v.substr(3, 3) + " " + v.substr(6, 5) + " " + v.substr(11);
    if (i % 7 == 3)
      for (char& ch : v) ch = static_cast<char>(tolower(ch));
    out.push_back(v);
  }
  return out;
}

TEST(ItalyMasking, OutputsAreValidKeepWhatIsNotMaskedAndRepeat) {
  const std::vector<std::string> sources = Sources(23, 3000);
  // Formats are read as part bits: 1 for the names, 2 for the date, 4 for the place. Format 0 acts
  // as 6, so by default the names are kept and the date and place are masked, as in the worked
  // examples.
  for (int32_t format : {0, 1, 2, 4, 7}) {
    SCOPED_TRACE(format);
    Options o = Validating();
    o.format = format;
    const int32_t parts = format == 0 ? 6 : format;
    const std::vector<Outcome> first = MaskAll(sources, o);
    // A second run over the same sources must give the same outputs.
    EXPECT_EQ(Outputs(first), Outputs(MaskAll(sources, o)));
    // Every output must itself pass validation.
    const std::vector<Outcome> again = MaskAll(Outputs(first), Validating());
    for (size_t i = 0; i < sources.size(); ++i) {
      std::string s = Plain(sources[i]);
      for (char& ch : s) ch = static_cast<char>(toupper(ch));
      const std::string& v = first[i].out;
      ASSERT_EQ(first[i].status, 0) << sources[i];
      ASSERT_EQ(again[i].status, 0) << sources[i] << " -> " << v;
      // Equal lengths show that each output keeps its source's separator form.
      ASSERT_EQ(v.size(), sources[i].size()) << v;
      const std::string m = Plain(v);
      // Lower-case sources still give upper-case outputs.
      for (char ch : v) ASSERT_FALSE(islower(ch)) << v;
      if ((parts & 1) == 0) {
        ASSERT_EQ(m.substr(0, 6), s.substr(0, 6)) << v;
      }
      if ((parts & 2) == 0) {
        ASSERT_EQ(m.substr(6, 5), s.substr(6, 5)) << v;
      }
      if ((parts & 4) == 0) {
        ASSERT_EQ(m.substr(11, 4), s.substr(11, 4)) << v;
      }
      ASSERT_EQ(Day(m) > 40, Day(s) > 40) << s << " -> " << v;  // the sex stays
      // Each digit position keeps its kind: a substitution letter stays a letter and a digit stays
      // a digit.
      for (int p : {6, 7, 9, 10, 12, 13, 14}) ASSERT_EQ(isdigit(m[p]) != 0, isdigit(s[p]) != 0) << s << " -> " << v;
    }
  }
}

std::vector<std::string> RandomSample(uint32_t seed, int count) {
  KvzpSeedRand(seed);
  std::vector<std::string> sources;
  // The random method does not read its sources, so filler text works as well as a code.
  for (int i = 0; i < count; ++i) sources.push_back(i % 2 ? "RSSMRA85T10A562S" : "not read");
  int rc = -1;
  std::vector<std::string> out = Outputs(MaskAll(sources, {}, KVZP_METHOD_RANDOM, &rc));
  EXPECT_EQ(rc, 0);
  return out;
}

TEST(ItalyRandom, OutputsAreValidRepeatableAndPlain) {
  const std::vector<std::string> a = RandomSample(31, 10000);
  EXPECT_EQ(a, RandomSample(31, 10000));
  const std::vector<Outcome> again = MaskAll(a, Validating());
  std::set<char> letters;
  int women = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const std::string& v = a[i];
    ASSERT_EQ(v.size(), 16u) << v;
    ASSERT_EQ(again[i].status, 0) << v;
    // Random codes carry no substitution letters.
    for (int p : {6, 7, 9, 10, 12, 13, 14}) ASSERT_TRUE(isdigit(v[p])) << v;
    ASSERT_NE(v.substr(6, 2), "99") << v;
    // The day is never 0 or 40.
    ASSERT_NE(Day(v) % 40, 0) << v;
    women += Day(v) > 40 ? 1 : 0;
    letters.insert(v[11]);
  }
  // Across 10000 codes, every one of the twelve municipality letters appears.
  EXPECT_EQ(letters.size(), 12u);
  // Women make up roughly half the sample: between 4500 and 5500 of 10000.
  EXPECT_GT(women, 4500);
  EXPECT_LT(women, 5500);
}

TEST(ItalyOutsideCheck, PythonStdnumAcceptsMaskedAndRandomOutputs) {
  // The check runs only where python3 exists at that path, and is skipped otherwise.
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
  std::vector<std::string> values;
  const std::vector<std::string> sources = Sources(7, 1500);
  // Format 0 masks the date and place, and format 7 masks every part.
  for (int32_t format : {0, 7}) {
    Options o;
    o.format = format;
    for (const std::string& v : Outputs(MaskAll(sources, o))) values.push_back(v);
  }
  for (const std::string& v : RandomSample(8, 1500)) values.push_back(v);
  std::string output;
  EXPECT_EQ(
      nid_test::RunStdnumCheck("from stdnum.it import codicefiscale", "codicefiscale.is_valid(v)", values, &output), 0)
      << output;
}

}  // namespace
