// Framework overhead per row: Provider_Service on a plug-in that does little.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include "frmw_fixture.h"

using namespace kvzp_test;

static void BM_ProviderService(benchmark::State& state) {
  setenv("KVZPTRC", "0", 1);
  Framework fw;
  fw.ops.M(KVZP_OPR_LIBPATH, PluginDir("full"));
  if (Provider_FrmwInit(fw.Def()) != 0) {
    state.SkipWithError("framework start failed");
    return;
  }
  Service svc;
  int32_t h = 0;
  Provider_Init(&h, "NID", 3, svc.Def(), 0);
  std::vector<std::vector<std::string>> values(static_cast<size_t>(state.range(0)), {"x"});
  Rows rows(values);
  DP_ROWSET_DEF* set = rows.Set();
  for (auto _ : state) {
    DP_ROW_DEF* r = set->pRowDefine;
    for (int i = 0; i < set->rowCount; ++i, r = r->pNext ? r->pNext : r + 1) r->bProcessed = 0;
    benchmark::DoNotOptimize(Provider_Service(h, KVZP_METHOD_DEFAULT, nullptr, set));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  Provider_Term(h);
  Provider_FrmwTerm();
}
BENCHMARK(BM_ProviderService)->Arg(1)->Arg(100)->Arg(10000);
BENCHMARK_MAIN();
