// Every column a specification names for masking is masked or the start is
// refused, through the C interface (parser, generator, framework): a
// one-column provider given several sources (114), a column-naming option
// given again with other columns (7164; HASH_LKP's keys in another order
// too), LKP searching and replacing one column (6039), and text left unread
// after the last option (7139). The same columns given again (as a set
// where the provider's list is one, as a sequence where its order counts:
// HASH's sources, HASH_LKP's keys), an option that names no masked column
// given again (HASH_LKP's HASHFLD), a lookup's REPLACE list naming a column
// twice whatever the field count, and a definition the options leave alone
// (the C interface masks the first field without SRC) start as before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conformance_db.h"
#include "kvzp_testkit.h"
#include "kvzp_tokens.h"

using namespace kvzp_test;

namespace {

const std::u16string kTwoFields = u", FLDDEF1=(NAME=A, DT=VARCHAR, LEN=40), FLDDEF2=(NAME=B, DT=VARCHAR, LEN=40)";

struct OneColumn {
  const char* name;
  std::u16string head;  // the provider and its options
  std::u16string fields;
  std::string value;    // a value it masks
};

std::vector<OneColumn> OneColumnProviders() {
  std::vector<OneColumn> all = {
      {"CCN", u"PROVIDER=CCN", kTwoFields, "4111111111111111"},
      {"AFF", u"PROVIDER=AFF, METHOD=HASH, SEED=\"ACME\"",
       u", FLDDEF1=(NAME=A, DT=VARCHAR_SZ, LEN=40), FLDDEF2=(NAME=B, DT=VARCHAR_SZ, LEN=40)", "Anna Secret"},
      {"EML", u"PROVIDER=EML, METHOD=HASH, HASHDOMAIN=UNREG, SEED=\"777\"", kTwoFields, "secret@corp.example.com"},
      {"AGE", u"PROVIDER=AGE, YEAR=-2, SRCDF=\"%YYYY-%MM-%DD\"",
       u", FLDDEF1=(NAME=A, DT=DATETIME_VARCHAR, LEN=20), FLDDEF2=(NAME=B, DT=DATETIME_VARCHAR, LEN=20)",
       "1970-01-15"},
  };
  const struct {
    const char16_t* sw;
    const char* value;
  } nids[] = {{u"CA", "046 454 286"}, {u"ES", "12345678Z"}, {u"FR", "255081416802538"},
              {u"IT", "RSSMRA85T10A562S"}, {u"UK", "AB123456C"}, {u"US", "123-45-6789"}};
  for (const auto& n : nids)
    all.push_back({"NID", u"PROVIDER=NID, SWITCH=" + std::u16string(n.sw), kTwoFields, n.value});
  return all;
}

struct Refusal {
  int parseRc;   // 7148, or 0 with the refusal at start
  int code;      // the entry's code
  std::string says;
};

void ExpectRefused(const std::u16string& spec, const Refusal& r) {
  SCOPED_TRACE(kvzp_host::Utf8(spec));
  kvzp_host::SpecInstance instance;
  EXPECT_NE(0, instance.Start(spec, true, LibDir()));
  EXPECT_EQ(r.parseRc, instance.parseRc);
  if (r.parseRc == 0) EXPECT_EQ(r.code, instance.initRc);
  EXPECT_FALSE(instance.started);
  EXPECT_EQ(0, instance.handle);
  bool found = false;
  for (const ErrorRecord& e : instance.errors)
    if (e.code == r.code) {
      found = true;
      EXPECT_NE(std::string::npos, e.text.find(r.says)) << e.text;
    }
  EXPECT_TRUE(found) << ::testing::PrintToString(instance.errors.size());
}

TEST(ColumnNaming, AOneColumnProviderRefusesSeveralSourcesAndTheSourceGivenTwice) {
  SpecRunner run;
  ASSERT_EQ(0, run.StartRc());
  for (const OneColumn& p : OneColumnProviders()) {
    SCOPED_TRACE(std::string(p.name) + ", " + p.value);
    const Refusal list{0, 114, " masks one source column, and its source list names A, B; give each column a "
                               "specification of its own"};
    const Refusal twice{7148, 7164, "Option SOURCE is given twice, naming A and B; an option that names columns is "
                                    "given once"};
    const struct {
      std::u16string options;
      Refusal refusal;
    } refused[] = {
        {u", SRC=\"A,B\"", list},
        {u", SOURCE=\" b , a \"", {0, 114, "source list names B, A"}},
        {u", SRC=\"A\", SOURCE=\"B\"", twice},
        {u", SOURCE=\"A\", SOURCE=\"B\"", twice},
        {u", SRC=\"A\", SRC=\"A,B\"", {7148, 7164, "Option SRC is given twice, naming A and A,B"}},
    };
    for (const auto& r : refused) ExpectRefused(p.head + r.options + p.fields, r.refusal);

    // The same column named again: as named once, whatever the case and blanks.
    const SpecResult want = run.Run(p.head + u", SRC=\"A\"" + p.fields, {{p.value, p.value}});
    ASSERT_TRUE(want.Ok());
    ASSERT_EQ(1u, want.rows.size());
    EXPECT_NE(p.value, want.rows[0][0]);
    for (const std::u16string& options : {u", SRC=\"A\", SOURCE=\"a\"", u", SRC=\"A,a\"", u", SRC=\" A\", SRC=\"A \"",
                                          u", SRC=\"A\", SOURCE=\"A,a\"", u", SOURCE=\"A\", SRC=\"a, A ,A\""}) {
      SCOPED_TRACE(kvzp_host::Utf8(options));
      const SpecResult got = run.Run(p.head + options + p.fields, {{p.value, p.value}});
      ASSERT_TRUE(got.Ok());
      EXPECT_EQ(want.rows, got.rows);
    }
    // Without SRC the C interface masks the first field, as it always did.
    const SpecResult first = run.Run(p.head + p.fields, {{p.value, p.value}});
    ASSERT_TRUE(first.Ok());
    EXPECT_EQ(want.rows[0][0], first.rows[0][0]);
  }
}

TEST(ColumnNaming, EveryColumnNamingOptionGivenTwiceWithOtherColumnsIsRefused) {
  SpecRunner run;
  ASSERT_EQ(0, run.StartRc());
  const std::u16string lookup = u", ID=T, LIB=RDQLUW, CONN=NOSUCHDSN";
  const std::u16string kvk = u", FLDDEF1=(NAME=K, DT=VARCHAR, LEN=10), FLDDEF2=(NAME=V, DT=VARCHAR, LEN=10), "
                             u"FLDDEF3=(NAME=W, DT=VARCHAR, LEN=10), FLDDEF4=(NAME=H, DT=INTEGER), "
                             u"FLDDEF5=(NAME=G, DT=INTEGER)";
  const std::u16string swap = u", SEED=7, FLDDEF1=(NAME=V, DT=VARCHAR_SZ, LEN=10), FLDDEF2=(NAME=W, DT=VARCHAR_SZ, "
                              u"LEN=10), FLDDEF3=(NAME=K, DT=CHAR, LEN=1)";
  const struct {
    std::u16string head;
    std::u16string first, second;  // the option as given first and second
    const char* key;                // the second's keyword
    bool starts;                    // the accepted form starts (no data source or control column needed)
  } rows[] = {
      {u"PROVIDER=HASH, SEED=\"1\", DSTFLD=H", u"SRC=\"K,V\"", u"SOURCE=\"K\"", "SOURCE", true},
      // HASH joins its sources in order: another order or a name twice is another hash.
      {u"PROVIDER=HASH, SEED=\"1\", DSTFLD=H", u"SRC=\"K,V\"", u"SOURCE=\"V,K\"", "SOURCE", true},
      {u"PROVIDER=HASH, SEED=\"1\", DSTFLD=H", u"SRC=\"K\"", u"SRC=\"K,K\"", "SRC", true},
      {u"PROVIDER=HASH, SEED=\"1\"", u"DSTFLD=H", u"DSTFLD=G", "DSTFLD", true},
      {u"PROVIDER=LKP, SEARCH=\"K\"" + lookup, u"REPLACE=\"V\"", u"REP=\"W\"", "REP", false},
      {u"PROVIDER=LKP, SEARCH=\"K\"" + lookup, u"REP=\"V\"", u"REPLACE=\"V,W\"", "REPLACE", false},
      {u"PROVIDER=LKP, SEARCH=\"K\"" + lookup, u"REP=\"V,W\"", u"REPLACE=\"w\"", "REPLACE", false},
      {u"PROVIDER=HASH_LKP, SEARCH=\"K\", HASHFLD=H" + lookup, u"REPLACE=\"V\"", u"REPLACE=\"W\"", "REPLACE", false},
      // HASH_LKP's keys pick the row in order, as HASH's sources make the hash.
      {u"PROVIDER=HASH_LKP, REPLACE=\"V\", HASHFLD=H" + lookup, u"SRC=\"K,W\"", u"SOURCE=\"W,K\"", "SOURCE", false},
      {u"PROVIDER=HASH_LKP, REPLACE=\"V\", HASHFLD=H" + lookup, u"SEARCH=\"K\"", u"SRC=\"K,K\"", "SRC", false},
      {u"PROVIDER=HASH_LKP, REPLACE=\"V\", HASHFLD=H" + lookup, u"SRCH=\"K,K\"", u"SEARCH=\"K\"", "SEARCH", false},
      {u"PROVIDER=HASH_LKP, REPLACE=\"V\", HASHFLD=H" + lookup, u"SOURCE=\"K\"", u"SRCH=\"W\"", "SRCH", false},
      {u"PROVIDER=RAN_LKP" + lookup, u"REPLACE=\"V\"", u"REP=\"W\"", "REP", false},
      {u"PROVIDER=DS", u"SWAP_FIELD=\"V\"", u"SFLD=\"W\"", "SFLD", true},
      {u"PROVIDER=DDS, SIZE=3", u"SFLD=\"V\"", u"SWAP_FIELD=\"V,W\"", "SWAP_FIELD", true},
      {u"PROVIDER=DS", u"SWAP_FIELD=\"V,W\"", u"SFLD=\"w , v, k\"", "SFLD", true},
      {u"PROVIDER=CDS, CTL=\"1\", CLASS=\"IDENTITY\"", u"SWAP_FIELD=\"V\"", u"SWAP_FIELD=\"W\"", "SWAP_FIELD", false},
  };
  for (const auto& r : rows) {
    const std::u16string& fields = r.head.find(u"PROVIDER=D") == 0 || r.head.find(u"PROVIDER=C") == 0 ? swap : kvk;
    auto value = [](const std::u16string& option) {
      std::u16string v = option.substr(option.find(u'=') + 1);
      if (!v.empty() && v[0] == u'"') v = v.substr(1, v.size() - 2);
      return kvzp_host::Utf8(v);
    };
    // Refused in either order, and the second spelling of either.
    ExpectRefused(r.head + u", " + r.first + u", " + r.second + fields,
                  {7148, 7164, std::string("Option ") + r.key + " is given twice, naming " + value(r.first) + " and " +
                                   value(r.second)});
    // The same columns again: the option given once (a lookup goes on to its
    // data source, which is not there; nothing about the option).
    for (const std::u16string& spec : {r.head + u", " + r.first + u", " + r.first + fields,
                                       r.head + u", " + r.first + fields}) {
      SCOPED_TRACE(kvzp_host::Utf8(spec));
      kvzp_host::SpecInstance instance;
      const int rc = instance.Start(spec, true, LibDir());
      EXPECT_EQ(0, instance.parseRc);
      EXPECT_EQ(0, instance.generateRc);
      if (r.starts) EXPECT_EQ(0, rc);
      for (const ErrorRecord& e : instance.errors) EXPECT_NE(7164, e.code) << e.text;
    }
  }
}

// A column-naming option given again with the same columns masks as the
// option given once: in another order where the provider takes the list as
// a set (the lookups' REPLACE, the swaps' SWAP_FIELD, a one-column
// provider's SRC), with a name written twice, in another case or quoted
// where the provider matches it so; HASH's SRC, HASH_LKP's keys and DSTFLD
// in the same order (names in another case and blanks aside). HASH_LKP's
// HASHFLD, which names
// the table's sequence column, keeps its first occurrence whatever the
// second names. RAN_LKP reads one row (LIMIT=1), so its draw is the same.
TEST(ColumnNaming, TheSameColumnsGivenAgainMaskAsTheOptionGivenOnce) {
  SpecRunner run;
  ASSERT_EQ(0, run.StartRc());
  const std::u16string cities = u", ID=CITIES, LIB=RDQLUW, CONN=" + LookupDb().DsnW() +
                                u", FLDDEF1=(NAME=KEYNAME, DT=VARCHAR_SZ, LEN=12), FLDDEF2=(NAME=TOWN, DT=VARCHAR_SZ, "
                                u"LEN=20), FLDDEF3=(NAME=SEQ, DT=VARCHAR_SZ, LEN=12)";
  const std::vector<std::vector<std::string>> cityRows = {{"N7", "Old town", "x"}, {"N42", "Other", "y"},
                                                          {"N999", "Third", "z"}};
  const std::u16string three = u", FLDDEF1=(NAME=A, DT=VARCHAR_SZ, LEN=20), FLDDEF2=(NAME=B, DT=VARCHAR_SZ, LEN=20), "
                               u"FLDDEF3=(NAME=C, DT=VARCHAR_SZ, LEN=20)";
  std::vector<std::vector<std::string>> swapRows;
  for (int i = 0; i < 8; ++i)
    swapRows.push_back({"a" + std::to_string(i), "b" + std::to_string(i), "c" + std::to_string(i % 3)});
  const std::vector<std::vector<std::string>> hashRows = {{"Alice", "Smith", ""}, {"Zoë", "Øre", ""}};
  const std::vector<std::vector<std::string>> cardRows = {{"4111111111111111", "x", "y"},
                                                          {"5500000000000004", "x", "y"}};
  const struct {
    std::u16string head;  // the provider and the options given once elsewhere
    std::u16string once;  // the option given once
    std::vector<std::u16string> again;  // the same columns, the option given twice
    std::u16string fields;
    const std::vector<std::vector<std::string>>& rows;
  } rows[] = {
      {u"PROVIDER=LKP, SEARCH=\"KEYNAME\"", u"REPLACE=\"TOWN,SEQ\"",
       {u"REPLACE=\"TOWN,SEQ\", REP=\"SEQ,TOWN\"", u"REP=\"TOWN,SEQ\", REPLACE=\" seq , town \"",
        u"REPLACE=\"TOWN,SEQ\", REPLACE=\"TOWN,SEQ,town\""},
       cities, cityRows},
      {u"PROVIDER=LKP, SEARCH=\"KEYNAME\"", u"REPLACE=\"TOWN\"",
       {u"REPLACE=\"TOWN\", REP=\"TOWN,TOWN\"", u"REPLACE=\"TOWN\", REP=\"TOWN,town\"", u"REP=\"TOWN\", REP=\"Town\""},
       cities, cityRows},
      {u"PROVIDER=HASH_LKP, SRC=\"KEYNAME\", HASHFLD=SEQ, SEED=\"42\"", u"REPLACE=\"TOWN\"",
       {u"REPLACE=\"TOWN\", REP=\"TOWN,TOWN\"", u"REP=\"TOWN\", REPLACE=\"town\""}, cities, cityRows},
      {u"PROVIDER=HASH_LKP, SRC=\"KEYNAME\", HASHFLD=SEQ, SEED=\"42\"", u"REPLACE=\"TOWN,SEQ\"",
       {u"REPLACE=\"TOWN,SEQ\", REP=\"SEQ,TOWN\""}, cities, cityRows},
      {u"PROVIDER=HASH_LKP, REPLACE=\"TOWN\", HASHFLD=SEQ, SEED=\"42\"", u"SRC=\"KEYNAME\"",
       {u"SRC=\"KEYNAME\", SOURCE=\" keyname \"", u"SEARCH=\"KEYNAME\", SRC=\"KeyName\"",
        u"SRCH=\"KEYNAME\", SEARCH=\"KEYNAME\""},
       cities, cityRows},
      {u"PROVIDER=HASH_LKP, REPLACE=\"TOWN\", HASHFLD=SEQ, SEED=\"42\"", u"SRC=\"KEYNAME,SEQ\"",
       {u"SRC=\"KEYNAME,SEQ\", SEARCH=\"KEYNAME , seq\"", u"SOURCE=\"KEYNAME,SEQ\", SOURCE=\"KEYNAME,SEQ\""}, cities,
       cityRows},
      {u"PROVIDER=HASH_LKP, SRC=\"KEYNAME\", REPLACE=\"TOWN\", SEED=\"42\"", u"HASHFLD=SEQ",
       {u"HASHFLD=SEQ, HASHFIELD=TOWN", u"HASHFIELD=SEQ, HASHFLD=SEQ", u"HASHFLD=SEQ, HASHFLD=\"KEYNAME\""}, cities,
       cityRows},
      {u"PROVIDER=RAN_LKP, LIMIT=1", u"REPLACE=\"TOWN,SEQ\"",
       {u"REPLACE=\"TOWN,SEQ\", REP=\"SEQ,TOWN\"", u"REP=\"TOWN,SEQ\", REP=\"seq,TOWN,SEQ\""}, cities, cityRows},
      {u"PROVIDER=RAN_LKP, LIMIT=1", u"REPLACE=\"TOWN\"", {u"REPLACE=\"TOWN\", REP=\"TOWN,TOWN\""}, cities, cityRows},
      {u"PROVIDER=DS, SEED=7", u"SWAP_FIELD=\"A,C\"",
       {u"SWAP_FIELD=\"A,C\", SFLD=\"C,A\"", u"SFLD=\"A,C\", SFLD=\"c , a\"", u"SWAP_FIELD=\"A,C\", SFLD=\"\\\"a\\\",C\"",
        u"SFLD=\"A,C\", SWAP_FIELD=\"A,C,a\""},
       three, swapRows},
      {u"PROVIDER=DS, SEED=7", u"SWAP_FIELD=\"A\"", {u"SWAP_FIELD=\"A\", SFLD=\"A,A\"", u"SFLD=\"A\", SFLD=\"a\""},
       three, swapRows},
      {u"PROVIDER=DDS, SIZE=3, SEED=9", u"SFLD=\"A,B\"", {u"SFLD=\"A,B\", SWAP_FIELD=\"B,A,b\""}, three, swapRows},
      {u"PROVIDER=CDS, CTL=\"3\", CLASS=\"IDENTITY\", SEED=3", u"SFLD=\"A,B\"", {u"SFLD=\"A,B\", SFLD=\"B,A\""}, three,
       swapRows},
      {u"PROVIDER=CCN", u"SRC=\"A\"", {u"SRC=\"A\", SOURCE=\"A,a\"", u"SOURCE=\"a\", SRC=\"A , a\""}, three, cardRows},
      {u"PROVIDER=HASH, SEED=\"1\", HASHMAX=999999, DSTFLD=C", u"SRC=\"A,B\"", {u"SRC=\"A,B\", SOURCE=\" a, b \""}, three, hashRows},
      {u"PROVIDER=HASH, SEED=\"1\", HASHMAX=999999, SRC=\"A,B\"", u"DSTFLD=C", {u"DSTFLD=C, DSTFLD=\"c\""}, three, hashRows},
  };
  for (const auto& r : rows) {
    const std::u16string once = r.head + u", " + r.once + r.fields;
    SCOPED_TRACE(kvzp_host::Utf8(once));
    const SpecResult want = run.Run(once, r.rows);
    ASSERT_TRUE(want.Ok()) << want.parseRc << " " << want.initRc << " " << want.serviceRc;
    ASSERT_TRUE(want.errors.empty());
    ASSERT_EQ(r.rows.size(), want.rows.size());
    EXPECT_NE(r.rows, want.rows);  // something was masked
    for (const std::u16string& again : r.again) {
      SCOPED_TRACE(kvzp_host::Utf8(again));
      const SpecResult got = run.Run(r.head + u", " + again + r.fields, r.rows);
      EXPECT_TRUE(got.Ok()) << got.parseRc << " " << got.initRc << " " << got.serviceRc;
      EXPECT_TRUE(got.errors.empty());
      EXPECT_EQ(want.rows, got.rows);
    }
  }
}

// The lookups read REPLACE as the set of columns it names: a name written
// twice is the column once, whatever the field count. Each list runs at the
// fewest fields that held it before only when every name counted (the key,
// then V, W and a field left alone, P), against the list naming each column
// once, also given again through the repeat rule. RAN_LKP reads one row
// (LIMIT=1), so its draw is the same.
TEST(ColumnNaming, AReplaceListNamingAColumnTwiceNamesItOnceAtTheFewestFields) {
  SpecRunner run;
  ASSERT_EQ(0, run.StartRc());
  const std::u16string source = u", ID=CITIES, LIB=RDQLUW, CONN=" + LookupDb().DsnW();
  // K is KEYNAME, V is TOWN, W is SEQ.
  const std::vector<std::u16string> defs = {u"NAME=KEYNAME, DT=VARCHAR_SZ, LEN=12", u"NAME=TOWN, DT=VARCHAR_SZ, LEN=20",
                                            u"NAME=SEQ, DT=VARCHAR_SZ, LEN=12", u"NAME=P, DT=VARCHAR_SZ, LEN=12"};
  const std::vector<std::vector<std::string>> values = {{"N7", "Old town", "x", "p"}, {"N42", "Other", "y", "q"},
                                                        {"N999", "Third", "z", "r"}};
  const std::u16string lkp = u"PROVIDER=LKP, SEARCH=\"KEYNAME\"";
  const std::u16string hashLkp = u"PROVIDER=HASH_LKP, SRC=\"KEYNAME\", HASHFLD=SEQ, SEED=\"42\"";
  const std::u16string ranLkp = u"PROVIDER=RAN_LKP, LIMIT=1";
  const struct {
    std::u16string head;
    std::u16string twice;  // the options naming a column twice
    std::u16string once;   // each column once
    size_t fields;         // of defs, from the key (RAN_LKP: from V)
  } rows[] = {
      {lkp, u"REPLACE=\"TOWN,TOWN\"", u"REPLACE=\"TOWN\"", 2},
      {lkp, u"REPLACE=\"TOWN, town\"", u"REPLACE=\"TOWN\"", 2},
      {lkp, u"REPLACE=\"TOWN,TOWN\", REP=\"TOWN\"", u"REPLACE=\"TOWN\"", 2},
      {lkp, u"REP=\"TOWN\", REPLACE=\"TOWN,TOWN\"", u"REPLACE=\"TOWN\"", 2},
      {lkp, u"REPLACE=\"TOWN,TOWN,SEQ\"", u"REPLACE=\"TOWN,SEQ\"", 3},
      {lkp, u"REPLACE=\"TOWN,SEQ,SEQ\"", u"REPLACE=\"TOWN,SEQ\"", 3},
      {lkp, u"REPLACE=\"SEQ,TOWN,TOWN\"", u"REPLACE=\"SEQ,TOWN\"", 3},
      {lkp, u"REPLACE=\"TOWN,TOWN,TOWN\"", u"REPLACE=\"TOWN\"", 3},
      {lkp, u"REPLACE=\"TOWN,SEQ,TOWN,SEQ\"", u"REPLACE=\"TOWN,SEQ\"", 3},
      {lkp, u"REPLACE=\"TOWN,SEQ,TOWN,SEQ\"", u"REPLACE=\"TOWN,SEQ\"", 4},
      {hashLkp, u"REPLACE=\"TOWN,TOWN\"", u"REPLACE=\"TOWN\"", 2},
      {hashLkp, u"REPLACE=\"TOWN,TOWN\", REP=\"TOWN\"", u"REPLACE=\"TOWN\"", 2},
      {hashLkp, u"REPLACE=\"TOWN,TOWN,SEQ\"", u"REPLACE=\"TOWN,SEQ\"", 3},
      {hashLkp, u"REPLACE=\"TOWN,SEQ,SEQ\"", u"REPLACE=\"TOWN,SEQ\"", 3},
      {hashLkp, u"REPLACE=\"SEQ,TOWN,TOWN\"", u"REPLACE=\"SEQ,TOWN\"", 3},
      {hashLkp, u"REPLACE=\"TOWN,TOWN,TOWN\"", u"REPLACE=\"TOWN\"", 3},
      {hashLkp, u"REPLACE=\"TOWN,SEQ,TOWN,SEQ\"", u"REPLACE=\"TOWN,SEQ\"", 3},
      {hashLkp, u"REPLACE=\"TOWN,SEQ,TOWN,SEQ\"", u"REPLACE=\"TOWN,SEQ\"", 4},
      {ranLkp, u"REPLACE=\"TOWN,SEQ,TOWN,SEQ\"", u"REPLACE=\"TOWN,SEQ\"", 3},
      {ranLkp, u"REPLACE=\"TOWN,SEQ,TOWN,SEQ\"", u"REPLACE=\"TOWN,SEQ\"", 2},
      {ranLkp, u"REPLACE=\"TOWN,TOWN\"", u"REPLACE=\"TOWN\"", 1},
  };
  for (const auto& r : rows) {
    const size_t from = r.head == ranLkp ? 1 : 0;
    std::u16string fields = source;
    std::vector<std::vector<std::string>> cells;
    for (size_t i = 0; i < r.fields; ++i)
      fields += u", FLDDEF" + kvzp_host::U16(std::to_string(i + 1)) + u"=(" + defs[from + i] + u")";
    for (const auto& v : values) cells.emplace_back(v.begin() + static_cast<long>(from),
                                                    v.begin() + static_cast<long>(from + r.fields));
    const std::u16string once = r.head + u", " + r.once + fields;
    const std::u16string twice = r.head + u", " + r.twice + fields;
    SCOPED_TRACE(kvzp_host::Utf8(twice));
    const SpecResult want = run.Run(once, cells);
    ASSERT_TRUE(want.Ok() && want.serviceRc == 0) << want.parseRc << " " << want.initRc << " " << want.serviceRc;
    ASSERT_TRUE(want.errors.empty());
    EXPECT_NE(cells, want.rows);  // something was masked
    const SpecResult got = run.Run(twice, cells);
    EXPECT_TRUE(got.Ok() && got.serviceRc == 0) << got.parseRc << " " << got.initRc << " " << got.serviceRc;
    for (const ErrorRecord& e : got.errors) ADD_FAILURE() << e.code << " " << e.text;
    EXPECT_EQ(want.rows, got.rows);
  }
}

TEST(ColumnNaming, LkpRefusesAColumnBothSearchedAndReplaced) {
  SpecRunner run;
  ASSERT_EQ(0, run.StartRc());
  const std::u16string rest = u", ID=T, LIB=RDQLUW, CONN=NOSUCHDSN, FLDDEF1=(NAME=K, DT=VARCHAR, LEN=10), "
                              u"FLDDEF2=(NAME=V, DT=VARCHAR, LEN=10), FLDDEF3=(NAME=H, DT=INTEGER)";
  for (const std::u16string& options : {u"SEARCH=\"K\", REPLACE=\"K\"", u"SEARCH=\"V,K\", REP=\"k\"",
                                        u"SRCH=\"K\", REPLACE=\"V,K\""})
    ExpectRefused(u"PROVIDER=LKP, " + options + rest,
                  {0, 6039, "UJX0448E: Column K is named in both SEARCH and REPLACE; LKP would write back the value "
                            "it searched with"});
  // HASH_LKP picks its row by a hash: one column in both goes on to the data source.
  for (const std::u16string& options :
       {u"PROVIDER=HASH_LKP, SEARCH=\"K\", REPLACE=\"K\", HASHFLD=H", u"PROVIDER=LKP, SEARCH=\"K\", REPLACE=\"V\""}) {
    SCOPED_TRACE(kvzp_host::Utf8(options));
    kvzp_host::SpecInstance instance;
    instance.Start(options + rest, true, LibDir());
    EXPECT_EQ(0, instance.parseRc);
    EXPECT_NE(6039, instance.initRc);
    for (const ErrorRecord& e : instance.errors) EXPECT_NE(6039, e.code) << e.text;
  }
}

TEST(ColumnNaming, TextLeftUnreadAfterTheLastOptionIsASyntaxError) {
  SpecRunner run;
  ASSERT_EQ(0, run.StartRc());
  const std::u16string card = u"FLDDEF1=(NAME=A, DT=VARCHAR, LEN=40)";
  const struct {
    std::u16string spec;
    int position;  // 0: accepted
  } rows[] = {
      {u"PROVIDER=CCN, " + card + u", FLDDEF2=(NAME=B, DT=VARCHAR, LEN=40) SRC=\"B\"", 90},
      {u"PROVIDER=CCN, " + card + u" METHOD=RANDOM", 52},
      {u"PROVIDER=CCN, " + card + u"\n  // the source\n  SRC=\"A\"", 4},  // the column in its line, plus 2
      {u"PROVIDER=CCN, " + card + u" /* note */ // more\n", 0},
      {u"PROVIDER=CCN, " + card + u"  \t\r\n", 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(kvzp_host::Utf8(r.spec));
    kvzp_host::SpecInstance instance;
    const int rc = instance.Start(r.spec, true, LibDir());
    if (r.position == 0) {
      EXPECT_EQ(0, rc);
      continue;
    }
    EXPECT_EQ(7148, instance.parseRc);
    ASSERT_EQ(1u, instance.errors.size());
    EXPECT_EQ(7139, instance.errors[0].code);
    EXPECT_EQ(std::u16string(u"") + kvzp_host::U16(std::to_string(r.position)),
              instance.errors[0].Token(KVZP_TOKID_CHAR_POS));
  }
}

}  // namespace
