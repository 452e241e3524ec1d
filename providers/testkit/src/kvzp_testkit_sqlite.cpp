// Test kit: an SQLite lookup database through unixODBC.
#include "kvzp_testkit_sqlite.h"

#include <dlfcn.h>
#include <sql.h>
#include <sqlext.h>

namespace kvzp_test {

// The static makes the dlopen happen once per process. RTLD_NODELETE keeps the library mapped even
// after any later dlclose of it. The handle is never used.
void KeepInstallerLoaded() {
  static void* installer = dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_NODELETE);
  (void)installer;
}

namespace {

// Registers the driver as KVZPSQLite in odbcinst.ini and writes a DSN in odbc.ini that uses it
// with lookup.db in the same directory. Answers that directory.
std::string WriteIni(const TempDir& dir, const std::string& dsn) {
  KeepInstallerLoaded();
  WriteFile(dir.File("odbcinst.ini"), std::string("[KVZPSQLite]\nDriver=") + KVZP_SQLITE_ODBC_DRIVER + "\n");
  WriteFile(dir.File("odbc.ini"), "[" + dsn + "]\nDriver=KVZPSQLite\nDatabase=" + dir.File("lookup.db") +
                                      "\nTimeout=10000\n");
  return dir.Path();
}

// One connection for one call: environment, connection, statement.
class Session {
 public:
  // The ODBC version is set before the connection handle is allocated, and the DSN connects
  // without a prompt. On failure the first diagnostic is written through error_ (which must not be
  // null), connected_ stays false and no statement handle exists.
  explicit Session(const std::string& dsn, std::string* error) : error_(error) {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
    std::string text = "DSN=" + dsn + ";";
    SQLRETURN rc = SQLDriverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS, nullptr, 0,
                                    nullptr, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) {
      Diag(SQL_HANDLE_DBC, dbc_);
      return;
    }
    connected_ = true;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_);
  }
  // Handles are freed in the reverse order of allocation.
  ~Session() {
    if (stmt_ != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
    if (connected_) SQLDisconnect(dbc_);
    if (dbc_ != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    if (env_ != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }
  bool Ok() const { return connected_; }
  bool Run(const std::string& sql) {
    // Copied because SQLExecDirect takes a non-const buffer.
    std::string text = sql;
    SQLRETURN rc = SQLExecDirect(stmt_, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS);
    // SQL_NO_DATA counts as success, as for a statement that touches no row.
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
      Diag(SQL_HANDLE_STMT, stmt_);
      return false;
    }
    return true;
  }
  // Answers the first column of the first row as text, up to 511 bytes. It is empty when there is
  // no row, when the value is NULL and when the text is empty. The cursor is closed so the
  // statement can run again.
  std::string First() {
    std::string out;
    if (SQL_SUCCEEDED(SQLFetch(stmt_))) {
      char buf[512] = {};
      SQLLEN ind = 0;
      if (SQL_SUCCEEDED(SQLGetData(stmt_, 1, SQL_C_CHAR, buf, sizeof buf, &ind)) && ind != SQL_NULL_DATA) out = buf;
    }
    SQLFreeStmt(stmt_, SQL_CLOSE);
    return out;
  }

 private:
  // Reads only the first diagnostic record: a five-character state plus its terminator, then the
  // message.
  void Diag(SQLSMALLINT type, SQLHANDLE handle) {
    SQLCHAR state[6] = {}, message[1024] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message, &len);
    *error_ = std::string(reinterpret_cast<char*>(state)) + ": " + reinterpret_cast<char*>(message);
  }
  std::string* error_;
  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  SQLHSTMT stmt_ = SQL_NULL_HSTMT;
  bool connected_ = false;
};

}  // namespace

// sysIni_ and userIni_ use dir_, so dir_ must be declared before them. They take ODBCSYSINI to the
// written directory and ODBCINI to its odbc.ini.
SqliteLookupDb::SqliteLookupDb(const std::string& dsn)
    : dir_("kvzplookup"),
      dsn_(dsn),
      sysIni_("ODBCSYSINI", WriteIni(dir_, dsn)),
      userIni_("ODBCINI", dir_.File("odbc.ini")) {}

// Each call opens its own connection. error_ keeps the most recent failure and is not cleared on
// success.
bool SqliteLookupDb::Exec(const std::string& sql) {
  Session s(dsn_, &error_);
  return s.Ok() && s.Run(sql);
}

// The recursive CTE yields x = 1..count, and values may use x. With count 3 and values "x, 'k' ||
// x", the rows (1,'k1'), (2,'k2') and (3,'k3') are inserted in one statement.
bool SqliteLookupDb::Fill(const std::string& table, const std::string& columns, int64_t count,
                          const std::string& values) {
  return Exec("INSERT INTO " + table + " (" + columns + ") WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 "
              "FROM n WHERE x < " + std::to_string(count) + ") SELECT " + values + " FROM n");
}

// An empty answer comes both from a failure and from an empty or NULL first value; error_ tells
// them apart only after a failure.
std::string SqliteLookupDb::Query(const std::string& sql) {
  Session s(dsn_, &error_);
  if (!s.Ok() || !s.Run(sql)) return "";
  return s.First();
}

}  // namespace kvzp_test
