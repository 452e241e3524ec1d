// France: the INSEE number's forms and fields, the commune table, the key,
// masking part by part and random numbers.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "kvzp_types.h"
#include "nid_fr.h"
#include "nid_country_checks.h"
#include "nid_test_instance.h"

using namespace kvzp_test;
using nid_test::Options;
using nid_test::Outcome;
using nid_test::Outputs;
using nid_test::Validating;

namespace {

using kvzp::nid::IsCommuneInUse;
using kvzp::nid::kCommuneExclusionTable;

// The 13 leading characters with their key; a Corsican department counts
// as 20 (its letter read as 0).
std::string Insee(std::string first13) {
  // Builds a full number from its first 13 characters. A letter at index 6 ('A' or 'B', the
  // Corsican department) is replaced by '0' before the key is taken, so both read as 20. The key
  // is 97 minus the number mod 97, which always falls in 1 to 97 and is padded to two digits. For
  // example, "1841275115423" gets key 22, which gives the valid number used below. The input must
  // have at least 7 characters.
  std::string digits = first13;
  if (digits[6] == 'A' || digits[6] == 'B') digits[6] = '0';
  const int key = 97 - static_cast<int>(strtoull(digits.c_str(), nullptr, 10) % 97);
  char k[3];
  snprintf(k, sizeof k, "%02d", key);
  return first13 + k;
}

// Drops the separator at index 13 of a 16-character value and leaves a 15-character one as it is.
// For example, "1841275115423-22" becomes "184127511542322".
std::string Plain(const std::string& v) { return v.size() == 16 ? v.substr(0, 13) + v.substr(14) : v; }

// Scans communes 1 to 999 in order and returns -1 when the department has none in use. Department
// 96 is such a department.
int FirstCommuneInUse(int department) {
  for (int c = 1; c <= 999; ++c)
    if (IsCommuneInUse(department, c)) return c;
  return -1;
}

// Pads to three digits, as the commune field needs: 5 becomes "005". Twelve bytes hold any int.
std::string Three(int n) {
  char b[12];
  snprintf(b, sizeof b, "%03d", n);
  return b;
}

// France's literal and the two operand ids that ExpectStartFailures sets.
const nid_test::Country kFR{u"FR", KVZP_OPR_NID_FR_FORMAT, KVZP_OPR_NID_FR_SEP};

// rc, when given, receives the return code of the whole call.
std::vector<Outcome> MaskAll(const std::vector<std::string>& values, Options o = {}, uint16_t method = KVZP_METHOD_MASK,
                             int* rc = nullptr) {
  return nid_test::RunValues(kFR, values, o, method, rc);
}

Outcome MaskOne(const std::string& value, Options o = {}) { return MaskAll({value}, o)[0]; }

// Checks the exclusion table and IsCommuneInUse against each other, then against fixed totals and
// a few quoted rows.
TEST(FranceTable, RowsHoldTheirInvariantsAndTheQuotedRows) {
  int32_t entries = 0, lowest = 10000, highest = -1;
  // Rows are indexed by department number. Department() below maps 2B to row 0 and 2A to row 20.
  for (int d = 0; d < kvzp::nid::kDepartmentRows; ++d) {
    SCOPED_TRACE(d);
    const kvzp::nid::CommuneRow& row = kCommuneExclusionTable[d];
    // Every row holds at least one entry, so the -1 marker of an empty row still counts toward the
    // total of 4112.
    ASSERT_GE(row.count, 1);
    entries += row.count;
    // A single -1 marks a row with no exclusions.
    if (row.count == 1 && row.notInUse[0] == -1) {
      // nothing excluded
    } else {
      // Exclusions ascend strictly and stay in 1 to highest-1, so the highest commune is itself
      // always in use.
      for (int i = 0; i < row.count; ++i) {
        ASSERT_GE(row.notInUse[i], 1);
        ASSERT_LT(row.notInUse[i], row.highest);
        if (i > 0) {
          ASSERT_LT(row.notInUse[i - 1], row.notInUse[i]);
        }
      }
    }
    // Row 96 has no commune in use at all, so it is kept out of the lowest/highest range.
    if (d == 96) {
      EXPECT_EQ(row.highest, -1);
      EXPECT_EQ(FirstCommuneInUse(d), -1);
      continue;
    }
    lowest = row.highest < lowest ? row.highest : lowest;
    highest = row.highest > highest ? row.highest : highest;
    // In use runs up to highest inclusive, stops after it, and never includes commune 0.
    EXPECT_TRUE(IsCommuneInUse(d, row.highest));
    EXPECT_FALSE(IsCommuneInUse(d, row.highest + 1));
    EXPECT_FALSE(IsCommuneInUse(d, 0));
    int inUse = 0;
    for (int c = 1; c <= row.highest; ++c) inUse += IsCommuneInUse(d, c) ? 1 : 0;
    // The in-use count equals highest less the exclusions. For department 75 that is 120 - 0 =
    // 120.
    EXPECT_EQ(inUse, row.highest - (row.notInUse[0] == -1 ? 0 : row.count));
  }
  // From the official commune codes (communes, delegated and associated
  // communes, municipal districts), department 75 all in use.
  EXPECT_EQ(entries, 4112);
  // The smallest and largest highest-commune over all rows except 96.
  EXPECT_EQ(lowest, 78);
  EXPECT_EQ(highest, 909);

  // Each entry gives department, highest commune and number excluded. For example, row 0 has 366
  // with 130 excluded.
  struct Quoted {
    int department, highest, notInUse;
  } quoted[] = {{0, 366, 130}, {20, 363, 239}, {1, 457, 42}, {75, 120, 0}, {97, 801, 668}};
  for (const Quoted& q : quoted) {
    const kvzp::nid::CommuneRow& row = kCommuneExclusionTable[q.department];
    EXPECT_EQ(row.highest, q.highest) << q.department;
    EXPECT_EQ(row.notInUse[0] == -1 ? 0 : row.count, q.notInUse) << q.department;
  }
  // In row 97 every commune from 1 to 100 is out of use.
  for (int c = 1; c <= 100; ++c) EXPECT_FALSE(IsCommuneInUse(97, c)) << c;
  // Departments outside the table report no commune in use.
  EXPECT_FALSE(IsCommuneInUse(-1, 5));
  EXPECT_FALSE(IsCommuneInUse(98, 5));
}

// Each case gives a value, whether validation is on, and the status it must end with. Lengths 14
// and 17 give 4405. A dot or a separator at the wrong position gives 4406. A space inside, a
// lower-case or wrong letter, or an X gives 4407. Sex digit 3 or 0 gives 4454. Department 3A, 20,
// 96, 00 or 98 gives 4455. Month 00 or 13 gives 4456.
TEST(FranceForms, EachValueIsAcceptedOrRefusedWithItsCode) {
  const std::string valid = Insee("1841275115423");  // 184127511542322
  // Row 20 is the one the table keeps for 2A.
  const int corsica = FirstCommuneInUse(20);
  const std::string corsican = Insee(
      "28503"
      "2A" +
      Three(corsica) + "123");
  std::string realKey = corsican.substr(0, 13);  // the key with 2A read as 19
  // Indexes 5 and 6 hold the department, so this puts "19" in place of "2A".
  realKey[5] = '1';
  realKey[6] = '9';
  // Keeps "2A" in the first 13 characters but appends the key computed from 19.
  realKey = corsican.substr(0, 13) + Insee(realKey).substr(13);
  // The key is checked only with validation: "...21" passes unvalidated and gets 4458 when
  // validated. Communes 000, 121 in department 75, the first excluded commune of department 01,
  // and 050 in 97 give 4457.
  nid_test::ExpectForms(kFR, {
                                 {valid, false, 0},
                                 {valid, true, 0},
                                 {"1841275115423-22", true, 0},
                                 {"1841275115423 22", true, 0},
                                 {corsican, false, 0},
                                 {corsican, true, 0},
                                 {realKey, false, 0},
                                 {realKey, true, 4458},  // the key of 2A is taken with 20, not 19
                                 {"18412751154232", false, 4405},
                                 {"18412751154232222", false, 4405},
                                 {"1841275115423.22", false, 4406},
                                 {"184127511542 322", false, 4406},
                                 {"1841 7511542322", false, 4407},
                                 {"184122a11542322", false, 4407},
                                 {"184122C11542322", false, 4407},
                                 {"1841275X1542322", false, 4407},
                                 {"1841275115423-2X", false, 4407},
                                 {"384127511542322", false, 4454},
                                 {"084127511542322", false, 4454},
                                 {"184123A11542322", false, 4455},
                                 {"184122011542322", false, 4455},
                                 {"184129611542322", false, 4455},
                                 {"184120011542322", false, 4455},
                                 {"184129811542322", false, 4455},
                                 {"184007511542322", false, 4456},
                                 {"184137511542322", false, 4456},
                                 {Insee("1841275000423"), true, 4457},
                                 {Insee("1841275121423"), true, 4457},
                                 {Insee("1841201" + Three(kCommuneExclusionTable[1].notInUse[0]) + "423"), true, 4457},
                                 {Insee("1841201" + Three(FirstCommuneInUse(1)) + "423"), true, 0},
                                 {Insee("1841297050423"), true, 4457},
                                 {"184127511542321", true, 4458},
                                 {"184127511542321", false, 0},
                             });
}

TEST(FranceForms, RefusalsCarryTheirTokensAndIgnoringKeepsTheSource) {
  nid_test::Instance inst(KVZP_DT_VARCHAR_SZ, u"FR");
  // Sets validation on the block directly instead of through Options.
  inst.Block().flags = KVZP_FLAG_VALIDATE_INPUT;
  ASSERT_EQ(inst.Start(), 0);
  RowSet rows;
  for (const char* v : {"18412751154232", "1841275115423.22", "184122a11542322", "384127511542322", "184127511542321"})
    rows.Add({Cell::VarcharSz(v)});
  // -2 means the call ran but some row failed.
  EXPECT_EQ(inst.Run(rows.Get()), -2);
  // One code per failing row, in row order.
  ASSERT_EQ(inst.Codes(), (std::vector<int32_t>{4405, 4406, 4407, 4454, 4458}));
  std::vector<ErrorRecord> e = inst.Errors();
  EXPECT_EQ(e[0].Token(KVZP_TOKID_SRCLEN), u"14");
  EXPECT_EQ(e[0].Token(KVZP_TOKID_COUNTRY), u"France");
  EXPECT_EQ(e[1].Token(KVZP_TOKID_SRCDATA), u"1841275115423.22");
  EXPECT_EQ(e[2].Token(KVZP_TOKID_COUNTRY), u"France");
  // The sex refusal carries only one token.
  EXPECT_EQ(e[3].tokens.size(), 1u);
  // Entries number rows from 1, so the fourth value reports row 4.
  EXPECT_EQ(e[3].row, 4);
  EXPECT_EQ(e[4].Token(KVZP_TOKID_SRCDATA), u"184127511542321");
  EXPECT_NE(e[4].text.find("CONTROL KEY"), std::string::npos) << e[4].text;

  // Commune 000 refused by the masking itself (no validation): text and country.
  nid_test::Instance plain(KVZP_DT_VARCHAR_SZ, u"FR");
  ASSERT_EQ(plain.Start(), 0);
  RowSet zero;
  zero.Add({Cell::VarcharSz(Insee("1841275000423"))});
  EXPECT_EQ(plain.Run(zero.Get()), -2);
  ASSERT_EQ(plain.Codes(), (std::vector<int32_t>{4457}));
  EXPECT_EQ(plain.Errors()[0].Token(KVZP_TOKID_SRCDATA), U16(Insee("1841275000423")));
  EXPECT_EQ(plain.Errors()[0].Token(KVZP_TOKID_COUNTRY), u"France");

  // With the ignore flag, every refusal code keeps its source. The last value has 10 characters
  // and fails on length.
  nid_test::ExpectSourceKept(kFR,
                             {"384127511542322", "184129611542322", "184137511542322", Insee("1841275121423"),
                              "184127511542321", "1841275X1542322", "1841275115423.22", "1841275115"},
                             {4454, 4455, 4456, 4457, 4458, 4407, 4406, 4405});
}

TEST(FranceMask, WorkedExample) {
  // Format 0: sex, year, month and commune. Month 12 gives the permutation
  // 1 2 3 4, so sex 1 stays; 84 is even: 86; 84 mod 3 = 0: month 2;
  // department 75 is odd: commune 115 steps down to 114; k = 3 turns the
  // serial 423 into 768, sum 21 picks row 1 (3 1 2): 876; key 20.
  EXPECT_EQ(MaskOne("184127511542322").out, "186027511487620");
  // The separator is written back at index 13 as it was read, around the same masked digits and
  // key.
  EXPECT_EQ(MaskOne("1841275115423 22").out, "1860275114876 20");
  EXPECT_EQ(MaskOne("1841275115423-22").out, "1860275114876-20");
}

TEST(FranceMask, Department75CommunesRunFromOneTo120) {
  // Department 75 is odd: each commune steps down to the one before it, and
  // 001 to 120; below 101 every number is in use.
  struct Case {
    std::string commune, masked;
  } cases[] = {{"101", "100"}, {"100", "099"}, {"057", "056"}, {"001", "120"}, {"120", "119"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commune);
    // Puts the commune at indexes 7 to 9 with serial 423 and a matching key.
    const Outcome m = MaskOne(Insee("1841275" + c.commune + "423"));
    ASSERT_EQ(m.status, 0);
    EXPECT_EQ(m.out.substr(7, 3), c.masked);
    // Each output must also pass validation as a source.
    EXPECT_EQ(MaskOne(m.out, Validating()).status, 0) << m.out;
  }
}

// Formats 8 and 31 swap the two department digits: 2A and 02 trade places, 19 becomes 91, 97
// becomes 79 and 10 becomes 01. 2B, 69 and 89 stay. Formats 0, 1 and 16 leave the department
// alone.
TEST(FranceMask, DepartmentsSwapTheirDigitsSaveTheQuotedOnes) {
  struct Case {
    std::string department;
    int32_t format;
    std::string masked;
  } cases[] = {
      {"2A", 8, "02"}, {"02", 8, "2A"},  {"2B", 8, "2B"}, {"69", 8, "69"}, {"89", 8, "89"},
      {"19", 8, "91"}, {"97", 8, "79"},  {"10", 8, "01"}, {"19", 0, "19"}, {"2A", 31, "02"},
      {"2A", 0, "2A"}, {"19", 16, "19"}, {"19", 1, "19"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.department + " format " + std::to_string(c.format));
    // Department at indexes 5 and 6, commune 001.
    const std::string source = Insee("18412" + c.department + "001423");
    Options o;
    o.format = c.format;
    const Outcome m = MaskOne(source, o);
    ASSERT_EQ(m.status, 0);
    EXPECT_EQ(m.out.substr(5, 2), c.masked);
    // The commune moves with the department, into one in use there.
    const int d = c.masked == "2A" ? 20 : c.masked == "2B" ? 0 : atoi(c.masked.c_str());
    // When the department or the commune is masked, the commune must be in use in the new
    // department and the whole output must validate. Otherwise the commune stays 001.
    if (c.format == 0 || (c.format & (KVZP_NID_FR_DEPT | KVZP_NID_FR_COMMUNE)) != 0) {
      EXPECT_TRUE(IsCommuneInUse(d, atoi(m.out.substr(7, 3).c_str()))) << m.out;
      EXPECT_EQ(MaskOne(m.out, Validating()).status, 0) << m.out;
    } else {
      EXPECT_EQ(m.out.substr(7, 3), "001");
    }
  }
}

TEST(FranceMask, SexDigitsOfOneMonthArePermuted) {
  Options sex;
  sex.format = KVZP_NID_FR_SEX;
  for (int month = 1; month <= 12; ++month) {
    std::set<char> seen;
    std::string serial;
    // The four sex digits the provider accepts.
    for (char s : {'1', '2', '7', '8'}) {
      char first13[14];
      // Builds sex digit, year 84, the month, department 75, commune 115 and serial 423.
      snprintf(first13, sizeof first13, "%c84%02d75115423", s, month);
      const Outcome m = MaskOne(Insee(first13), sex);
      ASSERT_EQ(m.status, 0);
      seen.insert(m.out[0]);
      EXPECT_EQ(m.out.substr(1, 9), std::string(first13).substr(1, 9));  // only the sex moves
      if (serial.empty()) serial = m.out.substr(10, 3);
      EXPECT_EQ(m.out.substr(10, 3), serial);  // the serial is scrambled all the same
      EXPECT_NE(serial, "423");
      EXPECT_EQ(m.out, Insee(m.out.substr(0, 13)));  // and the key recomputed
    }
    // Within each month the four digits map onto all four, so the sex mapping is a permutation per
    // month.
    EXPECT_EQ(seen, (std::set<char>{'1', '2', '7', '8'})) << month;
  }
}

// The separator kind decides the output form. "As is" keeps what the source shows, or nothing.
// Kind 0 also keeps the source's space. NONE removes the separator. SPACE and DASH put theirs at
// index 13 even when the source had none.
TEST(FranceSeparators, TheKindShapesTheOutput) {
  struct Case {
    const char* value;
    int32_t kind;
    int separatorAt;  // -1: none
    char separator;
  } cases[] = {
      {"1841275115423-22", KVZP_NID_SEP_ASIS, 13, '-'},  {"1841275115423 22", 0, 13, ' '},
      {"184127511542322", KVZP_NID_SEP_ASIS, -1, 0},     {"1841275115423-22", KVZP_NID_SEP_NONE, -1, 0},
      {"1841275115423-22", KVZP_NID_SEP_SPACE, 13, ' '}, {"184127511542322", KVZP_NID_SEP_DASH, 13, '-'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " kind " + std::to_string(c.kind));
    Options o;
    o.separator = c.kind;
    const Outcome m = MaskOne(c.value, o);
    ASSERT_EQ(m.status, 0);
    // 15 characters without a separator, 16 with one.
    EXPECT_EQ(m.out.size(), c.separatorAt < 0 ? 15u : 16u) << m.out;
    if (c.separatorAt >= 0) {
      EXPECT_EQ(m.out[c.separatorAt], c.separator) << m.out;
    }
    // The digits are the same whatever the kind: the worked example's result.
    EXPECT_EQ(Plain(m.out), "186027511487620");
  }
  // What one value shows does not carry over to the next.
  std::vector<Outcome> run = MaskAll({"1841275115423-22", "184127511542322", "1841275115423 22"});
  EXPECT_EQ(Outputs(run), (std::vector<std::string>{"1860275114876-20", "186027511487620", "1860275114876 20"}));
}

TEST(FranceInit, BadOperandsFailStartUpInOrder) {
  // Formats 32 and 64 fail with 4362. Separator DOT, 3 and 32 fail with 4360. Each is followed by
  // France's code 4453.
  nid_test::ExpectStartFailures(
      kFR, 4453, u"France", {{32, 0, 4362}, {64, 1, 4362}, {0, KVZP_NID_SEP_DOT, 4360}, {1, 3, 4360}, {0, 32, 4360}});
  nid_test::Instance inst(KVZP_DT_VARCHAR_SZ, u"FR");
  inst.Operand(KVZP_OPR_NID_FR_FORMAT, KVZP_NID_FR_DEPT);
  ASSERT_EQ(inst.Start(), 0);
  // After a successful start, the provider block is the NID control block.
  auto* control = static_cast<kvzp::nid::NidControlBlock*>(inst.Block().pProviderBlock);
  // France alone selects bit 1, as the switch test also shows.
  EXPECT_EQ(control->countryBits, 1u);
  EXPECT_EQ(control->france.workingFlags, 0x30);
  EXPECT_EQ(control->france.separator, KVZP_NID_SEP_ASIS);
  EXPECT_EQ(control->france.workBufferBytes, 42);
}

// Valid numbers over every department, in the three forms.
std::vector<std::string> Sources(uint32_t seed, int count) {
  KvzpSeedRand(seed);
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    // The u16string below reads the buffer up to its first zero unit.
    KVZP_WCHAR w[kvzp::nid::kInseeUnits];
    EXPECT_EQ(kvzp::nid::RandomINSEE(w), 0);
    std::string v = Utf8(std::u16string(w));
    if (i % 3 == 1) v = v.substr(0, 13) + "-" + v.substr(13);
    if (i % 3 == 2) v = v.substr(0, 13) + " " + v.substr(13);
    out.push_back(v);
  }
  return out;
}

// Maps a number to its table row: 2A gives 20, 2B gives 0, and any other department gives its two
// digits.
int Department(const std::string& v) {
  if (v[6] == 'A') return 20;
  if (v[6] == 'B') return 0;
  return atoi(v.substr(5, 2).c_str());
}

// For each format, masks 3000 valid sources with validation on. Outputs must repeat, must validate
// again, must keep each unmasked part and the separator, and must carry an in-use commune and a
// correct key.
TEST(FranceMasking, OutputsAreValidKeepWhatIsNotMaskedAndRepeat) {
  const std::vector<std::string> sources = Sources(41, 3000);
  for (int32_t format : {0, 1, 2, 4, 8, 16, 23, 31}) {
    SCOPED_TRACE(format);
    Options o;
    o.format = format;
    o.blockFlags = KVZP_FLAG_VALIDATE_INPUT;
    // Format 0 is checked as if parts 1, 2, 4 and 16 were set.
    const int32_t parts = format == 0 ? 1 | 2 | 4 | 16 : format;
    const std::vector<Outcome> first = MaskAll(sources, o);
    // A second run over the same sources gives the same outputs, so masking depends only on the
    // value.
    EXPECT_EQ(Outputs(first), Outputs(MaskAll(sources, o)));
    const std::vector<Outcome> again = MaskAll(Outputs(first), Validating());
    for (size_t i = 0; i < sources.size(); ++i) {
      const std::string s = Plain(sources[i]);
      const std::string& v = first[i].out;
      ASSERT_EQ(first[i].status, 0) << sources[i];
      ASSERT_EQ(again[i].status, 0) << sources[i] << " -> " << v;
      ASSERT_EQ(v.size(), sources[i].size()) << v;
      // The separator, when there is one, stays at index 13 as the same character.
      ASSERT_EQ(v.size() == 16 ? v[13] : 0, sources[i].size() == 16 ? sources[i][13] : 0);
      const std::string m = Plain(v);
      if ((parts & KVZP_NID_FR_SEX) == 0) {
        ASSERT_EQ(m[0], s[0]) << v;
      }
      if ((parts & KVZP_NID_FR_YEAR) == 0) {
        ASSERT_EQ(m.substr(1, 2), s.substr(1, 2)) << v;
      }
      if ((parts & KVZP_NID_FR_MONTH) == 0) {
        ASSERT_EQ(m.substr(3, 2), s.substr(3, 2)) << v;
      }
      if ((parts & KVZP_NID_FR_DEPT) == 0) {
        ASSERT_EQ(m.substr(5, 2), s.substr(5, 2)) << v;
      }
      // The commune may move when either the department or the commune is masked, so it is
      // compared only when neither is.
      if ((parts & (KVZP_NID_FR_DEPT | KVZP_NID_FR_COMMUNE)) == 0) {
        ASSERT_EQ(m.substr(7, 3), s.substr(7, 3)) << v;
      }
      ASSERT_TRUE(IsCommuneInUse(Department(m), atoi(m.substr(7, 3).c_str()))) << v;
      ASSERT_EQ(m, Insee(m.substr(0, 13)));
    }
  }
}

// Random generation does not read the source, so "not read" at even indexes is accepted like the
// valid number at odd ones. The whole call must return 0.
std::vector<std::string> RandomSample(uint32_t seed, int count, int32_t kind = 0) {
  KvzpSeedRand(seed);
  std::vector<std::string> sources;
  for (int i = 0; i < count; ++i) sources.push_back(i % 2 ? "184127511542322" : "not read");
  Options o;
  o.separator = kind;
  int rc = -1;
  std::vector<std::string> out = Outputs(MaskAll(sources, o, KVZP_METHOD_RANDOM, &rc));
  EXPECT_EQ(rc, 0);
  return out;
}

// The same seed repeats the sample. Every output must validate, no output may fall in department
// 96, and all sex digits must appear.
TEST(FranceRandom, OutputsAreValidRepeatableAndCoverTheDepartments) {
  const std::vector<std::string> a = RandomSample(17, 20000);
  EXPECT_EQ(a, RandomSample(17, 20000));
  std::set<int> departments;
  std::set<char> sexes;
  const std::vector<Outcome> again = MaskAll(a, Validating());
  for (size_t i = 0; i < a.size(); ++i) {
    const std::string& v = a[i];
    ASSERT_EQ(v.size(), 15u) << v;  // "as is" reads no source: no separator
    ASSERT_EQ(again[i].status, 0) << v;
    ASSERT_NE(Department(v), 96) << v;
    departments.insert(Department(v));
    sexes.insert(v[0]);
  }
  // Every table row except 96, which has no commune to draw.
  EXPECT_EQ(departments.size(), 97u);
  EXPECT_EQ(sexes, (std::set<char>{'1', '2', '7', '8'}));
  for (const std::string& v : RandomSample(3, 100, KVZP_NID_SEP_SPACE)) EXPECT_EQ(v[13], ' ') << v;
}

// Numbers outside Corsica also satisfy python-stdnum's rules. (It keys 2A
// and 2B as 19 and 18, where the provider takes 20 for both.)
TEST(FranceOutsideCheck, PythonStdnumAcceptsMaskedAndRandomOutputs) {
  // Skipped where python3 cannot be run.
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
  std::vector<std::string> values;
  auto add = [&](const std::vector<std::string>& outputs) {
    for (const std::string& v : outputs)
      if (v[6] != 'A' && v[6] != 'B') values.push_back(v);
  };
  const std::vector<std::string> sources = Sources(5, 1500);
  for (int32_t format : {0, 8, 31}) {
    Options o;
    o.format = format;
    add(Outputs(MaskAll(sources, o)));
  }
  add(RandomSample(9, 1500));
  // Corsican outputs are dropped, yet more than 5000 of the 6000 values must remain.
  ASSERT_GT(values.size(), 5000u);
  std::string output;
  // Separators are stripped in Python before nir.is_valid is called.
  EXPECT_EQ(nid_test::RunStdnumCheck("from stdnum.fr import nir", "nir.is_valid(v.replace('-', '').replace(' ', ''))",
                                     values, &output),
            0)
      << output;
}

}  // namespace
