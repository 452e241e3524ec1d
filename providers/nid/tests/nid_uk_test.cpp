// United Kingdom: the forms of a national insurance number, the prefix
// table, suffixes, masking with and without prefix moving, random numbers.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "kvzp_digits.h"
#include "kvzp_types.h"
#include "nid_internal.h"
#include "nid_test_instance.h"

using namespace kvzp_test;
using nid_test::Instance;

namespace {

// Tests the provider's UK national insurance number handling, both through its entry points and by
// calling its internal masking and prefix functions directly. MaskAll builds one UK instance with
// the format, separator and form-flag operands and the block flags, starts it, and runs every
// value as its own row in a single Service call. FormOf turns a string into the layout name the
// tests expect, so most checks compare forms rather than exact text. PlainDigits keeps only the
// digits. Sources and RandomSample build the inputs shared by the property tests and by the
// python-stdnum check.
struct Options {
  int32_t format = 0;
  int32_t separator = 0;
  int32_t formFlags = 0;
  int16_t blockFlags = 0;
};

// The result for one row. rc is the answer of the one Service call, copied into every entry of the
// batch; rowError is narrowed to 0 or 1 so it can be compared with integer literals.
struct Masked {
  int rc;
  int32_t status;
  uint8_t rowError;
  std::string out;
  bool written;
};

// Returns one entry per value even when Start fails; that failure is only recorded by EXPECT_EQ.
// So out[i] always belongs to values[i].
std::vector<Masked> MaskAll(const std::vector<std::string>& values, Options o = {},
                            uint16_t method = KVZP_METHOD_MASK) {
  Instance inst(KVZP_DT_VARCHAR_SZ, u"UK");
  // The operands must go in before the first Block() call below, because Instance builds its block
  // from the operands on first use.
  inst.Operand(KVZP_OPR_NID_UK_FORMAT, o.format)
      .Operand(KVZP_OPR_NID_UK_SEP, o.separator)
      .Operand(KVZP_OPR_NID_UK_FLAGS, o.formFlags);
  // Setting flags here, before Start, is what lets Init see them.
  inst.Block().flags = o.blockFlags;
  EXPECT_EQ(inst.Start(), 0);
  RowSet rows;
  for (const std::string& v : values) rows.Add({Cell::VarcharSz(v)});
  const int rc = inst.Run(rows.Get(), method);
  std::vector<Masked> out;
  for (size_t i = 0; i < values.size(); ++i)
    out.push_back({rc, rows.Status(i, 0), static_cast<uint8_t>(rows.HasError(i)), rows.Bytes(i, 0),
                   rows.At(i, 0).dstBytesWritten > 0});
  return out;
}

// Index 0 always exists, since MaskAll pushes an entry for each value.
Masked MaskOne(const std::string& value, Options o = {}) { return MaskAll({value}, o)[0]; }

// The form of a number as the provider defines it: "plain", "3-", "5."
// and so on, with "+s" when it carries a suffix; "invalid" otherwise.
std::string FormOf(const std::string& v) {
  // Reads v[0] and v[1] with no length check. It is only reached after the size test below has
  // shown at least 8 characters, because || evaluates left to right.
  auto prefixOk = [&] {
    KVZP_WCHAR p[3] = {static_cast<KVZP_WCHAR>(v[0]), static_cast<KVZP_WCHAR>(v[1]), 0};
    return kvzp::nid::NinoPrefixIndex(p) >= 0;
  };
  // Needs exactly six decimal digits, not all zero; this is why the "AB000000" case is refused.
  auto digitsOk = [](const std::string& d) {
    if (d.size() != 6 || d == "000000") return false;
    for (char ch : d)
      if (ch < '0' || ch > '9') return false;
    return true;
  };
  auto suffixOk = [](char s) { return (s >= 'A' && s <= 'D') || (s >= 'a' && s <= 'd'); };
  if (v.size() < 8 || !prefixOk()) return "invalid";
  // A value of 8 or 9 characters first tries the unseparated layout: six digits at 2..7 and an
  // optional suffix at 8. A 9-character value that fails that test may still be prefix, separator
  // and six digits; for example "AB-123456" gives "3-".
  if (v.size() == 8 || v.size() == 9) {
    if (digitsOk(v.substr(2, 6)) && (v.size() == 8 || suffixOk(v[8]))) return v.size() == 8 ? "plain" : "plain+s";
    if (v.size() == 9 && (v[2] == '-' || v[2] == '.' || v[2] == ' ') && digitsOk(v.substr(3, 6)))
      return std::string("3") + v[2];
    return "invalid";
  }
  // Here the separator is whatever v[2] holds, and every later separator must equal it, so
  // "AB-123456.C" is invalid.
  const char c = v[2];
  if (c != '-' && c != '.' && c != ' ') return "invalid";
  // Checks an 11-character three-part number with a suffix. For example, "AB.123456.D" has '.' at
  // 2 and 9 and the suffix 'D' at 10, giving "3.+s".
  if (v.size() == 11 && v[9] == c && digitsOk(v.substr(3, 6)) && suffixOk(v[10])) return std::string("3") + c + "+s";
  // Separators must sit at 5 and 8, and the pairs at 3-4, 6-7 and 9-10 are joined into six digits.
  // For example, "AB-12-34-56" yields "123456".
  auto fiveOk = [&] {
    return v[5] == c && v[8] == c && digitsOk(v.substr(3, 2) + v.substr(6, 2) + v.substr(9, 2));
  };
  if (v.size() == 11 && fiveOk()) return std::string("5") + c;
  // A five-part number followed by one more matching separator at 11 and a suffix at 12.
  if (v.size() == 13 && fiveOk() && v[11] == c && suffixOk(v[12])) return std::string("5") + c + "+s";
  return "invalid";
}

// Starts at index 2, so the prefix letters are skipped. Separators and a suffix letter are
// dropped, which leaves the digits to compare across different groupings.
std::string PlainDigits(const std::string& v) {
  std::string d;
  for (size_t i = 2; i < v.size(); ++i)
    if (v[i] >= '0' && v[i] <= '9') d += v[i];
  return d;
}

// Runs the whole table in one batch. Accepted rows must have no row error and refused rows exactly
// one. An accepted output must keep the source's layout, lower case and surrounding blanks aside:
// the padded "  AB123456  " must come out "plain".
TEST(UKForms, EachLayoutIsAcceptedOrRefusedWithItsCode) {
  struct Case {
    const char* value;
    int32_t status;
    const char* form;  // of the output when accepted
  } cases[] = {
      {"AB123456", 0, "plain"},
      {"AB123456C", 0, "plain+s"},
      {"AB-123456", 0, "3-"},
      {"AB.123456.D", 0, "3.+s"},
      {"AB 123456 A", 0, "3 +s"},
      {"AB 12 34 56", 0, "5 "},
      {"AB-12-34-56-B", 0, "5-+s"},
      {"ab.12.34.56.c", 0, "5.+s"},     // lower case is accepted
      {"  AB123456  ", 0, "plain"},     // trimmed first
      {"AB12345", 4405, nullptr},
      {"AB123456CD", 4405, nullptr},
      {"AB-123456-CD", 4405, nullptr},
      {"AB-12-34-56-CD", 4405, nullptr},
      {"ABC123456", 4406, nullptr},     // a letter at position 2
      {"AB_123456", 4406, nullptr},
      {"AB-123456.C", 4406, nullptr},   // separators differ
      {"AB-12.34-56", 4406, nullptr},
      {"AB-12-34-56.C", 4406, nullptr},
      {"AB123456789", 4406, nullptr},
      {"DA123456", 4530, nullptr},
      {"TO123456", 4530, nullptr},
      {"QQ-123456", 4530, nullptr},
      {"A1123456", 4530, nullptr},
      {"AB000000", 4531, nullptr},
      {"AB12-456", 4531, nullptr},      // a sign inside the number part
      {"AB-12345", 4531, nullptr},
      {"AB12 456A", 4531, nullptr},
      {"AB123456E", 4532, nullptr},
      {"AB-123456-e", 4532, nullptr},
  };
  std::vector<std::string> values;
  for (const Case& c : cases) values.push_back(c.value);
  std::vector<Masked> out = MaskAll(values);
  for (size_t i = 0; i < values.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.value);
    EXPECT_EQ(out[i].status, c.status);
    EXPECT_EQ(out[i].rowError, c.status == 0 ? 0 : 1);
    if (c.form != nullptr) {
      EXPECT_EQ(FormOf(out[i].out), c.form) << out[i].out;
    }
  }
}

// First half: with default flags, refused rows make Run answer -2 and add error entries in row
// order, each with its tokens. Second half: with KVZP_FLAG_IGNORE_INVALID the same refusals still
// set the status, but they raise no row error and the source is copied unchanged to the
// destination.
TEST(UKForms, RefusalsCarryTheirTokensAndIgnoringKeepsTheSource) {
  Instance inst(KVZP_DT_VARCHAR_SZ, u"UK");
  ASSERT_EQ(inst.Start(), 0);
  RowSet rows;
  rows.Add({Cell::VarcharSz("AB1234567890")})
      .Add({Cell::VarcharSz("AB-12.34-56")})
      .Add({Cell::VarcharSz("TO-123456-A")})
      .Add({Cell::VarcharSz("AB 12 34 56 E")});
  EXPECT_EQ(inst.Run(rows.Get()), -2);
  ASSERT_EQ(inst.Codes(), (std::vector<int32_t>{4405, 4406, 4530, 4532}));
  std::vector<ErrorRecord> e = inst.Errors();
  EXPECT_EQ(e[0].Token(KVZP_TOKID_SRCLEN), u"12");
  EXPECT_EQ(e[0].Token(KVZP_TOKID_COUNTRY), u"UK");
  EXPECT_EQ(e[1].Token(KVZP_TOKID_SRCDATA), u"AB-12.34-56");
  EXPECT_EQ(e[1].Token(KVZP_TOKID_COUNTRY), u"UK");
  // The third row added reports row 3, so rows in error entries count from one.
  EXPECT_EQ(e[2].row, 3);
  EXPECT_EQ(e[2].Token(KVZP_TOKID_SRCDATA), u"TO123456A");  // without separators
  EXPECT_EQ(e[3].Token(KVZP_TOKID_SRCDATA), u"AB123456E");
  EXPECT_NE(e[3].text.find("AB123456E"), std::string::npos) << e[3].text;

  Options ignore;
  ignore.blockFlags = KVZP_FLAG_IGNORE_INVALID;
  std::vector<Masked> kept = MaskAll({"TO123456", "AB000000", "AB123456E", "AB-123456.C", "AB12345"}, ignore);
  const int32_t codes[] = {4530, 4531, 4532, 4406, 4405};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(kept[i].status, codes[i]);
    EXPECT_EQ(kept[i].rowError, 0);
    EXPECT_TRUE(kept[i].written);
  }
  EXPECT_STREQ(kept[0].out.c_str(), "TO123456");
  EXPECT_STREQ(kept[3].out.c_str(), "AB-123456.C");
}

TEST(UKMask, WorkedExample) {
  // Key of AB: 26 + 2 = 28, k = 3; 123456 substitutes to 987925, and row 28
  // of the digit table (3 6 1 2 4 5) orders it 759892.
  EXPECT_EQ(MaskOne("AB123456C").out, "AB759892C");
  // Without moving, the source's lower-case prefix and its separators stay as given; only the
  // digits change, to the same 759892 as above.
  EXPECT_EQ(MaskOne("ab-12-34-56").out, "ab-75-98-92");
  // Moving: offset 759 - 892 = -133, base 1 / 2 = 0, index 106 is LW.
  Options move;
  move.format = 1;
  // Once the prefix is moved it comes out upper case, while the suffix keeps its source case.
  EXPECT_EQ(MaskOne("ab123456c", move).out, "LW759892c");
  move.format = 3;
  EXPECT_EQ(MaskOne("AB.123456.C", move).out, "LW.759892.C");
}

// Calls MaskNINO directly with format 0 on every number from 000001 to 999999 for two prefixes.
// FormatDigitsW fills positions 2..7 of in with the zero-padded number.
TEST(UKMask, MaskedDigitsAreNeverZeroAndDifferPerNumber) {
  for (const char16_t* prefix : {u"AB", u"ZY"}) {
    std::set<std::u16string> seen;
    KVZP_WCHAR in[10] = {prefix[0], prefix[1]};
    KVZP_WCHAR out[10];
    for (int32_t n = 1; n <= 999999; ++n) {
      FormatDigitsW(n, 6, in + 2);
      kvzp::nid::MaskNINO(in, 8, out, 0);
      const std::u16string digits(out + 2, out + 8);
      ASSERT_NE(digits, u"000000") << n;
      seen.insert(digits);
    }
    // Only the one input that substitutes to 000000 shares its result.
    EXPECT_GE(seen.size(), 999998u);
  }
}

TEST(UKMask, PrefixesOfOnePairMoveAlike) {
  // AA (index 0) and AB (index 1) share the base 0: find the AB number whose
  // masked digits equal those of AA123456.
  KVZP_WCHAR aa[10] = u"AA123456", out[10];
  kvzp::nid::MaskNINO(aa, 8, out, 0);
  const std::u16string target(out + 2, out + 8);
  KVZP_WCHAR ab[10] = u"AB000000";
  int32_t found = 0;
  // Stops at the first match, since the loop test includes found == 0. The ASSERT below checks
  // that some match exists.
  for (int32_t n = 1; n <= 999999 && found == 0; ++n) {
    FormatDigitsW(n, 6, ab + 2);
    kvzp::nid::MaskNINO(ab, 8, out, 0);
    if (std::u16string(out + 2, out + 8) == target) found = n;
  }
  ASSERT_NE(found, 0);
  KVZP_WCHAR movedA[10], movedB[10];
  kvzp::nid::MaskNINO(aa, 8, movedA, 1);
  kvzp::nid::MaskNINO(ab, 8, movedB, 1);
  // Equal digits plus a shared pair base must give identical moved outputs, prefix included.
  EXPECT_EQ(std::u16string(movedA), std::u16string(movedB));
}

// Every case runs the same six layouts. The digits must equal a default-option mask of the same
// source, so only the grouping may change. Kinds 0 and ASIS keep each source's layout, NONE drops
// separators, DASH with flags 2 gives five parts, and DOT with 0 or SPACE with 1 give three parts.
TEST(UKSeparators, TheKindAndFormFlagsShapeTheOutput) {
  const std::vector<std::string> sources = {"AB123456", "AB123456C", "AB-123456", "AB.123456.D",
                                            "AB 12 34 56", "AB-12-34-56-B"};
  struct Case {
    int32_t kind, formFlags;
    std::vector<std::string> forms;
  } cases[] = {
      {0, 0, {"plain", "plain+s", "3-", "3.+s", "5 ", "5-+s"}},
      {KVZP_NID_SEP_ASIS, 3, {"plain", "plain+s", "3-", "3.+s", "5 ", "5-+s"}},
      {KVZP_NID_SEP_NONE, 3, {"plain", "plain+s", "plain", "plain+s", "plain", "plain+s"}},
      {KVZP_NID_SEP_DASH, 2, {"5-", "5-+s", "5-", "5-+s", "5-", "5-+s"}},
      {KVZP_NID_SEP_DOT, 0, {"3.", "3.+s", "3.", "3.+s", "3.", "3.+s"}},
      {KVZP_NID_SEP_SPACE, 1, {"3 ", "3 +s", "3 ", "3 +s", "3 ", "3 +s"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind) + " flags " + std::to_string(c.formFlags));
    Options o;
    o.separator = c.kind;
    o.formFlags = c.formFlags;
    std::vector<Masked> out = MaskAll(sources, o);
    for (size_t i = 0; i < sources.size(); ++i) {
      EXPECT_EQ(out[i].status, 0);
      EXPECT_EQ(FormOf(out[i].out), c.forms[i]) << sources[i] << " -> " << out[i].out;
      EXPECT_EQ(PlainDigits(out[i].out), PlainDigits(MaskOne(sources[i]).out));  // the grouping only
    }
  }
}

// On a refused operand, Start answers 4353 and the error list holds the specific code, then 4528,
// then 4353. DASH with form flags 3 names both flags as tokens, while NONE and ASIS accept flags
// 3. Format 2 carries the country token, and kinds 3 and 32 carry the kind itself.
TEST(UKInit, BadOperandsFailStartUpInOrder) {
  struct Case {
    int32_t format, kind, formFlags;
    int32_t code;  // 0: starts
  } cases[] = {
      {0, KVZP_NID_SEP_DASH, 3, 4529}, {0, KVZP_NID_SEP_NONE, 3, 0}, {0, KVZP_NID_SEP_ASIS, 3, 0},
      {2, 0, 0, 4362},                 {1, 0, 0, 0},                 {3, 0, 0, 0},
      {0, 3, 0, 4360},                 {0, 32, 0, 4360},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.format) + " " + std::to_string(c.kind) + " " + std::to_string(c.formFlags));
    Instance inst(KVZP_DT_VARCHAR_SZ, u"UK");
    inst.Operand(KVZP_OPR_NID_UK_FORMAT, c.format)
        .Operand(KVZP_OPR_NID_UK_SEP, c.kind)
        .Operand(KVZP_OPR_NID_UK_FLAGS, c.formFlags);
    if (c.code == 0) {
      EXPECT_EQ(inst.Start(), 0);
      continue;
    }
    EXPECT_EQ(inst.Start(), 4353);
    EXPECT_EQ(inst.Codes(), (std::vector<int32_t>{c.code, 4528, 4353}));
    std::vector<ErrorRecord> e = inst.Errors();
    if (c.code == 4529) {
      ASSERT_EQ(e[0].tokens.size(), 2u);
      EXPECT_EQ(e[0].tokens[0], std::make_pair(int32_t{KVZP_TOKID_FLAG}, std::u16string(u"KVZP_FLAG_UK_FORM_3_PART")));
      EXPECT_EQ(e[0].tokens[1], std::make_pair(int32_t{KVZP_TOKID_FLAG}, std::u16string(u"KVZP_FLAG_UK_FORM_5_PART")));
    } else if (c.code == 4360) {
      EXPECT_EQ(e[0].Token(KVZP_TOKID_SEP), U16(std::to_string(c.kind)));
    } else {
      EXPECT_EQ(e[0].Token(KVZP_TOKID_COUNTRY), u"UK");
    }
  }
}

// Sources of every form over many numbers and prefixes, in both cases.
std::vector<std::string> Sources(int count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    // 239 is prime and 37 is not a multiple of it, so i * 37 % 239 reaches each index from 0 to
    // 238 once over any 239 consecutive values of i.
    const char16_t* p = kvzp::nid::NinoPrefix(i * 37 % 239);
    std::string prefix = {static_cast<char>(p[0]), static_cast<char>(p[1])};
    // Every seventh prefix is lowered by adding 32 to its upper-case ASCII letters.
    if (i % 7 == 0) prefix = {static_cast<char>(p[0] + 32), static_cast<char>(p[1] + 32)};
    char d[7];
    // The formula stays within 1..999999, so the digits are never 000000. For example, i = 0 gives
    // "000002".
    snprintf(d, sizeof d, "%06d", (i * 7919 + 1) % 999999 + 1);
    const std::string digits = d;
    const std::string suffix(1, "ABCDabcd"[i % 8]);
    const char sep = "-. "[i % 3];
    const std::string s(1, sep);
    // i % 6 picks one of FormOf's six layouts. The separator cycles with i % 3 and the suffix with
    // i % 8, so layouts meet every separator and suffix.
    switch (i % 6) {
      case 0: out.push_back(prefix + digits); break;
      case 1: out.push_back(prefix + digits + suffix); break;
      case 2: out.push_back(prefix + s + digits); break;
      case 3: out.push_back(prefix + s + digits + s + suffix); break;
      case 4: out.push_back(prefix + s + digits.substr(0, 2) + s + digits.substr(2, 2) + s + digits.substr(4)); break;
      default:
        out.push_back(prefix + s + digits.substr(0, 2) + s + digits.substr(2, 2) + s + digits.substr(4) + s + suffix);
    }
  }
  return out;
}

// Collects the output strings in row order so whole runs can be compared.
std::vector<std::string> Outputs(const std::vector<Masked>& m) {
  std::vector<std::string> out;
  for (const Masked& x : m) out.push_back(x.out);
  return out;
}

// For each format, the sources are masked twice to show the result repeats. The outputs are then
// masked again, and that run must accept them all. Format 0 must keep the prefix letters exactly,
// lower case included, while format 1 must give upper-case letters.
TEST(UKMasking, OutputsAreValidKeepTheirFormAndRepeat) {
  const std::vector<std::string> sources = Sources(3000);
  for (int32_t format : {0, 1}) {
    SCOPED_TRACE(format);
    Options o;
    o.format = format;
    const std::vector<std::string> first = Outputs(MaskAll(sources, o));
    EXPECT_EQ(first, Outputs(MaskAll(sources, o)));
    const std::vector<Masked> again = MaskAll(first);
    for (size_t i = 0; i < sources.size(); ++i) {
      const std::string& s = sources[i];
      const std::string& v = first[i];
      ASSERT_EQ(FormOf(v), FormOf(s)) << s << " -> " << v;
      ASSERT_EQ(again[i].status, 0) << v;
      if (FormOf(s).find("+s") != std::string::npos) {
        ASSERT_EQ(v.back(), s.back()) << s << " -> " << v;  // the suffix stays
      }
      if (format == 0) {
        ASSERT_EQ(v.substr(0, 2), s.substr(0, 2));
      } else {
        ASSERT_TRUE(isupper(v[0]) && isupper(v[1])) << v;
      }
    }
  }
}

// Seeding first makes the same seed yield the same outputs. Half the sources are not numbers, yet
// the test below requires every output to be a valid plain form, so random output does not take
// its value from the source.
std::vector<std::string> RandomSample(uint32_t seed, Options o, int count) {
  KvzpSeedRand(seed);
  std::vector<std::string> sources;
  for (int i = 0; i < count; ++i) sources.push_back(i % 2 ? "AB123456C" : "not read");
  return Outputs(MaskAll(sources, o, KVZP_METHOD_RANDOM));
}

TEST(UKRandom, OutputsAreValidRepeatableAndMostlyCarryASuffix) {
  const std::vector<std::string> a = RandomSample(29, {}, 5000);
  EXPECT_EQ(a, RandomSample(29, {}, 5000));
  std::set<std::string> prefixes;
  std::set<char> leadingDigits;
  int suffixed = 0;
  // Only unseparated forms are accepted, since the default options are used.
  for (const std::string& v : a) {
    const std::string form = FormOf(v);
    ASSERT_TRUE(form == "plain" || form == "plain+s") << v;
    if (form == "plain+s") ++suffixed;
    prefixes.insert(v.substr(0, 2));
    leadingDigits.insert(v[2]);
  }
  EXPECT_EQ(leadingDigits.size(), 10u);  // numbers come from the whole range, not 15 bits
  EXPECT_GT(suffixed, 3700);  // about four in five
  EXPECT_LT(suffixed, 4300);
  EXPECT_GT(prefixes.size(), 230u);
  const std::vector<Masked> again = MaskAll(a);
  for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(again[i].status, 0) << a[i];

  // Dash separators with form flags 2 give five-part random outputs, and ASIS gives unseparated
  // ones; the prefix "plain" covers both with and without a suffix.
  Options five;
  five.separator = KVZP_NID_SEP_DASH;
  five.formFlags = 2;
  for (const std::string& v : RandomSample(3, five, 300)) {
    const std::string form = FormOf(v);
    EXPECT_TRUE(form == "5-" || form == "5-+s") << v;
  }
  Options asIs;
  asIs.separator = KVZP_NID_SEP_ASIS;
  for (const std::string& v : RandomSample(4, asIs, 300)) EXPECT_EQ(FormOf(v).substr(0, 5), "plain") << v;
}

// The outputs also satisfy an outside implementation of the rules, where the
// installed python-stdnum has one.
TEST(UKOutsideCheck, PythonStdnumAcceptsMaskedAndRandomOutputs) {
  // Both the interpreter and the stdnum.gb.nino module are probed first, so a machine without them
  // skips the test rather than failing it.
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
  if (system("/usr/bin/python3 -c 'import stdnum.gb.nino' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3-stdnum has no stdnum.gb.nino";
  // Collects 3000 values: plain masks, prefix-moving masks and random numbers. The Python
  // expression strips separators and upper-cases each value before nino.is_valid. RunStdnumCheck
  // returns 0 only when the script exits 0 and reports having checked all 3000 values.
  std::vector<std::string> values = Outputs(MaskAll(Sources(1000)));
  Options move;
  move.format = 1;
  for (const std::string& v : Outputs(MaskAll(Sources(1000), move))) values.push_back(v);
  for (const std::string& v : RandomSample(8, {}, 1000)) values.push_back(v);
  std::string output;
  EXPECT_EQ(nid_test::RunStdnumCheck("from stdnum.gb import nino",
                                     "nino.is_valid(''.join(c for c in v if c not in '-. ').upper())", values,
                                     &output),
            0)
      << output;
}

}  // namespace
