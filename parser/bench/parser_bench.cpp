// Parser_Service on a short specification (as a host prepares one per
// column) and on a 1 MB one: the counting pass, and both passes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kvzp_ctrlblk.h"
#include "kvzp_kvpair.h"
#include "kvzp_parser.h"
#include "parser_spec_texts.h"

namespace {

struct Started {
  Started() { Parser_Init(); }
  ~Started() { Parser_Term(); }
};
Started g_started;

std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

Params Request(const std::u16string& text, DP_WC_SS* wc) {
  Params p{};
  std::memcpy(p.hdr.eyeCatcher, KVZP_EYE_PRMA, 4);
  p.hdr.version = KVZP_STRUCT_VERSION;
  p.cCaller = 'A';
  p.cStringType = KVZP_ENC_UTF16;
  p.iStringBytes = static_cast<int32_t>(text.size() * 2);
  wc->pWC = const_cast<KVZP_WCHAR*>(text.data());
  p.PS = wc;
  return p;
}

// The text and one that differs in a digit (HASHMAX of the short text): the
// passes take them in turn, since a pass over the text of the thread's
// previous parse repeats that parse's log.
void TwoTexts(const std::string& spec, std::u16string texts[2]) {
  std::string other = spec;
  const size_t at = other.find("999999");
  if (at != std::string::npos) other[at + 5] = '8';
  texts[0] = Wide(spec);
  texts[1] = Wide(other);
}

void CountingPass(benchmark::State& state, const std::string& spec) {
  std::u16string texts[2];
  TwoTexts(spec, texts);
  DP_WC_SS wc{};
  size_t n = 0;
  for (auto _ : state) {
    Params p = Request(texts[n++ & 1], &wc);
    benchmark::DoNotOptimize(Parser_Service(&p));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * spec.size()));
}

// Counting pass, then the items allocated as asked and the filling pass.
void BothPasses(benchmark::State& state, const std::string& spec) {
  std::u16string texts[2];
  TwoTexts(spec, texts);
  DP_WC_SS wc{};
  size_t round = 0;
  std::vector<DP_KVPAIR_DEF> items;
  std::vector<KVZP_WCHAR> keys;
  std::vector<KVZP_WCHAR> values;
  for (auto _ : state) {
    Params p = Request(texts[round++ & 1], &wc);
    Parser_Service(&p);
    const int32_t n = p.iKeyValueUsed;
    const size_t kb = static_cast<size_t>(p.iMaxKeyBytes / 2 + 1);
    const size_t vb = static_cast<size_t>(p.iMaxValueBytes / 2 + 1);
    items.assign(static_cast<size_t>(n), DP_KVPAIR_DEF{});
    keys.assign(kb * static_cast<size_t>(n), 0);
    values.assign(vb * static_cast<size_t>(n), 0);
    for (int32_t i = 0; i < n; ++i) {
      DP_KVPAIR_DEF& item = items[static_cast<size_t>(i)];
      std::memcpy(item.hdr.eyeCatcher, KVZP_EYE_KVPA, 4);
      item.hdr.version = KVZP_STRUCT_VERSION;
      item.pKey = keys.data() + kb * static_cast<size_t>(i);
      item.iKeyBytes = p.iMaxKeyBytes;
      item.pValue = values.data() + vb * static_cast<size_t>(i);
      item.iValueBytes = p.iMaxValueBytes;
    }
    p.pKeyValueArr = items.data();
    p.iKeyValueCount = n;
    benchmark::DoNotOptimize(Parser_Service(&p));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * spec.size() * 2));
}

void BM_ParserShortCount(benchmark::State& state) { CountingPass(state, kvzptest::ShortSpecification()); }
void BM_ParserShortBothPasses(benchmark::State& state) { BothPasses(state, kvzptest::ShortSpecification()); }
void BM_ParserLargeCount(benchmark::State& state) {
  CountingPass(state, kvzptest::LargeSpecification(1 << 20));
}

}  // namespace

BENCHMARK(BM_ParserShortCount);
BENCHMARK(BM_ParserShortBothPasses);
BENCHMARK(BM_ParserLargeCount)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
