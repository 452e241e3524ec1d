// United States: the forms of a social security number, the order of
// issuance, the high-group tables, masking with the area kept or redrawn,
// random numbers, the end of every search, and the issuance states shared
// by threads.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kvzp_digits.h"
#include "kvzp_types.h"
#include "nid_us.h"
#include "nid_internal.h"
#include "nid_nine_digit_test.h"

using namespace kvzp_test;
using namespace kvzp::nid;
using nid_test::Instance;
using nid_test::Outputs;

namespace {

// Per-call settings for the helpers below: usFlags and separator always reach the runner as the
// two US operands, even when they are zero, while blockFlags and dataType are handed over as they
// are. The defaults mask VARCHAR_SZ text with no flags.
struct Options {
  int32_t usFlags = 0;
  int32_t separator = 0;
  int16_t blockFlags = 0;
  int16_t dataType = KVZP_DT_VARCHAR_SZ;
};

using Masked = nid_test::Outcome;

// Runs the cells through nid_test::RunCountryCells for country "US" with the given method, which
// defaults to masking. The tests index the result by input position, so out[i] belongs to
// cells[i].
std::vector<Masked> MaskCells(const std::vector<Cell>& cells, Options o = {}, uint16_t method = KVZP_METHOD_MASK) {
  return nid_test::RunCountryCells(u"US", o.dataType, {{KVZP_OPR_NID_US_FLAGS, o.usFlags}, {KVZP_OPR_NID_US_SEP, o.separator}},
                                   o.blockFlags, cells, method);
}

std::vector<Masked> MaskAll(const std::vector<std::string>& values, Options o = {}) {
  return MaskCells(nid_test::TextCells(values), o);
}

// The tests compare the result with "plain", "-", " " or ".", the separator layout of a nine-digit
// value.
std::string FormOf(const std::string& v) { return nid_test::NineDigitForm(v, 6); }

// Packs a number as one decimal integer: Ssn(78, 5, 1120) is 78051120. The tests read it back as
// area v / 1000000, group v / 10000 % 100 and serial v % 10000.
int32_t Ssn(int a, int g, int s) { return a * 1000000 + g * 10000 + s; }

// A state of its own, built from the table the flags select.
std::unique_ptr<SsnIssuance> State(int32_t flags) {
  // Tests later memcmp a state's rows against a second state built with the same flags, so
  // building must give the same bytes each time.
  std::unique_ptr<SsnIssuance> st(new SsnIssuance());
  BuildSsnIssuance(st.get(), flags);
  return st;
}

// ---- Order of issuance and tables ----

TEST(USOrder, GroupsAndOrderNumbersCorrespond) {
  // The pairs show the order of issuance. Group 00 maps to 0. The odd groups 01 to 09 take orders
  // 1 to 5, the even groups 10 to 98 take 6 to 50, the even groups 02 to 08 take 51 to 54, and the
  // odd groups 11 to 99 take 55 to 99. For example 97 maps to 98.
  const std::pair<int, int> known[] = {{0, 0},   {1, 1},   {9, 5},   {10, 6},  {98, 50},
                                       {2, 51},  {8, 54},  {11, 55}, {99, 99}, {97, 98}};
  for (const auto& k : known) {
    EXPECT_EQ(SsnGroupOrder(k.first), k.second) << k.first;
    EXPECT_EQ(SsnOrderGroup(k.second), k.first) << k.second;
  }
  // Checking all 100 groups proves the two functions are inverse bijections on 0 to 99: each order
  // is distinct and each one round-trips.
  std::set<int> orders;
  for (int g = 0; g <= 99; ++g) {
    orders.insert(SsnGroupOrder(g));
    EXPECT_EQ(SsnOrderGroup(SsnGroupOrder(g)), g);
  }
  EXPECT_EQ(orders.size(), 100u);
}

TEST(USTables, AreasInUseBlocksAndTellingRows) {
  struct Case {
    int32_t flags;
    const char16_t* date;
    int inUse, highest;
  } cases[] = {{kSsnTableDist, u"11/01/06", 750, 772}, {kSsnTableXvk, u"01/02/08", 754, 772}, {0, u"10/10/10", 898, 899}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.date));
    auto st = State(c.flags);
    EXPECT_EQ(std::u16string(st->date), c.date);
    int inUse = 0;
    // An area counts as in use when its current group is not 0. A current group of 0 is also how
    // an exhausted area shows up further down.
    for (const SsnAreaRow& r : st->rows) inUse += r.currentGroup != 0;
    EXPECT_EQ(inUse, c.inUse);
    EXPECT_EQ(st->highestArea, c.highest);
    // Rows are indexed by area minus one, so index 665 is area 666.
    EXPECT_EQ(st->rows[665].currentGroup, 0);  // 666
    for (const SsnAreaRow& r : st->rows) {
      if (r.currentGroup == 0) continue;
      // A fresh state starts every area in use at serial 1. In the state, highGroup holds the
      // order number of the current group. The constant tables checked below hold plain group
      // numbers instead.
      EXPECT_EQ(r.nextSerial, 1);
      EXPECT_EQ(r.highGroup, SsnGroupOrder(r.currentGroup));
    }
  }
  // Telling rows: high group in the 11/01/06 and the 01/02/08 table.
  const int telling[][3] = {{1, 4, 6},     {3, 4, 4},     {4, 8, 8},     {8, 90, 90},   {50, 96, 96},  {135, 17, 19},
                            {212, 77, 81}, {232, 53, 55}, {400, 67, 69}, {525, 99, 99}, {586, 59, 61}, {650, 42, 48},
                            {700, 18, 18}, {729, 9, 12},  {750, 7, 10},  {764, 70, 86}, {772, 52, 66}};
  for (const auto& t : telling) {
    // In the constant tables, highGroup is the group number itself. The 10/10/10 table issues
    // group 99 to every listed area.
    EXPECT_EQ(kSsnTable061101.rows[t[0] - 1].highGroup, t[1]) << t[0];
    EXPECT_EQ(kSsnTable080102.rows[t[0] - 1].highGroup, t[2]) << t[0];
    EXPECT_EQ(kSsnTable101010.rows[t[0] - 1].highGroup, 99) << t[0];
  }
  for (int a : {588, 734, 749, 752, 755}) EXPECT_EQ(kSsnTable061101.rows[a - 1].highGroup, 0) << a;
  for (int a : {588, 752, 754}) EXPECT_NE(kSsnTable080102.rows[a - 1].highGroup, 0) << a;
  // A later table never issued less than an earlier one.
  for (int a = 1; a <= 772; ++a)
    EXPECT_GE(SsnGroupOrder(kSsnTable080102.rows[a - 1].highGroup), SsnGroupOrder(kSsnTable061101.rows[a - 1].highGroup)) << a;
  // Blocks and split blocks.
  EXPECT_EQ(kSsnTable061101.rows[9].areasInBlock, 25);   // 010-034
  // Area 034 is the last of the 25 areas 010 to 034, so its zero-based index within the block is
  // 24.
  EXPECT_EQ(kSsnTable061101.rows[33].blockIndex, 24);
  // 127 = 899 − 773 + 1. This block exists only in the 10/10/10 table.
  EXPECT_EQ(kSsnTable101010.rows[772].areasInBlock, 127);  // 773-899
  EXPECT_EQ(kSsnTable061101.rows[772].areasInBlock, 0);
  EXPECT_EQ(kSsnTable080102.rows[753].areasInBlock, 4);  // 752-755
  EXPECT_EQ(kSsnTable061101.rows[753].areasInBlock, 0);
  // An issued area whose areasInBlock is 0 must appear in kSsnSplitBlocks.
  for (const SsnHighGroupTable* t : {&kSsnTable061101, &kSsnTable080102, &kSsnTable101010})
    for (int a = 1; a <= kSsnAreas; ++a) {
      const SsnAreaRow& r = t->rows[a - 1];
      if (r.highGroup == 0 || r.areasInBlock != 0) continue;
      bool split = false;
      for (const SsnSplitBlockRow& s : kSsnSplitBlocks) split = split || s.area == a;
      EXPECT_TRUE(split) << a;  // every area in use belongs to a block
    }
}

// ---- Masking with the area kept ----

TEST(USMask, TheGroupMovesInTheOrderOfIssuanceAndTheSerialIsScrambled) {
  // Table flag 0 and mask flags 0 keep the area.
  auto st = State(0);
  struct Case {
    int area, group, newGroup;
  } cases[] = {{10, 10, 9}, {10, 1, 99}, {12, 2, 98}, {11, 9, 10}, {11, 99, 1}, {11, 8, 11}};
  for (const Case& c : cases) {
    std::set<int> serials;
    // Every serial of the group is checked. The result must repeat on a second call, never have
    // serial 0000, and the 9999 results must be distinct.
    for (int s = 1; s <= 9999; ++s) {
      int32_t out = 0;
      ASSERT_EQ(MaskSSNIn(st.get(), Ssn(c.area, c.group, s), &out, 0, 0), 0);
      ASSERT_EQ(out / 1000000, c.area);
      ASSERT_EQ(out / 10000 % 100, c.newGroup) << c.area << " " << c.group;
      ASSERT_NE(out % 10000, 0);
      serials.insert(out % 10000);
      int32_t again = 0;
      MaskSSNIn(st.get(), Ssn(c.area, c.group, s), &again, 0, 0);
      ASSERT_EQ(again, out);
    }
    EXPECT_EQ(serials.size(), 9999u);  // a permutation of the serials
  }
  // Masking with the area kept changes nothing of the state.
  auto fresh = State(0);
  // Masking with the area kept reads the state but never advances it, so the whole rows array must
  // match a fresh state byte for byte.
  EXPECT_EQ(memcmp(fresh->rows, st->rows, sizeof st->rows), 0);
}

TEST(USMask, ValidationTestsTheGroupAgainstTheTable) {
  // In the 11/01/06 table area 001 has high group 04, which is order 52.
  auto st = State(kSsnTableDist);
  int32_t out = 0;
  // Group 08 has order 54, beyond 52, so validation refuses it with 4556, as it does group 00.
  // Without validation the same input is masked.
  EXPECT_EQ(MaskSSNIn(st.get(), Ssn(1, 8, 1234), &out, 0, KVZP_FLAG_VALIDATE_INPUT), 4556);  // high group 04
  EXPECT_EQ(MaskSSNIn(st.get(), Ssn(1, 0, 1234), &out, 0, KVZP_FLAG_VALIDATE_INPUT), 4556);
  EXPECT_EQ(MaskSSNIn(st.get(), Ssn(1, 8, 1234), &out, 0, 0), 0);
  // With validation the output stays within the issued groups.
  for (int g : {1, 3, 5, 7, 9, 10, 98, 2, 4}) {
    const bool issued = SsnGroupOrder(g) <= SsnGroupOrder(4);
    const int32_t rc = MaskSSNIn(st.get(), Ssn(1, g, 77), &out, 0, KVZP_FLAG_VALIDATE_INPUT);
    if (!issued) {
      EXPECT_EQ(rc, 4556) << g;
      continue;
    }
    ASSERT_EQ(rc, 0) << g;
    EXPECT_LE(SsnGroupOrder(out / 10000 % 100), SsnGroupOrder(4)) << g;
    EXPECT_EQ(MaskSSNIn(st.get(), out, &out, 0, KVZP_FLAG_VALIDATE_INPUT), 0);
  }
  // The group steps forward within the issued groups only, so 04, the last issued group, wraps to
  // 01 and not to 08.
  EXPECT_EQ(MaskSSNIn(st.get(), Ssn(1, 4, 77), &out, 0, KVZP_FLAG_VALIDATE_INPUT), 0);  // odd: after the high group, 01
  EXPECT_EQ(out / 10000 % 100, 1);
  // Stepping back from 01 wraps to the area's own high group from the table.
  EXPECT_EQ(MaskSSNIn(st.get(), Ssn(2, 1, 77), &out, 0, KVZP_FLAG_VALIDATE_INPUT), 0);  // even: before 01, the high group
  EXPECT_EQ(out / 10000 % 100, kSsnTable061101.rows[1].highGroup);
}

TEST(USMask, RefusalsByAreaGroupAndSerial) {
  struct Case {
    int32_t flags;
    int32_t value;
    int32_t code;
  } cases[] = {
      {0, Ssn(0, 10, 1), 4554},          {0, Ssn(900, 10, 1), 4554},       {kSsnTableDist, Ssn(773, 10, 1), 4554},
      {kSsnTableXvk, Ssn(773, 10, 1), 4554}, {0, Ssn(773, 10, 1), 0},      {0, Ssn(666, 10, 1), 4555},
      {kSsnTableDist, Ssn(588, 10, 1), 4555}, {kSsnTableXvk, Ssn(588, 1, 1), 0}, {0, Ssn(123, 45, 0), 4557},
      {0, 78051120, 4557},               {0, 457555462, 4557},              {0, 219099999, 4557},
  };
  // Each case runs with and without validation, and with the area kept and redrawn. Area 078's
  // number is written 78051120 because a literal with a leading zero would be octal. Area 773 is
  // accepted only with table flag 0, and area 588 only with the 01/02/08 table.
  for (const Case& c : cases) {
    for (int32_t provider : {0, KVZP_FLAG_VALIDATE_INPUT}) {
      for (int32_t area : {0, kSsnMaskArea}) {
        auto st = State(c.flags);
        // Starting from −5 shows that a refusal leaves the output untouched.
        int32_t out = -5;
        // The table flag is passed in the mask flags as well as being used to build the state.
        EXPECT_EQ(MaskSSNIn(st.get(), c.value, &out, c.flags | area, provider), c.code) << c.value;
        if (c.code != 0) {
          EXPECT_EQ(out, -5);
          auto fresh = State(c.flags);
          EXPECT_EQ(memcmp(fresh->rows, st->rows, sizeof st->rows), 0);  // a refusal changes nothing
        }
      }
    }
  }
}

// With the area kept, masking maps the whole of an area one-to-one onto
// itself without the excluded numbers: every group and serial of the areas
// of the excluded numbers, with and without validation.
TEST(USMask, KeptAreasAreMaskedOneToOne) {
  // Each of these areas holds one excluded number.
  for (const int area : {78, 457, 219}) {
    for (const int32_t provider : {0, KVZP_FLAG_VALIDATE_INPUT}) {
      SCOPED_TRACE(::testing::Message() << "area " << area << " flags " << provider);
      auto st = State(0);
      // The vector is indexed by group * 10000 + serial and records which input gave each output.
      // A second input reaching the same slot is a collision.
      std::vector<int32_t> from(1000000, -1);
      int masked = 0;
      for (int g = 0; g <= 99; ++g) {
        for (int s = 1; s <= 9999; ++s) {
          const int32_t in = Ssn(area, g, s);
          int32_t out = 0;
          const int32_t rc = MaskSSNIn(st.get(), in, &out, 0, provider);
          if (rc != 0) {
            // A refusal is allowed only for the excluded input itself, or for group 00 when
            // validating, since table flag 0 issues up to 99.
            ASSERT_TRUE(IsExcludedSsn(in) || (provider != 0 && g == 0)) << in << " " << rc;
            continue;
          }
          ++masked;
          ASSERT_EQ(out / 1000000, area) << in;
          ASSERT_FALSE(IsExcludedSsn(out)) << in;
          ASSERT_NE(out % 10000, 0) << in;
          int32_t& first = from[out % 1000000];
          ASSERT_EQ(first, -1) << in << " and " << first << " both give " << out;
          first = in;
        }
      }
      // The count is 100 groups × 9999 serials, less the one excluded input. Validation also drops
      // group 00, which gives 99 × 9999 − 1.
      EXPECT_EQ(masked, (provider != 0 ? 99 : 100) * 9999 - 1);
    }
  }
}

TEST(USMask, ExcludedNumbersAreNeverTheResult) {
  // The one input of each excluded number's area whose group step and
  // scrambled serial give that number: area 078 (even) steps group 07 to
  // 05, area 457 (odd) 53 to 55, area 219 (odd) 07 to 09. Each takes what
  // the excluded number itself would give (it is never an input): the
  // group one step further, its serial scrambled (1120 with addends 3 to
  // 6: a permutation of 4576; 5462 with 5 to 8: of 0030; 9999: of 4567).
  struct Case {
    int32_t in, out;
  } cases[] = {{78079665, 78036745}, {457530696, 457570030}, {219074321, 219106475}};
  for (int16_t provider : {0, KVZP_FLAG_VALIDATE_INPUT}) {
    auto st = State(0);
    for (const Case& c : cases) {
      int32_t out = 0;
      // Each input lands on the result that its area's excluded number would have taken.
      ASSERT_EQ(MaskSSNIn(st.get(), c.in, &out, 0, provider), 0) << c.in;
      EXPECT_EQ(out, c.out) << c.in;
    }
  }
  // Through the library, and the excluded numbers themselves refused.
  std::vector<Masked> m = MaskAll({"219-07-4321", "219099999", "078-05-1120", "457555462"});
  EXPECT_EQ(m[0].out, "219-10-6475");
  EXPECT_EQ(m[1].status, 4557);
  EXPECT_EQ(m[2].status, 4557);
  EXPECT_EQ(m[3].status, 4557);

  // Handing out skips them: area 078 about to hand out 078-05-1120.
  auto drawn = State(kSsnMaskArea);
  // Only area 078 is left in use, so handing out must come from it. Its next value is the excluded
  // 078-05-1120.
  for (SsnAreaRow& r : drawn->rows) r.currentGroup = 0;
  drawn->rows[77].currentGroup = 5;
  drawn->rows[77].nextSerial = 1120;
  int32_t out = 0;
  // The excluded serial 1120 is skipped, so 1121 comes out.
  ASSERT_EQ(MaskSSNIn(drawn.get(), Ssn(78, 5, 1119), &out, kSsnMaskArea, 0), 0);
  EXPECT_EQ(out, Ssn(78, 5, 1121));
  auto random = State(0);
  for (SsnAreaRow& r : random->rows) r.currentGroup = 0;
  random->rows[456].currentGroup = 55;
  random->rows[456].nextSerial = 5462;
  // Random drawing skips the excluded 457-55-5462 in the same way.
  ASSERT_EQ(RandomSSNIn(random.get(), &out, 0), 0);
  EXPECT_EQ(out, Ssn(457, 55, 5463));
  // 219-09-9999 is the last serial of its group: the next is group 07's first.
  random->rows[456].currentGroup = 0;
  // Group 09 has order 5. Once its last serial is used, the next group is 07, one order lower,
  // starting again at serial 0001.
  random->rows[218].currentGroup = 9;
  random->rows[218].nextSerial = 9999;
  ASSERT_EQ(RandomSSNIn(random.get(), &out, 0), 0);
  EXPECT_EQ(out, Ssn(219, 7, 1));
}

// ---- Masking with the area redrawn ----

TEST(USMaskArea, TheNewAreaComesFromTheBlockAndSerialsCountUp) {
  // A fixed seed makes the redrawn areas the same on every run.
  KvzpSeedRand(7);
  auto st = State(kSsnMaskArea);
  struct Case {
    int area;
    std::set<int> allowed;
  } cases[] = {{525, {525}}, {530, {530}}, {585, {525, 585, 648, 649}}, {576, {575, 576, 750, 751}}, {10, {}}};
  for (int a = 10; a <= 34; ++a) cases[4].allowed.insert(a);
  std::map<int, std::vector<int32_t>> byArea;
  for (const Case& c : cases) {
    std::set<int> seen;
    for (int i = 0; i < 400; ++i) {
      const int32_t input = Ssn(c.area, 99, 5000 + i);
      int32_t out = 0;
      // The output must differ from the input, and within 400 draws every area of the block must
      // appear at least once.
      ASSERT_EQ(MaskSSNIn(st.get(), input, &out, kSsnMaskArea, 0), 0);
      ASSERT_NE(out, input);
      ASSERT_EQ(c.allowed.count(out / 1000000), 1u) << c.area << " -> " << out;
      seen.insert(out / 1000000);
      byArea[out / 1000000].push_back(out);
    }
    EXPECT_EQ(seen.size(), c.allowed.size()) << c.area;
  }
  // Each drawn area hands out 0001, 0002, ... of its current group, 99.
  for (const auto& a : byArea)
    for (size_t i = 0; i < a.second.size(); ++i) ASSERT_EQ(a.second[i], Ssn(a.first, 99, static_cast<int>(i) + 1));
}

TEST(USMaskArea, TheInputIsNeverHandedBackAndTheSkipMayEndAGroup) {
  auto st = State(kSsnMaskArea);
  int32_t out = 0;
  // The input equals the next value to hand out, 525-99-0001, so it is skipped.
  ASSERT_EQ(MaskSSNIn(st.get(), Ssn(525, 99, 1), &out, kSsnMaskArea, 0), 0);
  EXPECT_EQ(out, Ssn(525, 99, 2));
  // The last serial of a group: the skip goes on to the group before.
  st->rows[524].nextSerial = 9999;
  ASSERT_EQ(MaskSSNIn(st.get(), Ssn(525, 99, 9999), &out, kSsnMaskArea, 0), 0);
  EXPECT_EQ(out, Ssn(525, 97, 1));
  EXPECT_EQ(st->rows[524].currentGroup, 97);
  EXPECT_EQ(st->rows[524].nextSerial, 2);
  // The very last value of the area: nothing is left to hand out, the area
  // is refused and the state stays.
  st->rows[524].currentGroup = 1;
  st->rows[524].nextSerial = 9999;
  const SsnAreaRow before = st->rows[524];
  EXPECT_EQ(MaskSSNIn(st.get(), Ssn(525, 1, 9999), &out, kSsnMaskArea, 0), 4555);
  // The refusal must leave the row unchanged.
  EXPECT_EQ(memcmp(&before, &st->rows[524], sizeof before), 0);
  ASSERT_EQ(MaskSSNIn(st.get(), Ssn(525, 1, 9998), &out, kSsnMaskArea, 0), 0);
  EXPECT_EQ(out, Ssn(525, 1, 9999));
  // Handing out the last value empties the area, and its current group becomes 0.
  EXPECT_EQ(st->rows[524].currentGroup, 0);  // run out
  // Once exhausted, the area is refused even when the area is kept.
  EXPECT_EQ(MaskSSNIn(st.get(), Ssn(525, 1, 9998), &out, 0, 0), 4555);
}

// ---- Random numbers ----

TEST(USRandom, AreasInUseWithTheirGroupAndSerialsCountingUp) {
  KvzpSeedRand(11);
  for (int32_t flags : {0, kSsnTableDist}) {
    auto st = State(flags);
    std::map<int, int> count;
    std::set<int32_t> seen;
    for (int i = 0; i < 20000; ++i) {
      int32_t out = 0;
      // The flags choose the same table for drawing as the state was built with.
      ASSERT_EQ(RandomSSNIn(st.get(), &out, flags), 0);
      const int a = out / 1000000;
      ASSERT_GE(a, 1);
      // Table flag 0 is the 10/10/10 table and kSsnTableDist is the 11/01/06 table.
      const SsnHighGroupTable& t = flags != 0 ? kSsnTable061101 : kSsnTable101010;
      ASSERT_NE(t.rows[a - 1].highGroup, 0) << out;
      // A drawn number always uses its area's high group, with serials counting up from 1 per area
      // and never repeating.
      ASSERT_EQ(out / 10000 % 100, t.rows[a - 1].highGroup) << out;
      ASSERT_EQ(out % 10000, ++count[a]) << out;
      ASSERT_TRUE(seen.insert(out).second);
    }
    // With 20000 draws nearly every area in use (750 or 898) must appear.
    EXPECT_GT(count.size(), flags != 0 ? 700u : 850u);
  }
}

TEST(USRandom, RunningOutEndsWithACode) {
  auto st = State(0);
  for (SsnAreaRow& r : st->rows) r.currentGroup = 0;
  // Area 042 at group 01, the lowest order, with serial 9998 has exactly two values left. After
  // those, every call returns 4555.
  st->rows[41].currentGroup = 1;  // area 042, last group, two serials left
  st->rows[41].nextSerial = 9998;
  int32_t out = 0;
  ASSERT_EQ(RandomSSNIn(st.get(), &out, 0), 0);
  EXPECT_EQ(out, Ssn(42, 1, 9998));
  ASSERT_EQ(RandomSSNIn(st.get(), &out, 0), 0);
  EXPECT_EQ(out, Ssn(42, 1, 9999));
  EXPECT_EQ(RandomSSNIn(st.get(), &out, 0), 4555);
  EXPECT_EQ(RandomSSNIn(st.get(), &out, 0), 4555);
}

// ---- The process-wide states ----

TEST(USStates, ThreadsNeverDrawTheSameNumber) {
  constexpr int kPerThread = 20000;
  for (int32_t area : {0, kSsnMaskArea}) {
    std::vector<int32_t> drawn[2];
    auto run = [&](int t) {
      for (int i = 0; i < kPerThread; ++i) {
        int32_t out = 0;
        // MaskSSN and RandomSSN use the process-wide state that both threads share. Masking here
        // redraws areas 010 to 034 of group 99.
        int32_t rc = area != 0 ? MaskSSN(Ssn(10 + i % 25, 99, 1 + i % 9999), &out, area, 0) : RandomSSN(&out, 0);
        if (rc == 0) drawn[t].push_back(out);
      }
    };
    std::thread a(run, 0), b(run, 1);
    a.join();
    b.join();
    // Every call must succeed and no value may be drawn by both threads.
    ASSERT_EQ(drawn[0].size(), static_cast<size_t>(kPerThread));
    ASSERT_EQ(drawn[1].size(), static_cast<size_t>(kPerThread));
    std::set<int32_t> all(drawn[0].begin(), drawn[0].end());
    all.insert(drawn[1].begin(), drawn[1].end());
    EXPECT_EQ(all.size(), 2u * kPerThread) << (area ? "masking" : "random");
  }
}

// ---- Cells ----

TEST(USForms, EachLayoutIsAcceptedOrRefusedWithItsCode) {
  // Each case gives a status, and for accepted values the expected layout. Surrounding spaces are
  // accepted and the dash layout is kept. Wrong lengths, mixed or other separators, and letters or
  // misplaced separators each have their own code.
  struct Case {
    const char* value;
    int32_t status;
    const char* form;
  } cases[] = {
      {"123456789", 0, "plain"},      {"123-45-6789", 0, "-"},        {"123 45 6789", 0, " "},
      {"123.45.6789", 0, "."},        {" 123-45-6789 ", 0, "-"},      {"12345678", 4405, nullptr},
      {"123-45-678", 4405, nullptr},  {"123-456-78", 4405, nullptr},  {"1234567890", 4405, nullptr},
      {"123-45-67890", 4405, nullptr}, {"123-45.6789", 4406, nullptr}, {"123_45_6789", 4406, nullptr},
      {"1234-5-6789", 4406, nullptr}, {"12a456789", 4407, nullptr},   {"1234-6789", 4407, nullptr},
      {"-23456789", 4407, nullptr},   {"123-4--6789", 4407, nullptr},  {"000-12-3456", 4554, nullptr},
      {"900123456", 4554, nullptr},   {"666-12-3456", 4555, nullptr}, {"123-45-0000", 4557, nullptr},
      {"078-05-1120", 4557, nullptr}, {"457555462", 4557, nullptr},
  };
  std::vector<std::string> values;
  for (const Case& c : cases) values.push_back(c.value);
  std::vector<Masked> out = MaskAll(values);
  for (size_t i = 0; i < values.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.value);
    EXPECT_EQ(out[i].status, c.status);
    // A row error is raised exactly when the status is nonzero.
    EXPECT_EQ(out[i].rowError, c.status != 0);
    if (c.form != nullptr) {
      EXPECT_EQ(FormOf(out[i].out), c.form) << out[i].out;
      // By default the area is kept, so the first three output digits equal the input's.
      EXPECT_EQ(out[i].out.substr(0, 3), nid_test::DigitsOf(c.value).substr(0, 3));
    }
  }
}

TEST(USForms, RefusalsCarryTheirTokensAndIgnoringKeepsTheSource) {
  Instance inst(KVZP_DT_VARCHAR_SZ, u"US");
  ASSERT_EQ(inst.Start(), 0);
  RowSet rows;
  rows.Add({Cell::VarcharSz("123-45-678")}).Add({Cell::VarcharSz("666-12-3456")}).Add({Cell::VarcharSz("12a456789")});
  // Run returns −2 when rows fail, and Codes lists each row's code in order.
  EXPECT_EQ(inst.Run(rows.Get()), -2);
  ASSERT_EQ(inst.Codes(), (std::vector<int32_t>{4405, 4555, 4407}));
  std::vector<ErrorRecord> e = inst.Errors();
  // "123-45-678" is 10 characters. Rows count from 1. The source token holds the digits of
  // "666-12-3456" but the raw text of "12a456789".
  EXPECT_EQ(e[0].Token(KVZP_TOKID_SRCLEN), u"10");
  EXPECT_EQ(e[0].Token(KVZP_TOKID_COUNTRY), u"US");
  EXPECT_EQ(e[1].row, 2);
  EXPECT_EQ(e[1].Token(KVZP_TOKID_SRCDATA), u"666123456");
  EXPECT_EQ(e[2].Token(KVZP_TOKID_SRCDATA), u"12a456789");

  Options ignore;
  ignore.blockFlags = KVZP_FLAG_IGNORE_INVALID;
  // With KVZP_FLAG_IGNORE_INVALID the status is still reported, but there is no row error and the
  // source is written back unchanged.
  std::vector<Masked> kept = MaskAll({"000-12-3456", "666123456", "123-45-0000", "078051120", "123-45.6789"}, ignore);
  const int32_t codes[] = {4554, 4555, 4557, 4557, 4406};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(kept[i].status, codes[i]);
    EXPECT_FALSE(kept[i].rowError);
    EXPECT_TRUE(kept[i].written);
  }
  EXPECT_EQ(kept[0].out, "000-12-3456");
}

TEST(USSeparators, TheKindShapesTheOutput) {
  const std::vector<std::string> sources = {"123456789", "123-45-6789", "123 45 6789", "123.45.6789"};
  struct Case {
    int32_t kind;
    std::vector<std::string> forms;
  } cases[] = {
      {0, {"plain", "-", " ", "."}},         {KVZP_NID_SEP_ASIS, {"plain", "-", " ", "."}},
      {KVZP_NID_SEP_NONE, {"plain", "plain", "plain", "plain"}}, {KVZP_NID_SEP_DASH, {"-", "-", "-", "-"}},
      {KVZP_NID_SEP_SPACE, {" ", " ", " ", " "}},                {KVZP_NID_SEP_DOT, {".", ".", ".", "."}},
  };
  // The separator must never change the digits, only their layout. Kind 0 and ASIS keep each
  // input's own layout.
  const std::string digits = MaskAll({"123456789"})[0].out;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Options o;
    o.separator = c.kind;
    std::vector<Masked> out = MaskAll(sources, o);
    for (size_t i = 0; i < sources.size(); ++i) {
      EXPECT_EQ(FormOf(out[i].out), c.forms[i]) << out[i].out;
      EXPECT_EQ(nid_test::DigitsOf(out[i].out), digits);
    }
  }
}

TEST(USInit, BadOperandsFailStartUpInOrder) {
  struct Case {
    int32_t usFlags, kind;
    int32_t code;
  } cases[] = {{6, 0, 4558}, {7, 0, 4558}, {0, 3, 4360}, {1, 64, 4360}, {2, 0, 0}, {5, KVZP_NID_SEP_DOT, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.usFlags) + " " + std::to_string(c.kind));
    Instance inst(KVZP_DT_CHAR, u"US");
    inst.Operand(KVZP_OPR_NID_US_FLAGS, c.usFlags).Operand(KVZP_OPR_NID_US_SEP, c.kind);
    if (c.code == 0) {
      EXPECT_EQ(inst.Start(), 0);
      continue;
    }
    EXPECT_EQ(inst.Start(), 4353);
    // Start fails with 4353, after the operand's own code and 4553 in that order.
    EXPECT_EQ(inst.Codes(), (std::vector<int32_t>{c.code, 4553, 4353}));
    std::vector<ErrorRecord> e = inst.Errors();
    if (c.code == 4558) {
      EXPECT_EQ(e[0].Token(KVZP_TOKID_FLAG), U16(std::to_string(c.usFlags)));
    }
    if (c.code == 4360) {
      EXPECT_EQ(e[0].Token(KVZP_TOKID_SEP), U16(std::to_string(c.kind)));
      EXPECT_EQ(e[0].Token(KVZP_TOKID_COUNTRY), u"US");
    }
  }
  Instance packed(KVZP_DT_DECIMAL_PKD, u"US");
  // A packed decimal with precision 25 fails start-up with 4412, through the same chain of codes.
  packed.Field().precision = 25;
  EXPECT_EQ(packed.Start(), 4353);
  EXPECT_EQ(packed.Codes(), (std::vector<int32_t>{4412, 4553, 4353}));
}

TEST(USColumns, NumericValuesAreLeftFilled) {
  Options o;
  o.dataType = KVZP_DT_INTEGER;
  std::vector<Masked> out = MaskCells({Cell::Int(12345678), Cell::Int(123456789)}, o);
  ASSERT_EQ(out[0].status, 0);
  ASSERT_EQ(out[1].status, 0);
  char b[16];
  // The integer output of 12345678 has no leading zero, so it is padded to nine digits before
  // reading area 012.
  snprintf(b, sizeof b, "%09lld", std::stoll(out[0].out));
  EXPECT_EQ(std::string(b).substr(0, 3), "012");  // area 012 kept
  EXPECT_EQ(out[1].out.substr(0, 3), "123");
}

TEST(USRandomCells, GenerateValidNumbersInTheSeparatorsForm) {
  Options o;
  o.separator = KVZP_NID_SEP_SPACE;
  // With the random method, null cells receive new numbers in the space layout, all distinct.
  std::vector<Cell> cells(200, Cell::Null(KVZP_DT_VARCHAR_SZ));
  std::vector<Masked> out = MaskCells(cells, o, KVZP_METHOD_RANDOM);
  std::set<std::string> seen;
  for (const Masked& m : out) {
    ASSERT_EQ(m.status, 0);
    ASSERT_EQ(FormOf(m.out), " ") << m.out;
    ASSERT_TRUE(seen.insert(m.out).second);
  }
}

TEST(USOutsideCheck, PythonStdnumAcceptsMaskedAndRandomOutputs) {
  // Without /usr/bin/python3 the check is skipped.
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
  std::vector<std::string> values;
  char b[16];
  // Separate states keep the kept-area, redrawn-area, validating and random streams independent of
  // one another.
  auto st = State(0);
  auto area = State(kSsnMaskArea);
  auto dist = State(kSsnTableDist);
  auto random = State(0);
  KvzpSeedRand(5);
  for (int i = 0; i < 3000; ++i) {
    // Areas cycle through 001 to 899, with 666 replaced by 667. Groups run from 01 to 99 and
    // serials from 0001 to 9999.
    const int a = i % 899 + 1 == 666 ? 667 : i % 899 + 1;
    const int32_t in = Ssn(a, (i * 7) % 99 + 1, (i * 131) % 9999 + 1);
    int32_t out = 0;
    ASSERT_EQ(MaskSSNIn(st.get(), in, &out, 0, 0), 0) << in;
    snprintf(b, sizeof b, "%09d", out);
    values.push_back(b);
    ASSERT_EQ(MaskSSNIn(area.get(), in, &out, kSsnMaskArea, 0), 0) << in;
    snprintf(b, sizeof b, "%09d", out);
    values.push_back(b);
    // Validation against the 11/01/06 table may refuse an input, and only accepted results are
    // checked.
    if (MaskSSNIn(dist.get(), in, &out, kSsnTableDist, KVZP_FLAG_VALIDATE_INPUT) == 0) {
      snprintf(b, sizeof b, "%09d", out);
      values.push_back(b);
    }
    ASSERT_EQ(RandomSSNIn(random.get(), &out, 0), 0);
    snprintf(b, sizeof b, "%03d-%02d-%04d", out / 1000000, out / 10000 % 100, out % 10000);
    values.push_back(b);
  }
  // The inputs one step from an excluded number.
  for (const int32_t in : {78079665, 457530696, 219074321}) {
    int32_t out = 0;
    ASSERT_EQ(MaskSSNIn(st.get(), in, &out, 0, 0), 0) << in;
    snprintf(b, sizeof b, "%09d", out);
    values.push_back(b);
  }
  std::string output;
  // Every value must pass ssn.is_valid. The script's output is shown if the check fails.
  EXPECT_EQ(nid_test::RunStdnumCheck("from stdnum.us import ssn", "ssn.is_valid(v)", values, &output), 0) << output;
}

}  // namespace
