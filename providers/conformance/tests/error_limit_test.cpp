// The error limit (operand 4115) counts errors only. A value that comes
// back as it came, kept as the service asked (WHENINVALID=PRESERVE, the
// lookups' PRESERVE options) or copied through (blank and empty values),
// keeps its entry but never counts toward the limit and never fails its
// row; the limit still stops the walk after real failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvzp_testkit.h"
#include "conformance_db.h"

using namespace kvzp_test;

namespace {

// A row whose output cell comes back as it came: its cells and the text it
// comes back with (null: a NULL).
struct KeptRow {
  std::vector<Cell> cells;
  const char* back;
};

struct Family {
  std::string name;
  std::u16string spec;
  size_t output;                  // the column the provider writes
  std::vector<KeptRow> kept;      // taken in turn
  std::vector<Cell> valid;        // a row the provider masks
  std::vector<Cell> failure;      // a row the provider fails
};

Cell Sz(const std::string& v) { return Cell::VarcharSz(v); }

std::vector<KeptRow> Single(const std::vector<std::string>& values) {
  std::vector<KeptRow> rows;
  for (const std::string& v : values) rows.push_back({{Sz(v)}, nullptr});
  return rows;
}

std::u16string Lookup(const std::u16string& head, const std::u16string& options) {
  return head + options +
         u", ID=CITIES, LIB=RDQLUW, CONN=" + LookupDb().DsnW() +
         u", FLDDEF1=(NAME=KEYNAME, DT=VARCHAR_SZ, LEN=12), FLDDEF2=(NAME=TOWN, DT=VARCHAR_SZ, LEN=20)";
}

std::vector<Family> Families() {
  const std::string unreadable = "\xff";
  std::vector<Family> f;
  f.push_back({"CCN PRESERVE", u"PROVIDER=CCN, WHENINVALID=PRESERVE, FLDDEF1=(NAME=CARD, DT=VARCHAR_SZ, LEN=24)", 0,
               Single({"4111111111111112", "12", "1x", "   ", ""}), {Sz("4111111111111111")},
               {Sz("4111111111111111" + unreadable)}});
  f.push_back({"CCN", u"PROVIDER=CCN, FLDDEF1=(NAME=CARD, DT=VARCHAR_SZ, LEN=24)", 0, Single({"   ", ""}),
               {Sz("4111111111111111")}, {Sz("4111111111111112")}});
  const struct {
    const char* country;
    const char* valid;
    const char* invalid;
  } nids[] = {{"US", "525123456", "000-00-0000"}, {"FR", "184127511542322", "x12"}, {"ES", "1234567L", "12345678Z"},
              {"IT", "RSSMRA85T10A562S", "ABC"},   {"UK", "AB123456C", "ZZ123456Z"},  {"CA", "046454286", "12"}};
  for (const auto& n : nids) {
    const std::u16string head = u"PROVIDER=NID, SWITCH=" + U16(n.country);
    const std::u16string field = u", FLDDEF1=(NAME=\"ID\", DT=VARCHAR_SZ, LEN=24)";
    f.push_back({std::string("NID PRESERVE ") + n.country, head + u", WHENINVALID=PRESERVE" + field, 0,
                 Single({n.invalid, "   ", ""}), {Sz(n.valid)}, {Sz(n.valid + unreadable)}});
    f.push_back({std::string("NID ") + n.country, head + field, 0, Single({"   ", ""}), {Sz(n.valid)},
                 {Sz(n.invalid)}});
  }
  f.push_back({"EML PRESERVE", u"PROVIDER=EML, WHENINVALID=PRESERVE, FLDDEF1=(NAME=MAIL, DT=VARCHAR_SZ, LEN=80)", 0,
               Single({"jane.doe.corp.example.com", "a@b@c.example.com", "   ", ""}),
               {Sz("jane.doe@corp.example.com")}, {Sz("jane.doe@corp.example.com" + unreadable)}});
  f.push_back({"EML", u"PROVIDER=EML, FLDDEF1=(NAME=MAIL, DT=VARCHAR_SZ, LEN=80)", 0, Single({"   ", ""}),
               {Sz("jane.doe@corp.example.com")}, {Sz("jane.doe.corp.example.com")}});
  f.push_back({"AGE", u"PROVIDER=AGE, YR=1, SRCDF=\"%YYYY-%MM-%DD\", FLDDEF1=(NAME=D, DT=DATETIME_SZ, LEN=16)", 0,
               {{{Cell::DatetimeSz("")}, nullptr}}, {Cell::DatetimeSz("2020-01-15")},
               {Cell::DatetimeSz("2020-01-15" + unreadable)}});
  f.push_back({"AFF", u"PROVIDER=AFF, METHOD=HASH, FLDDEF1=(NAME=A, DT=VARCHAR_SZ, LEN=40)", 0, Single({"   ", ""}),
               {Sz("Hello World")}, {Sz("Hello World" + unreadable)}});
  // Lookups: the search key, then the replaced column.
  f.push_back({"LKP WHENNOTFOUND=PRESERVE",
               Lookup(u"PROVIDER=LKP, SEARCH=\"KEYNAME\", REPLACE=\"TOWN\"", u", WHENNOTFOUND=PRESERVE"), 1,
               {{{Sz("ZZ1"), Sz("Mine")}, "Mine"}, {{Sz("N0"), Sz("Ours")}, "Ours"}},
               {Sz("N2"), Sz("x")}, {Sz("N2" + unreadable), Sz("x")}});
  for (const char* head : {"PROVIDER=LKP, SEARCH=\"KEYNAME\", REPLACE=\"TOWN\"",
                           "PROVIDER=HASH_LKP, SRC=\"KEYNAME\", REP=\"TOWN\", HASHFLD=SEQ, SEED=\"42\""}) {
    const std::string name = std::string(head).substr(9, std::string(head).find(',') - 9);
    f.push_back({name + " PRESERVESPACES", Lookup(U16(head), u", PRESERVESPACES=\"TOWN\""), 1,
                 {{{Sz("N3"), Sz("                    ")}, "                    "}}, {Sz("N2"), Sz("x")},
                 {Sz("N2" + unreadable), Sz("x")}});
    f.push_back({name + " PRESERVENULL", Lookup(U16(head), u", PRESERVENULL=\"TOWN\""), 1,
                 {{{Sz("N3"), Cell::Null(KVZP_DT_VARCHAR_SZ)}, nullptr}}, {Sz("N2"), Sz("x")},
                 {Sz("N2" + unreadable), Sz("x")}});
    f.push_back({name + " PRESERVEZEROLENGTH", Lookup(U16(head), u", PRESERVEZEROLENGTH=\"TOWN\""), 1,
                 {{{Sz("N3"), Sz("")}, ""}}, {Sz("N2"), Sz("x")}, {Sz("N2" + unreadable), Sz("x")}});
  }
  // A kept row comes back with its own text unless the row names another.
  for (Family& fam : f)
    for (KeptRow& k : fam.kept)
      if (k.back == nullptr && !k.cells[fam.output].null) k.back = k.cells[fam.output].src.c_str();
  return f;
}

enum class Kind { kKept, kValid, kFailure };

const char* OrderName(int order) {
  static const char* const names[] = {"kept first", "interleaved", "kept then failures"};
  return names[order];
}

// The rows of one order: six kept values then six valid ones; the two
// interleaved; or six kept values, `limit` failures and two valid rows,
// which the limit leaves untouched.
std::vector<Kind> Order(int order, int limit) {
  std::vector<Kind> kinds;
  if (order == 0) {
    kinds.assign(6, Kind::kKept);
    kinds.insert(kinds.end(), 6, Kind::kValid);
  } else if (order == 1) {
    for (int i = 0; i < 6; ++i) kinds.insert(kinds.end(), {Kind::kKept, Kind::kValid});
  } else {
    kinds.assign(6, Kind::kKept);
    kinds.insert(kinds.end(), static_cast<size_t>(limit), Kind::kFailure);
    kinds.insert(kinds.end(), 2, Kind::kValid);
  }
  return kinds;
}

}  // namespace

TEST(ErrorLimit, ValuesThatComeBackAsTheyCameNeverCount) {
  SpecRunner run;
  ASSERT_EQ(0, run.StartRc());
  for (const Family& fam : Families()) {
    for (int16_t limit : {1, 5}) {
      run.ErrorLimit(limit);
      for (int order = 0; order < 3; ++order) {
        SCOPED_TRACE(fam.name + ", limit " + std::to_string(limit) + ", " + OrderName(order));
        const std::vector<Kind> kinds = Order(order, limit);
        RowSet rows;
        std::vector<const KeptRow*> keptAt(kinds.size(), nullptr);
        size_t nextKept = 0, keptCount = 0;
        for (size_t i = 0; i < kinds.size(); ++i) {
          if (kinds[i] == Kind::kKept) {
            keptAt[i] = &fam.kept[nextKept++ % fam.kept.size()];
            rows.Add(keptAt[i]->cells);
            ++keptCount;
          } else {
            rows.Add(kinds[i] == Kind::kValid ? fam.valid : fam.failure);
          }
        }
        SpecResult r = run.Run(fam.spec, rows);
        EXPECT_TRUE(r.Ok()) << r.parseRc << " " << r.generateRc << " " << r.initRc << " " << r.serviceRc;
        const bool stopped = order == 2;
        for (size_t i = 0; i < kinds.size(); ++i) {
          SCOPED_TRACE("row " + std::to_string(i + 1));
          if (stopped && kinds[i] == Kind::kValid) {
            EXPECT_FALSE(rows.Processed(i)) << "the limit did not stop the walk";
            continue;
          }
          if (!rows.Processed(i)) {
            ADD_FAILURE() << "not processed";
            continue;
          }
          switch (kinds[i]) {
            case Kind::kKept:
              EXPECT_FALSE(rows.HasError(i));
              if (keptAt[i]->back == nullptr)
                EXPECT_TRUE(rows.DstNull(i, fam.output));
              else
                EXPECT_EQ(keptAt[i]->back, rows.Text(i, fam.output));
              break;
            case Kind::kValid:
              EXPECT_FALSE(rows.HasError(i));
              EXPECT_EQ(0, rows.Status(i, fam.output));
              EXPECT_NE(fam.valid[fam.output].src, rows.Text(i, fam.output));
              break;
            case Kind::kFailure:
              EXPECT_TRUE(rows.HasError(i));
              break;
          }
        }
        // The kept values keep their entries; every failure has one.
        size_t failures = 0;
        for (Kind k : kinds) failures += k == Kind::kFailure ? 1 : 0;
        EXPECT_GE(r.errors.size(), failures);
      }
    }
  }
}
