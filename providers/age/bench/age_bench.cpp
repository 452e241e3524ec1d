// Dates aged per second through Provider_Service, 10,000 rows a call.
#include <benchmark/benchmark.h>

#include <string>

#include "kvzp_provider.h"
#include "kvzp_testkit.h"

using namespace kvzp_test;

namespace {

// Each Provider_Service call ages this many rows, and items per second is counted in rows.
const int kRows = 10000;

// One AGE instance over one column of the type; the rows' processed flags
// are cleared before each call.
void AgeRows(benchmark::State& state, int16_t type, const std::u16string& format, const Cell& cell) {
  // When the framework does not start, the benchmark is skipped rather than timing failing calls.
  BenchFramework fw;
  if (!fw.Started()) {
    state.SkipWithError("framework start failed");
    return;
  }
  Service svc({u"BIRTH"});
  // Ages by -3 years, 7 months and 11 days; any nonzero step would satisfy Init's requirement that
  // some ageing option is given.
  svc.ops.Int(KVZP_OPR_AGE_YEAR, -3).Int(KVZP_OPR_AGE_MONTH, 7).Int(KVZP_OPR_AGE_DAY, 11);
  // Text sources need a source format or Init refuses them; the ODBC_DATE case passes none.
  if (!format.empty()) svc.ops.W(KVZP_OPR_SRC_DATE_FORMAT, format);
  DP_SVC_DEF* def = svc.Def();
  def->pFields->dataType = type;
  def->pFields->length = 30;
  int32_t h = 0;
  if (Provider_Init(&h, "AGE", 3, def, 0) != 0) {
    state.SkipWithError("Provider_Init failed");
    return;
  }
  RowSet rows;
  for (int i = 0; i < kRows; ++i) rows.Add({cell});
  DP_ROWSET_DEF* set = rows.Get();
  // Service marks every row processed and skips processed rows, so the flags must be cleared
  // before each call or later iterations would age nothing.
  for (auto _ : state) {
    ClearProcessed(set);
    benchmark::DoNotOptimize(Provider_Service(h, KVZP_METHOD_DEFAULT, nullptr, set));
  }
  // A nonzero status in the last row's cell means the rows were not aged, and the timing is
  // discarded.
  if (rows.Status(kRows - 1, 0) != 0) state.SkipWithError("rows were not aged");
  state.SetItemsProcessed(state.iterations() * kRows);
  Provider_Term(h);
}

void BM_AgeDate(benchmark::State& state) { AgeRows(state, KVZP_DT_ODBC_DATE, u"", Cell::Date(1987, 4, 30)); }
void BM_AgeDateTextSz(benchmark::State& state) {
  AgeRows(state, KVZP_DT_DATETIME_SZ, u"%YYYY-%MM-%DD", Cell::DatetimeSz("1987-04-30"));
}
void BM_AgeDateTextWSz(benchmark::State& state) {
  AgeRows(state, KVZP_DT_DATETIME_WSZ, u"%YYYY-%MM-%DD", Cell::DatetimeWSz(u"1987-04-30"));
}

}  // namespace

BENCHMARK(BM_AgeDate);
BENCHMARK(BM_AgeDateTextSz);
BENCHMARK(BM_AgeDateTextWSz);
BENCHMARK_MAIN();
