// HASH specifications run end to end through the parser, the parameter
// generator and the framework, which loads KVZHASHPrvLib.9.1.so.
#include <string>
#include <vector>

#include "hash_fixture.h"
#include "kvzp_tokens.h"

using namespace hash_test;

namespace {

TEST(HashSpec, MasksRowsEndToEnd) {
  // The runner must start with rc 0 before any spec runs; one runner then serves several
  // specifications.
  SpecRunner run;
  ASSERT_EQ(0, run.StartRc());
  const std::u16string spec =
      u"PROVIDER=HASH, SRC=\"FNAME,LNAME\", DSTFLD=OUTID, SEP=\"|\", CASE=UPPER, REMOVE=\"-\", "
      u"SEED=\"17\", HASHMAX=100000, WHENNULL=-7, WHENMIXED=-9, "
      u"FLDDEF1=(NAME=FNAME, DT=VARCHAR_SZ, LEN=20), FLDDEF2=(NAME=LNAME, DT=CHAR, LEN=8), "
      u"FLDDEF3=(NAME=OUTID, DT=INTEGER)";
  // Each row's texts fill FNAME, LNAME and OUTID in that order.
  SpecResult r = run.Run(spec, {{"ann-marie", "smith   ", "0"},
                                {"ANNMARIE", "SMITH   ", "0"},
                                {"bob", "jones   ", "0"}});
  ASSERT_TRUE(r.Ok()) << r.parseRc << " " << r.generateRc << " " << r.initRc << " " << r.serviceRc << " "
                      << ::testing::PrintToString(r.parserErrors);
  EXPECT_EQ("HASH", r.code);
  EXPECT_EQ(0, r.serviceRc);
  ASSERT_EQ(3u, r.rows.size());
  // CASE=UPPER and REMOVE="-" turn "ann-marie" into "ANNMARIE"; the CHAR(8) last name keeps its
  // trailing blanks, and the seed of 17 starts the fold.
  EXPECT_EQ(std::to_string(Fold("ANNMARIE|SMITH   ", 17, 100000)), r.rows[0][2]);
  EXPECT_EQ(r.rows[0][2], r.rows[1][2]);  // case and removed characters do not count
  EXPECT_EQ(std::to_string(Fold("BOB|JONES   ", 17, 100000)), r.rows[2][2]);

  // NULL sources take the configured values.
  RowSet rows;
  rows.Add({Cell::Null(KVZP_DT_VARCHAR_SZ), Cell::Null(KVZP_DT_CHAR), Cell::Int(0)});
  rows.Add({Cell::Null(KVZP_DT_VARCHAR_SZ), Cell::Char("        "), Cell::Int(0)});
  // Run writes into the RowSet it is given, so the results are read back from rows.
  SpecResult nulls = run.Run(spec, rows);
  ASSERT_TRUE(nulls.Ok());
  // Two NULL sources take WHENNULL; a NULL beside a blank takes WHENMIXED.
  EXPECT_EQ("-7", rows.Text(0, 2));
  EXPECT_EQ("-9", rows.Text(1, 2));
}

// CASE=UPPER maps every letter, not only a to z.
TEST(HashSpec, UpperCaseMapsUnicodeLetters) {
  SpecRunner run;
  ASSERT_EQ(0, run.StartRc());
  const std::u16string spec =
      u"PROVIDER=HASH, SRC=\"A\", DSTFLD=OUT, CASE=UPPER, HASHMAX=1000000, FLDDEF1=(NAME=A, DT=VARCHAR_SZ, LEN=20), "
      u"FLDDEF2=(NAME=OUT, DT=INTEGER)";
  // Each pair of rows holds one word in lower and in upper case, so each pair must produce the
  // same value.
  SpecResult r = run.Run(spec, {{"jos\xc3\xa9", "0"},
                                {"JOS\xc3\x89", "0"},
                                {"\xd0\xb4\xd0\xbe\xd0\xbc", "0"},
                                {"\xd0\x94\xd0\x9e\xd0\x9c", "0"}});
  ASSERT_TRUE(r.Ok()) << r.parseRc << " " << r.generateRc << " " << r.initRc << " " << r.serviceRc;
  EXPECT_EQ(0, r.serviceRc);
  EXPECT_EQ(std::to_string(Fold("JOS\xc3\x89", 0, 1000000)), r.rows[0][1]);
  EXPECT_EQ(r.rows[0][1], r.rows[1][1]);
  EXPECT_EQ(r.rows[2][1], r.rows[3][1]);  // Cyrillic
}

TEST(HashSpec, InitErrorsReachTheHost) {
  SpecRunner run;
  ASSERT_EQ(0, run.StartRc());
  // No maximum for a text destination.
  SpecResult r = run.Run(
      u"PROVIDER=HASH, SRC=\"A\", DSTFLD=OUT, FLDDEF1=(NAME=A, DT=CHAR, LEN=4), FLDDEF2=(NAME=OUT, DT=CHAR, LEN=10)",
      {{"abcd", "x"}});
  // A CHAR destination without HASHMAX fails init with 6443, and the first error carries the
  // message text.
  EXPECT_EQ(6443, r.initRc);
  ASSERT_FALSE(r.errors.empty());
  EXPECT_EQ(6443, r.errors[0].code);
  EXPECT_NE(std::string::npos, r.errors[0].text.find("not supported for calculating maximum hash value"))
      << r.errors[0].text;
  // A maximum the SMALLINT destination cannot hold.
  r = run.Run(u"PROVIDER=HASH, SRC=\"A\", DSTFLD=OUT, HASHMAX=50000, FLDDEF1=(NAME=A, DT=CHAR, LEN=4), "
              u"FLDDEF2=(NAME=OUT, DT=SMALLINT)",
              {{"abcd", "0"}});
  // 50000 is above 32767, the largest SMALLINT, so init fails with 6447; the next run with 30000
  // fits, and its row hashes normally.
  EXPECT_EQ(6447, r.initRc);
  // The same with a maximum it holds.
  r = run.Run(u"PROVIDER=HASH, SRC=\"A\", DSTFLD=OUT, HASHMAX=30000, FLDDEF1=(NAME=A, DT=CHAR, LEN=4), "
              u"FLDDEF2=(NAME=OUT, DT=SMALLINT)",
              {{"abcd", "0"}});
  ASSERT_TRUE(r.Ok());
  EXPECT_EQ(std::to_string(Fold("abcd", 0, 30000)), r.rows[0][1]);
}

}  // namespace
