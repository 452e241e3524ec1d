// One lookup database for the whole program: the ODBC driver keeps what it
// read of the first data source, so the tests share it. It goes, with its
// folder, when the program ends.
#ifndef CONFORMANCE_DB_H
#define CONFORMANCE_DB_H

#include <gtest/gtest.h>

#include <string>

#include "kvzp_testkit_sqlite.h"

namespace kvzp_test {

// CITIES: KEYNAME 'N1'..'N1000', TOWN 'City1'..'City1000', SEQ 1..1000.
inline SqliteLookupDb& LookupDb() {
  static SqliteLookupDb db;
  static const bool filled = [] {
    EXPECT_TRUE(db.Exec("CREATE TABLE CITIES (KEYNAME VARCHAR(12), TOWN VARCHAR(20), SEQ INTEGER)")) << db.LastError();
    EXPECT_TRUE(db.Fill("CITIES", "KEYNAME, TOWN, SEQ", 1000, "'N' || x, 'City' || x, x")) << db.LastError();
    return true;
  }();
  (void)filled;
  return db;
}

// The lookup options and fields of a specification over CITIES, the search
// column KEYNAME and the replaced column TOWN (VARCHAR_SZ, 20).
inline std::u16string CitiesLookup() {
  return u", ID=CITIES, LIB=RDQLUW, CONN=" + LookupDb().DsnW() +
         u", FLDDEF1=(NAME=KEYNAME, DT=VARCHAR_SZ, LEN=12), FLDDEF2=(NAME=TOWN, DT=VARCHAR_SZ, LEN=20)";
}

}  // namespace kvzp_test

#endif
