// The SHA-256 path (algorithm 5151): rows hashed through the hash module.
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <string>
#include <vector>

#include "hash_fixture.h"

using namespace hash_test;

namespace {

// The module's fold of a digest: h = h * 5 + byte from 0, then (h mod max) + 1.
int64_t FoldDigest(const unsigned char* digest, uint32_t maximum) { return Fold(std::string(reinterpret_cast<const char*>(digest), 32), 0, maximum); }

// Digests the text in one EVP_Digest call and folds all 32 bytes of the SHA-256 result; the length
// written to n is not read, since a SHA-256 digest is always 32 bytes.
int64_t Sha256Answer(const std::string& text, uint32_t maximum) {
  unsigned char digest[32];
  unsigned int n = 0;
  EVP_Digest(text.data(), text.size(), digest, &n, EVP_sha256(), nullptr);
  return FoldDigest(digest, maximum);
}

// A literal seed keys the digest: HMAC-SHA256 under its 4 bytes, low first.
int64_t SeededAnswer(const std::string& text, uint32_t seed, uint32_t maximum) {
  // The seed's bytes go low first: 424242 is 0x00067932, so the key is 0x32, 0x79, 0x06, 0x00.
  unsigned char key[4] = {static_cast<unsigned char>(seed), static_cast<unsigned char>(seed >> 8),
                          static_cast<unsigned char>(seed >> 16), static_cast<unsigned char>(seed >> 24)};
  unsigned char digest[32];
  unsigned int n = 0;
  HMAC(EVP_sha256(), key, sizeof key, reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest, &n);
  return FoldDigest(digest, maximum);
}

// Source A is VARCHAR_SZ(16) and B is CHAR(4), taken in the order 0 then 1 and hashed by SHA-256
// into the INTEGER column OUT.
void Columns(Instance& in) {
  in.svc.Field(Column(u"A", KVZP_DT_VARCHAR_SZ, 16)).Field(Column(u"B", KVZP_DT_CHAR, 4));
  in.svc.Field(Column(u"OUT", KVZP_DT_INTEGER));
  in.svc.W(KVZP_OPR_HASH_DSTFLD, u"OUT").Int(KVZP_OPR_HASH_ALGORITHM, KVZP_HASH_ALGO_SHA256);
  in.Sources({0, 1});
}

TEST(HashModule, KnownAnswers) {
  struct Case {
    int32_t seed;  // 0: none
    int32_t maximum;
  };
  // A seed of 0 sets no seed operation, so those cases compare against the plain digest; only the
  // last case goes through HMAC.
  for (const Case& c : {Case{0, 1000}, Case{0, 2147483647}, Case{424242, 1000000}}) {
    SCOPED_TRACE(c.seed);
    Instance in;
    Columns(in);
    in.svc.Int(KVZP_OPR_HASH_MAXVALUE, c.maximum).W(KVZP_OPR_HASH_SEPARATOR, u",");
    if (c.seed != 0) in.svc.Int(KVZP_OPR_HASH_SEED_LITERAL, c.seed);
    ASSERT_EQ(0, in.Start()) << ::testing::PrintToString(in.Codes());
    // A successful Start leaves the hash state with a non-null binding.
    EXPECT_NE(nullptr, in.Hash()->binding);
    RowSet rows;
    rows.Add({Cell::VarcharSz("abc"), Cell::Char("de  "), Cell::Int(0)})
        .Add({Cell::Null(KVZP_DT_VARCHAR_SZ), Cell::Char("xyz1"), Cell::Int(0)})
        .Add({Cell::Null(KVZP_DT_VARCHAR_SZ), Cell::Null(KVZP_DT_CHAR), Cell::Int(0)});
    ASSERT_EQ(0, in.Service(rows));
    // The maximum travels as an int32 but is folded as unsigned, so the expected value uses the
    // same bits.
    uint32_t maximum = static_cast<uint32_t>(c.maximum);
    auto answer = [&](const std::string& text) {
      return c.seed == 0 ? Sha256Answer(text, maximum) : SeededAnswer(text, static_cast<uint32_t>(c.seed), maximum);
    };
    // The CHAR source keeps its trailing blanks, so the hashed text is "abc,de  "; in the next row
    // the NULL first source adds nothing before the separator.
    EXPECT_EQ(answer("abc,de  "), std::stoll(rows.Text(0, 2)));
    EXPECT_EQ(answer(",xyz1"), std::stoll(rows.Text(1, 2)));
    EXPECT_EQ(-1, std::stoll(rows.Text(2, 2)));  // fixed values need no module
  }
}

TEST(HashModule, StartFailures) {
  {
    // HMAC asks for the key exit's key; there is none beside the module.
    Instance in;
    Columns(in);
    in.svc.Flag(KVZP_OPR_HASH_HMAC);
    // Start returns the code itself, records only that one code and leaves no provider block.
    EXPECT_EQ(KVZP_HASH_RC_HMAC_NO_EXIT, in.Start());
    EXPECT_EQ(std::vector<int32_t>{KVZP_HASH_RC_HMAC_NO_EXIT}, in.Codes());
    EXPECT_EQ(nullptr, in.Block()->pProviderBlock);
  }
  {
    // The module folds into the whole unsigned range.
    Instance in;
    in.svc.Field(Column(u"A", KVZP_DT_VARCHAR_SZ, 16)).Field(Column(u"OUT", KVZP_DT_LONG_LONG));
    // A maximum of -1 is folded as 4294967295, which needs the LONG_LONG destination; the
    // algorithm is given as the raw number through KVZP_OPR_HASH_ALGO and must still match the
    // SHA-256 answer.
    in.svc.W(KVZP_OPR_HASH_DSTFLD, u"OUT").Int(KVZP_OPR_HASH_ALGO, 5151).Int(KVZP_OPR_HASH_MAXVALUE, -1);
    ASSERT_EQ(0, in.Start());
    RowSet rows;
    rows.Add({Cell::VarcharSz("abc"), Cell::LongLong(0)});
    ASSERT_EQ(0, in.Service(rows));
    EXPECT_EQ(Sha256Answer("abc", 4294967295u), std::stoll(rows.Text(0, 1)));
  }
  {
    Instance in;
    in.svc.Field(Column(u"A", KVZP_DT_VARCHAR_SZ, 16)).Field(Column(u"OUT", KVZP_DT_LONG_LONG));
    // The same setup with the largest signed 32-bit maximum.
    in.svc.W(KVZP_OPR_HASH_DSTFLD, u"OUT").Int(KVZP_OPR_HASH_ALGO, 5151).Int(KVZP_OPR_HASH_MAXVALUE, 2147483647);
    ASSERT_EQ(0, in.Start());
    RowSet rows;
    rows.Add({Cell::VarcharSz("abc"), Cell::LongLong(0)});
    ASSERT_EQ(0, in.Service(rows));
    EXPECT_EQ(Sha256Answer("abc", 2147483647), std::stoll(rows.Text(0, 1)));
  }
}

}  // namespace
