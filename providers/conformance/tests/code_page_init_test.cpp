// A single-byte field in a code page that cannot hold ASCII as single bytes
// (UTF-16, UTF-32) is refused when the instance starts, whatever the
// provider: its values could only be written cut or empty; so is a
// terminated field in a page that puts zero bytes inside text (SCSU).
#include <gtest/gtest.h>

#include <string>

#include "conformance_db.h"
#include "kvzp_testkit.h"
#include "kvzp_tokens.h"

using namespace kvzp_test;

namespace {

TEST(CodePageAtInit, APageWithoutSingleByteAsciiIsRefusedForASingleByteField) {
  SpecRunner run;
  ASSERT_EQ(0, run.StartRc());
  const std::u16string aff = u"PROVIDER=AFF, METHOD=HASH, SEED=\"K\", FLDDEF1=(NAME=V, ";
  const struct {
    std::u16string spec;
    int rc;
    std::u16string field;  // the refused field
  } rows[] = {
      {aff + u"DT=VARCHAR_SZ, LEN=20, CP=1200)", 1610, u"V"},
      {aff + u"DT=CHAR, LEN=20, CP=13488)", 1610, u"V"},
      {aff + u"DT=VARCHAR, LEN=20, CP=1201)", 1610, u"V"},
      {u"PROVIDER=HASH, SRC=\"A\", DSTFLD=OUT, FLDDEF1=(NAME=A, DT=VARCHAR_SZ, LEN=10), "
       u"FLDDEF2=(NAME=OUT, DT=CHAR, LEN=10, CP=1232)",
       1610, u"OUT"},
      {u"PROVIDER=EML, FLDDEF1=(NAME=MAIL, DT=VARCHAR_SZ, LEN=40, CP=13488)", 1610, u"MAIL"},
      {u"PROVIDER=CCN, FLDDEF1=(NAME=CARD, DT=CHAR, LEN=20, CP=1200)", 1610, u"CARD"},
      {u"PROVIDER=NID, SWITCH=ES, FLDDEF1=(NAME=DNI, DT=CHAR, LEN=11, CP=1200)", 1610, u"DNI"},
      {u"PROVIDER=AGE, YR=1, SRCDF=\"%YYYY-%MM-%DD\", FLDDEF1=(NAME=D, DT=DATETIME_SZ, LEN=10, CP=1200)", 1610,
       u"D"},
      {u"PROVIDER=LKP, SEARCH=\"KEYNAME\", REPLACE=\"TOWN\", ID=CITIES, LIB=RDQLUW, CONN=" + LookupDb().DsnW() +
           u", FLDDEF1=(NAME=KEYNAME, DT=VARCHAR_SZ, LEN=12), FLDDEF2=(NAME=TOWN, DT=VARCHAR_SZ, LEN=20, CP=13488)",
       1610, u"TOWN"},
      // SCSU puts a zero byte inside text (U+4E00 is 0E 4E 00): never in a
      // terminated field.
      {aff + u"DT=VARCHAR_SZ, LEN=20, CP=1212)", 1610, u"V"},
      {u"PROVIDER=AGE, YR=1, SRCDF=\"%YYYY-%MM-%DD\", FLDDEF1=(NAME=D, DT=DATETIME_SZ, LEN=10, CP=1213)", 1610,
       u"D"},
      {u"PROVIDER=LKP, SEARCH=\"KEYNAME\", REPLACE=\"TOWN\", ID=CITIES, LIB=RDQLUW, CONN=" + LookupDb().DsnW() +
           u", FLDDEF1=(NAME=KEYNAME, DT=VARCHAR_SZ, LEN=12), FLDDEF2=(NAME=TOWN, DT=VARCHAR_SZ, LEN=20, CP=1212)",
       1610, u"TOWN"},
      // A prefixed or fixed field keeps it, and BOCU-1 never writes a zero
      // byte.
      {aff + u"DT=CHAR, LEN=20, CP=1212)", 0, u""},
      {aff + u"DT=VARCHAR, LEN=20, CP=1213)", 0, u""},
      {u"PROVIDER=AGE, YR=1, SRCDF=\"%YYYY-%MM-%DD\", FLDDEF1=(NAME=D, DT=DATETIME_CHAR, LEN=10, CP=1212)", 0, u""},
      {aff + u"DT=VARCHAR_SZ, LEN=20, CP=1214)", 0, u""},
      // Pages that hold ASCII as single bytes, stateful ones too, and a
      // wide field, which takes UTF-16 whatever its code page.
      {aff + u"DT=VARCHAR_SZ, LEN=20, CP=37)", 0, u""},
      {aff + u"DT=VARCHAR_SZ, LEN=20, CP=1208)", 0, u""},
      {aff + u"DT=CHAR, LEN=20, CP=5054)", 0, u""},
      {aff + u"DT=CHAR, LEN=20, CP=930)", 0, u""},
      {aff + u"DT=VARCHAR_SZ, LEN=20, CP=65000)", 0, u""},
      {aff + u"DT=WVARCHAR_SZ, LEN=20, CP=1200)", 0, u""},
  };
  for (const auto& r : rows) {
    const std::string what = Utf8(r.spec);
    SpecResult result = run.Run(r.spec, std::vector<std::vector<std::string>>{});
    ASSERT_EQ(0, result.parseRc) << what;
    ASSERT_EQ(0, result.generateRc) << what;
    EXPECT_EQ(r.rc, result.initRc) << what;
    if (r.rc == 0) continue;
    ASSERT_EQ(1u, result.errors.size()) << what;
    EXPECT_EQ(r.rc, result.errors[0].code) << what;
    EXPECT_EQ(r.field, result.errors[0].Token(KVZP_TOKID_COLNAME)) << what;
  }
}

}  // namespace
