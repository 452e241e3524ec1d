// Card numbers per second: through Provider_Service in 10,000-row batches
// (deterministic, sequence and random), beside a plug-in that only copies
// through the same framework path and beside MaskCCN alone.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "ccn_internal.h"
#include "kvzp_provider.h"
#include "kvzp_testkit.h"

using namespace kvzp_test;

namespace {

// This is both the batch size and the item count for each timing iteration.
constexpr int kRows = 10000;

// The fixed seed 1 gives the same numbers on every run. Even rows start with "55" and odd rows
// with "4". Random digits pad each to 15, and LuhnCheckDigit over those 15 supplies the 16th.
std::vector<std::string> Cards() {
  std::mt19937 gen(1);
  std::uniform_int_distribution<int> digit(0, 9);
  std::vector<std::string> cards;
  for (int i = 0; i < kRows; ++i) {
    std::string n = i % 2 ? "4" : "55";
    while (n.size() < 15) n.push_back(static_cast<char>('0' + digit(gen)));
    n.push_back(static_cast<char>('0' + LuhnCheckDigit(n.data(), 15)));
    cards.push_back(n);
  }
  return cards;
}

// Provider_Service over 10,000 CHAR(20) cells of one instance of `code`.
void RunThroughFramework(benchmark::State& state, const char* code, const std::string& dir, int32_t ccnFlags,
                         int32_t method) {
  setenv("KVZPTRC", "0", 1);
  Framework fw;
  fw.ops.M(KVZP_OPR_LIBPATH, dir);
  if (Provider_FrmwInit(fw.Def()) != 0) {
    state.SkipWithError("framework start failed");
    return;
  }
  kvzp_test::Service svc({u"CARD"});
  if (ccnFlags > 0) svc.ops.Int(KVZP_OPR_CCN_FLAGS, ccnFlags);
  svc.ops.Int(KVZP_OPR_METHOD, method);
  int32_t handle = 0;
  // Provider_FrmwInit has already succeeded here, so the framework is terminated before returning.
  if (Provider_Init(&handle, code, static_cast<int32_t>(strlen(code)), svc.Def(), 0) != 0) {
    state.SkipWithError("Provider_Init failed");
    Provider_FrmwTerm();
    return;
  }
  RowSet rows;
  for (const std::string& card : Cards()) rows.Add({Cell::Char(card).Dst(20)});
  DP_ROWSET_DEF* set = rows.Get();
  for (auto _ : state) {
    DP_ROW_DEF* r = set->pRowDefine;
    // Rows may be linked through pNext or laid out one after another. Clearing bProcessed on each
    // one before every pass means each timed call starts from the same unprocessed rows.
    for (int i = 0; i < set->rowCount; ++i, r = r->pNext ? r->pNext : r + 1) r->bProcessed = 0;
    benchmark::DoNotOptimize(Provider_Service(handle, KVZP_METHOD_DEFAULT, nullptr, set));
  }
  // Items are counted as iterations times 10,000, so the report gives cards per second.
  state.SetItemsProcessed(state.iterations() * kRows);
  Provider_Term(handle);
  Provider_FrmwTerm();
}

void BM_CcnDeterministic(benchmark::State& state) {
  RunThroughFramework(state, "CCN", LibDir(), 0, KVZP_METHOD_MASK);
}
void BM_CcnSequence(benchmark::State& state) {
  // This differs from BM_CcnDeterministic only in passing KVZP_FLAG_CCN_RANDOM through the CCN
  // flags option.
  RunThroughFramework(state, "CCN", LibDir(), KVZP_FLAG_CCN_RANDOM, KVZP_METHOD_MASK);
}
void BM_CcnRandom(benchmark::State& state) {
  RunThroughFramework(state, "CCN", LibDir(), 0, KVZP_METHOD_RANDOM);
}
// The framework tests' plug-in, which upper-cases CHAR cells into the destination.
void BM_CopyingPlugin(benchmark::State& state) {
  // This uses the same framework path and row set with a plug-in that does no masking, so its time
  // is the framework's own cost.
  RunThroughFramework(state, "NID", KVZP_TEST_PLUGIN_DIR "/full", 0, KVZP_METHOD_MASK);
}

// MaskCCN alone over the same numbers.
void BM_MaskCCNAlone(benchmark::State& state) {
  Svci svc;
  svc.Int(KVZP_OPR_METHOD, KVZP_METHOD_MASK).Field(Column(u"CARD", KVZP_DT_CHAR, 20));
  Blki blk(svc);
  if (Init(blk.Get(), svc.Get()) != 0) {
    state.SkipWithError("Init failed");
    return;
  }
  std::vector<std::string> cards = Cards();
  // The buffer holds up to CCN_MAX_DIGITS digits plus a terminator.
  char out[CCN_MAX_DIGITS + 1];
  int32_t length = 0;
  for (auto _ : state) {
    for (const std::string& card : cards)
      benchmark::DoNotOptimize(MaskCCN(card.data(), 16, out, &length, blk.Get(), 0));
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  Terminate(blk.Get());
}

}  // namespace

BENCHMARK(BM_CcnDeterministic);
BENCHMARK(BM_CcnSequence);
BENCHMARK(BM_CcnRandom);
BENCHMARK(BM_CopyingPlugin);
BENCHMARK(BM_MaskCCNAlone);
BENCHMARK_MAIN();
