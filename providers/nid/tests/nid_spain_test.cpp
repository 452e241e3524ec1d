// Spain: the DNI and NIE forms, the check letter, the digit scramble and
// random generation.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <set>
#include <thread>
#include <string>
#include <vector>

#include "kvzp_types.h"
#include "nid_internal.h"
#include "nid_test_instance.h"

using namespace kvzp_test;
using nid_test::Instance;

namespace {

// These are the 23 check letters, indexed by the seven-digit number mod 23. For example 1234567
// mod 23 = 19 gives 'L', and 20 gives 'C'.
constexpr char kLetters[] = "TRWAGMYFPDXBNJZSQVHLCKE";

// The provider's own check of an output: the form it names and a letter
// that matches its seven digits.
std::string FormOf(const std::string& v) {
  // The check requires seven digits starting at index at, and a value too short to hold them fails
  // at once.
  auto digitsOk = [&](size_t at) {
    if (v.size() < at + 7) return false;
    for (size_t i = at; i < at + 7; ++i)
      if (v[i] < '0' || v[i] > '9') return false;
    return true;
  };
  // The last character must equal the letter of the seven digits starting at at, compared
  // case-sensitively.
  auto letterOk = [&](size_t at) { return v.back() == kLetters[atoi(v.substr(at, 7).c_str()) % 23]; };
  if (v.size() == 8 && digitsOk(0) && letterOk(0)) return "DNI";
  // A nine-character DNI not starting with X must have '-' or ' ' at index 7. The form is then
  // named "DNI" plus that separator.
  if (v.size() == 9 && v[0] != 'X' && (v[7] == '-' || v[7] == ' ') && digitsOk(0) && letterOk(0))
    return std::string("DNI") + v[7];
  if (v.size() == 9 && v[0] == 'X' && digitsOk(1) && letterOk(1)) return "NIE";
  // An eleven-character NIE needs the same separator, '-' or ' ', at indexes 1 and 9, with the
  // digits starting at index 2.
  if (v.size() == 11 && v[0] == 'X' && v[1] == v[9] && (v[1] == '-' || v[1] == ' ') && digitsOk(2) &&
      letterOk(2))
    return std::string("NIE") + v[1];
  return "invalid";
}

// The result of masking one value: rc is what Run returned, while status, rowError and out come
// from the single cell.
struct Masked {
  int rc;
  int32_t status;
  uint8_t rowError;
  std::string out;
};

// Each call uses a fresh instance, so no state passes between calls. A separator of 0 leaves the
// separator operand unset, and flags go straight into the block.
Masked MaskOne(const std::string& value, int16_t flags = 0, int32_t separator = 0,
               uint16_t method = KVZP_METHOD_MASK) {
  Instance inst;
  if (separator != 0) inst.Operand(KVZP_OPR_NID_ES_SEP, separator);
  inst.Block().flags = flags;
  EXPECT_EQ(inst.Start(), 0);
  RowSet rows;
  rows.Add({Cell::VarcharSz(value)});
  int rc = inst.Run(rows.Get(), method);
  return {rc, rows.Status(0, 0), static_cast<uint8_t>(rows.HasError(0)), rows.Bytes(0, 0)};
}

TEST(SpainForms, EachLayoutIsAcceptedOrRefusedWithItsCode) {
  struct Case {
    const char* value;
    int32_t status;
    const char* form;  // of the output when accepted
  } cases[] = {
      {"1234567L", 0, "DNI"},
      {"1234567-L", 0, "DNI-"},
      {"1234567 L", 0, "DNI "},
      {"X1234567L", 0, "NIE"},
      {"X-1234567-L", 0, "NIE-"},
      {"X 1234567 L", 0, "NIE "},
      {"  1234567L  ", 0, "DNI"},     // trimmed first
      {"12345678Z", 4406, nullptr},   // an eight-digit DNI: position 7 holds a digit
      {"x1234567L", 4406, nullptr},   // lower-case x is read as a DNI
      {"Y1234567L", 4406, nullptr},
      {"1234567_L", 4406, nullptr},
      {"X-1234567 L", 4406, nullptr}, // separators differ
      {"X_1234567_L", 4406, nullptr},
      {"-1234567-LL", 4406, nullptr}, // eleven characters without the X
      {"1234567890", 4407, nullptr},  // ten characters
      {"12A4567L", 4407, nullptr},
      {"12A4567-L", 4407, nullptr},
      {"X12A4567L", 4407, nullptr},
      {"X-12A4567-L", 4407, nullptr},
      {"1234567", 4405, nullptr},
      {"X12345678901", 4405, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Masked m = MaskOne(c.value);
    EXPECT_EQ(m.status, c.status);
    // Every refusal in this table makes Run return -2 and marks the row in error. An accepted
    // value leaves rc at 0.
    EXPECT_EQ(m.rc, c.status == 0 ? 0 : -2);
    EXPECT_EQ(m.rowError, c.status == 0 ? 0 : 1);
    if (c.form != nullptr) {
      EXPECT_EQ(FormOf(m.out), c.form) << m.out;
    }
  }
}

TEST(SpainForms, RefusalsCarryTheirTokens) {
  Instance inst;
  inst.Block().flags = KVZP_FLAG_VALIDATE_INPUT;
  ASSERT_EQ(inst.Start(), 0);
  RowSet rows;
  // The first value is trimmed to seven characters (4405), the second mixes separators (4406), and
  // the third has a wrong letter, which is refused only because validation is on (4479).
  rows.Add({Cell::VarcharSz(" 1234567 ")}).Add({Cell::VarcharSz("X-1234567 L")}).Add({Cell::VarcharSz("1234567A")});
  EXPECT_EQ(inst.Run(rows.Get()), -2);
  std::vector<ErrorRecord> e = inst.Errors();
  ASSERT_EQ(inst.Codes(), (std::vector<int32_t>{4405, 4406, 4479}));
  // Rows are counted from 1. SRCDATA and SRCLEN hold the trimmed value, not the padded source.
  EXPECT_EQ(e[0].row, 1);
  EXPECT_EQ(e[0].Token(KVZP_TOKID_SRCDATA), u"1234567");
  EXPECT_EQ(e[0].Token(KVZP_TOKID_SRCLEN), u"7");
  EXPECT_EQ(e[0].Token(KVZP_TOKID_COUNTRY), u"Spain");
  EXPECT_EQ(e[1].row, 2);
  EXPECT_EQ(e[1].Token(KVZP_TOKID_SRCDATA), u"X-1234567 L");
  EXPECT_EQ(e[1].Token(KVZP_TOKID_COUNTRY), u"Spain");
  EXPECT_EQ(e[2].row, 3);
  // The wrong-letter entry carries only the source value, with no country token.
  EXPECT_EQ(e[2].tokens.size(), 1u);
  EXPECT_EQ(e[2].Token(KVZP_TOKID_SRCDATA), u"1234567A");
  // The catalogue's texts take the tokens.
  EXPECT_NE(e[1].text.find("X-1234567 L"), std::string::npos) << e[1].text;
}

TEST(SpainLetter, ValidationRefusesAWrongLetterAndMaskingMendsIt) {
  // 1234567 mod 23 = 19: L.
  EXPECT_EQ(MaskOne("1234567L", KVZP_FLAG_VALIDATE_INPUT).status, 0);
  EXPECT_EQ(MaskOne("X1234567L", KVZP_FLAG_VALIDATE_INPUT).status, 0);
  // A lower-case letter counts as a wrong letter, since the letter comparison is case-sensitive.
  EXPECT_EQ(MaskOne("1234567l", KVZP_FLAG_VALIDATE_INPUT).status, 4479);
  Masked wrong = MaskOne("1234567A", KVZP_FLAG_VALIDATE_INPUT);
  EXPECT_EQ(wrong.status, 4479);
  EXPECT_EQ(wrong.rowError, 1);
  Masked passed = MaskOne("1234567A");
  EXPECT_EQ(passed.status, 0);
  // Without validation the source letter is not used. The output letter comes from the masked
  // digits, so a wrong letter masks exactly as the right one does.
  EXPECT_EQ(passed.out, MaskOne("1234567L").out);
  EXPECT_EQ(FormOf(passed.out), "DNI");
}

TEST(SpainScramble, WorkedExample) {
  // Digits 1234567: last odd, so k = 1; the shifted digits are 2468024;
  // p = 3*5*7*9*1*3*5 mod 5040 = 4095 gives the positions 4 1 6 2 5 3.
  const KVZP_WCHAR digits[] = u"1234567";
  int32_t out[7];
  kvzp::nid::ScrambleDNIDigits(digits, out);
  EXPECT_EQ((std::vector<int32_t>(out, out + 7)), (std::vector<int32_t>{2, 0, 4, 4, 6, 2, 8}));
  // 2044628 mod 23 = 20: C.
  EXPECT_EQ(MaskOne("1234567L").out, "2044628C");
  // The NIE keeps its X and both dashes around the same masked digits and letter as the DNI above.
  EXPECT_EQ(MaskOne("X-1234567-L").out, "X-2044628-C");
}

TEST(SpainScramble, FirstDigitHangsOnTheFirstAndLastDigitsOnly) {
  // For each of the 100 first and last digit pairs, four different middles must give one and the
  // same masked first digit.
  for (int first = 0; first < 10; ++first) {
    for (int last = 0; last < 10; ++last) {
      std::set<int32_t> leads;
      for (int middle : {0, 12345, 99999, 50607}) {
        char text[8];
        // "%d%05d%d" yields seven digits, for example first 3, middle 12345, last 9 gives
        // "3123459". The eight-element copy below includes the terminator.
        snprintf(text, sizeof text, "%d%05d%d", first, middle, last);
        KVZP_WCHAR w[8];
        for (int i = 0; i < 8; ++i) w[i] = static_cast<KVZP_WCHAR>(text[i]);
        int32_t out[7];
        kvzp::nid::ScrambleDNIDigits(w, out);
        leads.insert(out[0]);
      }
      EXPECT_EQ(leads.size(), 1u) << first << " " << last;
    }
  }
}

// DASH and SPACE impose their separator, NONE removes it, and ASIS or an unset kind (0) keeps the
// separator the source has.
TEST(SpainSeparators, TheSeparatorKindShapesTheOutput) {
  struct Case {
    const char* value;
    int32_t kind;
    const char* form;
  } cases[] = {
      {"X1234567L", KVZP_NID_SEP_DASH, "NIE-"},  {"X1234567L", KVZP_NID_SEP_SPACE, "NIE "},
      {"1234567 L", KVZP_NID_SEP_NONE, "DNI"},   {"X 1234567 L", KVZP_NID_SEP_NONE, "NIE"},
      {"1234567-L", KVZP_NID_SEP_ASIS, "DNI-"},  {"1234567L", KVZP_NID_SEP_DASH, "DNI-"},
      {"1234567-L", KVZP_NID_SEP_SPACE, "DNI "}, {"X-1234567-L", 0, "NIE-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " kind " + std::to_string(c.kind));
    Masked m = MaskOne(c.value, 0, c.kind);
    EXPECT_EQ(m.status, 0);
    EXPECT_EQ(FormOf(m.out), c.form) << m.out;
  }
  // What one value shows does not carry over to the next.
  Instance inst;
  ASSERT_EQ(inst.Start(), 0);
  RowSet rows;
  for (const char* v : {"1234567-L", "1234567L", "X 1234567 L", "X1234567L"}) rows.Add({Cell::VarcharSz(v)});
  EXPECT_EQ(inst.Run(rows.Get()), 0);
  EXPECT_EQ(FormOf(rows.Bytes(0, 0)), "DNI-");
  EXPECT_EQ(FormOf(rows.Bytes(1, 0)), "DNI");
  EXPECT_EQ(FormOf(rows.Bytes(2, 0)), "NIE ");
  EXPECT_EQ(FormOf(rows.Bytes(3, 0)), "NIE");
}

TEST(SpainInit, SeparatorKindDotIsRefusedInOrder) {
  // The dot kind and the out-of-range numbers 3 and 32 are all refused by Start, with the same
  // three codes in the same order.
  for (int32_t kind : {KVZP_NID_SEP_DOT, 3, 32}) {
    Instance inst;
    inst.Operand(KVZP_OPR_NID_ES_SEP, kind);
    EXPECT_EQ(inst.Start(), 4353);
    EXPECT_EQ(inst.Codes(), (std::vector<int32_t>{4360, 4478, 4353}));
    std::vector<ErrorRecord> e = inst.Errors();
    // The first entry carries the refused number as text, along with the country, and row 0
    // because no row has been read yet.
    EXPECT_EQ(e[0].Token(KVZP_TOKID_SEP), U16(std::to_string(kind)));
    EXPECT_EQ(e[0].Token(KVZP_TOKID_COUNTRY), u"Spain");
    EXPECT_EQ(e[0].row, 0);
    // After the failed Start the block holds no provider state.
    EXPECT_EQ(inst.Block().pProviderBlock, nullptr);
  }
}

// Every output of masking, over all final digits and many others, is a
// valid identifier of the source's form, and masking is repeatable.
std::vector<std::string> MaskedSample(std::vector<std::string>* sources) {
  Instance inst;
  EXPECT_EQ(inst.Start(), 0);
  RowSet rows;
  // There are 2000 sources, cycling through five layouts by i % 5. For example i = 0 gives 13,
  // "0000013", letter 'J', and i = 1 gives 7932, "0007932-C". (9i + 3) mod 10 takes all ten
  // values, so every final digit appears.
  for (int i = 0; i < 2000; ++i) {
    char digits[8];
    // The largest product, 1999 * 7919, stays well within int, and %07d pads to seven digits.
    snprintf(digits, sizeof digits, "%07d", (i * 7919 + 13) % 10000000);
    // Each source gets its correct letter, so every source is valid.
    const char letter = kLetters[atoi(digits) % 23];
    std::string v;
    switch (i % 5) {
      case 0: v = std::string(digits) + letter; break;
      case 1: v = std::string(digits) + "-" + letter; break;
      case 2: v = std::string("X") + digits + letter; break;
      case 3: v = std::string("X ") + digits + " " + letter; break;
      default: v = std::string(digits) + " " + letter; break;
    }
    sources->push_back(v);
    rows.Add({Cell::VarcharSz(v)});
  }
  EXPECT_EQ(inst.Run(rows.Get()), 0);
  std::vector<std::string> out;
  for (size_t i = 0; i < rows.Rows(); ++i) out.push_back(rows.Bytes(i, 0));
  return out;
}

TEST(SpainMasking, OutputsAreValidKeepTheirFormAndRepeat) {
  std::vector<std::string> sources, again;
  std::vector<std::string> first = MaskedSample(&sources);
  std::vector<std::string> second = MaskedSample(&again);
  ASSERT_EQ(first.size(), sources.size());
  // Two fresh instances over the same sources must give identical outputs.
  EXPECT_EQ(first, second);
  for (size_t i = 0; i < first.size(); ++i) {
    ASSERT_EQ(FormOf(first[i]), FormOf(sources[i])) << sources[i] << " -> " << first[i];
    // Each output is fed back with validation on and must pass.
    ASSERT_EQ(MaskOne(first[i], KVZP_FLAG_VALIDATE_INPUT).status, 0) << first[i];
  }
}

TEST(SpainMasking, InstancesOnThreadsOfTheirOwnShareNothing) {
  std::vector<std::string> sources;
  const std::vector<std::string> expected = MaskedSample(&sources);
  std::vector<std::vector<std::string>> results(4);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < results.size(); ++t)
    threads.emplace_back([&, t] {
      std::vector<std::string> ignored;
      // Three rounds per thread each create and run a new instance, and the last result must still
      // match the single-threaded one.
      for (int round = 0; round < 3; ++round) results[t] = MaskedSample(&ignored);
    });
  for (std::thread& t : threads) t.join();
  for (const std::vector<std::string>& r : results) EXPECT_EQ(r, expected);
}

std::vector<std::string> RandomSample(uint32_t seed, int32_t kind, int count) {
  // The seed is set before the instance is created, so the same seed and kind give the same
  // outputs.
  KvzpSeedRand(seed);
  Instance inst;
  if (kind != 0) inst.Operand(KVZP_OPR_NID_ES_SEP, kind);
  EXPECT_EQ(inst.Start(), 0);
  RowSet rows;
  // Half the rows hold text that is no identifier at all. The run must still return 0, since the
  // random method ignores the source.
  for (int i = 0; i < count; ++i) rows.Add({Cell::VarcharSz(i % 2 ? "1234567L" : "not read")});
  EXPECT_EQ(inst.Run(rows.Get(), KVZP_METHOD_RANDOM), 0);
  std::vector<std::string> out;
  for (size_t i = 0; i < rows.Rows(); ++i) out.push_back(rows.Bytes(i, 0));
  return out;
}

TEST(SpainRandom, OutputsAreValidRepeatableWithTheSeedAndZeroPadded) {
  std::vector<std::string> a = RandomSample(77, 0, 3000);
  EXPECT_EQ(a, RandomSample(77, 0, 3000));
  int dni = 0, nie = 0, padded = 0;
  for (const std::string& v : a) {
    const std::string form = FormOf(v);
    ASSERT_TRUE(form == "DNI" || form == "NIE") << v;
    const int32_t n = atoi(v.substr(form == "NIE" ? 1 : 0, 7).c_str());
    // Numbers below 930000 come out as NIEs and all the others as DNIs.
    EXPECT_EQ(form == "NIE", n < 930000) << v;
    if (form == "DNI") ++dni; else ++nie;
    // Any number below 1000000 is written with at least one leading zero, to keep seven digits.
    if (n < 1000000) ++padded;
    ASSERT_EQ(MaskOne(v, KVZP_FLAG_VALIDATE_INPUT).status, 0) << v;
  }
  EXPECT_GT(dni, 0);
  EXPECT_GT(nie, 0);
  EXPECT_GT(padded, nie);  // the DNIs from 930000 to 999999 are padded too
  for (const std::string& v : RandomSample(5, KVZP_NID_SEP_DASH, 200)) {
    const std::string form = FormOf(v);
    EXPECT_TRUE(form == "DNI-" || form == "NIE-") << v;
  }
  // Kind "as is" reads no source, so it writes no separator.
  for (const std::string& v : RandomSample(6, KVZP_NID_SEP_ASIS, 200)) EXPECT_EQ(v.find_first_of("- "), std::string::npos);
}

TEST(SpainRandom, DrawsCoverTheWholeRange) {
  KvzpSeedRand(11);
  int32_t low = 10000000, high = -1;
  std::set<int32_t> lastFive;
  for (int i = 0; i < 20000; ++i) {
    int32_t n;
    kvzp::nid::RandomDNINumber(&n);
    ASSERT_GE(n, 0);
    ASSERT_LE(n, 9999999);
    low = n < low ? n : low;
    high = n > high ? n : high;
    // For example n = 1234567 gives 34567 / 10000 = 3.
    lastFive.insert(n % 100000 / 10000);
  }
  EXPECT_LT(low, 100000);
  EXPECT_GT(high, 9900000);
  EXPECT_EQ(lastFive.size(), 10u);  // the fifth digit from the right takes every value
}

// The outputs also satisfy an outside implementation of the rules. Its DNI
// has eight digits: the provider's seven-digit DNI is given a leading zero,
// which leaves the number and its letter unchanged.
TEST(SpainOutsideCheck, PythonStdnumAcceptsMaskedAndRandomOutputs) {
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
  std::vector<std::string> sources;
  std::vector<std::string> values = MaskedSample(&sources);
  // The values checked are the 2000 masked outputs plus 1000 random ones with the space separator.
  for (const std::string& v : RandomSample(3, KVZP_NID_SEP_SPACE, 1000)) values.push_back(v);
  std::string output;
  EXPECT_EQ(nid_test::RunStdnumCheck("from stdnum.es import dni, nie",
                                     "nie.is_valid(v) if v.startswith('X') else dni.is_valid('0' + v)", values,
                                     &output),
            0)
      << output;
}

}  // namespace
