// A value whose bytes are not valid UTF-8 is an invalid value for every
// provider: the row is reported, and the value never comes back unchanged
// or as the masked form of a shorter value.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kvzp_testkit.h"
#include "conformance_db.h"

using namespace kvzp_test;

namespace {

// One provider: its specification, a row built around the value under test,
// the column holding that value and the column the provider writes.
struct ProviderCase {
  const char* name;
  std::u16string spec;
  std::string valid;
  std::function<std::vector<Cell>(const std::string&)> row;
  size_t input;
  size_t output;
  std::string outputSource;  // the source value of the output column, when it is another column
};

// The ways a value's bytes go wrong: three in UTF-8, one in code page 943
// (a lead byte with nothing after it).
struct Damage {
  const char* name;
  std::string (*apply)(const std::string&);
  bool codePage943;
};

const Damage kDamages[] = {
    {"invalid first byte", [](const std::string& v) { return "\xc3" + v; }, false},
    {"invalid middle byte",
     [](const std::string& v) { return v.substr(0, v.size() / 2) + "\xc3" + v.substr(v.size() / 2); }, false},
    {"cut sequence at the end", [](const std::string& v) { return v + "\xe2\x82"; }, false},
    {"code page 943, cut character at the end", [](const std::string& v) { return v + "\x82"; }, true},
};

// The specification with code page 943 for its first field.
std::u16string WithCodePage943(const std::u16string& spec) {
  const size_t field = spec.find(u"FLDDEF1=(");
  const size_t close = spec.find(u')', field);
  return spec.substr(0, close) + u", CP=943" + spec.substr(close);
}

std::string Stripped(std::string bytes) {
  while (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
  return bytes;
}

std::vector<Cell> One(int16_t type, const std::string& v) {
  if (type == KVZP_DT_CHAR) return {Cell::Char(v)};
  if (type == KVZP_DT_DATETIME_SZ) return {Cell::DatetimeSz(v)};
  return {Cell::VarcharSz(v)};
}

std::vector<ProviderCase> Cases() {
  const std::u16string lookup = CitiesLookup();
  auto keyRow = [](const std::string& v) { return std::vector<Cell>{Cell::VarcharSz(v), Cell::VarcharSz("keep")}; };
  auto nid = [](const char* country, const char* value, int length) {
    return ProviderCase{country,
                        u"PROVIDER=NID, SWITCH=" + U16(country) + u", FLDDEF1=(NAME=\"ID\", DT=CHAR, LEN=" +
                            U16(std::to_string(length)) + u")",
                        value,
                        [](const std::string& v) { return One(KVZP_DT_CHAR, v); },
                        0,
                        0,
                        ""};
  };
  return {
      {"HASH",
       u"PROVIDER=HASH, SRC=\"A\", DSTFLD=OUT, HASHMAX=100000, FLDDEF1=(NAME=A, DT=VARCHAR_SZ, LEN=40), "
       u"FLDDEF2=(NAME=OUT, DT=VARCHAR_SZ, LEN=20)",
       "Alice",
       [](const std::string& v) {
         return std::vector<Cell>{Cell::VarcharSz(v), Cell::VarcharSz("0")};
       },
       0, 1, "0"},
      {"AFF", u"PROVIDER=AFF, METHOD=HASH, FLDDEF1=(NAME=A, DT=VARCHAR_SZ, LEN=40)", "Hello World",
       [](const std::string& v) { return One(KVZP_DT_VARCHAR_SZ, v); }, 0, 0, ""},
      {"EML", u"PROVIDER=EML, FLDDEF1=(NAME=MAIL, DT=VARCHAR_SZ, LEN=80)", "jane.doe@corp.example.com",
       [](const std::string& v) { return One(KVZP_DT_VARCHAR_SZ, v); }, 0, 0, ""},
      {"CCN", u"PROVIDER=CCN, FLDDEF1=(NAME=CARD, DT=VARCHAR_SZ, LEN=24)", "4111111111111111",
       [](const std::string& v) { return One(KVZP_DT_VARCHAR_SZ, v); }, 0, 0, ""},
      {"AGE", u"PROVIDER=AGE, YR=1, SRCDF=\"%YYYY-%MM-%DD\", FLDDEF1=(NAME=D, DT=DATETIME_SZ, LEN=16)", "2020-01-15",
       [](const std::string& v) { return One(KVZP_DT_DATETIME_SZ, v); }, 0, 0, ""},
      nid("FR", "184127511542322", 20),
      nid("ES", "1234567L", 14),
      nid("IT", "RSSMRA85T10A562S", 20),
      nid("UK", "AB123456C", 14),
      nid("US", "525123456", 14),
      nid("CA", "046454286", 14),
      {"LKP", u"PROVIDER=LKP, SEARCH=\"KEYNAME\", REPLACE=\"TOWN\"" + lookup, "N2", keyRow, 0, 1, "keep"},
      {"HASH_LKP", u"PROVIDER=HASH_LKP, SRC=\"KEYNAME\", REP=\"TOWN\", HASHFLD=SEQ, SEED=\"42\"" + lookup, "N2", keyRow,
       0, 1, "keep"},
  };
}

TEST(InvalidBytes, EveryProviderReportsTheRowAndNeverPassesTheValue) {
  SpecRunner run;
  ASSERT_EQ(0, run.StartRc());
  for (const ProviderCase& c : Cases()) {
    // The valid value masks cleanly: the damage alone makes the difference.
    {
      RowSet rows;
      rows.Add(c.row(c.valid));
      SpecResult r = run.Run(c.spec, rows);
      ASSERT_TRUE(r.Ok()) << c.name << ": " << r.parseRc << " " << r.generateRc << " " << r.initRc << " "
                          << r.serviceRc;
      EXPECT_EQ(0, r.serviceRc) << c.name;
      EXPECT_TRUE(r.errors.empty()) << c.name << ": " << r.errors[0].code;
    }
    for (const Damage& d : kDamages) {
      SCOPED_TRACE(std::string(c.name) + ", " + d.name);
      const std::string bad = d.apply(c.valid);
      RowSet rows;
      rows.Add(c.row(bad));
      SpecResult r = run.Run(d.codePage943 ? WithCodePage943(c.spec) : c.spec, rows);
      ASSERT_TRUE(r.Ok()) << r.parseRc << " " << r.generateRc << " " << r.initRc << " " << r.serviceRc;
      bool reported = false;
      for (const ErrorRecord& e : r.errors) reported = reported || e.row == 1;
      EXPECT_TRUE(reported) << "no entry for the row; status " << rows.Status(0, c.input) << ", output \""
                            << Stripped(rows.Bytes(0, c.output)) << "\"";
      const int32_t status = rows.Status(0, c.input) != 0 ? rows.Status(0, c.input) : rows.Status(0, c.output);
      EXPECT_NE(0, status);
      const std::string out = Stripped(rows.Bytes(0, c.output));
      EXPECT_NE(Stripped(bad), out);
      if (!c.outputSource.empty()) {
        EXPECT_NE(c.outputSource, out);
      }
    }
  }
}

}  // namespace

namespace {

// Bytes that are not valid in the column's code page (a lead byte of code
// page 943 with nothing after it): the converter refuses them (-1), and a
// hash lookup takes that as an invalid key, not as an empty one.
TEST(InvalidBytes, CodePageBytesMakeAnInvalidHashLookupKey) {
  SpecRunner run;
  ASSERT_EQ(0, run.StartRc());
  const std::u16string spec =
      u"PROVIDER=HASH_LKP, SRC=\"KEYNAME\", REP=\"TOWN\", HASHFLD=SEQ, SEED=\"42\", ID=CITIES, "
      u"LIB=RDQLUW, CONN=" +
      LookupDb().DsnW() +
      u", FLDDEF1=(NAME=KEYNAME, DT=VARCHAR_SZ, LEN=12, CP=943), "
      u"FLDDEF2=(NAME=TOWN, DT=VARCHAR_SZ, LEN=20)";
  RowSet rows;
  rows.Add({Cell::VarcharSz("N2"), Cell::VarcharSz("keep")});
  rows.Add({Cell::VarcharSz("\x82"), Cell::VarcharSz("keep")});
  SpecResult r = run.Run(spec, rows);
  ASSERT_TRUE(r.Ok()) << r.parseRc << " " << r.generateRc << " " << r.initRc << " " << r.serviceRc;
  EXPECT_EQ(0u, Stripped(rows.Bytes(0, 1)).rfind("City", 0)) << Stripped(rows.Bytes(0, 1));
  EXPECT_EQ(5924, rows.Status(1, 0));
  EXPECT_EQ("", Stripped(rows.Bytes(1, 1)));
  ASSERT_EQ(1u, r.errors.size());
  EXPECT_EQ(5924, r.errors[0].code);
  EXPECT_EQ(2, r.errors[0].row);
}

}  // namespace
