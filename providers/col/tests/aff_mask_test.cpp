// MaskText under the text and numeric rules, and the binary rules.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "aff_fixture.h"

namespace {

// Only ASCII ranges count, so letters beyond ASCII fall into the unchanged class.
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsLower(char16_t c) { return c >= u'a' && c <= u'z'; }
bool IsUpper(char16_t c) { return c >= u'A' && c <= u'Z'; }

// Used only in failure messages; any unit of 128 or above prints as '?'.
std::string Narrow(const std::u16string& s) {
  std::string r;
  for (char16_t c : s) r += c < 128 ? static_cast<char>(c) : '?';
  return r;
}

// Each byte becomes one UTF-16 unit, which is right only for ASCII input.
std::u16string Widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// A pool with every class: digits, letters, punctuation, blanks, letters
// beyond ASCII, the codes that are letters in EBCDIC, and CJK.
const std::u16string kPool =
    u"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ -./,;:{}~@#\u00e9\u00c9\u0081\u0089"
    u"\u0091\u00a2\u00a3\u00a9\u00aa\u4e2d\t";

// Lengths run from 1 to maxLength, so the text is never empty; characters are drawn uniformly from
// kPool.
std::u16string RandomText(std::mt19937& rng, size_t maxLength) {
  std::uniform_int_distribution<size_t> len(1, maxLength), pick(0, kPool.size() - 1);
  std::u16string s(len(rng), u' ');
  for (char16_t& c : s) c = kPool[pick(rng)];
  return s;
}

TEST(AffMask, TextRuleKeepsClassesCaseAndLength) {
  // A fixed engine seed keeps every run of the test on the same texts.
  std::mt19937 rng(20261212);
  AffInstance plain, seeded;
  ASSERT_EQ(plain.Hashed().Start(), 0);
  ASSERT_EQ(seeded.Hashed().Seed(u"property").Start(), 0);
  for (AffInstance* inst : {&plain, &seeded}) {
    for (int i = 0; i < 3000; ++i) {
      const std::u16string in = RandomText(rng, 40);
      const std::u16string out = inst->Mask(in);
      ASSERT_EQ(out.size(), in.size()) << Narrow(in);
      for (size_t k = 0; k < in.size(); ++k) {
        const char16_t a = in[k], b = out[k];
        if (IsDigit(a)) ASSERT_TRUE(IsDigit(b)) << Narrow(in);
        else if (IsLower(a)) ASSERT_TRUE(IsLower(b)) << Narrow(in);
        else if (IsUpper(a)) ASSERT_TRUE(IsUpper(b)) << Narrow(in);
        else ASSERT_EQ(a, b) << Narrow(in) << " at " << k;  // EBCDIC letter codes included
      }
      // Masking the same text again on the same instance must give the same output.
      ASSERT_EQ(inst->Mask(in), out) << "repeatable";
    }
  }
}

// The same seed gives the same output on separate instances, a different seed gives a different
// one, and the output differs from the input.
TEST(AffMask, RepeatableAcrossCallsAndInstances) {
  AffInstance a, b, c;
  ASSERT_EQ(a.Hashed().Seed(u"k1").Start(), 0);
  ASSERT_EQ(b.Hashed().Seed(u"k1").Start(), 0);
  ASSERT_EQ(c.Hashed().Seed(u"k2").Start(), 0);
  const std::u16string v = u"Jane Doe 1984-03-07";
  const std::u16string first = a.Mask(v);
  // A call in between must not change the masking of v.
  a.Mask(u"something else 123");
  EXPECT_EQ(a.Mask(v), first);
  EXPECT_EQ(b.Mask(v), first);
  EXPECT_NE(c.Mask(v), first);
  EXPECT_NE(first, v);
}

// All 10000 four-digit strings and all 52 × 52 = 2704 two-letter strings must map to distinct
// outputs.
TEST(AffMask, InjectiveOnAllFourDigitAndTwoLetterStrings) {
  AffInstance inst;
  ASSERT_EQ(inst.Hashed().Seed(u"injective").Start(), 0);
  std::set<std::u16string> seen;
  char buf[8];
  for (int v = 0; v < 10000; ++v) {
    // "%04d" keeps the leading zeros: 7 becomes "0007".
    snprintf(buf, sizeof buf, "%04d", v);
    seen.insert(inst.Mask(Widen(buf)));
  }
  EXPECT_EQ(seen.size(), 10000u);
  seen.clear();
  const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (char x : letters)
    for (char y : letters) {
      const std::u16string out = inst.Mask(Widen(std::string{x, y}));
      // Each place keeps the case that stood there.
      ASSERT_EQ(IsUpper(out[0]), x < 'a');
      ASSERT_EQ(IsUpper(out[1]), y < 'a');
      seen.insert(out);
    }
  EXPECT_EQ(seen.size(), letters.size() * letters.size());
}

// Under the numeric rule: sign, point, exponent letter and leading zeros stay,
// and up to the first chunk of three or four digits a chunk of two or more
// digits keeps its order and does not start with 0.
TEST(AffMask, NumericRule) {
  // The numeric rule is tried on a CHAR column.
  AffInstance inst(KVZP_DT_CHAR);
  ASSERT_EQ(inst.Hashed().Int(KVZP_OPR_COL_NUM, 1).Seed(u"numbers").Start(), 0);
  struct Case {
    const char* in;
    const char* shape;  // 9 any digit, N a digit 1-9, other characters kept
  };
  // For example "0042" against "00N9": the two leading zeros stay and the chunk "42" comes out
  // starting with 1-9.
  const Case cases[] = {
      {"-123.45", "-N99.99"},     {"0042", "00N9"},           {"0.05", "0.09"},
      {"1.5E+03", "9.9E+N9"},     {"-2.5e-7", "-9.9e-9"},     {"12", "N9"},
      {"987", "N99"},             {"123456789", "N99999999"}, {"+7", "+9"},
      {"0", "9"},                 {"00", "09"},               {"1,234", "9,N99"},
  };
  for (const Case& c : cases) {
    const std::string out = Narrow(inst.Mask(Widen(c.in)));
    ASSERT_EQ(out.size(), strlen(c.shape)) << c.in;
    for (size_t k = 0; k < out.size(); ++k) {
      const char s = c.shape[k];
      if (s == '9') EXPECT_TRUE(out[k] >= '0' && out[k] <= '9') << c.in << " -> " << out;
      else if (s == 'N') EXPECT_TRUE(out[k] >= '1' && out[k] <= '9') << c.in << " -> " << out;
      else EXPECT_EQ(out[k], s) << c.in << " -> " << out;
    }
  }
  // Every 2-, 3- and 4-digit number keeps its length and leading digit class,
  // and no two collide.
  std::set<std::u16string> seen;
  // 10 to 9999 is 9990 values, and none may start with '0', so no output looks shorter as a
  // number.
  for (int v = 10; v < 10000; ++v) {
    const std::u16string out = inst.Mask(Widen(std::to_string(v)));
    ASSERT_NE(out[0], u'0') << v;
    seen.insert(out);
  }
  EXPECT_EQ(seen.size(), 9990u);
  // Another letter, or a character such as "{", masks the value as text.
  for (const char* mixed : {"12a4", "1{2", "3~4e5", "1e2e3"}) {
    const std::u16string out = inst.Mask(Widen(mixed));
    ASSERT_EQ(out.size(), strlen(mixed));
    for (size_t k = 0; k < out.size(); ++k) {
      const char a = mixed[k];
      if (a >= '0' && a <= '9') EXPECT_TRUE(IsDigit(out[k])) << mixed;
      else if (IsLower(a)) EXPECT_TRUE(IsLower(out[k])) << mixed;
      else EXPECT_EQ(out[k], a) << mixed;
    }
  }
}

// The trim option "(-)\\r" removes '-' and trims blanks on the right, giving the same output as
// plain masking of the cleaned text; "---" becomes empty.
TEST(AffMask, RemovePassAndRightTrim) {
  AffInstance trim, plain;
  ASSERT_EQ(trim.Hashed().Text(KVZP_OPR_COL_TRIM, u"(-)\\r").Start(), 0);
  ASSERT_EQ(plain.Hashed().Start(), 0);
  EXPECT_EQ(trim.Mask(u"ab  "), plain.Mask(u"ab"));
  EXPECT_EQ(trim.Mask(u"a-b -c  "), plain.Mask(u"ab c"));
  EXPECT_EQ(trim.Mask(u"---"), u"");
  EXPECT_EQ(trim.Mask(u"  \u00e9 "), u"  \u00e9");  // characters above 126 stay and end a run

  AffInstance upper;
  ASSERT_EQ(upper.Hashed().Text(KVZP_OPR_COL_TRIM, u"(A)\\u").Start(), 0);
  // Upper-cased first, then tested: "a" and "A" both go.
  EXPECT_EQ(upper.Mask(u"banana"), plain.Mask(u"BNN"));
}

// Length 8 repeats a short value up to 8 characters and cuts a longer one; a negative length acts
// as no length.
TEST(AffMask, OutputLengthCutsOrRepeats) {
  AffInstance len, plain;
  ASSERT_EQ(len.Hashed().Int(KVZP_OPR_COL_LENGTH, 8).Start(), 0);
  ASSERT_EQ(plain.Hashed().Start(), 0);
  EXPECT_EQ(len.Mask(u"abc"), plain.Mask(u"abcabcab"));
  EXPECT_EQ(len.Mask(u"abcdefghij"), plain.Mask(u"abcdefgh"));
  AffInstance negative;
  ASSERT_EQ(negative.Hashed().Int(KVZP_OPR_COL_LENGTH, -4).Start(), 0);
  EXPECT_EQ(negative.Mask(u"abcdef"), plain.Mask(u"abcdef"));  // no length
}

// Positions count from 1. (1,2) keeps the first two characters and masks the rest; a literal
// replaces its places, and the one-character "-" fills all three places from position 6.
TEST(AffMask, CopySegmentsKeepOrReplace) {
  AffInstance keep, lit;
  ASSERT_EQ(keep.Hashed().Text(KVZP_OPR_COL_COPY, u"(1,2)").Start(), 0);
  ASSERT_EQ(lit.Hashed().Text(KVZP_OPR_COL_COPY, u"(1,2,\"XY\"),(6,3,\"-\")").Start(), 0);
  const std::u16string k = keep.Mask(u"ab123456");
  EXPECT_EQ(k.substr(0, 2), u"ab");
  EXPECT_NE(k.substr(2), u"123456");
  const std::u16string l = lit.Mask(u"ab1234567");
  EXPECT_EQ(l.substr(0, 2), u"XY");
  EXPECT_EQ(l.substr(5, 3), u"---");
  // With a one-character value, only the first character of "XY" is written.
  EXPECT_EQ(lit.Mask(u"a"), u"X");  // a literal stops at the value's end
}

// ---- Binary rules ----

template <typename T>
T MaskValue(AffInstance& inst, int16_t type, T value) {
  // Drives the binary rule the way Cell::Mask does: zero binaryValue, copy the value in, set the
  // type, and call MaskText with a null byte pointer.
  AffControlBlock* cb = inst.Block();
  cb->binaryValue = 0;
  memcpy(&cb->binaryValue, &value, sizeof value);
  cb->dataType = type;
  MaskText(cb, nullptr);
  T out;
  memcpy(&out, &cb->binaryValue, sizeof out);
  return out;
}

// Every SMALLINT value, and every byte value for both tiny types, must map to a distinct output.
TEST(AffBinary, UnscaledRuleIsInjectiveOnSmallAndTinyIntegers) {
  AffInstance inst(KVZP_DT_SMALLINT);
  ASSERT_EQ(inst.Hashed().Int(KVZP_OPR_COL_BINARY, 1).Seed(u"bin").Start(), 0);
  std::vector<bool> hit(65536);
  for (int v = -32768; v <= 32767; ++v) {
    // Cast to unsigned so the output can index the 65536 flags.
    const uint16_t out = static_cast<uint16_t>(MaskValue<int16_t>(inst, KVZP_DT_SMALLINT, static_cast<int16_t>(v)));
    ASSERT_FALSE(hit[out]) << v;
    hit[out] = true;
  }
  for (int16_t type : {KVZP_DT_TINYINT, KVZP_DT_UTINYINT}) {
    std::vector<bool> hit8(256);
    for (int v = 0; v < 256; ++v) {
      const uint8_t out = MaskValue<uint8_t>(inst, type, static_cast<uint8_t>(v));
      ASSERT_FALSE(hit8[out]) << v;
      hit8[out] = true;
    }
  }
}

// Under the scaled rule the sign stays for SMALLINT, USMALLINT keeps its top bit and stays
// one-to-one, small values stay small, and INTEGER keeps its sign.
TEST(AffBinary, ScaledRuleKeepsSignAndScale) {
  AffInstance inst(KVZP_DT_SMALLINT);
  ASSERT_EQ(inst.Hashed().Int(KVZP_OPR_COL_BINARY, KVZP_COL_BINARY_SCALED).Start(), 0);
  for (int v = -32768; v <= 32767; ++v) {
    const int16_t out = MaskValue<int16_t>(inst, KVZP_DT_SMALLINT, static_cast<int16_t>(v));
    ASSERT_EQ(out < 0, v < 0) << v << " -> " << out;
  }
  std::vector<bool> hit(65536);
  for (int v = 0; v < 65536; ++v) {
    const uint16_t out = MaskValue<uint16_t>(inst, KVZP_DT_USMALLINT, static_cast<uint16_t>(v));
    ASSERT_EQ(out >= 32768, v >= 32768) << v;  // the top bit stays
    ASSERT_FALSE(hit[out]) << v;
    hit[out] = true;
  }
  for (int v = -127; v <= 127; ++v) {
    const int16_t out = MaskValue<int16_t>(inst, KVZP_DT_SMALLINT, static_cast<int16_t>(v));
    // For values from -127 to 127 the output's magnitude stays at most 256.
    EXPECT_LE(abs(out), 256) << v;
  }
  for (int32_t v : {1, 77, 4000, -5, -123456, 2000000000, -2000000000}) {
    const int32_t out = MaskValue<int32_t>(inst, KVZP_DT_INTEGER, v);
    EXPECT_EQ(out < 0, v < 0) << v;
    // The nibbles above the first two that were zero stay zero.
    const uint32_t mag = static_cast<uint32_t>(v < 0 ? -static_cast<int64_t>(v) : v);
    const uint32_t outMag = static_cast<uint32_t>(out < 0 ? -static_cast<int64_t>(out) : out);
    // The bound is the larger of 256 and 32 times the magnitude: 2464 for 77 and 256 for 1.
    EXPECT_LT(outMag, std::max<uint32_t>(256u, mag * 32u)) << v;
  }
}

// Under both rules, infinities and NaN come back bit for bit, and finite doubles and floats stay
// finite. The scaled rule also keeps the top 12 bits of a double: its sign and exponent.
TEST(AffBinary, FloatingPointRules) {
  for (int32_t rule : {1, KVZP_COL_BINARY_SCALED}) {
    AffInstance inst(KVZP_DT_DOUBLE);
    ASSERT_EQ(inst.Hashed().Int(KVZP_OPR_COL_BINARY, rule).Start(), 0);
    for (double d : {INFINITY, -INFINITY, NAN}) {
      uint64_t in, out;
      memcpy(&in, &d, 8);
      const double m = MaskValue<double>(inst, KVZP_DT_DOUBLE, d);
      memcpy(&out, &m, 8);
      EXPECT_EQ(in, out);
    }
    for (float f : {INFINITY, -INFINITY, NAN}) {
      uint32_t in, out;
      memcpy(&in, &f, 4);
      const float m = MaskValue<float>(inst, KVZP_DT_FLOAT, f);
      memcpy(&out, &m, 4);
      EXPECT_EQ(in, out);
    }
    std::mt19937_64 rng(7);
    for (int i = 0; i < 20000; ++i) {
      const uint64_t bits = rng();
      double d;
      memcpy(&d, &bits, 8);
      // Random bit patterns that are infinite or NaN are skipped.
      if (!std::isfinite(d)) continue;
      const double m = MaskValue<double>(inst, KVZP_DT_DOUBLE, d);
      ASSERT_TRUE(std::isfinite(m)) << d;
      if (rule == KVZP_COL_BINARY_SCALED) {
        uint64_t mb;
        memcpy(&mb, &m, 8);
        ASSERT_EQ(mb >> 52, bits >> 52);  // sign and exponent kept
      }
      // The low 32 bits of the same pattern are reused as a float.
      const uint32_t fb = static_cast<uint32_t>(bits);
      float f;
      memcpy(&f, &fb, 4);
      if (!std::isfinite(f)) continue;
      ASSERT_TRUE(std::isfinite(MaskValue<float>(inst, KVZP_DT_FLOAT, f))) << f;
    }
  }
}

// ---- Golden vectors: the masking must never change ----

TEST(AffGolden, TextAndNumericRules) {
  // Fixed input and output pairs: any change to the tables or to MaskText breaks them.
  struct Case {
    const char16_t* seed;  // null: no seed
    const char16_t* in;
    const char16_t* out;
  };
  const Case cases[] = {
      {nullptr, u"Hello World", u"Lcxsb Nssng"},
      {nullptr, u"1234-5678-9012", u"2304-6894-3148"},
      {nullptr, u"John.Smith@example.com", u"Vxig.Agywa@gbubywq.hvb"},
      {nullptr, u"AB12cd34", u"DN14we62"},
      {nullptr, u"0000", u"5692"},
      {nullptr, u"Zz", u"Hy"},
      {nullptr, u"Stra\u00dfe 12b", u"Egfu\u00dfq 64v"},
      {u"ACME", u"Hello World", u"Yzhby Xagrt"},
      {u"ACME", u"1234-5678-9012", u"2740-9021-7541"},
      {u"ACME", u"John.Smith@example.com", u"Vfan.Zxfug@tgvqfnw.ntm"},
      {u"ACME", u"AB12cd34", u"ND34ti87"},
      {u"ACME", u"0000", u"3865"},
      {u"ACME", u"Zz", u"Um"},
      {u"ACME", u"x", u"v"},
  };
  for (const Case& c : cases) {
    // A fresh instance for each case, so no state passes between cases.
    AffInstance inst;
    inst.Hashed();
    if (c.seed != nullptr) inst.Seed(c.seed);
    ASSERT_EQ(inst.Start(), 0);
    EXPECT_EQ(inst.Mask(c.in), c.out) << Narrow(c.in);
  }
  // Numeric-rule pairs on an unseeded CHAR instance; "12a4" falls back to the text rule.
  AffInstance num(KVZP_DT_CHAR);
  ASSERT_EQ(num.Hashed().Int(KVZP_OPR_COL_NUM, 1).Start(), 0);
  const std::pair<const char16_t*, const char16_t*> numbers[] = {
      {u"-123.45", u"-432.25"}, {u"0042", u"0061"}, {u"1.5E+03", u"4.9E+86"}, {u"98765", u"97619"}, {u"12a4", u"14q4"}};
  for (const auto& n : numbers) EXPECT_EQ(num.Mask(n.first), n.second) << Narrow(n.first);
}

TEST(AffGolden, BinaryRules) {
  // Fixed outputs of the plain rule 1 and the scaled rule for each binary type, through MaskValue.
  AffInstance plain(KVZP_DT_INTEGER), scaled(KVZP_DT_INTEGER);
  ASSERT_EQ(plain.Hashed().Int(KVZP_OPR_COL_BINARY, 1).Start(), 0);
  ASSERT_EQ(scaled.Hashed().Int(KVZP_OPR_COL_BINARY, KVZP_COL_BINARY_SCALED).Start(), 0);
  EXPECT_EQ(MaskValue<int64_t>(plain, KVZP_DT_LONG_LONG, 123456789012LL), -275507000606194190LL);
  EXPECT_EQ(MaskValue<int32_t>(plain, KVZP_DT_INTEGER, -42), 1627240331);
  EXPECT_EQ(MaskValue<int16_t>(plain, KVZP_DT_SMALLINT, 300), -7711);
  EXPECT_EQ(MaskValue<int8_t>(plain, KVZP_DT_TINYINT, 5), 94);
  EXPECT_EQ(MaskValue<uint32_t>(plain, KVZP_DT_U_INTEGER, 4000000000u), 3066854066u);
  EXPECT_EQ(MaskValue<double>(plain, KVZP_DT_DOUBLE, 3.14159), 5.8161200737396289e-08);
  EXPECT_EQ(MaskValue<float>(plain, KVZP_DT_FLOAT, 2.5f), 3.24552668e-32f);
  EXPECT_EQ(MaskValue<int64_t>(scaled, KVZP_DT_LONG_LONG, 123456789012LL), 226946054066LL);
  EXPECT_EQ(MaskValue<int32_t>(scaled, KVZP_DT_INTEGER, -42), -32);
  EXPECT_EQ(MaskValue<int16_t>(scaled, KVZP_DT_SMALLINT, 300), 1980);
  EXPECT_EQ(MaskValue<int8_t>(scaled, KVZP_DT_TINYINT, 5), 83);
  EXPECT_EQ(MaskValue<uint32_t>(scaled, KVZP_DT_U_INTEGER, 4000000000u), 4071315574u);
  EXPECT_EQ(MaskValue<double>(scaled, KVZP_DT_DOUBLE, 3.14159), 3.1833465169125579);
  EXPECT_EQ(MaskValue<float>(scaled, KVZP_DT_FLOAT, 2.5f), 2.37502742f);
}

}  // namespace
