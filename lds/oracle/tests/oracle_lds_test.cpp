// The Oracle lookup data source bound by name as the lookup provider binds
// it, reading tables of an SQLite database through KVZPOCISim.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <string>
#include <vector>

#include "kvzp_lds_testkit.h"
#include "kvzp_tokens.h"

using namespace kvzp_test;

namespace {

// The handle the list gives a connection when none are open.
constexpr int kFirst = KVZP_LDS_FIRST_HANDLE;
// Its distinctive tail is searched for in the trace file and in error texts, to show the password
// never reaches either.
constexpr const char16_t* kPassword = u"Tiger-S3cret";

// Oracle type names written into SQLite. The NULLs in CODE, NNAME, BORN and SEEN exercise NULL
// reads, and EMPTY gives end of data on the first fetch.
const char* kTables =
    "CREATE TABLE LKP (K NUMBER(10), CODE CHAR(4), NAME VARCHAR2(20), NNAME NVARCHAR2(20), AMOUNT NUMBER(12,2),"
    " BORN DATE, SEEN TIMESTAMP);"
    "INSERT INTO LKP VALUES (1, 'ab', 'Anna', 'Ånna', 1.5, '1980-01-02 00:00:00', '2020-01-02 03:04:05.000005000');"
    "INSERT INTO LKP VALUES (2, 'cd', 'Bert', NULL, 2.5, '1990-03-04 00:00:00', '2021-06-07 08:09:10.123456000');"
    "INSERT INTO LKP VALUES (3, NULL, 'Carl', 'Çarl', -3.25, NULL, NULL);"
    "CREATE TABLE EMPTY (K NUMBER(10), V VARCHAR2(5));";

// A provider field of a data type, as the lookup provider hands it over.
struct ProviderField {
  // Only dataType is set. Describe points each field's pField at it, and the library reads it when
  // choosing how a NUMBER is read.
  explicit ProviderField(int16_t type) { field.dataType = type; }
  FLDI field{};
};

// Each test gets a fresh database in its own directory and loads the library by file name.
// TearDown expects EnvTerm to return 0, so every test must disconnect all its handles.
class OracleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(nullptr, lib.handle) << dlerror();
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(Path().c_str(), &db));
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, kTables, nullptr, nullptr, nullptr)) << sqlite3_errmsg(db);
    sqlite3_close(db);
    ASSERT_EQ(0, lib.EnvInit());
  }
  void TearDown() override { EXPECT_EQ(0, lib.EnvTerm()); }

  std::string Path() const { return dir.File("lookup.db"); }
  // Reads a row count through SQLite directly, bypassing the library. Any failure gives an empty
  // string.
  std::string Count(const char* table) {
    sqlite3* db = nullptr;
    sqlite3_open(Path().c_str(), &db);
    sqlite3_stmt* st = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db, (std::string("SELECT COUNT(*) FROM ") + table).c_str(), -1, &st, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
      out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
  }

  // The connection string is the SQLite file's path. The OR operator and the schema are sent only
  // when asked for.
  int Open(int32_t* handle, const std::u16string& table = u"LKP", bool orOp = false,
           const std::u16string& schema = u"") {
    ConnectOps ops;
    ops.Text(KVZP_OPR_LDS_CONNECTION_STRING, U16(Path())).Text(KVZP_OPR_LDS_TABLE, table);
    ops.Text(KVZP_OPR_LDS_USERNAME, u"scott").Text(KVZP_OPR_LDS_PASSWORD, kPassword);
    if (orOp) ops.Int(KVZP_OPR_LKP_OPERATOR, KVZP_LKP_OPERATOR_OR);
    if (!schema.empty()) ops.Text(KVZP_OPR_LDS_SCHEMA, schema);
    return lib.Connect(blk.Get(), handle, ops.First(), ops.Count());
  }

  // Describes a list whose nodes map provider fields of the given types.
  int Describe(int32_t h, Fields& f, std::vector<ProviderField>& types) {
    // pField keeps pointing into types, so types must outlive every later call on these fields,
    // GetData included.
    for (size_t i = 0; i < types.size(); ++i) f[i].pField = &types[i].field;
    return lib.GetColInfo(h, f.First(), f.Count(), nullptr, 0);
  }

  TempDir dir;
  LdsLib lib{"UJXLDSORALib.9.1.so"};
  Blki blk;
};

TEST_F(OracleTest, ColumnKindsAreDescribedByTheProviderFieldType) {
  int32_t h = 0;
  ASSERT_EQ(0, Open(&h));
  EXPECT_EQ(kFirst, h);
  Fields f;
  // Names match regardless of case: "k" and "Amount" find K at position 1 and AMOUNT at position
  // 5.
  f.Add(u"K").Add(u"k").Add(u"Amount").Add(u"AMOUNT").Add(u"born").Add(u"NNAME").Add(u"NAME").Add(u"CODE").Add(u"SEEN");
  std::vector<ProviderField> types{ProviderField(KVZP_DT_INTEGER), ProviderField(KVZP_DT_CHAR),
                                   ProviderField(KVZP_DT_DOUBLE),  ProviderField(KVZP_DT_DECIMAL_PKD),
                                   ProviderField(KVZP_DT_ODBC_TIMESTAMP), ProviderField(KVZP_DT_WCHAR),
                                   ProviderField(KVZP_DT_CHAR),    ProviderField(KVZP_DT_CHAR),
                                   ProviderField(KVZP_DT_ODBC_TIMESTAMP)};
  ASSERT_EQ(0, Describe(h, f, types));
  // Worked rows: K as INTEGER reads as 800-byte CHAR of length 50. K as CHAR keeps 50 bytes, being
  // no number field. AMOUNT as DOUBLE is 8 bytes with length 22. As packed decimal it is 800-byte
  // CHAR of length 41.
  struct Expect {
    int16_t dataType;
    int32_t bytes, position;
    int32_t length;
  // An integer field's NUMBER is read as its text: never rounded or wrapped,
  // and as long as that text, not the NUMBER's 22 bytes; a number field has
  // room for any number's every digit.
  } expect[] = {{KVZP_DT_CHAR, 800, 1, 50},      {KVZP_DT_CHAR, 50, 1, 50},   {KVZP_DT_DOUBLE, 8, 5, 22},
                {KVZP_DT_CHAR, 800, 5, 41},        {KVZP_DT_ODBC_TIMESTAMP, 24, 6, 0},
                {KVZP_DT_WCHAR, 40, 4, 20},        {KVZP_DT_CHAR, 20, 3, 20},   {KVZP_DT_CHAR, 4, 2, 4},
                {KVZP_DT_ODBC_TIMESTAMP, 24, 7, 0}};
  for (size_t i = 0; i < sizeof expect / sizeof expect[0]; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(expect[i].dataType, f.Column(i).dataType);
    EXPECT_EQ(expect[i].bytes, f[i].iColumnBytes);
    EXPECT_EQ(expect[i].position, f[i].iColumnPosition);
    EXPECT_EQ(expect[i].length, f.Column(i).length);
    EXPECT_EQ('O', f.Column(i).dbmsType);
    EXPECT_EQ(0u, f.Column(i).codePage);  // AL32UTF8 and AL16UTF16 convert as UTF-8 and UTF-16
  }
  // Precision 10 comes from NUMBER(10); scale 2 comes from NUMBER(12,2).
  EXPECT_EQ(10, f.Column(0).precision);
  EXPECT_EQ(2, f.Column(2).scale);
  EXPECT_TRUE(ReadErrors(blk.Get()).empty());
  EXPECT_EQ(0, lib.Disconnect(h));
}

TEST_F(OracleTest, MissingColumnLeavesTwoEntriesAndTheTableIsDescribedAgain) {
  TraceCapture trace;
  int32_t h = 0;
  ASSERT_EQ(0, Open(&h));
  Fields f;
  f.Add(u"NAME").Add(u"NOPE").Add(u"CODE");
  // NAME was described before NOPE stopped the call, and CODE after it was never reached.
  EXPECT_EQ(8190, lib.GetColInfo(h, f.First(), f.Count(), nullptr, 0));
  EXPECT_EQ(3, f[0].iColumnPosition);  // described before the missing one
  auto errors = ReadErrors(blk.Get());
  // The failure leaves two entries with the same code. Only the first names the column.
  ASSERT_EQ(2u, errors.size());
  EXPECT_EQ(8190, errors[0].code);
  EXPECT_EQ(u"NOPE", errors[0].Token(KVZP_TOKID_COLNAME));
  EXPECT_EQ(8190, errors[1].code);
  EXPECT_EQ(0, errors[1].row);
  Fields ok;
  ok.Add(u"CODE");
  // The handle stays usable after a failed description.
  ASSERT_EQ(0, lib.GetColInfo(h, ok.First(), 1, nullptr, 0));
  EXPECT_EQ(2, ok[0].iColumnPosition);
  bool lds = false;
  for (const TraceLine& l : trace.Lines("ORA_LDS"))
    if (l.code == 8190 && l.function == "KVZPLDSGetColInfo") lds = true;
  EXPECT_TRUE(lds);
  // A null list gives 8203, a handle one past gives 8199, and a disconnected last handle gives
  // 8198.
  EXPECT_EQ(8203, lib.GetColInfo(h, nullptr, 0, nullptr, 0));
  EXPECT_EQ(8199, lib.GetColInfo(h + 1, ok.First(), 1, nullptr, 0));
  EXPECT_EQ(0, lib.Disconnect(h));
  EXPECT_EQ(8198, lib.GetColInfo(h, ok.First(), 1, nullptr, 0));
}

// Lookup by value over the column kinds: a NUMBER key read as INTEGER, a
// national key, NUMBER read as CHAR and DOUBLE, DATE and TIMESTAMP with
// their fraction, NULL binds with AND and OR.
TEST_F(OracleTest, LookupByValueReadsEveryKind) {
  // Every lookup below runs once with AND and once with OR between the two keys.
  for (bool orOp : {false, true}) {
    SCOPED_TRACE(orOp ? "OR" : "AND");
    int32_t h = 0;
    ASSERT_EQ(0, Open(&h, u"LKP", orOp));
    Fields keys, cols;
    keys.Add(u"K").Add(u"NNAME");
    std::vector<ProviderField> keyTypes{ProviderField(KVZP_DT_INTEGER), ProviderField(KVZP_DT_WCHAR)};
    cols.Add(u"NAME").Add(u"NNAME").Add(u"AMOUNT").Add(u"K").Add(u"BORN").Add(u"SEEN");
    std::vector<ProviderField> colTypes{ProviderField(KVZP_DT_CHAR),   ProviderField(KVZP_DT_WCHAR),
                                        ProviderField(KVZP_DT_DOUBLE), ProviderField(KVZP_DT_CHAR),
                                        ProviderField(KVZP_DT_ODBC_TIMESTAMP),
                                        ProviderField(KVZP_DT_ODBC_TIMESTAMP)};
    ASSERT_EQ(0, Describe(h, keys, keyTypes));
    ASSERT_EQ(0, Describe(h, cols, colTypes));
    LDRI row = Row(cols);
    int rows = -1;

    // K 1 and NNAME Ånna both match the first row, so either operator finds it.
    keys.SetText(0, "1");
    keys.SetWText(1, u"Ånna");
    ASSERT_EQ(0, lib.GetData(h, keys.First(), &row, nullptr, 0, 1, 0, &rows));
    EXPECT_EQ(1, rows);
    EXPECT_EQ("Anna", std::string(static_cast<char*>(cols[0].pValue), static_cast<size_t>(cols[0].iValueBytes)));
    EXPECT_EQ(u"Ånna", cols.WText(1));
    // Ånna is four UTF-16 units, so 8 bytes.
    EXPECT_EQ(8, cols[1].iValueBytes);
    EXPECT_EQ(1.5, cols.Double(2));
    EXPECT_EQ("1", cols.Text(3));
    KVZPTS born = cols.Ts(4);
    EXPECT_EQ(1980, born.year);
    EXPECT_EQ(1, born.month);
    EXPECT_EQ(2, born.day);
    // BORN is a DATE read into a timestamp field, so its value bytes are the timestamp struct's
    // size.
    EXPECT_EQ(16, cols[4].iValueBytes);
    KVZPTS seen = cols.Ts(5);
    EXPECT_EQ(5, seen.second);
    EXPECT_EQ(5u, seen.fraction);  // microseconds, as the record counts them

    keys.SetText(0, "2");
    keys.SetNull(1);  // NNAME = NULL is never true
    int rc = lib.GetData(h, keys.First(), &row, nullptr, 0, 1, 0, &rows);
    if (orOp) {
      ASSERT_EQ(0, rc);
      EXPECT_EQ("Bert", cols.Text(0));
      // Bert's NNAME is NULL, so the field reports null.
      EXPECT_EQ(1, cols[1].bNull);
      EXPECT_EQ(123456u, cols.Ts(5).fraction);
    } else {
      EXPECT_EQ(6030, rc);
      EXPECT_EQ(0, rows);
    }
    // With K bound as NULL, only the OR lookup can find Carl through NNAME.
    keys.SetNull(0);
    keys.SetWText(1, u"Çarl");
    rc = lib.GetData(h, keys.First(), &row, nullptr, 0, 1, 0, &rows);
    if (orOp) {
      ASSERT_EQ(0, rc);
      EXPECT_EQ("Carl", cols.Text(0));
      EXPECT_EQ(1, cols[4].bNull);  // BORN is NULL
      EXPECT_EQ(-3.25, cols.Double(2));
    } else {
      EXPECT_EQ(6030, rc);
    }
    // Closing drops the statement, and the next GetData builds and prepares it again.
    EXPECT_EQ(0, lib.CloseFetch(h));
    keys.SetText(0, "1");
    keys.SetWText(1, u"Ånna");
    ASSERT_EQ(0, lib.GetData(h, keys.First(), &row, nullptr, 0, 1, 0, &rows));  // prepared again
    EXPECT_EQ("Anna", cols.Text(0));
    // No error entry was left over the whole test.
    EXPECT_TRUE(ReadErrors(blk.Get()).empty());
    EXPECT_EQ(0, lib.Disconnect(h));
  }
}

// A timestamp key: its fraction binds in nanoseconds; a month the
// descriptor refuses fails the bind with two entries, and the next call
// prepares again.
TEST_F(OracleTest, TimestampKeyAndAFailingBind) {
  int32_t h = 0;
  ASSERT_EQ(0, Open(&h));
  Fields keys, cols;
  keys.Add(u"SEEN");
  cols.Add(u"NAME");
  ASSERT_EQ(0, lib.GetColInfo(h, keys.First(), 1, nullptr, 0));
  ASSERT_EQ(0, lib.GetColInfo(h, cols.First(), 1, nullptr, 0));
  LDRI row = Row(cols);
  // Month 13 makes the bind fail with 8222 and no rows.
  keys.SetTs(0, KVZPTS{2020, 13, 2, 3, 4, 5, 0});  // no thirteenth month
  int rows = -1;
  EXPECT_EQ(8222, lib.GetData(h, keys.First(), &row, nullptr, 0, 1, 0, &rows));
  EXPECT_EQ(0, rows);
  auto errors = ReadErrors(blk.Get());
  // The first entry names SEEN; the second carries an empty column name.
  ASSERT_EQ(2u, errors.size());
  EXPECT_EQ(8222, errors[0].code);
  EXPECT_EQ(u"SEEN", errors[0].Token(KVZP_TOKID_COLNAME));
  EXPECT_EQ(8222, errors[1].code);
  EXPECT_EQ(u"", errors[1].Token(KVZP_TOKID_COLNAME));
  // The failed bind released the statement. This call prepares again and matches Bert's fraction.
  keys.SetTs(0, KVZPTS{2021, 6, 7, 8, 9, 10, 123456});
  ASSERT_EQ(0, lib.GetData(h, keys.First(), &row, nullptr, 0, 1, 0, &rows));
  EXPECT_EQ("Bert", cols.Text(0));
  // Fraction 5 matches Anna's stored .000005000 seconds.
  keys.SetTs(0, KVZPTS{2020, 1, 2, 3, 4, 5, 5});
  ASSERT_EQ(0, lib.GetData(h, keys.First(), &row, nullptr, 0, 1, 0, &rows));
  EXPECT_EQ("Anna", cols.Text(0));
  EXPECT_EQ(0, lib.Disconnect(h));
}

// The database's AL32UTF8 is learnt in a first attempt and used in the
// second; the password reaches neither the trace nor the error list.
TEST_F(OracleTest, ConnectTakesTwoAttemptsAndKeepsThePasswordOut) {
  TraceCapture trace;
  int32_t h = 0;
  ASSERT_EQ(0, Open(&h));
  std::vector<std::string> charsets;
  bool learnt = false;
  // The tokens of the first attempt hold 1000 and those of the second hold 873, the id the
  // DBCharSetName line reported.
  for (const TraceLine& l : trace.Lines("ORA_CONN")) {
    if (l.text == "Initiating Conn") charsets.push_back(l.tokens);
    if (l.text == "DBCharSetName") learnt = l.tokens.find("873") != std::string::npos;
  }
  ASSERT_EQ(2u, charsets.size());
  EXPECT_NE(std::string::npos, charsets[0].find("1000"));
  EXPECT_NE(std::string::npos, charsets[1].find("873"));
  EXPECT_TRUE(learnt);

  // A missing database file gives 8211 and a missing password gives 8215. bad is never written.
  int32_t bad = 0;
  ConnectOps ops;
  ops.Text(KVZP_OPR_LDS_CONNECTION_STRING, U16(dir.File("none.db"))).Text(KVZP_OPR_LDS_TABLE, u"LKP");
  ops.Text(KVZP_OPR_LDS_USERNAME, u"scott").Text(KVZP_OPR_LDS_PASSWORD, kPassword);
  EXPECT_EQ(8211, lib.Connect(blk.Get(), &bad, ops.First(), ops.Count()));
  ConnectOps noPassword;
  noPassword.Text(KVZP_OPR_LDS_CONNECTION_STRING, U16(Path())).Text(KVZP_OPR_LDS_TABLE, u"LKP");
  noPassword.Text(KVZP_OPR_LDS_USERNAME, u"scott");
  EXPECT_EQ(8215, lib.Connect(blk.Get(), &bad, noPassword.First(), noPassword.Count()));
  EXPECT_EQ(0, bad);
  auto errors = ReadErrors(blk.Get());
  ASSERT_EQ(2u, errors.size());
  EXPECT_EQ(8211, errors[0].code);
  EXPECT_EQ(8215, errors[1].code);
  bool oracleError = false;
  // The connection trace records an "Oracle Error" line with code 1017 for the failed attempt.
  for (const TraceLine& l : trace.Lines("ORA_CONN"))
    if (l.text == "Oracle Error" && l.code == 1017) oracleError = true;
  EXPECT_TRUE(oracleError);
  // The password's tail appears neither in the trace file nor in any entry text.
  EXPECT_EQ(std::string::npos, ReadFile(trace.Path()).find("S3cret"));
  for (const auto& e : errors) EXPECT_EQ(std::string::npos, e.text.find("S3cret"));

  // Both failed connects were unlinked, so the next handle follows h directly.
  int32_t h2 = 0;
  ASSERT_EQ(0, Open(&h2));  // the failed ones left nothing behind
  EXPECT_EQ(kFirst + 1, h2);
  // With two connections open, EnvTerm answers 6157, and both can still be disconnected
  // afterwards.
  EXPECT_EQ(6157, lib.EnvTerm());
  EXPECT_EQ(0, lib.Disconnect(h2));
  EXPECT_EQ(0, lib.Disconnect(h));
}

// With the simulated database charset set to 1000, a single connection attempt is enough.
TEST_F(OracleTest, AUtf16DatabaseIsReachedAtOnce) {
  ScopedEnv cs("KVZPOCISIM_CHARSET", "1000");
  TraceCapture trace;
  int32_t h = 0;
  ASSERT_EQ(0, Open(&h));
  int attempts = 0;
  for (const TraceLine& l : trace.Lines("ORA_CONN"))
    if (l.text == "Initiating Conn") ++attempts;
  EXPECT_EQ(1, attempts);
  Fields keys, cols;
  keys.Add(u"k");
  cols.Add(u"name").Add(u"NNAME");
  std::vector<ProviderField> keyTypes{ProviderField(KVZP_DT_INTEGER)};
  ASSERT_EQ(0, Describe(h, keys, keyTypes));
  ASSERT_EQ(0, lib.GetColInfo(h, cols.First(), cols.Count(), nullptr, 0));
  LDRI row = Row(cols);
  // The key column reads as wide text here, so it is set with SetWText.
  EXPECT_EQ(KVZP_DT_WCHAR, keys.Column(0).dataType);  // a NUMBER's text in the session's UTF-16
  keys.SetWText(0, u"3");
  int rows = 0;
  ASSERT_EQ(0, lib.GetData(h, keys.First(), &row, nullptr, 0, 1, 0, &rows));
  EXPECT_EQ(u"Çarl", cols.WText(1));
  EXPECT_EQ(0, lib.Disconnect(h));
}

// Three rows in one call land in three row descriptors' own buffers.
TEST_F(OracleTest, SeveralRowsPerCallReadIntoTheirOwnBuffers) {
  int32_t h = 0;
  ASSERT_EQ(0, Open(&h));
  Fields first, second, third;
  first.Add(u"NAME").Add(u"AMOUNT");
  std::vector<ProviderField> types{ProviderField(KVZP_DT_CHAR), ProviderField(KVZP_DT_DOUBLE)};
  ASSERT_EQ(0, Describe(h, first, types));
  for (Fields* f : {&second, &third}) {
    f->Add(u"NAME").Add(u"AMOUNT");
    ASSERT_EQ(0, Describe(h, *f, types));
  }
  // Three row descriptors are chained r1, r2, r3, each over its own fields. A maximum of 3 with
  // continueFetch 1 reads every table row.
  LDRI r3 = Row(third), r2 = Row(second, &r3), r1 = Row(first, &r2);
  int rows = 0;
  ASSERT_EQ(0, lib.GetData(h, nullptr, &r1, nullptr, 0, 3, 1, &rows));
  EXPECT_EQ(3, rows);
  EXPECT_EQ("Anna", first.Text(0));
  EXPECT_EQ("Bert", second.Text(0));
  EXPECT_EQ("Carl", third.Text(0));
  EXPECT_EQ(1.5, first.Double(1));
  EXPECT_EQ(2.5, second.Double(1));
  EXPECT_EQ(-3.25, third.Double(1));
  // The continued fetch finds nothing left and reports end of data with 0 rows.
  EXPECT_EQ(6030, lib.GetData(h, nullptr, &r1, nullptr, 0, 3, 1, &rows));  // continued: nothing left
  EXPECT_EQ(0, rows);
  // Two descriptors and a maximum of 3 read two rows; 0 reads one.
  LDRI a2 = Row(third), a1 = Row(second, &a2);
  // continueFetch 0 restarts the query on each pass, so Anna lands in the first descriptor's
  // buffers both times.
  for (auto [maxRows, expected] : {std::pair<int, int>{3, 2}, {0, 1}}) {
    EXPECT_EQ(0, lib.GetData(h, nullptr, &a1, nullptr, 0, maxRows, 0, &rows));
    EXPECT_EQ(expected, rows);
    EXPECT_EQ("Anna", second.Text(0));
  }
  EXPECT_EQ(0, lib.Disconnect(h));
}

TEST_F(OracleTest, EmptyTableEndsAtOnce) {
  int32_t h = 0;
  ASSERT_EQ(0, Open(&h, u"empty"));  // unquoted names read as capitals
  Fields cols;
  cols.Add(u"V");
  ASSERT_EQ(0, lib.GetColInfo(h, cols.First(), 1, nullptr, 0));
  LDRI row = Row(cols);
  int rows = -1;
  // A fresh handle has no open fetch, so asking to continue still starts the query, which ends at
  // once.
  EXPECT_EQ(6030, lib.GetData(h, nullptr, &row, nullptr, 0, 1, 1, &rows));
  EXPECT_EQ(0, rows);
  EXPECT_EQ(0, lib.Disconnect(h));
}

// The qualified name keeps the table's last character.
TEST_F(OracleTest, SchemaQualifiesTheTable) {
  int32_t h = 0;
  ASSERT_EQ(0, Open(&h, u"LKP", false, u"SCOTT"));
  Fields keys, cols;
  keys.Add(u"K");
  cols.Add(u"NAME");
  std::vector<ProviderField> keyTypes{ProviderField(KVZP_DT_INTEGER)};
  ASSERT_EQ(0, Describe(h, keys, keyTypes));
  ASSERT_EQ(0, lib.GetColInfo(h, cols.First(), 1, nullptr, 0));
  LDRI row = Row(cols);
  keys.SetText(0, "2");
  int rows = 0;
  ASSERT_EQ(0, lib.GetData(h, keys.First(), &row, nullptr, 0, 1, 0, &rows));
  EXPECT_EQ("Bert", cols.Text(0));
  EXPECT_EQ(0, lib.Disconnect(h));
}

TEST_F(OracleTest, NamesThatCouldChangeTheStatementAreRefused) {
  struct Case {
    std::u16string table, column;
    // colInfo is the expected GetColInfo result; 0 skips describing. Table names with a semicolon
    // or quote fail with 8231.
    int colInfo;
  } cases[] = {{u"LKP; DROP TABLE LKP", u"NAME", 8231},
               {u"LKP\" WHERE 1=1 --", u"NAME", 8231},
               {u"LKP", u"NAME--", 0},
               {u"LKP", u"NAME/*", 0},
               {u"LKP", u"NA\"ME", 0}};
  for (const Case& c : cases) {
    int32_t h = 0;
    ASSERT_EQ(0, Open(&h, c.table));
    Fields cols;
    cols.Add(c.column);
    if (c.colInfo != 0) {
      EXPECT_EQ(c.colInfo, lib.GetColInfo(h, cols.First(), 1, nullptr, 0));
    }
    // The position is set by hand so GetData reaches statement building even for a column never
    // described.
    cols[0].iColumnPosition = 3;
    LDRI row = Row(cols);
    int rows = 0;
    // Every case is refused with 8219 before any statement runs.
    EXPECT_EQ(8219, lib.GetData(h, nullptr, &row, nullptr, 0, 1, 0, &rows));
    EXPECT_EQ(0, lib.Disconnect(h));
  }
  // LKP still holds its three rows, so no refused text was run.
  EXPECT_EQ("3", Count("LKP"));
}

// GetInfo always gives -1. A null handle pointer gives 6144, an empty list 8198 and an unknown
// handle 8199.
TEST_F(OracleTest, ListCodesAndGetInfo) {
  EXPECT_EQ(-1, lib.GetInfo());
  EXPECT_EQ(6144, Open(nullptr));
  EXPECT_EQ(8198, lib.Disconnect(kFirst));
  EXPECT_EQ(8198, lib.CloseFetch(kFirst));
  int32_t h = 0;
  ASSERT_EQ(0, Open(&h));
  EXPECT_EQ(8199, lib.Disconnect(h + 1));
  EXPECT_EQ(8199, lib.CloseFetch(h + 1));
  EXPECT_EQ(0, lib.CloseFetch(h));
  EXPECT_EQ(0, lib.Disconnect(h));
}

}  // namespace
