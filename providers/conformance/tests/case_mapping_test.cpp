// CASE=UPPER of the hash lookup maps every letter, as HASH does.
#include <gtest/gtest.h>

#include <string>

#include "kvzp_testkit.h"
#include "conformance_db.h"

using namespace kvzp_test;

namespace {

TEST(CaseMapping, HashLookupUpperCasesUnicodeLetters) {
  SpecRunner run;
  ASSERT_EQ(0, run.StartRc());
  const std::u16string spec =
      u"PROVIDER=HASH_LKP, SRC=\"KEYNAME\", REP=\"TOWN\", HASHFLD=SEQ, SEED=\"42\", CASE=UPPER" + CitiesLookup();
  // Each accented lowercase key is followed by its uppercase spelling, given as UTF-8 bytes.
  SpecResult r = run.Run(spec, {{"jos\xc3\xa9", "x"}, {"JOS\xc3\x89", "x"}, {"\xc3\xa5sa", "x"}, {"\xc3\x85SA", "x"}});
  ASSERT_TRUE(r.Ok()) << r.parseRc << " " << r.generateRc << " " << r.initRc << " " << r.serviceRc;
  EXPECT_EQ(0, r.serviceRc);
  // With CASE=UPPER both spellings of a pair must pick the same town.
  EXPECT_EQ(r.rows[0][1], r.rows[1][1]);
  EXPECT_EQ(r.rows[2][1], r.rows[3][1]);
  // rfind at position 0 checks that the replacement begins with City.
  EXPECT_EQ(0u, r.rows[0][1].rfind("City", 0)) << r.rows[0][1];
}

}  // namespace
