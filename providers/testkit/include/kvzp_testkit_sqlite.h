// Lookup tables for the tests (CMake target kvzp_testkit_sqlite): an SQLite
// database reached through unixODBC and Debian's SQLite ODBC driver under a
// data source name of its own. The object writes odbcinst.ini and odbc.ini
// into a fresh directory and points ODBCSYSINI and ODBCINI there for its
// life, so nothing is configured system-wide:
//   SqliteLookupDb db;                      // DSN "KVZPLOOKUP"
//   ASSERT_TRUE(db.Exec("CREATE TABLE T (K INTEGER, NAME VARCHAR(20))")) << db.LastError();
//   db.Fill("T", "K, NAME", 10000, "x, 'N' || x");   // rows x = 1..10000
//   ... connect a lookup data source with connection string db.Dsn() ...
#ifndef KVZP_TESTKIT_SQLITE_H
#define KVZP_TESTKIT_SQLITE_H

#include <cstdint>
#include <string>

#include "kvzp_test_support.h"

namespace kvzp_test {

// The SQLite driver loads the ODBC installer library for each connection and
// unloads it again, orphaning the settings it read; kept loaded, they stay
// its own and no leak is reported under the sanitizers.
void KeepInstallerLoaded();

class SqliteLookupDb {
 public:
  explicit SqliteLookupDb(const std::string& dsn = "KVZPLOOKUP");
  SqliteLookupDb(const SqliteLookupDb&) = delete;
  SqliteLookupDb& operator=(const SqliteLookupDb&) = delete;

  const std::string& Dsn() const { return dsn_; }
  std::u16string DsnW() const { return U16(dsn_); }
  std::string DatabasePath() const { return dir_.File("lookup.db"); }
  std::string Directory() const { return dir_.Path(); }

  // Runs one statement through ODBC; false with the driver's message in
  // LastError().
  bool Exec(const std::string& sql);
  // Inserts rows x = 1..count: INSERT INTO table (columns) SELECT <expression of x>.
  bool Fill(const std::string& table, const std::string& columns, int64_t count, const std::string& values);
  // The first column of the first row of a query as text ("" when none).
  std::string Query(const std::string& sql);
  const std::string& LastError() const { return error_; }

 private:
  TempDir dir_;
  std::string dsn_;
  std::string error_;
  ScopedEnv sysIni_, userIni_;
};

}  // namespace kvzp_test

#endif
