// The lookup provider's tests: a lookup table in SQLite reached through the
// RDQ data source, and the blocks Init gets.
#ifndef LKP_FIXTURE_H
#define LKP_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kvzp_testkit.h"
#include "kvzp_testkit_sqlite.h"
#include "kvzp_tokens.h"
#include "lkp_internal.h"

namespace kvzp_test {

class LkpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(db.Exec("CREATE TABLE LKP (NAME VARCHAR(10), CITY VARCHAR(20), SEQ INTEGER, AGE INTEGER)"))
        << db.LastError();
    ASSERT_TRUE(db.Fill("LKP", "NAME, CITY, SEQ, AGE", 5, "'N' || x, 'City' || x, x, 20 + x")) << db.LastError();
  }

  // The operands of a lookup of CITY by NAME through the RDQ source.
  Svci& Lookup(const std::u16string& replace = u"CITY") {
    svc.Field(Column(u"NAME", KVZP_DT_CHAR, 10)).Field(Column(u"CITY", KVZP_DT_CHAR, 20));
    svc.Field(Column(u"AGE", KVZP_DT_INTEGER));
    svc.Int(KVZP_OPR_METHOD, KVZP_METHOD_MASK).Int(KVZP_OPR_LDS_LIBRARY, KVZP_LDS_LIB_RDQLUW);
    svc.W(KVZP_OPR_LDS_TABLE, u"LKP").W(KVZP_OPR_LDS_CONNECTION_STRING, db.DsnW());
    svc.W(KVZP_OPR_LKP_REPLACE, replace);
    return svc;
  }

  // Init over the operands given; the block lives in `blk`.
  int Init() {
    blk = std::make_unique<Blki>(svc);
    return LkpInit(blk->Get(), svc.Get());
  }
  LookupControlBlock* Control() { return static_cast<LookupControlBlock*>(blk->block.pProviderBlock); }
  int Terminate() { return LkpTerminate(blk->Get()); }
  std::vector<int32_t> Codes() { return ErrorCodes(blk->Get()); }

  SqliteLookupDb db;
  Svci svc;
  std::unique_ptr<Blki> blk;
};

}  // namespace kvzp_test

#endif
