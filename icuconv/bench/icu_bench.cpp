// Cached lookup and conversion speed of the converter library.
#include <benchmark/benchmark.h>

#include <string>

#include "kvzp_env.h"
#include "kvzp_icu.h"

namespace {

struct Started {
  AnchorBlock* anchor = nullptr;
  ThreadBlock* thread = nullptr;
  Started() {
    KVZPEnvInit();
    KVZPEnvGetAnchorBlock(&anchor);
    KVZPEnvGetThreadBlock(&thread);
    KVZP_ICU_Init(anchor, thread);
  }
  ~Started() { KVZP_ICU_Term(anchor, thread); }
};

Started& Env() {
  static Started s;
  return s;
}

// A provider converting the cells of one column: the last-used entry hits.
void BM_CachedLookup(benchmark::State& state) {
  Started& e = Env();
  for (int cp : {37, 819, 1208, 943}) KVZP_GetICUConverterInfo(e.anchor, e.thread, cp, 'N');
  for (auto _ : state)
    benchmark::DoNotOptimize(KVZP_GetICUConverterInfo(e.anchor, e.thread, 819, 'N'));
}
BENCHMARK(BM_CachedLookup);

void BM_MultibyteToWide(benchmark::State& state) {
  Started& e = Env();
  KVZP_ICU_CONVERTER* cnv = KVZP_GetICUConverterInfo(e.anchor, e.thread, 37, 'N');
  std::string text(static_cast<size_t>(state.range(0)), '\xC1');
  std::u16string out(text.size(), u'\0');
  int32_t n = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(KVZP_IcuMultibyteToWide(cnv, text.data(), static_cast<int32_t>(text.size()),
                                                     out.data(), static_cast<int32_t>(out.size()), &n));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_MultibyteToWide)->Arg(16)->Arg(256);

void BM_WideToMultibyte(benchmark::State& state) {
  Started& e = Env();
  KVZP_ICU_CONVERTER* cnv = KVZP_GetICUConverterInfo(e.anchor, e.thread, 37, 'N');
  std::u16string text(static_cast<size_t>(state.range(0)), u'A');
  std::string out(text.size(), '\0');
  int32_t n = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(KVZP_IcuWideToMultibyte(cnv, text.data(), static_cast<int32_t>(text.size()),
                                                     out.data(), static_cast<int32_t>(out.size()), &n));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0) * 2);
}
BENCHMARK(BM_WideToMultibyte)->Arg(16)->Arg(256);

}  // namespace

BENCHMARK_MAIN();
