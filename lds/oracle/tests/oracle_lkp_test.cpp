// The lookup provider reading an Oracle table through this data source, from
// a masking specification through the parser, the generator and the
// framework.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "kvzp_dataconv.h"
#include "kvzp_hidepasswords.h"

#include "kvzp_testkit.h"
#include "lkp_internal.h"

namespace kvzp_test {
namespace {

// A database file made by running the statements; false when they fail.
bool MakeDatabase(const std::string& path, const char* statements) {
  sqlite3* db = nullptr;
  bool ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
            sqlite3_exec(db, statements, nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

TEST(OracleLookupProvider, SpecificationsMaskRowsEndToEnd) {
  TempDir dir;
  std::string path = dir.File("cities.db");
  ASSERT_TRUE(MakeDatabase(path,
                           "CREATE TABLE CITIES (KEYNAME VARCHAR2(10), TOWN VARCHAR2(20), SEQ NUMBER(10));"
                           "INSERT INTO CITIES VALUES ('N1', 'City1', 1), ('N2', 'City2', 2),"
                           " ('N3', 'City3', 3), ('N4', 'City4', 4), ('N5', 'City5', 5);"));
  SpecRunner run;
  ASSERT_EQ(0, run.StartRc());
  const std::u16string fields = u", ID=cities, LIB=ORACLE, CONN=\"" + U16(path) +
                                u"\", USER=scott, PASS=tiger"
                                u", FLDDEF1=(NAME=KEYNAME, DT=VARCHAR_SZ, LEN=10), FLDDEF2=(NAME=TOWN, DT=VARCHAR_SZ, LEN=20)";
  SpecResult plain = run.Run(u"PROVIDER=LKP, SEARCH=\"KEYNAME\", REPLACE=\"TOWN\"" + fields, {{"N2", "x"}, {"N5", "y"}});
  ASSERT_TRUE(plain.Ok()) << plain.parseRc << " " << plain.generateRc << " " << plain.initRc << " "
                          << plain.serviceRc;
  EXPECT_EQ("City2", plain.rows[0][1]);
  EXPECT_EQ("City5", plain.rows[1][1]);

  SpecResult random = run.Run(u"PROVIDER=RAN_LKP, REP=\"TOWN\"" + fields, {{"N2", "x"}, {"N2", "x"}});
  ASSERT_TRUE(random.Ok()) << random.parseRc << " " << random.generateRc << " " << random.initRc << " "
                           << random.serviceRc;
  for (const auto& row : random.rows) {
    ASSERT_EQ(5u, row[1].size()) << row[1];
    EXPECT_EQ("City", row[1].substr(0, 4));
    EXPECT_TRUE(row[1][4] >= '1' && row[1][4] <= '5') << row[1];
  }

  // The hash-sequence column, a NUMBER, is read as an integer.
  int h = 0;
  NativeHashValue(reinterpret_cast<const uint8_t*>("N2"), 2, 42, 5, &h);
  SpecResult hashed =
      run.Run(u"PROVIDER=HASH_LKP, SRC=\"KEYNAME\", REP=\"TOWN\", HASHFLD=SEQ, SEED=\"42\"" + fields, {{"N2", "x"}});
  ASSERT_TRUE(hashed.Ok()) << hashed.parseRc << " " << hashed.generateRc << " " << hashed.initRc << " "
                           << hashed.serviceRc;
  EXPECT_EQ("City" + std::to_string(h), hashed.rows[0][1]);
}

// A CHAR replacement field gets the value's own bytes, whether the row
// comes from the source, from the row cache or from the random table.
TEST(OracleLookupProvider, CharReplacementsCarryNoTrailingZeros) {
  TempDir dir;
  std::string path = dir.File("names.db");
  ASSERT_TRUE(MakeDatabase(path,
                           "CREATE TABLE NAMES (KEYNAME VARCHAR2(10), FIRST VARCHAR2(30));"
                           "INSERT INTO NAMES VALUES ('K1', 'Eve'), ('K2', 'Adalbert');"));
  SpecRunner run;
  ASSERT_EQ(0, run.StartRc());
  const std::u16string fields = u", ID=NAMES, LIB=ORACLE, CONN=\"" + U16(path) +
                                u"\", USER=scott, PASS=tiger"
                                u", FLDDEF1=(NAME=KEYNAME, DT=CHAR, LEN=10), FLDDEF2=(NAME=FIRST, DT=CHAR, LEN=30)";
  SpecResult plain =
      run.Run(u"PROVIDER=LKP, SEARCH=\"KEYNAME\", REPLACE=\"FIRST\"" + fields, {{"K1", "x"}, {"K2", "x"}, {"K1", "x"}});
  ASSERT_TRUE(plain.Ok()) << plain.initRc << " " << plain.serviceRc;
  EXPECT_EQ("Eve", plain.rows[0][1]);
  EXPECT_EQ("Adalbert", plain.rows[1][1]);
  EXPECT_EQ("Eve", plain.rows[2][1]);  // from the row cache

  SpecResult random = run.Run(u"PROVIDER=RAN_LKP, REP=\"FIRST\"" + fields, {{"K1", "x"}, {"K1", "x"}, {"K1", "x"}});
  ASSERT_TRUE(random.Ok()) << random.initRc << " " << random.serviceRc;
  for (const auto& row : random.rows) EXPECT_TRUE(row[1] == "Eve" || row[1] == "Adalbert") << row[1].size();
}

// A failure of the Oracle source names the data source and the table and
// carries Oracle's own error text to the host, not only to the trace.
TEST(OracleLookupProvider, ErrorsCarryTheOracleTextAndNameTheTable) {
  TempDir dir;
  std::string path = dir.File("cities.db");
  ASSERT_TRUE(MakeDatabase(path, "CREATE TABLE CITIES (KEYNAME VARCHAR2(10), TOWN VARCHAR2(20));"));
  SpecRunner run;
  ASSERT_EQ(0, run.StartRc());
  SpecResult r = run.Run(u"PROVIDER=LKP, SEARCH=\"KEYNAME\", REPLACE=\"TOWN\", ID=NOPE, LIB=ORACLE, CONN=\"" +
                             U16(path) + u"\", USER=scott, PASS=tiger, FLDDEF1=(NAME=KEYNAME, DT=VARCHAR_SZ, LEN=10),"
                                         u" FLDDEF2=(NAME=TOWN, DT=VARCHAR_SZ, LEN=20)",
                         {{"N1", "x"}});
  EXPECT_NE(0, r.initRc);
  // The path as the hider shows it (a temporary folder's name may look
  // like a secret or hold the password).
  std::u16string shownPath = U16(path);
  std::vector<std::u16string> secrets;
  KvzpHidePasswords(&shownPath[0], &secrets);
  secrets.push_back(u"tiger");
  KvzpHideSecrets(&shownPath[0], secrets);
  bool shown = false;
  std::string all;
  for (const ErrorRecord& e : r.errors) {
    all += e.text + "\n";
    shown = shown || (e.text.find("NOPE") != std::string::npos && e.text.find("ORA-") != std::string::npos &&
                      e.text.find(Utf8(shownPath)) != std::string::npos);
  }
  EXPECT_TRUE(shown) << all;
}

// A replacement value that holds a zero byte, or that is not valid text,
// fails its cell (5926): never cut at the zero, never written raw.
TEST(OracleLookupProvider, ReplacementWithAZeroByteFailsItsCell) {
  TempDir dir;
  std::string path = dir.File("towns.db");
  ASSERT_TRUE(MakeDatabase(path,
                           "CREATE TABLE TOWNS (KEYNAME VARCHAR2(10), TOWN VARCHAR2(20));"
                           "INSERT INTO TOWNS VALUES ('K0', 'Fine'), ('K1', 'Ci' || char(0) || 'ty'),"
                           " ('K2', char(0) || 'Town'), ('K3', CAST(X'43C0AF79' AS TEXT));"));
  SpecRunner run;
  ASSERT_EQ(0, run.StartRc());
  for (const char* type : {"VARCHAR_SZ", "CHAR"}) {
    SCOPED_TRACE(type);
    SpecResult r = run.Run(u"PROVIDER=LKP, SEARCH=\"KEYNAME\", REPLACE=\"TOWN\", ID=TOWNS, LIB=ORACLE, CONN=\"" +
                               U16(path) + u"\", USER=scott, PASS=tiger, FLDDEF1=(NAME=KEYNAME, DT=VARCHAR_SZ, LEN=10),"
                                           u" FLDDEF2=(NAME=TOWN, DT=" + U16(type) + u", LEN=20)",
                           {{"K0", "x"}, {"K1", "x"}, {"K2", "x"}, {"K3", "x"}});
    ASSERT_TRUE(r.Ok()) << r.initRc << " " << r.serviceRc;
    EXPECT_EQ("Fine", r.rows[0][1]);
    std::vector<int32_t> failed;
    for (const ErrorRecord& e : r.errors)
      if (e.code == 5926) failed.push_back(e.row);
    EXPECT_EQ((std::vector<int32_t>{2, 3, 4}), failed);
    for (size_t row = 1; row < 4; ++row) EXPECT_EQ("", r.rows[row][1]) << row;
  }
}

// Replacement values are read whole and measured in characters: eight
// letters of two bytes fill a VARCHAR2(8), a value of 40 characters that
// the table holds beyond its declared length comes out whole when its
// field takes it (LEN=40), and fails its cell (5927) when the field does
// not (LEN=16): in the plain and the random lookup alike.
TEST(OracleLookupProvider, ReplacementValuesAreReadWholeInCharacters) {
  TempDir dir;
  std::string path = dir.File("towns.db");
  ASSERT_TRUE(MakeDatabase(path,
                           "CREATE TABLE TOWNS (KEYNAME VARCHAR2(10), TOWN VARCHAR2(8));"
                           "INSERT INTO TOWNS VALUES ('K1', '\u00c4\u00d6\u00dc\u00df\u00c4\u00d6\u00dc\u00df'),"
                           " ('K2', 'Deverauxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx');"
                           "CREATE TABLE ONE (TOWN VARCHAR2(8));"
                           "INSERT INTO ONE VALUES ('Deverauxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx');"));
  SpecRunner run;
  ASSERT_EQ(0, run.StartRc());
  const std::u16string source = u", LIB=ORACLE, CONN=\"" + U16(path) + u"\", USER=scott, PASS=tiger";
  for (int len : {40, 16}) {
    SCOPED_TRACE(len);
    const std::u16string town = u", FLDDEF2=(NAME=TOWN, DT=VARCHAR_SZ, LEN=" + U16(std::to_string(len)) + u")";
    SpecResult plain = run.Run(u"PROVIDER=LKP, SEARCH=\"KEYNAME\", REPLACE=\"TOWN\", ID=TOWNS" + source +
                                   u", FLDDEF1=(NAME=KEYNAME, DT=VARCHAR_SZ, LEN=10)" + town,
                               {{"K1", "x"}, {"K2", "x"}});
    ASSERT_TRUE(plain.Ok()) << plain.initRc << " " << plain.serviceRc;
    EXPECT_EQ("\u00c4\u00d6\u00dc\u00df\u00c4\u00d6\u00dc\u00df", plain.rows[0][1]);
    SpecResult random = run.Run(u"PROVIDER=RAN_LKP, REPLACE=\"TOWN\", ID=ONE" + source +
                                    u", FLDDEF1=(NAME=KEYNAME, DT=VARCHAR_SZ, LEN=10)" + town,
                                {{"K1", "x"}});
    ASSERT_TRUE(random.Ok()) << random.initRc << " " << random.serviceRc;
    std::vector<int32_t> failed;
    for (const SpecResult* r : {&plain, &random})
      for (const ErrorRecord& e : r->errors) failed.push_back(e.code);
    if (len == 40) {
      EXPECT_EQ("Deverauxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", plain.rows[1][1]);
      EXPECT_EQ("Deverauxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", random.rows[0][1]);
      EXPECT_EQ(std::vector<int32_t>{}, failed);
    } else {
      EXPECT_EQ("", plain.rows[1][1]);
      EXPECT_EQ("", random.rows[0][1]);
      EXPECT_EQ((std::vector<int32_t>{5927, 5927}), failed);
    }
  }
}

// A numeric key is looked up as its number, 0 as much as any other, in
// every numeric field type, from a NUMBER column (read in the field's own
// type, as text or as VARNUM, as the type asks) and from a text column, in
// the plain and the hash lookup. A text key finds its NUMBER, and a NUMBER
// reaches a text field as its digits.
TEST(OracleLookupProvider, NumericKeysOfZeroAreLookedUp) {
  TempDir dir;
  std::string path = dir.File("nums.db");
  ASSERT_TRUE(MakeDatabase(path,
                           "CREATE TABLE NUMS (SEQ NUMBER(10), K NUMBER(10), KV VARCHAR2(8), D VARCHAR2(10));"
                           "INSERT INTO NUMS VALUES (1, 0, '0', 'zero'), (2, 7, '7', 'seven');"));
  SpecRunner run;
  ASSERT_EQ(0, run.StartRc());
  const std::string source = ", ID=NUMS, LIB=ORACLE, CONN=\"" + path + "\", USER=scott, PASS=tiger";
  struct Type {
    const char* name;  // with its options
    Cell (*cell)(int);
    bool decimal;  // its text is the plain digits: looked up in the text column, hashed as such
  };
  const Type types[] = {
      {"SMALLINT", [](int v) { return Cell::SmallInt(static_cast<int16_t>(v)); }, true},
      {"U_SMALLINT", [](int v) { return Cell::USmallInt(static_cast<uint16_t>(v)); }, true},
      {"TINYINT", [](int v) { return Cell::TinyInt(static_cast<int8_t>(v)); }, true},
      {"U_TINYINT", [](int v) { return Cell::UTinyInt(static_cast<uint8_t>(v)); }, true},
      {"INTEGER", [](int v) { return Cell::Int(v); }, true},
      {"U_INTEGER", [](int v) { return Cell::UInt(static_cast<uint32_t>(v)); }, true},
      {"LONG_LONG", [](int v) { return Cell::LongLong(v); }, true},
      {"U_LONG_LONG", [](int v) { return Cell::ULongLong(static_cast<uint64_t>(v)); }, true},
      {"DECIMAL_PKD, PRECISION=5", [](int v) { return Cell::DecPkd(std::to_string(v)); }, true},
      {"ORA_VARNUM",  // length, exponent, base-100 digits plus 1
       [](int v) {
         return Cell::OraVarnum(v == 0 ? std::string("\x01\x80", 2)
                                       : "\x02\xc1" + std::string(1, static_cast<char>(v + 1)));
       },
       true},
      {"DOUBLE", [](int v) { return Cell::Double(v); }, false},
      {"FLOAT", [](int v) { return Cell::Float(static_cast<float>(v)); }, false},
  };
  auto townOf = [](const char* key) {
    int seq = 0;
    NativeHashValue(reinterpret_cast<const uint8_t*>(key), static_cast<int32_t>(strlen(key)), 0, 2, &seq);
    return std::string(seq == 1 ? "zero" : "seven");
  };
  // Text fields: a text key looked up in the NUMBER column, and the NUMBER
  // written as text.
  for (int16_t type : {KVZP_DT_VARCHAR_SZ, KVZP_DT_CHAR, KVZP_DT_WVARCHAR_SZ}) {
    const std::string name = type == KVZP_DT_CHAR ? "CHAR" : type == KVZP_DT_VARCHAR_SZ ? "VARCHAR_SZ" : "WVARCHAR_SZ";
    for (bool key : {true, false}) {
      SCOPED_TRACE(::testing::Message() << name << (key ? " key" : " replacement"));
      const std::string spec = std::string("PROVIDER=LKP, SEARCH=\"") +
                               (key ? "K\", REPLACE=\"D\"" : "KV\", REPLACE=\"K\"") + source +
                               ", FLDDEF1=(NAME=" + (key ? "K, DT=" + name : "KV, DT=VARCHAR_SZ") +
                               ", LEN=8), FLDDEF2=(NAME=" + (key ? "D, DT=VARCHAR_SZ" : "K, DT=" + name) + ", LEN=10)";
      RowSet rows;
      const int16_t text = KVZP_DT_VARCHAR_SZ;
      for (const char* value : {"0", "7"})
        rows.Add({Cell::FromText(key ? type : text, value), Cell::FromText(key ? text : type, "old").Dst(32)});
      SpecResult r = run.Run(U16(spec), rows);
      ASSERT_TRUE(r.Ok()) << r.parseRc << " " << r.generateRc << " " << r.initRc;
      std::string errors;
      for (const ErrorRecord& e : r.errors) errors += std::to_string(e.row) + ": " + e.text + "\n";
      EXPECT_EQ("", errors);
      std::string zero = rows.Text(0, 1), seven = rows.Text(1, 1);
      if (type == KVZP_DT_CHAR)
        for (std::string* t : {&zero, &seven})
          while (!t->empty() && t->back() == ' ') t->pop_back();
      EXPECT_EQ(key ? "zero" : "0", zero);
      EXPECT_EQ(key ? "seven" : "7", seven);
    }
  }
  // The NUMBER drawn at random into a text field.
  RowSet drawn;
  for (int i = 0; i < 8; ++i) drawn.Add({Cell::VarcharSz("old").Dst(32)});
  SpecResult r =
      run.Run(U16("PROVIDER=RAN_LKP, REPLACE=\"K\"" + source + ", FLDDEF1=(NAME=K, DT=VARCHAR_SZ, LEN=10)"), drawn);
  ASSERT_TRUE(r.Ok()) << r.parseRc << " " << r.generateRc << " " << r.initRc;
  EXPECT_TRUE(r.errors.empty()) << r.errors[0].text;
  for (size_t i = 0; i < drawn.Rows(); ++i)
    EXPECT_TRUE(drawn.Text(i, 0) == "0" || drawn.Text(i, 0) == "7") << drawn.Text(i, 0);
  for (const Type& t : types) {
    std::vector<std::pair<std::string, std::string>> runs = {{"K", "LKP"}};  // search column, method
    if (t.decimal) runs.insert(runs.end(), {{"KV", "LKP"}, {"K", "HASH_LKP"}});
    for (const auto& [column, method] : runs) {
      SCOPED_TRACE(::testing::Message() << method << " " << t.name << " in " << column);
      const std::string spec = "PROVIDER=" + method + ", SEARCH=\"" + column + "\", REPLACE=\"D\"" +
                               (method == "HASH_LKP" ? ", HASHFLD=SEQ, SEED=\"0\"" : "") + source +
                               ", FLDDEF1=(NAME=" + column + ", DT=" + t.name +
                               "), FLDDEF2=(NAME=D, DT=VARCHAR_SZ, LEN=10)";
      RowSet rows;
      for (int key : {0, 7}) rows.Add({t.cell(key), Cell::VarcharSz("old").Dst(16)});
      SpecResult r = run.Run(U16(spec), rows);
      ASSERT_TRUE(r.Ok()) << r.parseRc << " " << r.generateRc << " " << r.initRc;
      std::string errors;
      for (const ErrorRecord& e : r.errors) errors += std::to_string(e.row) + ": " + e.text + "\n";
      EXPECT_EQ("", errors);
      EXPECT_EQ(method == "LKP" ? "zero" : townOf("0"), rows.Text(0, 1));
      EXPECT_EQ(method == "LKP" ? "seven" : townOf("7"), rows.Text(1, 1));
    }
  }
}

// Text in a code page (0: UTF-8), as the hosts convert it.
std::string InPage(uint32_t page, const std::string& utf8) {
  FLDI desc{};
  desc.codePage = page;
  const std::u16string wide = U16(utf8);
  std::string bytes(4 * wide.size() + 8, '\0');
  int32_t length = 0, written = 0;
  if (!wide.empty() && KVZPCnvWVarcharSzToVarcharSz(wide.c_str(), &length, &bytes[0],
                                                    static_cast<int32_t>(bytes.size()), &written, &desc) != 0)
    return "<unwritable>";
  bytes.resize(static_cast<size_t>(written));
  return bytes;
}

// Keys through the Oracle source, whose text columns are described in
// their own form: a key is looked up by its characters in every field type
// and code page, the search and the replacement field in the same page or
// in different ones; a date-time key by its date, read in the source
// format (SRCDF), as is a date-time replacement written. An empty key (no
// bytes, or a fixed-width cell of zero padding only) is looked up, not
// found and, under PRESERVE, kept without an error, as a key not in the
// table is.
TEST(OracleLookupProvider, KeysOfEveryFormAndPageAreLookedUpEmptyOnesKept) {
  TempDir dir;
  std::string path = dir.File("keys.db");
  ASSERT_TRUE(MakeDatabase(path,
                           "CREATE TABLE KEYS (SEQ INTEGER, V VARCHAR2(8), D VARCHAR2(30));"
                           "INSERT INTO KEYS VALUES (1, 'Z\u00fc1', 'Gen\u00e8ve'), (2, 'AB1', 'Z\u00fcrich');"
                           "CREATE TABLE NKEYS (SEQ INTEGER, V NVARCHAR2(8), D NVARCHAR2(30));"
                           "INSERT INTO NKEYS SELECT * FROM KEYS;"
                           "CREATE TABLE DATES (V VARCHAR2(30), D VARCHAR2(30));"
                           "INSERT INTO DATES VALUES ('1999-09-09-00.00.00.000000', '2001-02-03-04.05.06.000000');"));
  SpecRunner run;
  ASSERT_EQ(0, run.StartRc());
  struct Pages {
    uint32_t search, replace;
  };
  const Pages pages[] = {{0, 0}, {37, 37}, {0, 37}, {37, 0}, {37, 1252}, {1208, 1208}};
  struct Type {
    int16_t type;
    const char* name;
  };
  const Type types[] = {{KVZP_DT_CHAR, "CHAR"},
                        {KVZP_DT_VARCHAR_SZ, "VARCHAR_SZ"},
                        {KVZP_DT_WCHAR, "WCHAR"},
                        {KVZP_DT_WVARCHAR_SZ, "WVARCHAR_SZ"},
                        {KVZP_DT_DATETIME_SZ, "DATETIME_SZ"},
                        {KVZP_DT_DATETIME_CHAR, "DATETIME_CHAR"},
                        {KVZP_DT_DATETIME_WSZ, "DATETIME_WSZ"},
                        {KVZP_DT_DATETIME_WCHAR, "DATETIME_WCHAR"}};
  for (const Type& t : types) {
    const int16_t type = t.type;
    const bool wide = type == KVZP_DT_WCHAR || type == KVZP_DT_WVARCHAR_SZ || type == KVZP_DT_DATETIME_WSZ ||
                      type == KVZP_DT_DATETIME_WCHAR;
    const bool fixed = type == KVZP_DT_CHAR || type == KVZP_DT_WCHAR || type == KVZP_DT_DATETIME_CHAR ||
                       type == KVZP_DT_DATETIME_WCHAR;
    const bool date = type == KVZP_DT_DATETIME_SZ || type == KVZP_DT_DATETIME_WSZ || type == KVZP_DT_DATETIME_CHAR ||
                      type == KVZP_DT_DATETIME_WCHAR;
    // Text keys in columns of the database's character set and of the
    // national one (described as WCHAR).
    std::vector<std::pair<std::string, Pages>> runs;
    for (const char* table : date ? std::vector<const char*>{"DATES"} : std::vector<const char*>{"KEYS", "NKEYS"})
      for (const Pages& p : pages) runs.emplace_back(table, p);
    for (const auto& [table, p] : runs) {
      SCOPED_TRACE(::testing::Message() << t.name << " " << table << " CP=" << p.search << "+" << p.replace);
      auto cp = [](uint32_t page) { return page == 0 ? std::string() : ", CP=" + std::to_string(page); };
      const std::string spec = std::string("PROVIDER=LKP, SEARCH=\"V\", REPLACE=\"D\", WHENNOTFOUND=PRESERVE, ID=") +
                               table + (date ? ", SRCDF=\"%YYYY/%MM/%DD\"" : "") + ", LIB=ORACLE, CONN=\"" + path +
                               "\", USER=scott, PASS=tiger, FLDDEF1=(NAME=V, DT=" + t.name + ", LEN=" +
                               (date ? "10" : "8") + cp(p.search) + "), FLDDEF2=(NAME=D, DT=" + t.name +
                               ", LEN=30" + cp(p.replace) + ")";
      // A cell of the field's type holding `text` in `page`, zero-padded
      // to `pad` bytes (a fixed-width cell as a host with cells of a fixed
      // size hands it).
      auto cell = [&](uint32_t page, const std::string& text, size_t pad) {
        std::string bytes;
        if (wide) {
          const std::u16string units = U16(text);
          bytes.assign(reinterpret_cast<const char*>(units.data()), units.size() * 2);
        } else {
          bytes = InPage(page, text);
        }
        if (bytes.size() < pad) bytes.resize(pad, '\0');
        if (!fixed) bytes += std::string(wide ? 2 : 1, '\0');
        return Cell::Raw(type, bytes);
      };
      struct Key {
        std::string text;
        size_t pad;
        std::string want;  // the replacement, or the row's own value kept
      };
      const std::string old = date ? "1970/01/01" : "old";
      const std::vector<Key> keys =
          date ? std::vector<Key>{{"1999/09/09", 0, "2001/02/03"}, {"2000/01/01", 0, old}, {"", 0, old}, {"", 32, old}}
               : std::vector<Key>{{"Z\u00fc1", 0, "Gen\u00e8ve"}, {"AB1", 16, "Z\u00fcrich"}, {"ZZ9", 0, old},
                                  {"", 0, old}, {"", 16, old}};
      RowSet rows;
      for (const Key& k : keys) rows.Add({cell(p.search, k.text, fixed ? k.pad : 0), cell(p.replace, old, 0).Dst(64)});
      SpecResult r = run.Run(U16(spec), rows);
      ASSERT_TRUE(r.Ok()) << r.initRc << " " << r.serviceRc;
      std::string errors;
      for (const ErrorRecord& e : r.errors) errors += std::to_string(e.row) + ": " + e.text + "\n";
      EXPECT_EQ(0, r.serviceRc) << errors;
      EXPECT_EQ("", errors);
      for (size_t i = 0; i < rows.Rows(); ++i) {
        SCOPED_TRACE(::testing::Message() << "key '" << keys[i].text << "' pad " << keys[i].pad);
        EXPECT_FALSE(rows.HasError(i));
        EXPECT_EQ(0, rows.Status(i, 1));
        std::string got = wide ? rows.Text(i, 1) : rows.Bytes(i, 1);
        const std::string blank = wide || p.replace != 37 ? " " : "\x40";
        while (!got.empty() && (got.back() == '\0' || got.back() == blank[0])) got.pop_back();
        EXPECT_EQ(::testing::PrintToString(wide ? keys[i].want : InPage(p.replace, keys[i].want)),
                  ::testing::PrintToString(got));
      }
    }
  }
}

}  // namespace
}  // namespace kvzp_test
