// The fixed tables keep their constraints, and the derived tables are
// pinned: a change here changes every value ever masked.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "aff_fixture.h"
#include "kvzp_dataconv.h"

namespace {

// Keeps only the low byte of each unit, so it reproduces a table exactly only when every unit is
// below 256.
std::string Narrow(const KVZP_WCHAR* s, size_t n) {
  std::string r;
  for (size_t i = 0; i < n; ++i) r += static_cast<char>(s[i]);
  return r;
}

// Each fixed table must be a permutation. The 24 four-entry rows must be distinct, each an
// ordering of 0..3, and rows 0-5 must keep 3 in the last place. Every row step must be divisible
// by neither 2 nor 3.
TEST(AffTables, FixedTablesKeepTheirConstraints) {
  std::string digits(AffDigitOrder, 10), letters(AffAlphabet, 26);
  std::sort(digits.begin(), digits.end());
  std::sort(letters.begin(), letters.end());
  EXPECT_EQ(digits, "0123456789");
  EXPECT_EQ(letters, "abcdefghijklmnopqrstuvwxyz");

  std::set<std::string> rows;
  for (int r = 0; r < 24; ++r) {
    std::string row(reinterpret_cast<const char*>(AffPermutations[r]), 4);
    rows.insert(row);
    std::sort(row.begin(), row.end());
    EXPECT_EQ(row, std::string("\0\1\2\3", 4)) << r;
    if (r < 6) {
      EXPECT_EQ(AffPermutations[r][3], 3) << r;
    }
  }
  EXPECT_EQ(rows.size(), 24u);
  for (uint16_t s : AffRowSteps24) EXPECT_TRUE(s % 2 != 0 && s % 3 != 0) << s;
  for (uint16_t s : AffRowSteps6) EXPECT_TRUE(s % 2 != 0 && s % 3 != 0) << s;
  for (uint8_t r : AffNibbleRows) EXPECT_LT(r, 24);
  std::set<int> nibbles(AffNibbleOrder, AffNibbleOrder + 16);
  EXPECT_EQ(nibbles.size(), 16u);
  EXPECT_EQ(*nibbles.rbegin(), 15);

  // Index i stands for code 97 + i, up to 169. Codes 97-122 map to 0-25, and three further runs
  // map to 0-8, 9-17 and 18-25. Any other code maps to 99; for example, 146 gives 146 - 145 + 9 =
  // 10, and 125 gives 99.
  for (int i = 0; i < 73; ++i) {
    const int c = 97 + i;
    int expected = 99;
    if (c <= 122) {
      expected = c - 97;
    } else if (c >= 129 && c <= 137) {
      expected = c - 129;
    } else if (c >= 145 && c <= 153) {
      expected = c - 145 + 9;
    } else if (c >= 162 && c <= 169) {
      expected = c - 162 + 18;
    }
    EXPECT_EQ(AffLetterIndex[i], expected) << c;
  }
}

// The seed is a 64-bit counter, so stepping past INT32_MAX ends the loop instead of overflowing.
// The step of 7919 * 4099 = 32459981 samples about 132 hashes across the full 32-bit range.
TEST(AffTables, EverySeedDerivesPermutationsAndKeysInRange) {
  AffControlBlock cb{};
  for (int64_t s = INT32_MIN; s <= INT32_MAX; s += 7919 * 4099) {
    cb.seedHash = static_cast<int32_t>(s);
    BuildSubstitutionTables(&cb);
    std::string d = Narrow(cb.digitTable, 10), l = Narrow(cb.letterTable, 26);
    std::sort(d.begin(), d.end());
    std::sort(l.begin(), l.end());
    ASSERT_EQ(d, "0123456789") << s;
    ASSERT_EQ(l, "abcdefghijklmnopqrstuvwxyz") << s;
    ASSERT_EQ(std::set<int>(cb.nibbleTable, cb.nibbleTable + 16).size(), 16u) << s;
    ASSERT_LT(cb.threeRow, 6);
    ASSERT_LE(cb.fourRow, 20);
    ASSERT_LT(cb.digitKey, 10);
    ASSERT_LT(cb.letterKey, 26);
    ASSERT_TRUE(cb.digitStep >= 3 && cb.digitStep <= 6);
    ASSERT_TRUE(cb.letterStep >= 9 && cb.letterStep <= 16);
    ASSERT_TRUE(cb.threeStep == 1 || cb.threeStep == 5);
  }
}

// Pins the hash, tables and keys derived from each seed. A null seed skips Seed() entirely, so it
// tests the unseeded derivation rather than an empty seed.
TEST(AffTables, GoldenKeysAndTables) {
  struct Case {
    const char16_t* seed;  // null: no seed operand
    int32_t hash;
    const char* digits;
    const char* letters;
    const char* keys;  // three-chunk row and step, four-chunk row and step, digit key and step, letter key and step
    const char* nibbles;
  };
  const Case cases[] = {
      {nullptr, 1547002101, "6074298531", "ioxmrdqhazekcfutlnypvjbgws", "5 5 19 5 5 6 7 10", "f581963d720ec4ab"},
      {u"ACME", 1229333043, "2460357918", "orxidmzaqhfkcetnlupvjygswb", "4 5 10 13 3 3 17 13", "18f569d327e0ab4c"},
      {u"acme-2024", -661867309, "6092743581", "ixromzdahqfeckntuljpvygsbw", "4 5 14 13 3 6 6 10", "18f5963d20e7cab4"},
  };
  for (const Case& c : cases) {
    AffInstance inst;
    inst.Hashed();
    if (c.seed != nullptr) inst.Seed(c.seed);
    ASSERT_EQ(inst.Start(), 0);
    const AffControlBlock* cb = inst.Block();
    // Eight small integers with their separating blanks fit easily within 64 bytes.
    char keys[64];
    snprintf(keys, sizeof keys, "%d %d %d %d %d %d %d %d", cb->threeRow, cb->threeStep, cb->fourRow, cb->fourStep,
             cb->digitKey, cb->digitStep, cb->letterKey, cb->letterStep);
    std::string nibbles;
    // Indexes a 16-character string, so every nibble table entry must be below 16.
    for (int i = 0; i < 16; ++i) nibbles += "0123456789abcdef"[cb->nibbleTable[i]];
    EXPECT_EQ(cb->seedHash, c.hash);
    EXPECT_EQ(Narrow(cb->digitTable, 10), c.digits);
    EXPECT_EQ(Narrow(cb->letterTable, 26), c.letters);
    EXPECT_STREQ(keys, c.keys);
    EXPECT_EQ(nibbles, c.nibbles);
  }
}

}  // namespace

namespace {

// The seeds convert through the code-page converters (code page -1, as
// Provider_Init sets it): start and stop them around the whole program, as a
// host's framework does.
class ConverterEnvironment : public ::testing::Environment {
 public:
  // Runs once before any test in the program. A nonzero answer from the converter start fails the
  // set-up.
  void SetUp() override { ASSERT_EQ(KVZPInitDataConversion(), 0); }
  void TearDown() override { KVZPTermDataConversion(); }
};
// Calling AddGlobalTestEnvironment during static initialization registers the environment before
// the tests run, and gtest takes ownership of the object. The constant exists only to force that
// call.
const ::testing::Environment* const kConverters = ::testing::AddGlobalTestEnvironment(new ConverterEnvironment);

}  // namespace
