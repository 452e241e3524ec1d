// Writes the small lookup tables the Java tests read through the Oracle
// data source: make_lookup_db <database file>.
#include <sqlite3.h>
#include <stdio.h>

// Creates a fresh SQLite database at the path given as the only argument, after deleting any file
// already there. It builds two tables, NAMES and NUMBERED, each holding the same three keyed
// names; NUMBERED adds a SEQ column. It returns 2 on a wrong argument count, and 1 when the file
// can't be opened or the statements fail. The handle is closed before the result of the statements
// is checked.
int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: make_lookup_db <database file>\n");
    return 2;
  }
  remove(argv[1]);
  sqlite3* db = nullptr;
  if (sqlite3_open(argv[1], &db) != SQLITE_OK) {
    fprintf(stderr, "make_lookup_db: cannot open %s\n", argv[1]);
    return 1;
  }
  int rc = sqlite3_exec(db,
                        "CREATE TABLE NAMES (KEYNAME VARCHAR2(10), FIRST VARCHAR2(20));"
                        "INSERT INTO NAMES VALUES ('K1', 'Eve'), ('K2', 'Maximilianus'), ('K3', 'Ada');"
                        "CREATE TABLE NUMBERED (KEYNAME VARCHAR2(10), FIRST VARCHAR2(20), SEQ NUMBER);"
                        "INSERT INTO NUMBERED VALUES ('K1', 'Eve', 1), ('K2', 'Maximilianus', 2), ('K3', 'Ada', 3);",
                        nullptr, nullptr, nullptr);
  sqlite3_close(db);
  if (rc != SQLITE_OK) {
    fprintf(stderr, "make_lookup_db: cannot fill %s\n", argv[1]);
    return 1;
  }
  return 0;
}
