// Digit runs, the digit scramble and set permutations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kvzp_digits.h"

namespace {

// Each case is checked through all four formatters. The narrow one writes exactly width
// characters; the Z and wide forms also end the text.
TEST(FormatDigits, WritesExactlyTheWidth) {
  struct Case {
    int32_t value;
    int16_t width;
    std::string text;
    int32_t rc;
  };
  // 12345 in width 3 keeps the low digits "345" but returns -1. Width 0 with value 0 succeeds with
  // empty text, while 5 in width 0 fails.
  const Case cases[] = {
      {7, 3, "007", 0}, {12345, 3, "345", -1}, {0, 1, "0", 0}, {0, 0, "", 0}, {5, 0, "", -1}, {2147483647, 10, "2147483647", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    char b[16];
    // Filling with '#' shows which bytes the call wrote.
    std::memset(b, '#', sizeof b);
    EXPECT_EQ(FormatDigits(c.value, c.width, b), c.rc);
    EXPECT_EQ(std::string(b, c.width), c.text);
    // The byte at width must still be '#', so FormatDigits writes no terminator.
    EXPECT_EQ(b[c.width], '#');  // no terminator
    std::memset(b, '#', sizeof b);
    EXPECT_EQ(FormatDigitsZ(c.value, c.width, b), c.rc);
    // Building a std::string from b reads to a terminator, which proves FormatDigitsZ ends the
    // text.
    EXPECT_EQ(std::string(b), c.text);
    KVZP_WCHAR w[16];
    EXPECT_EQ(FormatDigitsW(c.value, c.width, w), c.rc);
    // std::u16string(w) also reads to a terminator, so both wide forms must end the text, even
    // when the width is 0.
    EXPECT_EQ(std::u16string(w), std::u16string(c.text.begin(), c.text.end()));
    EXPECT_EQ(FormatDigitsWByte(c.value, c.width, w), c.rc);
    EXPECT_EQ(std::u16string(w), std::u16string(c.text.begin(), c.text.end()));
  }
}

TEST(FormatDigits, RefusesNegativeInput) {
  char b[4] = {'#', '#', '#', '#'};
  EXPECT_EQ(FormatDigits(-5, 3, b), -1);
  EXPECT_EQ(FormatDigits(5, -1, b), -1);
  EXPECT_EQ(FormatDigitsZ(5, 3, nullptr), -1);
  EXPECT_EQ(std::string(b, 4), "####");
}

TEST(ParseDigits, Table) {
  struct Case {
    std::string text;
    int16_t count;
    int16_t width;
    int32_t rc;
    uint32_t value;
  };
  // count is the number of digits read and width the field size. The positions from count up to
  // width must be blanks; "1234 x" fails on the x. When width is at most count, nothing beyond the
  // digits is checked.
  const Case cases[] = {
      {"1234  ", 4, 6, 0, 1234},
      {"1234 x", 4, 6, -1, 0},
      {"12a4", 4, 4, -1, 0},
      {"1234x", 4, 4, 0, 1234},       // equal widths compare no blanks
      {"123", 4, 4, -1, 0},           // too few digits
      {"4294967295", 10, 10, 0, 4294967295u},
      {"4294967296", 10, 10, -1, 0},  // above the 32-bit range
      {"99999999999", 11, 11, -1, 0},
      {"12", 2, 1, 0, 12},            // width below the count: no blanks
      {"", 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    uint32_t v = 77;
    EXPECT_EQ(ParseDigits(c.text.c_str(), c.count, c.width, &v), c.rc);
    EXPECT_EQ(v, c.rc == 0 ? c.value : 77u);
    v = 77;
    // Only the return code of ParseDigits2 is compared here.
    EXPECT_EQ(ParseDigits2(c.text.c_str(), c.count, c.width, &v), c.rc);
    std::u16string w(c.text.begin(), c.text.end());
    v = 77;
    EXPECT_EQ(ParseDigitsW(w.c_str(), c.count, c.width, &v), c.rc);
    EXPECT_EQ(v, c.rc == 0 ? c.value : 77u);
  }
}

TEST(ParseDigits, GuardsLengths) {
  uint32_t v = 0;
  std::string blanks = "1" + std::string(256, ' ');
  // A field 257 wide that is one digit and 256 blanks is accepted. The next call, 258 wide, is
  // refused even though every extra byte is a blank.
  EXPECT_EQ(ParseDigits(blanks.c_str(), 1, 257, &v), 0);
  std::string more = "1" + std::string(300, ' ');
  EXPECT_EQ(ParseDigits(more.c_str(), 1, 258, &v), -1);
  // A negative count and a null text both give -1.
  EXPECT_EQ(ParseDigits("12", -1, 2, &v), -1);
  EXPECT_EQ(ParseDigits(nullptr, 1, 1, &v), -1);
}

// ---- The scramble table: its values are pinned, masked data depends on them ----

TEST(ScrambleTable, EveryRowKeepsItsBlocks) {
  // Each row holds twelve positions in three blocks of four. Sorting a block must give back
  // exactly its own positions, such as 5..8 for block 1, so no row moves a digit into another
  // block.
  for (int r = 0; r < KVZP_SCRAMBLE_ROWS; ++r) {
    const int16_t* row = KvzpScrambleRow(r);
    ASSERT_NE(row, nullptr);
    for (int block = 0; block < 3; ++block) {
      std::vector<int16_t> b(row + block * 4, row + block * 4 + 4);
      std::sort(b.begin(), b.end());
      EXPECT_EQ(b, (std::vector<int16_t>{int16_t(block * 4 + 1), int16_t(block * 4 + 2), int16_t(block * 4 + 3),
                                          int16_t(block * 4 + 4)}))
          << "row " << r;
    }
  }
  // Rows are indexed 0 up to KVZP_SCRAMBLE_ROWS - 1; index 23 and -1 return null.
  EXPECT_EQ(KvzpScrambleRow(23), nullptr);
  EXPECT_EQ(KvzpScrambleRow(-1), nullptr);
}

TEST(ScrambleTable, GoldenVector) {
  // Each row as letters a..l for the positions 1..12.
  std::string all;
  for (int r = 0; r < KVZP_SCRAMBLE_ROWS; ++r) {
    const int16_t* row = KvzpScrambleRow(r);
    // row[i] runs from 1 to 12, so 'a' + row[i] - 1 maps it to a letter from a to l.
    for (int i = 0; i < KVZP_SCRAMBLE_WIDTH; ++i) all += static_cast<char>('a' + row[i] - 1);
    all += ' ';
  }
  EXPECT_EQ(all,
            "abdceghfilkj bacdfhegklij bdcaghfeiklj cdabefghkjil dbcafehgijlk acbdgfehkijl badchfgelkji "
            "cabdehfgjlik cdbafhgeljki dcabhefgjkil acdbefhglikj bcadfgehjikl cadbgfheklji dabchgefiljk "
            "dcbaehgfkjli adbcgefhikjl bcdahegfkilj cbadegfhijkl dacbfghejlki abcdgheflkij adcbhgfejkli "
            "bdacfeghljik cbdagehfjilk ");
}

struct ScrambleCase {
  std::string source;
  int16_t length;
  int32_t selector;
  int16_t offset;
  std::string result;
};

TEST(ScrambleDigits, GoldenResults) {
  // Selectors 23 and 46 pick the same row as 0, and an offset of 0 leaves only the permutation, so
  // "1234" becomes "1243" under row 0.
  const ScrambleCase cases[] = {
      {"123456789012", 12, 0, 0, "124357869210"},
      {"123456789012", 12, 22, 0, "324175860921"},
      {"271828182845", 12, 1000, 3, "165460980379"},
      {"40128888", 8, 7, 5, "89607089"},
      {"0000", 4, 0, 1, "1243"},   // the pass gives 1234 (sum 10), then row 0
      {"0000", 4, 23, 1, "1243"},  // selector 23 is row 0 again
      {"9999", 4, 46, 1, "0132"},
      {"0000", 4, 5, 10, "0213"},
      {"1234", 4, 0, 0, "1243"},   // offset 0 only permutes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source + " " + std::to_string(c.selector) + " " + std::to_string(c.offset));
    char out[13] = {};
    std::memset(out, '#', 12);
    EXPECT_EQ(ScrambleDigits(c.source.c_str(), out, c.length, c.selector, c.offset), 0);
    EXPECT_EQ(std::string(out, c.length), c.result);
    if (c.length < 12) {
      EXPECT_EQ(out[c.length], '#');  // no terminator
    }
    std::u16string ws(c.source.begin(), c.source.end());
    KVZP_WCHAR wout[12];
    // The wide form must give the same digits as the narrow form for every case.
    EXPECT_EQ(ScrambleDigitsW(ws.c_str(), wout, c.length, c.selector, c.offset), 0);
    EXPECT_EQ(std::u16string(wout, c.length), std::u16string(c.result.begin(), c.result.end()));
  }
}

TEST(ScrambleDigits, RefusesWhatItCannotScramble) {
  char out[16];
  std::memset(out, '#', sizeof out);
  // Lengths other than 4, 8 or 12, a non-digit, a negative selector or offset, and a null output
  // each give -1.
  EXPECT_EQ(ScrambleDigits("1234567890123", out, 13, 0, 0), -1);
  EXPECT_EQ(ScrambleDigits("123", out, 3, 0, 0), -1);        // only 4, 8 or 12
  EXPECT_EQ(ScrambleDigits("1", out, 1, 0, 10), -1);
  EXPECT_EQ(ScrambleDigits("12a4", out, 4, 0, 0), -1);       // not a digit
  EXPECT_EQ(ScrambleDigits("1234", out, 4, -1, 0), -1);      // negative selector
  EXPECT_EQ(ScrambleDigits("1234", out, 4, 0, -3), -1);      // negative offset
  EXPECT_EQ(ScrambleDigits("1234", nullptr, 4, 0, 0), -1);
  // All 16 bytes are still '#', so a refused call writes nothing.
  EXPECT_EQ(std::string(out, 16), std::string(16, '#'));
}

TEST(PermutationFromNumber, Table) {
  struct Case {
    int32_t number;
    int32_t n;
    std::vector<uint16_t> result;
  };
  const Case cases[] = {
      {0, 4, {1, 2, 3, 4}},
      {5, 4, {2, 4, 3, 1}},
      {7, 1, {1}},
      {123456, 6, {1, 3, 2, 4, 5, 6}},
      {0, 16, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    // out is sized n; PermutationFromNumber writes n values, each from 1 to n.
    std::vector<uint16_t> out(static_cast<size_t>(c.n), 0);
    EXPECT_EQ(PermutationFromNumber(c.number, c.n, out.data()), 0);
    EXPECT_EQ(out, c.result);
  }
}

TEST(PermutationFromNumber, AlwaysAPermutation) {
  // For every n from 1 to 16 and numbers up to INT32_MAX, the sorted result must be exactly 1..n.
  for (int32_t n = 1; n <= 16; ++n) {
    for (int32_t k : {0, 1, 7, 99, 65535, 2147483647}) {
      std::vector<uint16_t> out(static_cast<size_t>(n));
      ASSERT_EQ(PermutationFromNumber(k, n, out.data()), 0);
      std::sort(out.begin(), out.end());
      for (int32_t i = 0; i < n; ++i) EXPECT_EQ(out[static_cast<size_t>(i)], i + 1);
    }
  }
}

TEST(PermutationFromNumber, RefusesBadArguments) {
  uint16_t out[17] = {};
  // A negative number, n outside 1..16 or a null output gives -1, and out[0] stays 0.
  EXPECT_EQ(PermutationFromNumber(-1, 4, out), -1);
  EXPECT_EQ(PermutationFromNumber(1, 17, out), -1);
  EXPECT_EQ(PermutationFromNumber(1, 0, out), -1);
  EXPECT_EQ(PermutationFromNumber(1, 4, nullptr), -1);
  EXPECT_EQ(out[0], 0);
}

}  // namespace

TEST(LuhnSum, ValidNumbersCheckDigitsAndNonDigits) {
  // A valid Luhn number sums to 0, and changing its last digit makes the sum nonzero.
  EXPECT_EQ(0, KvzpLuhnSum("79927398713", 11, 0));
  EXPECT_NE(0, KvzpLuhnSum("79927398710", 11, 0));
  // With the third argument 1 the check digit is left out. (10 - sum) % 10 then gives the missing
  // digit 3 of 79927398713.
  EXPECT_EQ(3, (10 - KvzpLuhnSum("7992739871", 10, 1)) % 10);
  EXPECT_EQ(0, KvzpLuhnSumW(u"046454286", 9, 0));
  // The '-' makes the wide form return -1. An empty text sums to 0.
  EXPECT_EQ(-1, KvzpLuhnSumW(u"0464-4286", 9, 0));
  EXPECT_EQ(0, KvzpLuhnSum("", 0, 0));
}
