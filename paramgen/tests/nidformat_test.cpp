// National-identifier format patterns: every pattern of every country, and
// what each country's decoder makes of every other country's patterns.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <map>
#include <tuple>

#include "kvzp_errentry.h"
#include "pg_internal.h"
#include "pg_test_util.h"

using namespace pg_test;

namespace {

// One expected row: the country key, the pattern text, and the format, separator and flags that
// country's decoder must report for it.
struct Expected {
  int32_t key;  // the FMT key of the country
  std::u16string pattern;
  int32_t format, separator, flags;
};

// Builds every expected row, country by country. The row counts must agree with the sizes in
// TablesHoldExactlyThePatterns: 23 French entries times 3 forms give 69, then Spain 3, Italy 21,
// UK 21, Canada 8 and US 8.
std::vector<Expected> Table() {
  std::vector<Expected> t;
  // France: base, "-" form, " " form, masked parts.
  const struct {
    const char16_t *base, *dash, *space;
    int32_t format;
  } fr[] = {
      {u"5X2C8X", u"5X2C6X-2X", u"5X2C6X 2X", 23},          {u"1X9C5X", u"1X9C3X-2X", u"1X9C3X 2X", 1},
      {u"3X7C5X", u"3X7C3X-2X", u"3X7C3X 2X", 3},           {u"1X2C2X5C5X", u"1X2C2X5C3X-2X", u"1X2C2X5C3X 2X", 5},
      {u"1X6C8X", u"1X6C6X-2X", u"1X6C6X 2X", 17},          {u"1X4C10X", u"1X4C8X-2X", u"1X4C8X 2X", 25},
      {u"5X5C5X", u"5X5C3X-2X", u"5X5C3X 2X", 7},           {u"3X4C8X", u"3X4C6X-2X", u"3X4C6X 2X", 19},
      {u"3X2C10X", u"3X2C8X-2X", u"3X2C8X 2X", 27},         {u"1X2C2X2C8X", u"1X2C2X2C6X-2X", u"1X2C2X2C6X 2X", 21},
      {u"1X2C12X", u"1X2C10X-2X", u"1X2C10X 2X", 29},       {u"15X", u"13X-2X", u"13X 2X", 31},
      {u"1C2X7C5X", u"1C2X7C3X-2X", u"1C2X7C3X 2X", 2},     {u"1C4X5C5X", u"1C4X5C3X-2X", u"1C4X5C3X 2X", 6},
      {u"1C2X4C8X", u"1C2X4C6X-2X", u"1C2X4C6X 2X", 18},    {u"1C2X2C10X", u"1C2X2C8X-2X", u"1C2X2C8X 2X", 26},
      {u"1C4X2C8X", u"1C4X2C6X-2X", u"1C4X2C6X 2X", 22},    {u"1C14X", u"1C12X-2X", u"1C12X 2X", 30},
      {u"3C2X5C5X", u"3C2X5C3X-2X", u"3C2X5C3X 2X", 4},     {u"3C2X2C8X", u"3C2X2C6X-2X", u"3C2X2C6X 2X", 20},
      {u"3C12X", u"3C10X-2X", u"3C10X 2X", 28},             {u"7C8X", u"7C6X-2X", u"7C6X 2X", 16},
      {u"5C10X", u"5C8X-2X", u"5C8X 2X", 24},
  };
  // Each French entry becomes three rows with the same format: separator 1 for the base text, 8
  // for the "-" form and 16 for the " " form. The separated forms split the last two characters
  // off the final run, so "5X2C8X" becomes "5X2C6X-2X" (8 = 6 + 2).
  for (const auto& r : fr) {
    t.push_back({kFmtFr, r.base, r.format, 1, 0});
    t.push_back({kFmtFr, r.dash, r.format, 8, 0});
    t.push_back({kFmtFr, r.space, r.format, 16, 0});
  }
  t.push_back({kFmtEs, u"8X", 0, 1, 0});
  t.push_back({kFmtEs, u"7X-1X", 0, 8, 0});
  t.push_back({kFmtEs, u"7X 1X", 0, 16, 0});
  // Italian tuples are (pattern, format, separator); the flags stay 0.
  const std::vector<std::tuple<const char16_t*, int32_t, int32_t>> it = {
      {u"16X", 7, 1},           {u"6C10X", 6, 1},          {u"6X5C5X", 5, 1},         {u"11X4C1X", 3, 1},
      {u"6X9C1X", 1, 1},        {u"6C5X4C1X", 2, 1},       {u"11C5X", 4, 1},          {u"3X 3X 5X 5X", 7, 16},
      {u"3C 3C 5X 5X", 6, 16},  {u"3X 3X 5C 5X", 5, 16},   {u"3X 3X 5X 4C1X", 3, 16}, {u"3X 3X 5C 4C1X", 1, 16},
      {u"3C 3C 5X 4C1X", 2, 16}, {u"3C 3C 5C 5X", 4, 16},  {u"3X-3X-5X-5X", 7, 8},    {u"3C-3C-5X-5X", 6, 8},
      {u"3X-3X-5C-5X", 5, 8},   {u"3X-3X-5X-4C1X", 3, 8},  {u"3X-3X-5C-4C1X", 1, 8},  {u"3C-3C-5X-4C1X", 2, 8},
      {u"3C-3C-5C-5X", 4, 8}};
  for (const auto& [p, f, s] : it) t.push_back({kFmtIt, p, f, s, 0});
  // UK tuples carry flags: 0 for the unseparated forms, 1 for three groups ("2C-6X-1C"), and 2 for
  // five groups ("2C-2X-2X-2X-1C").
  const std::vector<std::tuple<const char16_t*, int32_t, int32_t, int32_t>> uk = {
      {u"8X1C", 1, 1, 0},           {u"2C6X1C", 0, 1, 0},         {u"2C-6X-1C", 0, 8, 1},
      {u"2X-6X-1C", 1, 8, 1},       {u"2C.6X.1C", 0, 4, 1},       {u"2X.6X.1C", 1, 4, 1},
      {u"2C 6X 1C", 0, 16, 1},      {u"2X 6X 1C", 1, 16, 1},      {u"2C-2X-2X-2X-1C", 0, 8, 2},
      {u"2X-2X-2X-2X-1C", 1, 8, 2}, {u"2C.2X.2X.2X.1C", 0, 4, 2}, {u"2X.2X.2X.2X.1C", 1, 4, 2},
      {u"2C 2X 2X 2X 1C", 0, 16, 2}, {u"2X 2X 2X 2X 1C", 1, 16, 2}, {u"9X", 0, 1, 0},
      {u"2X-6X-1X", 0, 8, 1},       {u"2X.6X.1X", 0, 4, 1},       {u"2X 6X 1X", 0, 16, 1},
      {u"2X-2X-2X-2X-1X", 0, 8, 2}, {u"2X.2X.2X.2X.1X", 0, 4, 2}, {u"2X 2X 2X 2X 1X", 0, 16, 2}};
  for (const auto& [p, f, s, g] : uk) t.push_back({kFmtUk, p, f, s, g});
  // Canadian tuples are (pattern, format, separator): format 1 when all nine places are X, and 0
  // when the first three are C.
  const std::vector<std::tuple<const char16_t*, int32_t, int32_t>> ca = {
      {u"9X", 1, 1},   {u"3X-3X-3X", 1, 8}, {u"3X 3X 3X", 1, 16}, {u"3X.3X.3X", 1, 4},
      {u"3C6X", 0, 1}, {u"3C-3X-3X", 0, 8}, {u"3C 3X 3X", 0, 16}, {u"3C.3X.3X", 0, 4}};
  for (const auto& [p, f, s] : ca) t.push_back({kFmtCa, p, f, s, 0});
  // The US tuple order is (pattern, separator, flags), as the binding below reads it. The format
  // is always 0; the flags are 1 for the all-X forms and 0 for the 3C forms.
  const std::vector<std::tuple<const char16_t*, int32_t, int32_t>> us = {
      {u"9X", 1, 1},   {u"3X-2X-4X", 8, 1}, {u"3X 2X 4X", 16, 1}, {u"3X.2X.4X", 4, 1},
      {u"3C6X", 1, 0}, {u"3C-2X-4X", 8, 0}, {u"3C 2X 4X", 16, 0}, {u"3C.2X.4X", 4, 0}};
  for (const auto& [p, s, g] : us) t.push_back({kFmtUs, p, 0, s, g});
  return t;
}

using Decoder = int (*)(const KVZP_WCHAR*, int32_t*, int32_t*, int32_t*);
// Maps each country key to its decoder. std::map iterates in key order.
const std::map<int32_t, Decoder> kDecoders = {
    {kFmtFr, GetKVZPFormatNidFR}, {kFmtEs, GetKVZPFormatNidES}, {kFmtIt, GetKVZPFormatNidIT},
    {kFmtUk, GetKVZPFormatNidUK}, {kFmtCa, GetKVZPFormatNidCA}, {kFmtUs, GetKVZPFormatNidUS}};

// Lowercases ASCII letters only, so "3C-2X-4X" becomes "3c-2x-4x" and the digits and separators
// stay as they are.
std::u16string Lower(std::u16string s) {
  for (char16_t& c : s)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return s;
}

TEST(NidFormatTest, TablesHoldExactlyThePatterns) {
  const std::map<int32_t, int32_t> sizes = {{kFmtFr, 69}, {kFmtEs, 3},  {kFmtIt, 21},
                                            {kFmtUk, 21}, {kFmtCa, 8}, {kFmtUs, 8}};
  std::vector<Expected> table = Table();
  for (const auto& [key, size] : sizes) {
    // The library's own table for the country; its count must match the expected size before the
    // rows here are counted.
    PgPatternTable t = PgNidPatterns(key);
    ASSERT_EQ(size, t.count) << key;
    int32_t listed = 0;
    // The comparison adds 1 for each row of this country.
    for (const Expected& e : table) listed += e.key == key;
    EXPECT_EQ(size, listed) << key;
  }
}

// Every pattern of every country through every country's decoder: its own
// country decodes it (in either letter case), every other gives 0, 0, 0
// unless the same text is also one of its own patterns.
TEST(NidFormatTest, EveryPatternAgainstEveryCountry) {
  std::vector<Expected> table = Table();
  for (const Expected& e : table) {
    for (const auto& [key, decode] : kDecoders) {
      // The decoding country's own row with the same text, if it has one. With duplicates the last
      // match wins. "9X", for example, is a row for UK, Canada and the US: through the US decoder
      // it expects 0, 1, 1, through the Canadian one 1, 1, 0, and through the French one 0, 0, 0.
      const Expected* own = nullptr;
      for (const Expected& o : table)
        if (o.key == key && o.pattern == e.pattern) own = &o;
      // The lowercase copy must decode exactly like the original, so every decoder has to match
      // letters in either case.
      for (const std::u16string& text : {e.pattern, Lower(e.pattern)}) {
        SCOPED_TRACE("country " + std::to_string(key) + " pattern '" + Narrow(text) + "'");
        // The outputs are seeded with -1, so a decoder that leaves one unset fails the expected 0.
        int32_t f = -1, s = -1, g = -1;
        // A decoder returns 0 whether or not the text matched.
        EXPECT_EQ(0, decode(text.c_str(), &f, &s, &g));
        EXPECT_EQ(own ? own->format : 0, f);
        EXPECT_EQ(own ? own->separator : 0, s);
        EXPECT_EQ(own ? own->flags : 0, g);
      }
    }
  }
}

TEST(NidFormatTest, NearMissesDecodeToNothing) {
  // Near misses: a trailing or leading blank, a missing letter, the empty string, a truncated
  // group, a trailing separator and an extra character.
  for (const char16_t* text : {u"3C6X ", u" 9X", u"9", u"", u"3C-2X-4", u"15X-", u"8X1CX"}) {
    for (const auto& [key, decode] : kDecoders) {
      int32_t f = -1, s = -1, g = -1;
      decode(text, &f, &s, &g);
      // Only the sum of the three outputs is checked; left untouched at -1 each, they would sum to
      // -3.
      EXPECT_EQ(0, f + s + g) << Narrow(text) << " country " << key;
    }
  }
  // -1 means the text is not in the French table. The 0 for "9x" agrees with "9X" being the first
  // US row in Table(), and shows the search ignores case.
  EXPECT_EQ(-1, FindFormatPattern(u"9X", PgNidPatterns(kFmtFr).patterns, PgNidPatterns(kFmtFr).count));
  EXPECT_EQ(0, FindFormatPattern(u"9x", PgNidPatterns(kFmtUs).patterns, PgNidPatterns(kFmtUs).count));
}

// Each pattern as an item: the non-zero values become operands in the order
// format, separator, flags.
TEST(NidFormatTest, PatternItemsWriteTheirNonZeroValues) {
  // The operand ids for format, separator and flags, per country. A 0 stands where a country has
  // no flags operand; its rows all have flags 0, so that id is never pushed.
  const std::map<int32_t, std::array<int, 3>> ids = {
      {kFmtFr, {KVZP_OPR_NID_FR_FORMAT, KVZP_OPR_NID_FR_SEP, 0}},
      {kFmtEs, {KVZP_OPR_NID_ES_FORMAT, KVZP_OPR_NID_ES_SEP, 0}},
      {kFmtIt, {KVZP_OPR_NID_IT_FORMAT, KVZP_OPR_NID_IT_SEP, 0}},
      {kFmtUk, {KVZP_OPR_NID_UK_FORMAT, KVZP_OPR_NID_UK_SEP, KVZP_OPR_NID_UK_FLAGS}},
      {kFmtCa, {KVZP_OPR_NID_CA_FORMAT, KVZP_OPR_NID_CA_SEP, 0}},
      {kFmtUs, {KVZP_OPR_NID_US_FORMAT, KVZP_OPR_NID_US_SEP, KVZP_OPR_NID_US_FLAGS}}};
  for (const Expected& e : Table()) {
    SCOPED_TRACE("country " + std::to_string(e.key) + " pattern '" + Narrow(e.pattern) + "'");
    DP_SVC_DEF svc{};
    auto* errors = static_cast<ErrorMessageBlock*>(calloc(1, sizeof(ErrorMessageBlock)));
    PgRequest req;
    // Every row gets a fresh service definition, a zeroed error block and a kNid request. A spare
    // must be appended before an item can be mapped.
    PgRequestStart(&req, &svc, errors, kNid, false);
    ASSERT_EQ(0, PgAppendSpare(&req, nullptr));
    std::u16string key = u"FMT:XX";
    // The item's key id is the country key; the key text is the same six characters for every row.
    PgItem item{e.key, key.c_str(), 6, 0, e.pattern.c_str(), static_cast<int32_t>(e.pattern.size())};
    // Seeded with -1. PgMapItem sets it to the number of operands it appended.
    int16_t added = -1;
    ASSERT_EQ(0, PgMapItem(&req, &item, &added));
    std::vector<Op> expected;
    const auto& id = ids.at(e.key);
    // Zero values yield no operand. French "5X2C8X" (23, 1, 0) expects two operands; Spanish "8X"
    // (0, 1, 0) expects only the separator.
    if (e.format != 0) expected.push_back(I(id[0], e.format));
    if (e.separator != 0) expected.push_back(I(id[1], e.separator));
    if (e.flags != 0) expected.push_back(I(id[2], e.flags));
    std::vector<Op> got;
    const DP_INIT_OP_DEF* n = svc.pOperands;
    // Reads just the first `added` nodes, starting at the head of the chain.
    for (int16_t i = 0; i < added; ++i, n = n->pNext) got.push_back(ReadOp(n));
    EXPECT_EQ(expected, got);
    EXPECT_EQ(nullptr, errors->pFirst);
    // Both the operand chain and the calloc'd error block are released on every iteration.
    PgFreeChains(&svc);
    FreeErrorMessageBlock(errors);
  }
}

}  // namespace
