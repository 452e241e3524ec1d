// Init: operands, their conflicts, the seed, the copy specification and the
// remove set; Terminate.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "aff_fixture.h"
#include "kvzp_tokens.h"

namespace {

// Operand ids kept as int32_t so Int and Text take them directly; building an Op needs them cast
// to uint16_t.
const int32_t kMethod = KVZP_OPR_METHOD, kMask = KVZP_OPR_COL_MASK, kCopy = KVZP_OPR_COL_COPY,
              kLength = KVZP_OPR_COL_LENGTH, kNum = KVZP_OPR_COL_NUM, kTrim = KVZP_OPR_COL_TRIM,
              kBinary = KVZP_OPR_COL_BINARY;

// One operand to set before Start: a non-null text makes it a text operand, otherwise value is
// passed as an integer.
struct Op {
  uint16_t id;
  int32_t value;
  const char16_t* text;  // text operand when set
};

// Sets the operands in list order, then runs Init and returns its code. The order matters because
// each conflict is reported when its second operand arrives.
int StartWith(AffInstance& inst, std::initializer_list<Op> ops) {
  for (const Op& op : ops) {
    if (op.text != nullptr) inst.Text(op.id, op.text);
    else inst.Int(op.id, op.value);
  }
  return inst.Start();
}

// Each case names the single code Init must return. That same code must be the only one recorded,
// and no provider block may remain.
TEST(AffOptions, RefusalsOfRepeatedAndConflictingOperands) {
  struct Case {
    std::initializer_list<Op> ops;
    int rc;
  };
  const Op hashed{static_cast<uint16_t>(kMask), KVZP_COL_MASK_HASH, nullptr};
  const Op unique{static_cast<uint16_t>(kMask), KVZP_COL_MASK_UNIQUE, nullptr};
  const Op copy{static_cast<uint16_t>(kCopy), 0, u"(1,2)"};
  const Op trim{static_cast<uint16_t>(kTrim), 0, u"(-)"};
  const Op length{static_cast<uint16_t>(kLength), 8, nullptr};
  const Op num{static_cast<uint16_t>(kNum), 1, nullptr};
  const Op binary{static_cast<uint16_t>(kBinary), 1, nullptr};
  // The same operand given twice, two seed sources, or the binary rule with length, copy, trim or
  // num in either order each have their own code. With hashed then unique, the repeated mask
  // (5636) is reported before the unique/length conflict (5655). Without a prior mask, unique with
  // any length gives 5655. An empty list, or a method without a mask, gives 5657.
  const Case cases[] = {
      {{hashed, {static_cast<uint16_t>(kMethod), 5126, nullptr}, {static_cast<uint16_t>(kMethod), 5128, nullptr}}, 5635},
      {{hashed, hashed}, 5636},
      {{hashed, {KVZP_OPR_COL_SEED_LITERAL, 0, u"a"}, {KVZP_OPR_COL_SEED_RANDOM, 0, nullptr}}, 5638},
      {{hashed, {KVZP_OPR_COL_SEED_RANDOM, 0, nullptr}, {KVZP_OPR_COL_SEED_ENVVAR, 0, u"HOME"}}, 5638},
      {{hashed, copy, copy}, 5639},
      {{hashed, length, length}, 5640},
      {{hashed, num, num}, 5641},
      {{hashed, trim, trim}, 5642},
      {{unique, length}, 5655},
      {{length, unique}, 5655},
      {{hashed, {static_cast<uint16_t>(kLength), KVZP_COL_LENGTH_MAX, nullptr}, unique}, 5636},
      {{{static_cast<uint16_t>(kLength), KVZP_COL_LENGTH_MAX, nullptr}, unique}, 5655},
      {{hashed, binary, binary}, 5666},
      {{hashed, binary, length}, 5667},
      {{hashed, length, binary}, 5667},
      {{hashed, binary, copy}, 5668},
      {{hashed, copy, binary}, 5668},
      {{hashed, binary, trim}, 5669},
      {{hashed, trim, binary}, 5669},
      {{hashed, binary, num}, 5670},
      {{hashed, num, binary}, 5670},
      {{hashed, {static_cast<uint16_t>(kMethod), 5127, nullptr}}, 5633},
      {{{static_cast<uint16_t>(kMask), 6650, nullptr}}, 5656},
      {{{static_cast<uint16_t>(kMethod), 5126, nullptr}}, 5657},
      {{}, 5657},
  };
  // i only labels failures with the index of their case.
  int i = 0;
  for (const Case& c : cases) {
    // A fresh instance for each case, so no operand or recorded code carries over.
    AffInstance inst;
    EXPECT_EQ(StartWith(inst, c.ops), c.rc) << "case " << i;
    // Only the first refusal is recorded, so the list holds exactly one code.
    EXPECT_EQ(inst.Codes(), std::vector<int32_t>{c.rc}) << "case " << i;
    // A failed Init leaves nothing behind.
    EXPECT_EQ(inst.blk->block.pProviderBlock, nullptr) << "case " << i;
    ++i;
  }
}

TEST(AffOptions, AcceptedOperandsSetTheirFlags) {
  AffInstance a;
  // Operand 9999 is not one Init knows. Init still returns 0 with flags UNIQUE only, so unknown
  // ids are ignored, and a second method operand is not counted as a repeat of the first.
  ASSERT_EQ(StartWith(a, {{static_cast<uint16_t>(kMask), KVZP_COL_MASK_UNIQUE, nullptr}, {static_cast<uint16_t>(kMethod), 5128, nullptr}, {9999, 1, nullptr}}), 0);
  EXPECT_EQ(a.Block()->flags, AFF_FLAG_UNIQUE);
  AffInstance b;
  ASSERT_EQ(StartWith(b, {{static_cast<uint16_t>(kMask), KVZP_COL_MASK_HASH, nullptr}, {static_cast<uint16_t>(kBinary), KVZP_COL_BINARY_SCALED, nullptr}}), 0);
  EXPECT_EQ(b.Block()->flags, AFF_FLAG_BINARY | AFF_FLAG_SCALED);
  AffInstance c;
  ASSERT_EQ(StartWith(c, {{static_cast<uint16_t>(kMask), KVZP_COL_MASK_HASH, nullptr}, {static_cast<uint16_t>(kLength), KVZP_COL_LENGTH_MAX, nullptr}}), 0);
  // The maximum length is kept as -1 in outputLength, and textLength is then taken from the
  // column.
  EXPECT_EQ(c.Block()->outputLength, -1);
  EXPECT_EQ(c.Block()->textLength, 199);  // WVARCHAR_SZ of 200 holds 199 characters
}

// Hashed numeric columns get NUMERIC alone. With the binary operand they get BINARY alone, so the
// two rules never share a block. A CHAR column gets no flag.
TEST(AffOptions, NumericColumnsTakeTheNumericRuleUnlessBinary) {
  for (int16_t type : {KVZP_DT_DOUBLE, KVZP_DT_INTEGER, KVZP_DT_DECIMAL_PKD, KVZP_DT_UTINYINT}) {
    AffInstance plain(type);
    ASSERT_EQ(plain.Hashed().Start(), 0);
    EXPECT_EQ(plain.Block()->flags, AFF_FLAG_NUMERIC) << type;
    AffInstance binary(type);
    ASSERT_EQ(binary.Hashed().Int(kBinary, 1).Start(), 0);
    EXPECT_EQ(binary.Block()->flags, AFF_FLAG_BINARY) << type;
  }
  AffInstance text(KVZP_DT_CHAR);
  ASSERT_EQ(text.Hashed().Start(), 0);
  EXPECT_EQ(text.Block()->flags, 0);
}

// Returns the seedHash after Init with one seed operand, or 0 when Init fails.
int32_t SeedHash(const std::u16string& seed, uint16_t id = KVZP_OPR_COL_SEED_LITERAL) {
  AffInstance inst;
  inst.Hashed().Text(id, seed);
  if (inst.Start() != 0) return 0;
  return inst.Block()->seedHash;
}

// Without a seed, both instances start from AffSeedStart, so the hash is the same across
// instances.
TEST(AffOptions, SeedHash) {
  AffInstance none1, none2;
  ASSERT_EQ(none1.Hashed().Start(), 0);
  ASSERT_EQ(none2.Hashed().Start(), 0);
  EXPECT_EQ(none1.Block()->seedHash, AffSeedStart);
  EXPECT_EQ(none2.Block()->seedHash, AffSeedStart);
  // Case matters, because a and A add different values.
  EXPECT_NE(SeedHash(u"Secret"), SeedHash(u"secret"));
  // Spaces and punctuation add nothing to the hash.
  EXPECT_EQ(SeedHash(u"se-cr et!"), SeedHash(u"secret"));
  // Surrounding quotes are stripped from a quoted seed.
  EXPECT_EQ(SeedHash(u"\"secret\""), SeedHash(u"secret"));
  // In a quoted seed the text runs to the last quote, so "tail" is dropped. The inner quote adds
  // nothing, as shown above.
  EXPECT_EQ(SeedHash(u"\"sec\"ret\"tail"), SeedHash(u"sec\"ret"));
  // Seeds that differ only in a digit give different hashes.
  EXPECT_NE(SeedHash(u"key1"), SeedHash(u"key2"));
  // Only ASCII letters count; other characters are skipped.
  EXPECT_EQ(SeedHash(u"caf\u00e9"), SeedHash(u"caf"));
  // 1 = a and 27 = A: "a" after the start value is start * 33 + 1.
  EXPECT_EQ(SeedHash(u"a"), static_cast<int32_t>(static_cast<uint32_t>(AffSeedStart) * 33u + 1u));
  // Upper case letters follow the lower case ones: A adds 27.
  EXPECT_EQ(SeedHash(u"A"), static_cast<int32_t>(static_cast<uint32_t>(AffSeedStart) * 33u + 27u));
  // A digit adds its own value, so "7" is start * 33 + 7.
  EXPECT_EQ(SeedHash(u"7"), static_cast<int32_t>(static_cast<uint32_t>(AffSeedStart) * 33u + 7u));

  // An environment seed hashes as its value would as a literal; setenv overwrites any earlier
  // value.
  setenv("KVZP_AFF_TEST_SEED", "secret", 1);
  EXPECT_EQ(SeedHash(u"KVZP_AFF_TEST_SEED", KVZP_OPR_COL_SEED_ENVVAR), SeedHash(u"secret"));
  // Once the variable is removed, Init cannot read it and refuses with 5645.
  unsetenv("KVZP_AFF_TEST_SEED");
  AffInstance unset;
  EXPECT_EQ(unset.Hashed().Text(KVZP_OPR_COL_SEED_ENVVAR, u"KVZP_AFF_TEST_SEED").Start(), 5645);

  // A random seed moves the hash off the start value. This test only checks that it differs.
  AffInstance random;
  ASSERT_EQ(random.Hashed().Int(KVZP_OPR_COL_SEED_RANDOM, 0).Start(), 0);
  EXPECT_NE(random.Block()->seedHash, AffSeedStart);
}

// A seed that opens a quote but never closes it is refused with 5644. The error token, the error
// text and the trace line must all leave the seed's content out.
TEST(AffOptions, MalformedSeedIsRefusedWithoutEchoingIt) {
  kvzp_test::TraceCapture trace;
  AffInstance inst;
  // Trace flags 7 make Init write the trace line that the checks below read.
  EXPECT_EQ(inst.Hashed().Int(KVZP_OPR_TRACE_FLAGS, 7).Seed(u"\"TopSecret").Start(), 5644);
  const std::vector<kvzp_test::ErrorRecord> errors = kvzp_test::ReadErrors(inst.B());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].code, 5644);
  ASSERT_EQ(errors[0].tokens.size(), 1u);
  EXPECT_EQ(errors[0].tokens[0].first, KVZP_TOKID_SEED);
  EXPECT_EQ(errors[0].tokens[0].second.find(u"TopSecret"), std::u16string::npos);
  EXPECT_EQ(errors[0].text.find("TopSecret"), std::string::npos);
  const std::vector<kvzp_test::TraceLine> lines = trace.Lines("AFF_SRVPRV");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].function, "ProcessOperands");
  EXPECT_EQ(lines[0].code, 5644);
  EXPECT_EQ(lines[0].type, "E");
  EXPECT_EQ(lines[0].raw.find("TopSecret"), std::string::npos);
}

// A copy segment as stored: 0-based start, length, and the literal spread over the whole length.
struct Segment {
  int32_t start, length;
  std::u16string literal;  // as applied over the segment
};

// Reads segmentCount entries from pSegments and repeats each literal cyclically over its length.
// For "ab" over 5, k % 2 gives a,b,a,b,a.
std::vector<Segment> Segments(const AffControlBlock* cb) {
  std::vector<Segment> out;
  for (int i = 0; i < cb->segmentCount; ++i) {
    const AffCopySegment& s = cb->pSegments[i];
    Segment seg{s.start, s.length, u""};
    if (s.literal != nullptr)
      for (int32_t k = 0; k < s.length; ++k) seg.literal += s.literal[k % s.literalLength];
    out.push_back(seg);
  }
  return out;
}

// Lets a vector of Segment be compared with == in the checks.
bool operator==(const Segment& a, const Segment& b) {
  return a.start == b.start && a.length == b.length && a.literal == b.literal;
}

// Specs count from 1, so (1,3)(5,2) is stored as {0,3},{4,2}. The separating comma, one enclosing
// pair of parentheses, spaces and a plus sign are all accepted.
TEST(AffOptions, CopySpecifications) {
  const std::vector<Segment> two{{0, 3, u""}, {4, 2, u""}};
  for (const char16_t* spec : {u"(1,3)(5,2)", u"(1,3),(5,2)", u"((1,3),(5,2))", u"( 1 , 3 ),( +5, 2)"}) {
    AffInstance inst;
    // Only the first three characters of the spec label a failure.
    ASSERT_EQ(inst.Hashed().Text(kCopy, spec).Start(), 0) << std::string(spec, spec + 3);
    EXPECT_TRUE(Segments(inst.Block()) == two);
  }
  AffInstance lit;
  // A literal shorter than its segment repeats to fill it and adds no code.
  ASSERT_EQ(lit.Hashed().Text(kCopy, u"(2,5,\"ab\"),(8,1)").Start(), 0);
  EXPECT_TRUE((Segments(lit.Block()) == std::vector<Segment>{{1, 5, u"ababa"}, {7, 1, u""}}));
  EXPECT_TRUE(lit.Codes().empty());

  AffInstance cut;
  // A literal longer than its segment is cut to the length. Init still returns 0 but records 5653.
  ASSERT_EQ(cut.Hashed().Text(kCopy, u"(2,2,\"abcd\")").Start(), 0);
  EXPECT_TRUE((Segments(cut.Block()) == std::vector<Segment>{{1, 2, u"ab"}}));
  EXPECT_EQ(cut.Codes(), std::vector<int32_t>{5653});

  struct Bad {
    const char16_t* spec;
    int rc;
  };
  // Codes shown: overlapping or backward segments 5651, a start below 1 or not a number 5649, zero
  // length 5650, an empty literal 5652, a nested single segment or a segment with one or three
  // fields 5647, unbalanced parentheses or stray text 5646, an unclosed literal 5648, a start plus
  // length past the 32-bit range or an oversized number 5654. A bad start in a later segment gives
  // 5651.
  const Bad bad[] = {
      {u"(1,5),(3,4)", 5651}, {u"(3,2),(1,1)", 5651}, {u"(0,2)", 5649}, {u"(-1,2)", 5649},
      {u"(1,0)", 5650},       {u"(1,2,\"\")", 5652},  {u"((1,3))", 5647}, {u"(1,2", 5646},
      {u"(1,2))", 5646},      {u"(1,2,\"a)", 5648},   {u"(1,2)(3)(4,5,6)", 5647}, {u"abc", 5646},
      {u"(x,2)", 5649},       {u"(1,2)(x,3)", 5651},
      {u"(1,2147483647)", 5654}, {u"(99999999999999,2)", 5654},
  };
  for (const Bad& b : bad) {
    AffInstance inst;
    EXPECT_EQ(inst.Hashed().Text(kCopy, b.spec).Start(), b.rc) << std::string(b.spec, b.spec + 4);
    // Every refused spec leaves no provider block.
    EXPECT_EQ(inst.blk->block.pProviderBlock, nullptr);
  }
}

TEST(AffOptions, RemoveSets) {
  // removeSet is a bitmap over printable ASCII from 32, eight characters a byte, highest bit
  // first. For 'a' (97) the offset is 65: byte 8, mask 0x80 >> 1 = 0x40.
  auto member = [](const AffControlBlock* cb, int c) {
    return (cb->removeSet[(c - 32) / 8] & (0x80 >> ((c - 32) % 8))) != 0;
  };
  AffInstance a;
  ASSERT_EQ(a.Hashed().Text(kTrim, u"(a\\)\\\\)\\r").Start(), 0);
  const AffControlBlock* cb = a.Block();
  EXPECT_EQ(cb->flags, AFF_FLAG_REMOVE | AFF_FLAG_REMOVE_LOWER | AFF_FLAG_RTRIM);
  int members = 0;
  // Counts members over the whole printable range, so no character outside the three was set.
  for (int c = 32; c <= 126; ++c) members += member(cb, c);
  EXPECT_EQ(members, 3);
  EXPECT_TRUE(member(cb, 'a') && member(cb, ')') && member(cb, '\\'));

  AffInstance upper;
  ASSERT_EQ(upper.Hashed().Text(kTrim, u"(A- )\\u\\r").Start(), 0);
  EXPECT_EQ(upper.Block()->flags, AFF_FLAG_REMOVE | AFF_FLAG_UPPER | AFF_FLAG_RTRIM);
  AffInstance empty;
  ASSERT_EQ(empty.Hashed().Text(kTrim, u"()\\r").Start(), 0);
  EXPECT_EQ(empty.Block()->flags, AFF_FLAG_REMOVE | AFF_FLAG_RTRIM);

  struct Bad {
    const char16_t* spec;
    int rc;
  };
  const Bad bad[] = {{u"(a)\\u", 5665}, {u"(abc", 5664}, {u"abc)", 5664}, {u"(a\\b)", 5664},
                     {u"(a)\\x", 5664}, {u"(a)b", 5664},  {u"(\u00e9)", 5664}, {u"(\t)", 5664},
                     {u"", 5664},      {u"(a)\\", 5664}};
  for (const Bad& b : bad) {
    AffInstance inst;
    EXPECT_EQ(inst.Hashed().Text(kTrim, b.spec).Start(), b.rc);
    // Each refusal records just its own code.
    EXPECT_EQ(inst.Codes(), std::vector<int32_t>{b.rc});
  }
}

// Terminate on a block that Init never filled is refused with 5662, and the code is recorded.
TEST(AffOptions, TerminateWithoutBlock) {
  kvzp_test::Blki bare;
  EXPECT_EQ(Terminate(bare.Get()), 5662);
  EXPECT_EQ(kvzp_test::ErrorCodes(bare.Get()), std::vector<int32_t>{5662});
  AffInstance inst;
  ASSERT_EQ(inst.Hashed().Text(kCopy, u"(1,2,\"xy\")").Start(), 0);
  // After an Init that stored a literal segment, Terminate returns 0 and clears pProviderBlock.
  EXPECT_EQ(Terminate(inst.B()), 0);
  EXPECT_EQ(inst.B()->pProviderBlock, nullptr);
}

}  // namespace
