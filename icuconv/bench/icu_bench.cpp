// Cached lookup and conversion speed of the converter library.
#include <benchmark/benchmark.h>
#include <unicode/ucnv.h>

#include <string>

#include "icu_reference.h"
#include "kvzp_env.h"
#include "kvzp_icu.h"

namespace {

// Sets up the environment, fetches its anchor and thread blocks, and starts the converter library
// with them; the destructor terminates the library with the same blocks.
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

// The static is built on the first call from a benchmark and destroyed at program exit; the ICU
// reference benchmarks never call it.
Started& Env() {
  static Started s;
  return s;
}

// A provider converting the cells of one column: the last-used entry hits.
void BM_CachedLookup(benchmark::State& state) {
  Started& e = Env();
  // These four lookups run before timing, so the timed lookups of 819 run with those entries
  // already in place.
  for (int cp : {37, 819, 1208, 943}) KVZP_GetICUConverterInfo(e.anchor, e.thread, cp, 'N');
  for (auto _ : state)
    benchmark::DoNotOptimize(KVZP_GetICUConverterInfo(e.anchor, e.thread, 819, 'N'));
}
BENCHMARK(BM_CachedLookup);

void BM_MultibyteToWide(benchmark::State& state) {
  Started& e = Env();
  KVZP_ICU_CONVERTER* cnv = KVZP_GetICUConverterInfo(e.anchor, e.thread, 37, 'N');
  // range(0) copies of one byte value, with one output unit per input byte.
  std::string text(static_cast<size_t>(state.range(0)), '\xC1');
  std::u16string out(text.size(), u'\0');
  int32_t n = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(KVZP_IcuMultibyteToWide(cnv, text.data(), static_cast<int32_t>(text.size()),
                                                     out.data(), static_cast<int32_t>(out.size()), &n));
  // Counts input bytes, so an argument of 256 gives 256 per iteration.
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
  // Counts the UTF-16 input at two bytes per unit, so 256 units give 512.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0) * 2);
}
BENCHMARK(BM_WideToMultibyte)->Arg(16)->Arg(256);

// ---- The conversions against a cached ICU converter ----
// Arguments: text length in bytes, code page (1252 or 1208).

std::string Text(size_t n, int codePage) {
  std::string s;
  const char* latin1[] = {"M\xFCller ", "caf\xE9 ", "Name "};
  const char* utf8[] = {"M\xC3\xBCller ", "caf\xC3\xA9 ", "Name "};
  for (size_t i = 0; s.size() < n; ++i) s += (codePage == 1208 ? utf8 : latin1)[i % 3];
  s.resize(n);
  if (codePage == 1208)
    while (!s.empty() && (static_cast<unsigned char>(s.back()) & 0xC0) == 0xC0) s.back() = 'x';  // no cut lead byte
  return s;
}

// Each ICU reference benchmark is paired with a library benchmark that uses the same input, so the
// two can be compared.
void BM_IcuToUChars(benchmark::State& state) {
  int codePage = static_cast<int>(state.range(1));
  std::string text = Text(static_cast<size_t>(state.range(0)), codePage);
  std::u16string out(text.size() + 1, u'\0');
  UConverter* cnv = IcuReferenceConverter(codePage);
  for (auto _ : state) {
    // ICU calls do nothing when given a failure status, so the status is reset before each call.
    UErrorCode status = U_ZERO_ERROR;
    benchmark::DoNotOptimize(ucnv_toUChars(cnv, out.data(), static_cast<int32_t>(out.size()), text.data(),
                                           static_cast<int32_t>(text.size()), &status));
  }
}

void BM_IcuMultibyteToWide(benchmark::State& state) {
  Started& e = Env();
  int codePage = static_cast<int>(state.range(1));
  KVZP_ICU_CONVERTER* cnv = KVZP_GetICUConverterInfo(e.anchor, e.thread, codePage, 'N');
  std::string text = Text(static_cast<size_t>(state.range(0)), codePage);
  std::u16string out(text.size() + 1, u'\0');
  int32_t n = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(KVZP_IcuMultibyteToWide(cnv, text.data(), static_cast<int32_t>(text.size()),
                                                     out.data(), static_cast<int32_t>(out.size()), &n));
}

void BM_IcuFromUChars(benchmark::State& state) {
  int codePage = static_cast<int>(state.range(1));
  // Even positions become 'a', so 4 units give "aéaé".
  std::u16string text(static_cast<size_t>(state.range(0)), u'\u00e9');
  for (size_t i = 0; i < text.size(); i += 2) text[i] = u'a';
  // Three bytes per unit plus one cover any BMP character in UTF-8 along with a terminator.
  std::string out(text.size() * 3 + 1, '\0');
  UConverter* cnv = IcuReferenceConverter(codePage);
  for (auto _ : state) {
    UErrorCode status = U_ZERO_ERROR;
    benchmark::DoNotOptimize(ucnv_fromUChars(cnv, out.data(), static_cast<int32_t>(out.size()), text.data(),
                                             static_cast<int32_t>(text.size()), &status));
  }
}

void BM_IcuWideToMultibyteCp(benchmark::State& state) {
  Started& e = Env();
  int codePage = static_cast<int>(state.range(1));
  KVZP_ICU_CONVERTER* cnv = KVZP_GetICUConverterInfo(e.anchor, e.thread, codePage, 'N');
  std::u16string text(static_cast<size_t>(state.range(0)), u'\u00e9');
  for (size_t i = 0; i < text.size(); i += 2) text[i] = u'a';
  std::string out(text.size() * 3 + 1, '\0');
  int32_t n = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(KVZP_IcuWideToMultibyte(cnv, text.data(), static_cast<int32_t>(text.size()),
                                                     out.data(), static_cast<int32_t>(out.size()), &n));
}

// Gives six runs, lengths 8, 32 and 256 for each of the two code pages, as range(0) and range(1).
void Args(benchmark::internal::Benchmark* b) {
  for (int cp : {1252, 1208})
    for (int n : {8, 32, 256}) b->Args({n, cp});
}

BENCHMARK(BM_IcuToUChars)->Apply(Args);
BENCHMARK(BM_IcuMultibyteToWide)->Apply(Args);
BENCHMARK(BM_IcuFromUChars)->Apply(Args);
BENCHMARK(BM_IcuWideToMultibyteCp)->Apply(Args);

}  // namespace

// Defines main, which runs every registered benchmark.
BENCHMARK_MAIN();
