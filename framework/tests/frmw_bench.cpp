// Framework overhead: Provider_Service beside a direct call of the same
// plug-in's Service (each thread on an instance of its own, optionally with
// many other instances open), a Provider_Init beside many instances held,
// and the framework's first start.
//
// Overhead per call = ProviderService - DirectService at the same rows and
// threads; times are per call on one thread (real time).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "frmw_fixture.h"
#include "kvzp_xmlreader.h"

using namespace kvzp_test;

namespace {

// Started once per benchmark run (Setup/Teardown), with range(1) instances of
// another provider kept open beside the measured ones.
std::unique_ptr<BenchFramework> gFramework;
std::vector<int32_t> gOpen;

void StartFramework(const benchmark::State& state) {
  gFramework = std::make_unique<BenchFramework>(PluginDir("full"));
  if (!gFramework->Started() || state.range(1) == 0) return;
  Service svc;
  for (int64_t i = 0; i < state.range(1); ++i) {
    int32_t h = 0;
    if (Provider_Init(&h, "EML", 3, svc.Def(), 1) == 0) gOpen.push_back(h);
  }
}

void StopFramework(const benchmark::State&) {
  for (int32_t h : gOpen) Provider_Term(h);
  gOpen.clear();
  gFramework.reset();
}

// Times call(row set) over range(0) rows of one cell each.
template <typename Call>
void TimeCalls(benchmark::State& state, Call call) {
  Rows rows(std::vector<std::vector<std::string>>(static_cast<size_t>(state.range(0)), {"x"}));
  DP_ROWSET_DEF* set = rows.Set();
  for (auto _ : state) {
    ClearProcessed(set);
    benchmark::DoNotOptimize(call(set));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

// range(0) rows per call, range(1) other open instances.
static void BM_ProviderService(benchmark::State& state) {
  if (!gFramework || !gFramework->Started()) {
    state.SkipWithError("framework start failed");
    return;
  }
  Service svc;
  int32_t h = 0;
  if (Provider_Init(&h, "NID", 3, svc.Def(), 1) != 0) {
    state.SkipWithError("Provider_Init failed");
    return;
  }
  TimeCalls(state, [h](DP_ROWSET_DEF* set) { return Provider_Service(h, KVZP_METHOD_DEFAULT, nullptr, set); });
  Provider_Term(h);
}
BENCHMARK(BM_ProviderService)
    ->ArgsProduct({{1, 100, 10000}, {0, 1000}})
    ->Setup(StartFramework)
    ->Teardown(StopFramework)
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime();

// Starting one more instance beside range(1) instances of the same provider
// already held, as the Oracle functions' agent does for each new
// specification text: the time per start stays the same however many are
// held (the end of each instance is not timed).
static void BM_ProviderInitBesideHeld(benchmark::State& state) {
  if (!gFramework || !gFramework->Started()) {
    state.SkipWithError("framework start failed");
    return;
  }
  Service svc;
  for (auto _ : state) {
    int32_t h = 0;
    if (Provider_Init(&h, "EML", 3, svc.Def(), 1) != 0) {
      state.SkipWithError("Provider_Init failed");
      break;
    }
    state.PauseTiming();
    Provider_Term(h);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ProviderInitBesideHeld)
    ->Args({0, 0})
    ->Args({0, 5000})
    ->Args({0, 40000})
    ->Setup(StartFramework)
    ->Teardown(StopFramework)
    ->Unit(benchmark::kMicrosecond);

// The same plug-in bound directly, as the reference.
static void BM_DirectService(benchmark::State& state) {
  ProviderLib lib("KVZNIDPrvLib.9.1.so", PluginDir("full"));
  if (!lib.Loaded()) {
    state.SkipWithError("plug-in not loaded");
    return;
  }
  Svci svci;
  svci.Int(KVZP_OPR_METHOD, KVZP_METHOD_MASK).Field(Column(u"NAME", KVZP_DT_CHAR, 20));
  Blki blk(svci);
  if (lib.Init(blk.Get(), svci.Get()) != 0) {
    state.SkipWithError("Init failed");
    return;
  }
  TimeCalls(state, [&](DP_ROWSET_DEF* set) { return lib.Service(KVZP_METHOD_DEFAULT, blk.Get(), set); });
  lib.Terminate(blk.Get());
}
BENCHMARK(BM_DirectService)->Arg(1)->Arg(100)->Arg(10000)->Threads(1)->Threads(8)->UseRealTime();

// A first Provider_FrmwInit (the last stop that follows is not timed).
static void BM_FrmwInitFirstStart(benchmark::State& state) {
  setenv("KVZPTRC", "0", 1);
  Framework fw;
  fw.ops.M(KVZP_OPR_LIBPATH, PluginDir("full"));
  for (auto _ : state) {
    if (Provider_FrmwInit(fw.Def()) != 0) {
      state.SkipWithError("framework start failed");
      break;
    }
    state.PauseTiming();
    Provider_FrmwTerm();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FrmwInitFirstStart)->Unit(benchmark::kMicrosecond);

// Its message-file part alone: the reader opening KVZPErrMsgs_EN.xml.
static void BM_MessageFileOpen(benchmark::State& state) {
  std::u16string path = U16(std::string(KVZP_TEST_LIB_DIR) + "/KVZPErrMsgs_EN.xml");
  for (auto _ : state) {
    KVZPXmlCreate();
    KVZPXmlSetFileName(path.c_str());
    KVZPXmlSetSearchElement(u"retCode");
    if (KVZPXmlInit() != 0) {
      state.SkipWithError("message file not read");
      break;
    }
    state.PauseTiming();
    KVZPXmlTerm();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_MessageFileOpen)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
