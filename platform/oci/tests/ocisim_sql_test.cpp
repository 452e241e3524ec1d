/*
 * Tests the simulated OCI layer against a SQLite database file: logon, preparing statements, binds
 * and defines, fetching, describing tables and character sets. The OciSql fixture creates the file
 * from kSchema when it is absent. It builds an OciEnvFixture in a chosen character set and
 * allocates server, service-context and session handles. Connect attaches the file and begins a
 * session on those handles. Text() and Prepare() convert strings by charset_, so a test switching
 * to UTF-16 (1000) sets charset_, then calls Close and Open.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "kvzp_test_support.h"
#include "ocisim_test_util.h"

namespace {

using kvzp_test::ScopedEnv;
using kvzp_test::TempDir;

// Row 2 has only its ID, so it serves the NULL tests. Row 1's SEEN fraction .000005000 is read
// back as 5000.
const char* kSchema =
    "CREATE TABLE PEOPLE (ID NUMBER(10) NOT NULL, NAME VARCHAR2(30), NNAME NVARCHAR2(20), BORN DATE,"
    " SEEN TIMESTAMP, SCORE BINARY_DOUBLE, BIG NUMBER);"
    "INSERT INTO PEOPLE VALUES (1, 'Ann', 'Ånn', '1990-05-17 00:00:00', '2020-01-02 03:04:05.000005000', 1.5,"
    " -1234.5);"
    "INSERT INTO PEOPLE VALUES (2, NULL, NULL, NULL, NULL, NULL, NULL);"
    "INSERT INTO PEOPLE VALUES (3, 'Bob', 'Böb', '2000-01-01 12:30:00', '2021-06-07 08:09:10', -2.25, -7);";

// A database file and a session on it in the given character sets.
class OciSql : public ::testing::Test {
 protected:
  // 873 must match charset_'s default, since Text() converts by charset_.
  void SetUp() override { Open(873); }
  void TearDown() override { Close(); }

  // The database is created only when the file is absent, so a Close and Open inside a test keeps
  // the file and any table a test added. The handle allocations are unchecked.
  void Open(ub2 charset) {
    path_ = dir_.File("lookup.db");
    if (!std::filesystem::exists(path_)) {
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
      ASSERT_EQ(sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr), SQLITE_OK);
      sqlite3_close(db);
    }
    f_.reset(new OciEnvFixture(charset));
    OCIHandleAlloc(f_->env, reinterpret_cast<dvoid**>(&srv_), OCI_HTYPE_SERVER, 0, nullptr);
    OCIHandleAlloc(f_->env, reinterpret_cast<dvoid**>(&svc_), OCI_HTYPE_SVCCTX, 0, nullptr);
    OCIHandleAlloc(f_->env, reinterpret_cast<dvoid**>(&ses_), OCI_HTYPE_SESSION, 0, nullptr);
  }
  // Order: attach, put the server on the service context, set the credentials, begin the session,
  // then put the begun session on the service context. The first failing status is returned, and
  // the later steps stay undone.
  sword Connect(const std::string& where, const std::string& user = "scott", const std::string& pass = "tiger") {
    std::string w = Text(where), u = Text(user), p = Text(pass);
    sword s = OCIServerAttach(srv_, f_->err, reinterpret_cast<const OraText*>(w.data()), static_cast<sb4>(w.size()), 0);
    if (s != OCI_SUCCESS) return s;
    OCIAttrSet(svc_, OCI_HTYPE_SVCCTX, srv_, 0, OCI_ATTR_SERVER, f_->err);
    OCIAttrSet(ses_, OCI_HTYPE_SESSION, &u[0], static_cast<ub4>(u.size()), OCI_ATTR_USERNAME, f_->err);
    OCIAttrSet(ses_, OCI_HTYPE_SESSION, &p[0], static_cast<ub4>(p.size()), OCI_ATTR_PASSWORD, f_->err);
    s = OCISessionBegin(svc_, f_->err, ses_, OCI_CRED_RDBMS, OCI_DEFAULT);
    if (s != OCI_SUCCESS) return s;
    return OCIAttrSet(svc_, OCI_HTYPE_SVCCTX, ses_, 0, OCI_ATTR_SESSION, f_->err);
  }
  // Ends the session only when a fixture and session exist. Nulling the handles lets TearDown call
  // Close again after a test has already closed and reopened.
  void Close() {
    if (f_ && ses_ != nullptr) OCISessionEnd(svc_, f_->err, ses_, OCI_DEFAULT);
    f_.reset();
    srv_ = nullptr;
    svc_ = nullptr;
    ses_ = nullptr;
  }
  // A text in the environment's character set.
  std::string Text(const std::string& utf8) const {
    if (f_->env == nullptr) return utf8;
    // charset_ decides the conversion, not the environment, so it must change before Open.
    return charset_ == 1000 ? Wide(utf8) : utf8;
  }
  // UTF-16 code units are laid out as raw bytes in host order, two bytes per unit, with no
  // terminator.
  static std::string Wide(const std::string& utf8) {
    std::u16string w = kvzp_test::U16(utf8);
    return std::string(reinterpret_cast<const char*>(w.data()), w.size() * 2);
  }
  OCIStmt* Prepare(const std::string& sql) {
    OCIStmt* st = nullptr;
    std::string t = Text(sql);
    // EXPECT rather than ASSERT, since ASSERT cannot appear in a function returning a value. On
    // failure st stays null, and the caller's next call fails.
    EXPECT_EQ(OCIStmtPrepare2(svc_, &st, f_->err, reinterpret_cast<const OraText*>(t.data()),
                              static_cast<ub4>(t.size()), nullptr, 0, OCI_NTV_SYNTAX, OCI_DEFAULT),
              OCI_SUCCESS)
        << f_->ErrorText();
    return st;
  }

  TempDir dir_;
  std::string path_;
  std::unique_ptr<OciEnvFixture> f_;
  ub2 charset_ = 873;
  OCIServer* srv_ = nullptr;
  OCISvcCtx* svc_ = nullptr;
  OCISession* ses_ = nullptr;
};

TEST_F(OciSql, ConnectsToADatabaseFileAndReportsTheServerCharacterSet) {
  ASSERT_EQ(Connect(path_), OCI_SUCCESS) << f_->ErrorText();
  ub2 cs = 0;
  ASSERT_EQ(OCIAttrGet(srv_, OCI_HTYPE_SERVER, &cs, nullptr, OCI_ATTR_CHARSET_ID, f_->err), OCI_SUCCESS);
  EXPECT_EQ(cs, 873);
  char name[101] = {};
  ASSERT_EQ(OCINlsCharSetIdToName(f_->env, reinterpret_cast<oratext*>(name), sizeof name, cs), OCI_SUCCESS);
  EXPECT_STREQ(name, "AL32UTF8");
  // A 4-byte buffer cannot hold "AL32UTF8".
  EXPECT_EQ(OCINlsCharSetIdToName(f_->env, reinterpret_cast<oratext*>(name), 4, cs), OCI_ERROR);
}

TEST_F(OciSql, AFreedServerIsNoLongerUsed) {
  ASSERT_EQ(Connect(path_), OCI_SUCCESS);
  // With the server freed, ending the session gives 1012 and preparing gives 3114.
  ASSERT_EQ(OCIHandleFree(srv_, OCI_HTYPE_SERVER), OCI_SUCCESS);
  srv_ = nullptr;
  EXPECT_EQ(OCISessionEnd(svc_, f_->err, ses_, OCI_DEFAULT), OCI_ERROR);
  EXPECT_EQ(f_->ErrorCode(), 1012);
  OCIStmt* st = nullptr;
  EXPECT_EQ(OCIStmtPrepare2(svc_, &st, f_->err, reinterpret_cast<const OraText*>("SELECT 1"), 8, nullptr, 0,
                            OCI_NTV_SYNTAX, OCI_DEFAULT),
            OCI_ERROR);
  EXPECT_EQ(f_->ErrorCode(), 3114);
}

TEST_F(OciSql, TheServerCharacterSetIsConfigurable) {
  // Set before Connect, the variable makes the server report 1000 instead of 873.
  ScopedEnv set("KVZPOCISIM_CHARSET", "1000");
  ASSERT_EQ(Connect(path_), OCI_SUCCESS);
  ub2 cs = 0;
  ASSERT_EQ(OCIAttrGet(srv_, OCI_HTYPE_SERVER, &cs, nullptr, OCI_ATTR_CHARSET_ID, f_->err), OCI_SUCCESS);
  EXPECT_EQ(cs, 1000);
}

TEST_F(OciSql, MissingDatabasesAndEmptyCredentialsAreRefused) {
  EXPECT_EQ(Connect(dir_.File("none.db")), OCI_ERROR);
  EXPECT_EQ(f_->ErrorCode(), 12154);
  // An empty user name gives 1017 even with a password.
  EXPECT_EQ(Connect(path_, "", "x"), OCI_ERROR);
  EXPECT_EQ(f_->ErrorText(), "ORA-01017: invalid username/password; logon denied");
  OCIStmt* st = nullptr;
  // The failed logon put no session on the service context, so preparing reports 3114.
  EXPECT_EQ(OCIStmtPrepare2(svc_, &st, f_->err, reinterpret_cast<const OraText*>("SELECT 1"), 8, nullptr, 0,
                            OCI_NTV_SYNTAX, OCI_DEFAULT),
            OCI_ERROR);
  EXPECT_EQ(f_->ErrorCode(), 3114);
}

TEST_F(OciSql, BindsCountPlaceholdersByPositionAndFetchRunsToAnEnd) {
  ASSERT_EQ(Connect(path_), OCI_SUCCESS);
  // A name used twice is two positions; quoted ":x" is no placeholder.
  OCIStmt* st = Prepare("SELECT NAME, ID FROM PEOPLE WHERE (ID >= :A AND ID <= :A OR NAME = :name) AND NAME <> ':x'"
                        " ORDER BY ID");
  int32_t lo = 3, hi = 3;
  char ann[] = "Ann";
  OCIBind* b[3] = {};
  // :A used twice is positions 1 and 2 and :name is 3, so lo and hi fill the two :A places
  // separately.
  ASSERT_EQ(OCIBindByPos(st, &b[0], f_->err, 1, &lo, 4, SQLT_INT, nullptr, nullptr, nullptr, 0, nullptr, 0), OCI_SUCCESS);
  ASSERT_EQ(OCIBindByPos(st, &b[1], f_->err, 2, &hi, 4, SQLT_INT, nullptr, nullptr, nullptr, 0, nullptr, 0), OCI_SUCCESS);
  // SQLT_CHR takes exactly the 3 given bytes, and no terminator is needed.
  ASSERT_EQ(OCIBindByPos(st, &b[2], f_->err, 3, ann, 3, SQLT_CHR, nullptr, nullptr, nullptr, 0, nullptr, 0), OCI_SUCCESS);
  // No fourth position exists, so 1036.
  EXPECT_EQ(OCIBindByPos(st, &b[2], f_->err, 4, ann, 3, SQLT_CHR, nullptr, nullptr, nullptr, 0, nullptr, 0), OCI_ERROR);
  EXPECT_EQ(f_->ErrorCode(), 1036);
  char name[31] = {};
  int32_t id = 0;
  sb2 ind[2] = {};
  ub2 len[2] = {};
  OCIDefine* d[2] = {};
  // len[0] receives each fetched length, and rows are built from it because the 30-byte buffer
  // gets no terminator.
  ASSERT_EQ(OCIDefineByPos(st, &d[0], f_->err, 1, name, 30, SQLT_CHR, &ind[0], &len[0], nullptr, 0), OCI_SUCCESS);
  ASSERT_EQ(OCIDefineByPos(st, &d[1], f_->err, 2, &id, 4, SQLT_INT, &ind[1], &len[1], nullptr, 0), OCI_SUCCESS);
  ASSERT_EQ(OCIStmtExecute(svc_, st, f_->err, 0, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS) << f_->ErrorText();
  std::vector<std::string> rows;
  sword s;
  // Rows match ID 3 or NAME 'Ann'. Row 2's NULL NAME fails both the OR and the <> test, which
  // leaves Ann/1 and Bob/3.
  while ((s = OCIStmtFetch2(st, f_->err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT)) == OCI_SUCCESS) {
    rows.push_back(std::string(name, len[0]) + "/" + std::to_string(id));
  }
  // Fetching past the end gives OCI_NO_DATA with 1403, and fetching again stays there.
  EXPECT_EQ(s, OCI_NO_DATA);
  EXPECT_EQ(f_->ErrorCode(), 1403);
  EXPECT_EQ(OCIStmtFetch2(st, f_->err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_NO_DATA);
  EXPECT_EQ(rows, (std::vector<std::string>{"Ann/1", "Bob/3"}));

  // Executing again reads the bound values anew.
  lo = 1;
  hi = 1;
  // Only the three bytes change, and the bind still points at ann.
  std::memcpy(ann, "Bob", 3);
  // Now ID 1 or NAME 'Bob' match, which gives IDs 1 and 3 in ID order.
  ASSERT_EQ(OCIStmtExecute(svc_, st, f_->err, 0, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS);
  rows.clear();
  while (OCIStmtFetch2(st, f_->err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT) == OCI_SUCCESS) rows.push_back(std::string(name, len[0]));
  EXPECT_EQ(rows, (std::vector<std::string>{"Ann", "Bob"}));
  EXPECT_EQ(OCIHandleFree(st, OCI_HTYPE_STMT), OCI_SUCCESS);
}

TEST_F(OciSql, NullIndicatorsGoBothWays) {
  ASSERT_EQ(Connect(path_), OCI_SUCCESS);
  // COUNT(*) OVER () counts the rows the WHERE keeps, so a NULL matching a name would raise the
  // count above 1.
  OCIStmt* st = Prepare("SELECT NAME, COUNT(*) OVER () FROM PEOPLE WHERE ID = :1 OR NAME = :2");
  int32_t two = 2;
  char any[4] = "Ann";
  sb2 nullInd = -1;
  OCIBind* b = nullptr;
  OCIBindByPos(st, &b, f_->err, 1, &two, 4, SQLT_INT, nullptr, nullptr, nullptr, 0, nullptr, 0);
  // Indicator -1 binds :2 as NULL whatever the buffer holds. NAME = :2 is then never true, and
  // only ID 2 remains.
  OCIBindByPos(st, &b, f_->err, 2, any, 3, SQLT_CHR, &nullInd, nullptr, nullptr, 0, nullptr, 0);
  char name[8] = "keep";
  sb2 ind = 0;
  ub2 len = 99;
  int32_t count = 0;
  OCIDefine* d = nullptr;
  OCIDefineByPos(st, &d, f_->err, 1, name, 8, SQLT_CHR, &ind, &len, nullptr, 0);
  OCIDefineByPos(st, &d, f_->err, 2, &count, 4, SQLT_INT, nullptr, nullptr, nullptr, 0);
  ASSERT_EQ(OCIStmtExecute(svc_, st, f_->err, 0, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS);
  ASSERT_EQ(OCIStmtFetch2(st, f_->err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS);
  // Row 2's NULL NAME sets ind -1 and len 0 and leaves the buffer unchanged.
  EXPECT_EQ(ind, -1);
  EXPECT_EQ(len, 0);
  EXPECT_STREQ(name, "keep");
  EXPECT_EQ(count, 1);  // NULL = NAME matched nothing

  // A NULL value without an indicator to say so fails the fetch.
  OCIDefineByPos(st, &d, f_->err, 1, name, 8, SQLT_CHR, nullptr, nullptr, nullptr, 0);
  ASSERT_EQ(OCIStmtExecute(svc_, st, f_->err, 0, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS);
  EXPECT_EQ(OCIStmtFetch2(st, f_->err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_ERROR);
  EXPECT_EQ(f_->ErrorCode(), 1405);
}

TEST_F(OciSql, ValuesArriveInTheDefinedForms) {
  ASSERT_EQ(Connect(path_), OCI_SUCCESS);
  OCIStmt* st = Prepare("SELECT ID, BIG, BORN, SEEN, SCORE, BORN, NAME, NAME FROM PEOPLE WHERE ID = 1");
  OCINumber id, big;
  OCIDateTime* born = nullptr;
  OCIDateTime* seen = nullptr;
  OCIDescriptorAlloc(f_->env, reinterpret_cast<dvoid**>(&born), OCI_DTYPE_TIMESTAMP, 0, nullptr);
  OCIDescriptorAlloc(f_->env, reinterpret_cast<dvoid**>(&seen), OCI_DTYPE_TIMESTAMP, 0, nullptr);
  double score = 0;
  unsigned char date[7] = {};
  char shortName[3] = {}, padded[6] = {};
  ub2 len[8] = {};
  ub2 rcode[8] = {};
  sb2 ind[8] = {};
  OCIDefine* d = nullptr;
  // Offsetting by one leaves byte 0 free for the length copied from len[0] later, which makes id a
  // whole OCINumber; 21 bytes is the room after it.
  OCIDefineByPos(st, &d, f_->err, 1, id.OCINumberPart + 1, 21, SQLT_NUM, &ind[0], &len[0], nullptr, 0);
  OCIDefineByPos(st, &d, f_->err, 2, &big, 22, SQLT_VNU, &ind[1], &len[1], nullptr, 0);
  // Timestamp defines take the address of an allocated descriptor pointer and the pointer's size.
  OCIDefineByPos(st, &d, f_->err, 3, &born, sizeof born, SQLT_TIMESTAMP, &ind[2], nullptr, nullptr, 0);
  OCIDefineByPos(st, &d, f_->err, 4, &seen, sizeof seen, SQLT_TIMESTAMP, &ind[3], nullptr, nullptr, 0);
  OCIDefineByPos(st, &d, f_->err, 5, &score, 8, SQLT_BDOUBLE, &ind[4], nullptr, nullptr, 0);
  OCIDefineByPos(st, &d, f_->err, 6, date, 7, SQLT_DAT, &ind[5], &len[5], nullptr, 0);
  // 2 bytes for "Ann" forces a cut; rcode[6] receives that column's code.
  OCIDefineByPos(st, &d, f_->err, 7, shortName, 2, SQLT_CHR, &ind[6], &len[6], &rcode[6], 0);
  // SQLT_AFC fills all 5 bytes, padding with blanks.
  OCIDefineByPos(st, &d, f_->err, 8, padded, 5, SQLT_AFC, &ind[7], &len[7], nullptr, 0);
  ASSERT_EQ(OCIStmtExecute(svc_, st, f_->err, 0, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS);
  // The cut value makes the fetch succeed with info, carrying 1406.
  ASSERT_EQ(OCIStmtFetch2(st, f_->err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS_WITH_INFO);
  EXPECT_EQ(f_->ErrorCode(), 1406);

  // NUMBER without its length byte (the returned length says it), VARNUM with it.
  id.OCINumberPart[0] = static_cast<ub1>(len[0]);
  char text[64] = {};
  ub4 size = sizeof text;
  ASSERT_EQ(OCINumberToText(f_->err, &id, reinterpret_cast<const OraText*>("TM9"), 3, nullptr, 0, &size,
                            reinterpret_cast<OraText*>(text)), OCI_SUCCESS);
  EXPECT_STREQ(text, "1");
  EXPECT_EQ(len[1], 6);  // length byte, exponent, three digits, end mark
  size = sizeof text;
  ASSERT_EQ(OCINumberToText(f_->err, &big, reinterpret_cast<const OraText*>("TM9"), 3, nullptr, 0, &size,
                            reinterpret_cast<OraText*>(text)), OCI_SUCCESS);
  EXPECT_STREQ(text, "-1234.5");

  sb2 y;
  ub1 mo, dd, h, mi, s;
  ub4 fs;
  OCIDateTimeGetDate(f_->env, f_->err, born, &y, &mo, &dd);
  // 1990*10000 + 5*100 + 17 = 19900517.
  EXPECT_EQ(y * 10000 + mo * 100 + dd, 19900517);
  OCIDateTimeGetTime(f_->env, f_->err, seen, &h, &mi, &s, &fs);
  EXPECT_EQ(h * 10000 + mi * 100 + s, 30405);
  EXPECT_EQ(fs, 5000u);
  EXPECT_EQ(score, 1.5);
  // The 7-byte DATE holds century and year plus 100 each (19 gives 119, 90 gives 190), then month
  // and day, then hour, minute and second plus one each, so midnight is 1, 1, 1.
  EXPECT_EQ(std::vector<int>(date, date + 7), (std::vector<int>{119, 190, 5, 17, 1, 1, 1}));
  EXPECT_EQ(std::string(shortName, 2), "An");
  EXPECT_EQ(ind[6], 3);  // the whole length of a cut value
  EXPECT_EQ(rcode[6], 1406);
  EXPECT_EQ(std::string(padded, 5), "Ann  ");
}

// A real SQLite keeps where Oracle would hold a NUMBER or a text: SQLite's
// text of it as CHR, every digit of its binary value as STR (the form a
// number field reads), the double as BINARY_DOUBLE; bytes there are no
// number: their SQL form as STR, a NaN as BINARY_DOUBLE.
TEST_F(OciSql, ARealOrBytesWhereANumberIsDeclaredReadInEachForm) {
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    // The table goes into the fixture's file before Connect. -1e999 is beyond a double, so the
    // stored value is negative infinity, as the last row expects.
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE R (N INTEGER, V REAL);"
                           "INSERT INTO R VALUES (1, 0.1), (2, 12.5), (3, 1e-300), (4, X'3132'), (5, 1000000000000000.5),"
                           " (6, -1e999);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  ASSERT_EQ(Connect(path_), OCI_SUCCESS);
  struct Row {
    const char* chr;
    const char* str;  // in 64 bytes
    const char* strShort;  // in 12 bytes
    double real;  // NaN: no number
  };
  const double none = std::nan("");
  // Where the full decimal text does not fit the buffer, the row expects "1E-99999" instead. That
  // covers 0.1 in 12 bytes, 1e-300 in both buffers and the .5 value in 12.
  const Row rows[] = {{"0.1", "0.1000000000000000055511151231257827021181583404541015625", "1E-99999", 0.1},
                      {"12.5", "12.5", "12.5", 12.5},
                      {"1.0e-300", "1E-99999", "1E-99999", 1e-300},
                      {"12", "X'3132'", "X'3132'", none},
                      {"1.0e+15", "1000000000000000.5", "1E-99999", 1000000000000000.5},
                      {"-Inf", "-Inf", "-Inf", -HUGE_VAL}};
  OCIStmt* st = Prepare("SELECT V, V, V, V FROM R ORDER BY N");
  char chr[64], str[64], strShort[12];
  double real = 0;
  sb2 ind[4] = {};
  OCIDefine* d = nullptr;
  OCIDefineByPos(st, &d, f_->err, 1, chr, sizeof chr, SQLT_CHR, &ind[0], nullptr, nullptr, 0);
  OCIDefineByPos(st, &d, f_->err, 2, str, sizeof str, SQLT_STR, &ind[1], nullptr, nullptr, 0);
  OCIDefineByPos(st, &d, f_->err, 3, strShort, sizeof strShort, SQLT_STR, &ind[2], nullptr, nullptr, 0);
  OCIDefineByPos(st, &d, f_->err, 4, &real, 8, SQLT_BDOUBLE, &ind[3], nullptr, nullptr, 0);
  ASSERT_EQ(OCIStmtExecute(svc_, st, f_->err, 0, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS);
  for (const Row& r : rows) {
    // Tags each failure in the loop with the row's STR text.
    SCOPED_TRACE(r.str);
    // CHR output carries no terminator and texts shrink between rows, so chr is cleared before
    // each fetch; STR output is terminated.
    std::memset(chr, 0, sizeof chr);
    ASSERT_EQ(OCIStmtFetch2(st, f_->err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS) << f_->ErrorText();
    EXPECT_STREQ(r.chr, chr);
    EXPECT_STREQ(r.str, str);
    EXPECT_STREQ(r.strShort, strShort);
    // NaN never equals itself, so isnan checks it.
    if (std::isnan(r.real)) {
      EXPECT_TRUE(std::isnan(real));
    } else {
      EXPECT_EQ(r.real, real);
    }
  }
}

TEST_F(OciSql, DescribeGivesTheColumnsInTableOrder) {
  ASSERT_EQ(Connect(path_), OCI_SUCCESS);
  OCIDescribe* dsc = nullptr;
  ASSERT_EQ(OCIHandleAlloc(f_->env, reinterpret_cast<dvoid**>(&dsc), OCI_HTYPE_DESCRIBE, 0, nullptr), OCI_SUCCESS);
  std::string missing = "SCOTT.NOWHERE";
  EXPECT_EQ(OCIDescribeAny(svc_, f_->err, &missing[0], static_cast<ub4>(missing.size()), OCI_OTYPE_NAME, 0,
                           OCI_PTYPE_TABLE, dsc), OCI_ERROR);
  // An unknown table name gives 4043.
  EXPECT_EQ(f_->ErrorCode(), 4043);
  std::string table = "SCOTT.PEOPLE";  // the user's schema
  ASSERT_EQ(OCIDescribeAny(svc_, f_->err, &table[0], static_cast<ub4>(table.size()), OCI_OTYPE_NAME, 0,
                           OCI_PTYPE_TABLE, dsc), OCI_SUCCESS) << f_->ErrorText();
  OCIParam* tab = nullptr;
  OCIParam* list = nullptr;
  ASSERT_EQ(OCIAttrGet(dsc, OCI_HTYPE_DESCRIBE, &tab, nullptr, OCI_ATTR_PARAM, f_->err), OCI_SUCCESS);
  ub2 count = 0;
  ASSERT_EQ(OCIAttrGet(tab, OCI_DTYPE_PARAM, &count, nullptr, OCI_ATTR_NUM_COLS, f_->err), OCI_SUCCESS);
  ASSERT_EQ(count, 7);
  ASSERT_EQ(OCIAttrGet(tab, OCI_DTYPE_PARAM, &list, nullptr, OCI_ATTR_LIST_COLUMNS, f_->err), OCI_SUCCESS);
  // Expectations follow the schema. NUMBER(10) gives precision 10, scale 0, and with NOT NULL,
  // nullable 0; plain NUMBER gives precision 0, scale -127. NVARCHAR2(20) is 40 bytes in charset
  // 2000, and VARCHAR2(30) is 30 bytes in 873. TIMESTAMP has scale 6.
  struct Want {
    const char* name;
    int type, size, precision, scale, nullable, charset;
  } want[] = {
      {"ID", 2, 22, 10, 0, 0, 0},         {"NAME", 1, 30, 0, 0, 1, 873},   {"NNAME", 1, 40, 0, 0, 1, 2000},
      {"BORN", 12, 7, 0, 0, 1, 0},        {"SEEN", 187, 11, 0, 6, 1, 0},   {"SCORE", 101, 8, 0, 0, 1, 0},
      {"BIG", 2, 22, 0, -127, 1, 0},
  };
  // Column parameters are numbered from 1, hence want[p - 1]. Each is freed after use.
  for (ub4 p = 1; p <= count; ++p) {
    OCIParam* col = nullptr;
    ASSERT_EQ(OCIParamGet(list, OCI_DTYPE_PARAM, f_->err, reinterpret_cast<dvoid**>(&col), p), OCI_SUCCESS);
    OraText* name = nullptr;
    ub4 nameLen = 0;
    ub2 type = 0, size = 0, charset = 0;
    ub1 precision = 0, nullable = 0;
    sb1 scale = 0;
    OCIAttrGet(col, OCI_DTYPE_PARAM, &name, &nameLen, OCI_ATTR_NAME, f_->err);
    OCIAttrGet(col, OCI_DTYPE_PARAM, &type, nullptr, OCI_ATTR_DATA_TYPE, f_->err);
    OCIAttrGet(col, OCI_DTYPE_PARAM, &size, nullptr, OCI_ATTR_DATA_SIZE, f_->err);
    OCIAttrGet(col, OCI_DTYPE_PARAM, &precision, nullptr, OCI_ATTR_PRECISION, f_->err);
    OCIAttrGet(col, OCI_DTYPE_PARAM, &scale, nullptr, OCI_ATTR_SCALE, f_->err);
    OCIAttrGet(col, OCI_DTYPE_PARAM, &nullable, nullptr, OCI_ATTR_IS_NULL, f_->err);
    OCIAttrGet(col, OCI_DTYPE_PARAM, &charset, nullptr, OCI_ATTR_CHARSET_ID, f_->err);
    const Want& w = want[p - 1];
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name), nameLen), w.name);
    EXPECT_EQ(type, w.type) << w.name;
    EXPECT_EQ(size, w.size) << w.name;
    EXPECT_EQ(precision, w.precision) << w.name;
    EXPECT_EQ(scale, w.scale) << w.name;
    EXPECT_EQ(nullable, w.nullable) << w.name;
    EXPECT_EQ(charset, w.charset) << w.name;
    EXPECT_EQ(OCIDescriptorFree(col, OCI_DTYPE_PARAM), OCI_SUCCESS);
  }
  OCIParam* none = nullptr;
  // Position 8 is past the seven columns.
  EXPECT_EQ(OCIParamGet(list, OCI_DTYPE_PARAM, f_->err, reinterpret_cast<dvoid**>(&none), 8), OCI_ERROR);
  OCIDescriptorFree(list, OCI_DTYPE_PARAM);
  OCIDescriptorFree(tab, OCI_DTYPE_PARAM);
  EXPECT_EQ(OCIHandleFree(dsc, OCI_HTYPE_DESCRIBE), OCI_SUCCESS);
}

TEST_F(OciSql, NationalBindsAndDefinesCarryUtf16) {
  ASSERT_EQ(Connect(path_), OCI_SUCCESS);
  OCIStmt* st = Prepare("SELECT NNAME, ID FROM PEOPLE WHERE NNAME = :1");
  // The bind carries UTF-16 bytes, so its length is Wide()'s byte size.
  std::string wide = Wide("Böb");
  OCIBind* b = nullptr;
  ASSERT_EQ(OCIBindByPos(st, &b, f_->err, 1, &wide[0], static_cast<sb4>(wide.size()), SQLT_CHR, nullptr, nullptr,
                         nullptr, 0, nullptr, 0), OCI_SUCCESS);
  ub1 form = SQLCS_NCHAR;
  ub2 id = 1000;
  // Set after the bind and before execute, form NCHAR with charset 1000 marks the bound bytes as
  // UTF-16 for the national column.
  ASSERT_EQ(OCIAttrSet(b, OCI_HTYPE_BIND, &form, 0, OCI_ATTR_CHARSET_FORM, f_->err), OCI_SUCCESS);
  ASSERT_EQ(OCIAttrSet(b, OCI_HTYPE_BIND, &id, 0, OCI_ATTR_CHARSET_ID, f_->err), OCI_SUCCESS);
  char16_t out[10] = {};
  ub2 len = 0;
  sb2 ind = 0;
  int32_t row = 0;
  OCIDefine* d = nullptr;
  ASSERT_EQ(OCIDefineByPos(st, &d, f_->err, 1, out, sizeof out, SQLT_CHR, &ind, &len, nullptr, 0), OCI_SUCCESS);
  // The define gets the same form and charset, so NNAME arrives as UTF-16 in out.
  ASSERT_EQ(OCIAttrSet(d, OCI_HTYPE_DEFINE, &form, 0, OCI_ATTR_CHARSET_FORM, f_->err), OCI_SUCCESS);
  ASSERT_EQ(OCIAttrSet(d, OCI_HTYPE_DEFINE, &id, 0, OCI_ATTR_CHARSET_ID, f_->err), OCI_SUCCESS);
  OCIDefineByPos(st, &d, f_->err, 2, &row, 4, SQLT_INT, nullptr, nullptr, nullptr, 0);
  ASSERT_EQ(OCIStmtExecute(svc_, st, f_->err, 0, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS);
  ASSERT_EQ(OCIStmtFetch2(st, f_->err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS) << f_->ErrorText();
  EXPECT_EQ(row, 3);
  // len counts bytes, so halving gives UTF-16 units: 6 bytes for "Böb".
  EXPECT_EQ(std::u16string(out, len / 2), u"Böb");
}

TEST_F(OciSql, TimestampBindsMatchStoredMoments) {
  ASSERT_EQ(Connect(path_), OCI_SUCCESS);
  OCIStmt* st = Prepare("SELECT ID FROM PEOPLE WHERE SEEN = :1");
  OCIDateTime* t = nullptr;
  OCIDescriptorAlloc(f_->env, reinterpret_cast<dvoid**>(&t), OCI_DTYPE_TIMESTAMP, 0, nullptr);
  // Matches row 1, whose SEEN fraction .000005000 equals 5000; row 3's SEEN has no fraction.
  ASSERT_EQ(OCIDateTimeConstruct(f_->env, f_->err, t, 2020, 1, 2, 3, 4, 5, 5000, nullptr, 0), OCI_SUCCESS);
  OCIBind* b = nullptr;
  // As with defines, the bind takes the descriptor pointer's address and size.
  OCIBindByPos(st, &b, f_->err, 1, &t, sizeof t, SQLT_TIMESTAMP, nullptr, nullptr, nullptr, 0, nullptr, 0);
  int32_t id = 0;
  OCIDefine* d = nullptr;
  OCIDefineByPos(st, &d, f_->err, 1, &id, 4, SQLT_INT, nullptr, nullptr, nullptr, 0);
  ASSERT_EQ(OCIStmtExecute(svc_, st, f_->err, 0, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS);
  ASSERT_EQ(OCIStmtFetch2(st, f_->err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS);
  EXPECT_EQ(id, 1);
}

TEST_F(OciSql, AUtf16EnvironmentSpeaksUtf16) {
  Close();
  // charset_ changes before Open, so Text() gives UTF-16 for the connect string and SQL.
  charset_ = 1000;
  Open(1000);
  ASSERT_EQ(Connect(path_), OCI_SUCCESS) << "connect";
  OCIStmt* st = Prepare("SELECT NAME FROM PEOPLE WHERE ID = 3");
  char16_t out[8] = {};
  ub2 len = 0;
  OCIDefine* d = nullptr;
  OCIDefineByPos(st, &d, f_->err, 1, out, sizeof out, SQLT_CHR, nullptr, &len, nullptr, 0);
  ASSERT_EQ(OCIStmtExecute(svc_, st, f_->err, 0, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS);
  ASSERT_EQ(OCIStmtFetch2(st, f_->err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS);
  // In a UTF-16 environment a plain CHR define receives UTF-16, with len in bytes.
  EXPECT_EQ(std::u16string(out, len / 2), u"Bob");
  std::string bad = Text("SELECT NOPE FROM PEOPLE");
  EXPECT_EQ(OCIStmtPrepare2(svc_, &st, f_->err, reinterpret_cast<const OraText*>(bad.data()),
                            static_cast<ub4>(bad.size()), nullptr, 0, OCI_NTV_SYNTAX, OCI_DEFAULT), OCI_ERROR);
  char16_t msg[64] = {};
  sb4 code = 0;
  // The error message also arrives in UTF-16, in the zeroed msg. NOPE is an unknown column, so the
  // code is 904.
  ASSERT_EQ(OCIErrorGet(f_->err, 1, nullptr, &code, reinterpret_cast<OraText*>(msg), sizeof msg, OCI_HTYPE_ERROR),
            OCI_SUCCESS);
  EXPECT_EQ(code, 904);
  EXPECT_EQ(std::u16string(msg).substr(0, 11), u"ORA-00904: ");
}

TEST_F(OciSql, AZeroWithinTheStatementLengthIsRefused) {
  ASSERT_EQ(Connect(path_), OCI_SUCCESS);
  // The first pass uses the starting 873 session; the second reconnects as 1000.
  for (ub2 charset : {873, 1000}) {
    if (charset == 1000) {
      Close();
      charset_ = 1000;
      Open(1000);
      ASSERT_EQ(Connect(path_), OCI_SUCCESS);
    }
    std::string t = Text("SELECT NAME FROM PEOPLE");
    // 2 zero bytes for 873, 4 (two UTF-16 zero units) for 1000. A zero inside the given length is
    // refused with 911.
    t.append(charset == 1000 ? 4 : 2, '\0');  // a zero-filled buffer's tail
    OCIStmt* st = nullptr;
    EXPECT_EQ(OCIStmtPrepare2(svc_, &st, f_->err, reinterpret_cast<const OraText*>(t.data()),
                              static_cast<ub4>(t.size()), nullptr, 0, OCI_NTV_SYNTAX, OCI_DEFAULT), OCI_ERROR);
    EXPECT_EQ(f_->ErrorCode(), 911);
  }
}

}  // namespace
