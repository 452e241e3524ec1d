// Canada: the forms of a social insurance number, validation, masking with
// and without the first group, the check digit, numeric columns, random
// numbers, and the end of every search of the masking.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kvzp_digits.h"
#include "kvzp_types.h"
#include "nid_ca.h"
#include "nid_internal.h"
#include "nid_nine_digit_test.h"

using namespace kvzp_test;
using nid_test::Instance;
using nid_test::Outputs;

namespace {

struct Options {
  int32_t format = 0;
  int32_t separator = 0;
  int16_t blockFlags = 0;
  int16_t dataType = KVZP_DT_VARCHAR_SZ;
};

using Masked = nid_test::Outcome;

std::vector<Masked> MaskCells(const std::vector<Cell>& cells, Options o = {}, uint16_t method = KVZP_METHOD_MASK) {
  return nid_test::RunCountryCells(u"CA", o.dataType, {{KVZP_OPR_NID_CA_FORMAT, o.format}, {KVZP_OPR_NID_CA_SEP, o.separator}},
                                   o.blockFlags, cells, method);
}

std::vector<Masked> MaskAll(const std::vector<std::string>& values, Options o = {}) {
  return MaskCells(nid_test::TextCells(values), o);
}

Masked MaskOne(const std::string& value, Options o = {}) { return MaskAll({value}, o)[0]; }

std::string FormOf(const std::string& v) { return nid_test::NineDigitForm(v, 7); }

int LuhnSum(const std::string& d) {
  KVZP_WCHAR w[16] = {};
  for (size_t i = 0; i < d.size(); ++i) w[i] = static_cast<KVZP_WCHAR>(d[i]);
  return kvzp::nid::SINLuhnSum(w, static_cast<int32_t>(d.size()));
}

// A valid number of the three groups, with its check digit (lastTwo above 0
// keeps the last group from 000).
std::string Valid(int first, int middle, int lastTwo) {
  char b[16];
  snprintf(b, sizeof b, "%03d%03d%02d0", first, middle, lastTwo);
  std::string v = b;
  const int s = LuhnSum(v);
  v[8] = static_cast<char>('0' + (10 - s) % 10);
  return v;
}

TEST(CanadaForms, EachLayoutIsAcceptedOrRefusedWithItsCode) {
  struct Case {
    const char* value;
    int32_t status;
    const char* form;  // of the output when accepted
  } cases[] = {
      {"046454286", 0, "plain"},      {"046-454-286", 0, "-"},        {"046 454 286", 0, " "},
      {"046.454.286", 0, "."},        {"  046454286  ", 0, "plain"},  {"123456789", 0, "plain"},  // no validation
      {"846454286", 0, "plain"},      {"04645428", 4405, nullptr},    {"0464542861", 4405, nullptr},
      {"046-454-28", 4405, nullptr},  {"046-45-4286", 4406, nullptr}, {"046-454-2861", 4405, nullptr},
      {"046-454 286", 4406, nullptr}, {"046_454_286", 4406, nullptr}, {"0464-54-286", 4406, nullptr},
      {"000454286", 4407, nullptr},   {"046000286", 4407, nullptr},   {"046454000", 4407, nullptr},
      {"04645428A", 4407, nullptr},   {"046-45A-286", 4407, nullptr}, {"-46454286", 4407, nullptr},
      {"0464-4286", 4407, nullptr},   {"+46454286", 4407, nullptr},
  };
  std::vector<std::string> values;
  for (const Case& c : cases) values.push_back(c.value);
  std::vector<Masked> out = MaskAll(values);
  for (size_t i = 0; i < values.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.value);
    EXPECT_EQ(out[i].status, c.status);
    EXPECT_EQ(out[i].rowError, c.status != 0);
    EXPECT_EQ(out[i].written, c.status == 0);
    if (c.form != nullptr) {
      EXPECT_EQ(FormOf(out[i].out), c.form) << out[i].out;
      EXPECT_EQ(out[i].out.substr(0, 3), nid_test::DigitsOf(c.value).substr(0, 3));  // the first group stays
      EXPECT_EQ(LuhnSum(nid_test::DigitsOf(out[i].out)), 0) << out[i].out;
    }
  }
}

TEST(CanadaForms, ValidationRefusesRegionEightAndAWrongCheckDigit) {
  Options v;
  v.blockFlags = KVZP_FLAG_VALIDATE_INPUT;
  Instance inst(KVZP_DT_VARCHAR_SZ, u"CA");
  inst.Block().flags = KVZP_FLAG_VALIDATE_INPUT;
  ASSERT_EQ(inst.Start(), 0);
  RowSet rows;
  rows.Add({Cell::VarcharSz("046454286")})
      .Add({Cell::VarcharSz("846454286")})
      .Add({Cell::VarcharSz("046-454-287")})
      .Add({Cell::VarcharSz("04645428")})
      .Add({Cell::VarcharSz("046454000")});
  EXPECT_EQ(inst.Run(rows.Get()), -2);
  EXPECT_EQ(rows.Status(0, 0), 0);
  EXPECT_EQ(rows.Status(1, 0), 4579);
  EXPECT_EQ(rows.Status(2, 0), 4407);
  ASSERT_EQ(inst.Codes(), (std::vector<int32_t>{4579, 4407, 4405, 4407}));
  std::vector<ErrorRecord> e = inst.Errors();
  EXPECT_EQ(e[0].row, 2);
  EXPECT_EQ(e[0].Token(KVZP_TOKID_SRCDATA), u"846454286");
  EXPECT_EQ(e[0].Token(KVZP_TOKID_COUNTRY), u"");
  EXPECT_EQ(e[1].row, 3);
  EXPECT_EQ(e[1].Token(KVZP_TOKID_SRCDATA), u"046454287");  // without separators
  EXPECT_EQ(e[1].Token(KVZP_TOKID_COUNTRY), u"Canada");
  EXPECT_EQ(e[2].Token(KVZP_TOKID_SRCLEN), u"8");
  EXPECT_EQ(e[2].Token(KVZP_TOKID_COUNTRY), u"Canada");

  // Without validation both are masked; with the keep-the-source rule the
  // refused values reach the destination and the rows carry no error.
  EXPECT_EQ(MaskOne("046-454-287").status, 0);
  v.blockFlags = KVZP_FLAG_VALIDATE_INPUT | KVZP_FLAG_IGNORE_INVALID;
  std::vector<Masked> kept = MaskAll({"846454286", "046454287", "046-454 286", "04645428", "046000286"}, v);
  const int32_t codes[] = {4579, 4407, 4406, 4405, 4407};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(kept[i].status, codes[i]);
    EXPECT_FALSE(kept[i].rowError);
    EXPECT_TRUE(kept[i].written);
  }
  EXPECT_EQ(kept[0].out, "846454286");
  EXPECT_EQ(kept[2].out, "046-454 286");
}

TEST(CanadaSeparators, TheKindShapesTheOutput) {
  const std::vector<std::string> sources = {"046454286", "046-454-286", "046 454 286", "046.454.286"};
  struct Case {
    int32_t kind;
    std::vector<std::string> forms;
  } cases[] = {
      {0, {"plain", "-", " ", "."}},
      {KVZP_NID_SEP_ASIS, {"plain", "-", " ", "."}},
      {KVZP_NID_SEP_NONE, {"plain", "plain", "plain", "plain"}},
      {KVZP_NID_SEP_DASH, {"-", "-", "-", "-"}},
      {KVZP_NID_SEP_SPACE, {" ", " ", " ", " "}},
      {KVZP_NID_SEP_DOT, {".", ".", ".", "."}},
  };
  const std::string digits = MaskOne("046454286").out;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Options o;
    o.separator = c.kind;
    std::vector<Masked> out = MaskAll(sources, o);
    for (size_t i = 0; i < sources.size(); ++i) {
      EXPECT_EQ(out[i].status, 0);
      EXPECT_EQ(FormOf(out[i].out), c.forms[i]) << out[i].out;
      EXPECT_EQ(nid_test::DigitsOf(out[i].out), digits);  // the grouping only
    }
  }
}

TEST(CanadaInit, BadOperandsAndColumnsFailStartUpInOrder) {
  struct Case {
    int32_t format, kind;
    int16_t dataType;
    int32_t precision;
    int32_t code;  // 0: starts
  } cases[] = {
      {0, 0, KVZP_DT_CHAR, 0, 0},           {1, KVZP_NID_SEP_DOT, KVZP_DT_CHAR, 0, 0},
      {3, 0, KVZP_DT_CHAR, 0, 0},           {2, 0, KVZP_DT_CHAR, 0, 4362},
      {0, 3, KVZP_DT_CHAR, 0, 4360},        {0, 32, KVZP_DT_CHAR, 0, 4360},
      {0, 0, KVZP_DT_INTEGER, 0, 0},        {0, 0, KVZP_DT_U_LONG_LONG, 0, 0},
      {0, 0, KVZP_DT_ORA_VARNUM, 0, 0},     {0, 0, KVZP_DT_DECIMAL_PKD, 9, 0},
      {0, 0, KVZP_DT_DECIMAL_PKD, 20, 0},   {0, 0, KVZP_DT_DECIMAL_PKD, 8, 4412},
      {0, 0, KVZP_DT_DECIMAL_PKD, 21, 4412}, {0, 0, KVZP_DT_DOUBLE, 0, 4354},
      {0, 0, KVZP_DT_LONG_LONG, 0, 4354},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.format) + " " + std::to_string(c.kind) + " " + std::to_string(c.dataType));
    Instance inst(c.dataType, u"CA");
    inst.Operand(KVZP_OPR_NID_CA_FORMAT, c.format).Operand(KVZP_OPR_NID_CA_SEP, c.kind);
    inst.Field().precision = c.precision;
    if (c.code == 0) {
      EXPECT_EQ(inst.Start(), 0);
      continue;
    }
    EXPECT_EQ(inst.Start(), 4353);
    EXPECT_EQ(inst.Codes(), (std::vector<int32_t>{c.code, 4578, 4353}));
    std::vector<ErrorRecord> e = inst.Errors();
    EXPECT_EQ(e[0].Token(KVZP_TOKID_COUNTRY), u"Canada");
    if (c.code == 4360) {
      EXPECT_EQ(e[0].Token(KVZP_TOKID_SEP), U16(std::to_string(c.kind)));
    }
    if (c.code == 4412) {
      EXPECT_EQ(e[0].Token(KVZP_TOKID_SRCLEN), U16(std::to_string(c.precision)));
      EXPECT_EQ(e[0].Token(KVZP_TOKID_SRC_DATATYPE), u"13");
    }
  }
  Instance missing(KVZP_DT_CHAR, u"CA");
  missing.Field().pConvertBlock = nullptr;
  EXPECT_EQ(missing.Start(), 4353);
  EXPECT_EQ(missing.Codes(), (std::vector<int32_t>{26, 4578, 4353}));
}

TEST(CanadaColumns, NumericValuesAreLeftFilledAndGoBackAsNumbers) {
  const std::string masked = MaskOne("046454286").out;
  const std::string number = std::to_string(std::stoll(masked));  // without the leading 0
  Options o;
  o.dataType = KVZP_DT_INTEGER;
  std::vector<Masked> ints = MaskCells({Cell::Int(46454286), Cell::Int(123), Cell::Int(1046454286)}, o);
  EXPECT_EQ(ints[0].status, 0);
  EXPECT_EQ(ints[0].out, number);
  EXPECT_EQ(ints[1].status, 4407);  // 000000123: a group 000
  EXPECT_EQ(ints[2].status, 4405);  // ten digits
  o.dataType = KVZP_DT_U_LONG_LONG;
  EXPECT_EQ(MaskCells({Cell::ULongLong(46454286)}, o)[0].out, number);
  o.dataType = KVZP_DT_DECIMAL_PKD;
  EXPECT_EQ(MaskCells({Cell::DecPkd("46454286")}, o)[0].out, number);
  o.dataType = KVZP_DT_U_INTEGER;
  EXPECT_EQ(MaskCells({Cell::UInt(46454286)}, o)[0].out, number);
  // An Oracle number: length 5, exponent byte, base-100 digits plus one (46 45 42 86).
  o.dataType = KVZP_DT_ORA_VARNUM;
  Masked varnum = MaskCells({Cell::OraVarnum(std::string("\x05\xC4\x2F\x2E\x2B\x57", 6))}, o)[0];
  EXPECT_EQ(varnum.status, 0);
  EXPECT_EQ(number, "46600078");
  EXPECT_EQ(varnum.out, "05c42f3d014f");  // 46 60 00 78
  // A zero is passed through as a numeric empty value, never left at -1.
  o.dataType = KVZP_DT_INTEGER;
  Masked zero = MaskCells({Cell::Int(0)}, o)[0];
  EXPECT_EQ(zero.status, 75);
  EXPECT_FALSE(zero.rowError);
  // Separators cannot go into a number.
  o.dataType = KVZP_DT_INTEGER;
  o.separator = KVZP_NID_SEP_DASH;
  Masked dashed = MaskCells({Cell::Int(46454286)}, o)[0];
  EXPECT_NE(dashed.status, 0);
  EXPECT_TRUE(dashed.rowError);
}

TEST(CanadaMask, AllNineDigitsNeverGiveRegionEightOrAZeroGroup) {
  Options all;
  all.format = 1;
  std::vector<std::string> sources;
  for (int i = 0; i < 3000; ++i) sources.push_back(Valid(i % 8 == 0 ? 800 + i % 100 : i % 800 + 1, i % 999 + 1, i % 99 + 1));
  const std::vector<Masked> out = MaskAll(sources, all);
  int kept = 0;
  for (size_t i = 0; i < sources.size(); ++i) {
    SCOPED_TRACE(sources[i]);
    if (sources[i][0] == '8' && out[i].status == 4579) continue;  // region 8 that cannot be masked away
    ASSERT_EQ(out[i].status, 0);
    const std::string& v = out[i].out;
    ASSERT_EQ(FormOf(v), "plain");
    ASSERT_NE(v[0], '8');
    ASSERT_NE(v.substr(0, 3), "000");
    ASSERT_NE(v.substr(3, 3), "000");
    ASSERT_NE(v.substr(6, 3), "000");
    ASSERT_EQ(LuhnSum(v), 0);
    if (v.substr(0, 3) == sources[i].substr(0, 3)) ++kept;
  }
  EXPECT_LT(kept, 100);  // the first group changes
  EXPECT_EQ(Outputs(out), Outputs(MaskAll(sources, all)));
}

TEST(CanadaMask, RepeatableAndStable) {
  // The same value always gives the same result, in this process or another.
  const std::vector<std::string> sources = {"046454286", "130692544", "527-439-012", "999 999 998"};
  const std::vector<std::string> first = Outputs(MaskAll(sources));
  EXPECT_EQ(first, Outputs(MaskAll(sources)));
  Options all;
  all.format = 1;
  const std::vector<std::string> moved = Outputs(MaskAll(sources, all));
  for (size_t i = 0; i < sources.size(); ++i) EXPECT_EQ(LuhnSum(nid_test::DigitsOf(first[i])), 0) << first[i];
  EXPECT_EQ(first[0], "046600078");
  EXPECT_EQ(moved[0], "563600071");
}

TEST(CanadaCheckDigit, TheRepairNeverGoesBelowZero) {
  // The tail's last digit is 0 before the repair: every Luhn sum from 1 to
  // 9 has to come back as a digit 1 to 9, never as a sign and a digit.
  std::set<int32_t> sums;
  KVZP_WCHAR head[4], tail[7], out[10];
  for (int h = 0; h < 1000; h += 7) {
    for (int t = 0; t < 100000; t += 97) {
      FormatDigitsW(h, 3, head);
      FormatDigitsW(t * 10, 6, tail);
      KVZP_WCHAR before[10];
      for (int i = 0; i < 3; ++i) before[i] = head[i];
      for (int i = 0; i < 6; ++i) before[3 + i] = tail[i];
      sums.insert(kvzp::nid::SINLuhnSum(before, 9));
      kvzp::nid::FixSINCheckDigit(head, tail, out);
      ASSERT_EQ(out[9], 0);
      for (int i = 0; i < 9; ++i) ASSERT_TRUE(out[i] >= u'0' && out[i] <= u'9') << h << " " << t;
      ASSERT_EQ(kvzp::nid::SINLuhnSum(out, 9), 0);
    }
  }
  EXPECT_EQ(sums.size(), 10u);
}

// The tail search scrambles the tail until the middle group and the last
// group are not 000. Its steps depend on the key only through key mod 36
// (the permutation of four positions and the offset key mod 9), on the head
// only through the head's share of the Luhn sum, and on the tail only
// through its first five digits: every state of every such class ends
// within the bound.
TEST(CanadaSearch, TheTailSearchEndsFromEveryState) {
  constexpr int kStates = 100000;  // the tail's first five digits
  // A head for each pair of key class and Luhn share that the heads give.
  std::map<int, std::map<int, int>> heads;  // key class -> share -> first group
  for (int first = 1; first <= 999; ++first) {
    const int key = first > 800 ? first - 100 : first;
    KVZP_WCHAR h[10];
    FormatDigitsW(first, 3, h);
    for (int i = 3; i < 9; ++i) h[i] = u'0';
    heads[key % 36].emplace(kvzp::nid::SINLuhnSum(h, 9), first);
  }
  ASSERT_EQ(heads.size(), 36u);
  int worst = 0, classes = 0;
  std::vector<int> nextStore(kStates), stepsStore(kStates), walkStore(kStates);
  std::vector<char> goodStore(kStates);
  // Plain pointers keep the unoptimised builds quick.
  int* next = nextStore.data();
  int* steps = stepsStore.data();
  int* walk = walkStore.data();
  char* good = goodStore.data();
  for (const auto& byKey : heads) {
    // One scramble from every state; the key of the class stands for all.
    const int key = byKey.second.begin()->second > 800 ? byKey.second.begin()->second - 100
                                                        : byKey.second.begin()->second;
    KVZP_WCHAR tail[7], head[4], result[10];
    for (int s = 0; s < kStates; ++s) {
      FormatDigitsW(s * 10, 6, tail);
      kvzp::nid::ScrambleSINTail(tail, key, key % 9);
      ASSERT_EQ(tail[5], u'0');
      uint32_t n = 0;
      ASSERT_EQ(ParseDigitsW(tail, 5, 5, &n), 0);
      next[s] = static_cast<int>(n);
    }
    for (const auto& byShare : byKey.second) {
      ++classes;
      FormatDigitsW(byShare.second, 3, head);
      // Good: middle group not 000, and the last group (two tail digits and
      // the check digit) not 000.
      for (int s = 0; s < kStates; ++s) {
        bool ok = s >= 100;
        if (ok && s % 100 == 0) {
          FormatDigitsW(s * 10, 6, tail);
          kvzp::nid::FixSINCheckDigit(head, tail, result);
          ok = result[8] != u'0';
        }
        good[s] = ok;
        steps[s] = 0;  // unknown; -2 on the walk; -1 never
      }
      // steps[s]: scrambles from s until the tail is good.
      for (int s0 = 0; s0 < kStates; ++s0) {
        int n = 0;
        int s = s0;
        while (steps[s] == 0) {
          steps[s] = -2;
          walk[n++] = s;
          if (good[next[s]]) break;
          s = next[s];
        }
        if (n == 0) continue;
        int v = good[next[walk[n - 1]]] ? 1 : (steps[s] > 0 ? steps[s] + 1 : -1);
        while (n > 0) {
          steps[walk[--n]] = v;
          if (v > 0) ++v;
        }
      }
      for (int s = 0; s < kStates; ++s) {
        ASSERT_GT(steps[s], 0) << "head " << byShare.second << " tail " << s;
        worst = std::max(worst, steps[s]);
      }
    }
  }
  EXPECT_GT(classes, 350);
  EXPECT_LE(worst, kvzp::nid::kSinMaxRepeats);
  EXPECT_LE(worst, 8);  // in fact a few scrambles at most
  // And the search itself agrees on a whole row of tails.
  for (int first : {46, 527, 899}) {
    KVZP_WCHAR head[4], tail[7], result[10];
    FormatDigitsW(first, 3, head);
    for (int t = 0; t < 1000000; t += 71) {
      FormatDigitsW(t, 6, tail);
      ASSERT_EQ(kvzp::nid::ScrambleSINTailUntilValid(head, tail, first > 800 ? first - 100 : first, result), 0);
      ASSERT_EQ(kvzp::nid::SINLuhnSum(result, 9), 0);
    }
  }
}

// The head search scrambles the head (a permutation of the 1000 heads for a
// middle group) until it does not begin with 8, is not 000 and the last
// group is not 000. Over every middle group, every head and both kinds of
// tail (last group depending on the check digit or not), it ends with a head
// or, only for a head that begins with 8, with 4579.
TEST(CanadaSearch, TheHeadSearchEndsFromEveryStateAndOnlyRegionEightFails) {
  int failed = 0, started = 0;
  for (int middle = 1; middle <= 999; ++middle) {
    for (int lastTwo : {0, 11}) {
      KVZP_WCHAR tail[7];
      FormatDigitsW(middle * 1000 + lastTwo * 10, 6, tail);
      for (int first = 1; first <= 999; ++first) {
        KVZP_WCHAR head[4], result[10];
        FormatDigitsW(first, 3, head);
        kvzp::nid::FixSINCheckDigit(head, tail, result);
        if (result[6] == u'0' && result[7] == u'0' && result[8] == u'0') continue;  // the tail search goes on
        ++started;
        const int32_t rc = kvzp::nid::ScrambleSINHeadUntilValid(head, tail, result);
        if (rc != 0) {
          ASSERT_EQ(rc, 4579);
          ASSERT_EQ(first / 100, 8) << first << " " << middle;
          ++failed;
          continue;
        }
        ASSERT_NE(head[0], u'8');
        ASSERT_FALSE(head[0] == u'0' && head[1] == u'0' && head[2] == u'0');
        ASSERT_FALSE(result[6] == u'0' && result[7] == u'0' && result[8] == u'0');
        ASSERT_EQ(kvzp::nid::SINLuhnSum(result, 9), 0);
      }
    }
  }
  EXPECT_GT(started, 1800000);
  EXPECT_GT(failed, 0);  // such heads exist, and end
  EXPECT_LT(failed, started / 100);
}

TEST(CanadaMask, ARegionEightThatCannotMoveIsRefusedNotHung) {
  // Find a value whose head search fails and check the cell ends with 4579
  // and, with the keep-the-source rule, keeps its source.
  std::string found;
  for (int first = 800; first <= 899 && found.empty(); ++first)
    for (int middle = 1; middle <= 999 && found.empty(); ++middle) {
      const std::string v = Valid(first, middle, 37);
      int32_t out = 0;
      if (kvzp::nid::MaskSIN(std::stoi(v), &out, 0x20) == 4579) found = v;
    }
  ASSERT_FALSE(found.empty());
  Options all;
  all.format = 1;
  Masked m = MaskOne(found, all);
  EXPECT_EQ(m.status, 4579);
  EXPECT_TRUE(m.rowError);
  all.blockFlags = KVZP_FLAG_IGNORE_INVALID;
  m = MaskOne(found, all);
  EXPECT_EQ(m.status, 4579);
  EXPECT_FALSE(m.rowError);
  EXPECT_EQ(m.out, found);
}

std::vector<std::string> RandomSample(uint32_t seed, Options o, int count) {
  KvzpSeedRand(seed);
  std::vector<Cell> cells;
  for (int i = 0; i < count; ++i) cells.push_back(i % 2 ? Cell::VarcharSz("not read") : Cell::Null(KVZP_DT_VARCHAR_SZ));
  return Outputs(MaskCells(cells, o, KVZP_METHOD_RANDOM));
}

TEST(CanadaRandom, OutputsAreValidAndSpread) {
  const std::vector<std::string> a = RandomSample(29, {}, 5000);
  EXPECT_EQ(a, RandomSample(29, {}, 5000));
  std::set<char> regions;
  std::set<std::string> distinct;
  for (const std::string& v : a) {
    ASSERT_EQ(FormOf(v), "plain") << v;
    ASSERT_NE(v[0], '8');
    ASSERT_NE(v.substr(0, 3), "000");
    ASSERT_NE(v.substr(3, 3), "000");
    ASSERT_NE(v.substr(6, 3), "000");
    ASSERT_EQ(LuhnSum(v), 0) << v;
    regions.insert(v[0]);
    distinct.insert(v);
  }
  EXPECT_EQ(regions.size(), 9u);
  EXPECT_GT(distinct.size(), 4990u);
  Options validate;
  validate.blockFlags = KVZP_FLAG_VALIDATE_INPUT;
  for (const Masked& m : MaskAll(a, validate)) ASSERT_EQ(m.status, 0);
  Options dots;
  dots.separator = KVZP_NID_SEP_DOT;
  for (const std::string& v : RandomSample(3, dots, 100)) EXPECT_EQ(FormOf(v), ".") << v;
}

TEST(CanadaOutsideCheck, PythonStdnumAcceptsMaskedAndRandomOutputs) {
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
  std::vector<std::string> sources;
  for (int i = 0; i < 1000; ++i) {
    std::string v = Valid(i % 799 + 1, (i * 37) % 999 + 1, i % 99 + 1);
    if (i % 3 == 1) v = v.substr(0, 3) + "-" + v.substr(3, 3) + "-" + v.substr(6);
    sources.push_back(v);
  }
  std::vector<std::string> values = Outputs(MaskAll(sources));
  Options all;
  all.format = 1;
  for (const std::string& v : Outputs(MaskAll(sources, all))) values.push_back(v);
  for (const std::string& v : RandomSample(8, {}, 1000)) values.push_back(v);
  std::string output;
  EXPECT_EQ(nid_test::RunStdnumCheck("from stdnum.ca import sin", "sin.is_valid(v)", values, &output), 0) << output;
}

}  // namespace
