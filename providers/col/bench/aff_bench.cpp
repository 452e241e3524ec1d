// Values per second through Provider_Service: 16-character mixed strings in
// batches of 10,000 rows, beside the conversion round trip alone (CHAR to
// UTF-16 and back, the part of the work that is not masking).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <random>
#include <string>
#include <vector>

#include "kvzp_dataconv.h"
#include "kvzp_provider.h"
#include "kvzp_testkit.h"

using namespace kvzp_test;

namespace {

// Rows per batch: MixedValues builds this many, and each benchmark reports iterations times this
// count as items, so its rate is values per second.
const int kRows = 10000;

// Builds kRows single-column rows of 16 characters drawn from the pool with a fixed seed, so every
// run and every benchmark sees the same values.
std::vector<std::vector<std::string>> MixedValues() {
  static const char pool[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 -.@/";
  std::mt19937 rng(16);
  // The pool's size counts its terminator, so the highest index drawn, sizeof pool - 2, is its
  // last character.
  std::uniform_int_distribution<size_t> pick(0, sizeof pool - 2);
  std::vector<std::vector<std::string>> values(kRows);
  for (auto& row : values) {
    std::string s(16, ' ');
    for (char& c : s) c = pool[pick(rng)];
    row.push_back(s);
  }
  return values;
}

// A framework or Init failure skips the benchmark, and after a failed Init the framework is
// stopped too. The seed literal is fixed, so the derived keys are the same on every run.
void Serve(benchmark::State& state, const char* code, std::initializer_list<std::pair<uint16_t, int32_t>> ints) {
  setenv("KVZPTRC", "0", 1);
  Framework fw;
  fw.ops.M(KVZP_OPR_LIBPATH, LibDir());
  if (Provider_FrmwInit(fw.Def()) != 0) {
    state.SkipWithError("framework start failed");
    return;
  }
  Service svc({u"TXT"});
  for (const auto& i : ints) svc.ops.Int(i.first, i.second);
  svc.ops.W(KVZP_OPR_COL_SEED_LITERAL, u"bench");
  int32_t h = 0;
  if (Provider_Init(&h, code, 3, svc.Def(), 0) != 0) {
    state.SkipWithError("Provider_Init failed");
    Provider_FrmwTerm();
    return;
  }
  Rows rows(MixedValues());
  DP_ROWSET_DEF* set = rows.Set();
  for (auto _ : state) {
    DP_ROW_DEF* r = set->pRowDefine;
    // Each row's processed mark is cleared before every timed call, so each call starts from the
    // same state; rows are followed by pNext when it is set, else as a contiguous array.
    for (int i = 0; i < set->rowCount; ++i, r = r->pNext ? r->pNext : r + 1) r->bProcessed = 0;
    benchmark::DoNotOptimize(Provider_Service(h, KVZP_METHOD_DEFAULT, nullptr, set));
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  Provider_Term(h);
  Provider_FrmwTerm();
}

void BM_AffinityText(benchmark::State& state) { Serve(state, "AFF", {{KVZP_OPR_COL_MASK, 6647}}); }
void BM_AffinityNumericRule(benchmark::State& state) {
  Serve(state, "COL", {{KVZP_OPR_COL_MASK, 6647}, {KVZP_OPR_COL_NUM, 1}});
}

void BM_ConversionRoundTrip(benchmark::State& state) {
  const auto values = MixedValues();
  std::vector<char16_t> work(4097);
  char out[64];
  for (auto _ : state) {
    for (const auto& row : values) {
      int32_t length = 16, units = 0, written = 0, zero = 0;
      // The 4097-unit work buffer is offered as 8194 bytes; the return conversion passes a zero
      // source length for the terminated UTF-16 text and offers 20 bytes of out.
      KVZPCnvCharToWVarcharSz(row[0].data(), &length, work.data(), 8194, &units, nullptr);
      benchmark::DoNotOptimize(KVZPCnvWVarcharSzToChar(work.data(), &zero, out, 20, &written, nullptr));
    }
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

}  // namespace

BENCHMARK(BM_AffinityText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AffinityNumericRule)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConversionRoundTrip)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
