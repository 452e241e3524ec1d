// Rows per second of a plain lookup (NAME to CITY) over a 100,000-row SQLite
// table with an index on the key, through the RDQ data source: the row
// cache cold (a new instance each batch, so every key goes to the table)
// and warm (every key already cached). Batches of 10,000 distinct keys.
// Run with LD_LIBRARY_PATH=<build>/lib, where the data source library lies.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "kvzp_testkit.h"
#include "kvzp_testkit_sqlite.h"
#include "lkp_internal.h"

using namespace kvzp_test;

namespace {

constexpr int kTableRows = 100000;
constexpr int kBatch = 10000;

SqliteLookupDb& Db() {
  static SqliteLookupDb* db = [] {
    auto* d = new SqliteLookupDb("KVZPLOOKUPBENCH");
    d->Exec("CREATE TABLE LKP (NAME VARCHAR(10), CITY VARCHAR(20))");
    d->Fill("LKP", "NAME, CITY", kTableRows, "'N' || x, 'City' || x");
    d->Exec("CREATE INDEX LKP_NAME ON LKP (NAME)");
    return d;
  }();
  return *db;
}

struct Instance {
  Svci svc;
  std::unique_ptr<Blki> blk;
  int rc = -1;
  Instance() {
    svc.Field(Column(u"NAME", KVZP_DT_CHAR, 10)).Field(Column(u"CITY", KVZP_DT_CHAR, 20));
    svc.Int(KVZP_OPR_METHOD, KVZP_METHOD_MASK).Int(KVZP_OPR_LDS_LIBRARY, KVZP_LDS_LIB_RDQLUW);
    svc.W(KVZP_OPR_LDS_TABLE, u"LKP").W(KVZP_OPR_LDS_CONNECTION_STRING, Db().DsnW());
    svc.W(KVZP_OPR_LKP_REPLACE, u"CITY").Int(KVZP_OPR_LKP_CACHESIZE, 4096);
    blk = std::make_unique<Blki>(svc);
    rc = LkpInit(blk->Get(), svc.Get());
  }
  ~Instance() {
    if (rc == 0) LkpTerminate(blk->Get());
  }
};

void Fill(RowSet& rows) {
  for (int i = 0; i < kBatch; ++i)
    rows.Add({Cell::Char("N" + std::to_string(1 + (i * 7919) % kTableRows)), Cell::Char("x").Dst(24)});
}

void BM_PlainLookupCold(benchmark::State& state) {
  RowSet rows;
  Fill(rows);
  for (auto _ : state) {
    state.PauseTiming();
    auto inst = std::make_unique<Instance>();
    if (inst->rc != 0) {
      state.SkipWithError("Init failed");
      return;
    }
    ClearProcessed(rows.Get());
    state.ResumeTiming();
    if (LkpService(KVZP_METHOD_DEFAULT, inst->blk->Get(), rows.Get()) != 0) state.SkipWithError("Service failed");
    state.PauseTiming();
    inst.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_PlainLookupWarm(benchmark::State& state) {
  RowSet rows;
  Fill(rows);
  Instance inst;
  if (inst.rc != 0) {
    state.SkipWithError("Init failed");
    return;
  }
  ClearProcessed(rows.Get());
  LkpService(KVZP_METHOD_DEFAULT, inst.blk->Get(), rows.Get());  // every key into the cache
  for (auto _ : state) {
    ClearProcessed(rows.Get());
    if (LkpService(KVZP_METHOD_DEFAULT, inst.blk->Get(), rows.Get()) != 0) state.SkipWithError("Service failed");
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

BENCHMARK(BM_PlainLookupCold)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainLookupWarm)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
