// Rows swapped per second through Provider_Service, per swap provider, for
// row sets of 3 CHAR(20) columns; the row count is the argument, so the
// cost per row shows whether it grows linearly.
#include <benchmark/benchmark.h>

#include <string>

#include "kvzp_provider.h"
#include "kvzp_testkit.h"

using namespace kvzp_test;

namespace {

// NAME and CITY swapped; ZIP (100 values) is the CDSWAP control column.
void SwapRows(benchmark::State& state, const char* code) {
  BenchFramework fw;
  if (!fw.Started()) {
    state.SkipWithError("framework start failed");
    return;
  }
  Service svc({u"NAME", u"CITY", u"ZIP"});
  svc.ops.Int(KVZP_OPR_DS_SEED, 7).W(KVZP_OPR_DS_SWAP_FIELD, u"NAME,CITY");
  const std::string provider = code;
  if (provider == "DDSWAP") svc.ops.Int(KVZP_OPR_DS_SIZE, 100);
  if (provider == "CDSWAP") svc.ops.Int(KVZP_OPR_DS_CONTROL, 3).W(KVZP_OPR_DS_CLASSIFIER, u"IDENTITY");
  int32_t h = 0;
  if (Provider_Init(&h, code, static_cast<int32_t>(provider.size()), svc.Def(), 0) != 0) {
    state.SkipWithError("Provider_Init failed");
    return;
  }
  const int rows = static_cast<int>(state.range(0));
  RowSet set;
  for (int i = 0; i < rows; ++i)
    set.Add({Cell::Char("name" + std::to_string(i)).Dst(20), Cell::Char("city" + std::to_string(i % 5000)).Dst(20),
             Cell::Char("zip" + std::to_string(i % 100)).Dst(20)});
  DP_ROWSET_DEF* rs = set.Get();
  for (auto _ : state) {
    ClearProcessed(rs);
    benchmark::DoNotOptimize(Provider_Service(h, KVZP_METHOD_DEFAULT, nullptr, rs));
  }
  if (!set.Processed(static_cast<size_t>(rows) - 1)) state.SkipWithError("rows were not swapped");
  state.SetItemsProcessed(state.iterations() * rows);
  Provider_Term(h);
}

void BM_Dswap(benchmark::State& state) { SwapRows(state, "DSWAP"); }
void BM_Ddswap(benchmark::State& state) { SwapRows(state, "DDSWAP"); }
void BM_Cdswap(benchmark::State& state) { SwapRows(state, "CDSWAP"); }

}  // namespace

BENCHMARK(BM_Dswap)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ddswap)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cdswap)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
