// The cost of hiding the secrets of a connection text (KvzpHidePasswords)
// and of hiding them again in another text (KvzpHideSecrets), over texts of
// 8 KB to 1 MB (UTF-16 units x 2). The time per byte stays flat when the
// cost is linear in the length; the counter "bytes_per_second" shows it.
// The shapes are those of hide_shapes.h.
// The counter "peak_per_byte" is the most memory one call holds at once
// (what it returns included), over the bytes of the text.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "hide_shapes.h"
#include "kvzp_hidepasswords.h"

namespace {

using hide_shapes::kShapeCount;
using hide_shapes::kShapes;
using hide_shapes::Shape;

// The most memory `call` holds at once, over `bytes`.
template <typename Call>
double PeakPerByte(Call call, size_t bytes) {
  return static_cast<double>(hide_shapes::Peak(call)) / static_cast<double>(bytes);
}

void HidePasswords(benchmark::State& state) {
  const std::u16string given = Shape(static_cast<int>(state.range(0)), static_cast<size_t>(state.range(1)) / 2);
  state.SetLabel(kShapes[state.range(0)]);
  const auto call = [&given] {
    std::u16string text = given;
    std::vector<std::u16string> secrets;
    KvzpHidePasswords(reinterpret_cast<KVZP_WCHAR*>(&text[0]), &secrets);
    benchmark::DoNotOptimize(text.data());
    benchmark::DoNotOptimize(secrets.data());
  };
  for (auto _ : state) call();
  state.counters["peak_per_byte"] = PeakPerByte(call, given.size() * 2);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(given.size() * 2));
}

// The secrets of a text hidden again in the text itself, as a client's
// message that repeats the connection text is.
void HideSecrets(benchmark::State& state) {
  const std::u16string given = Shape(static_cast<int>(state.range(0)), static_cast<size_t>(state.range(1)) / 2);
  state.SetLabel(kShapes[state.range(0)]);
  std::u16string shown = given;
  std::vector<std::u16string> secrets;
  KvzpHidePasswords(reinterpret_cast<KVZP_WCHAR*>(&shown[0]), &secrets);
  const auto call = [&given, &secrets] {
    std::u16string text = given;
    KvzpHideSecrets(reinterpret_cast<KVZP_WCHAR*>(&text[0]), secrets);
    benchmark::DoNotOptimize(text.data());
  };
  for (auto _ : state) call();
  state.counters["peak_per_byte"] = PeakPerByte(call, given.size() * 2);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(given.size() * 2));
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int shape = 0; shape < kShapeCount; ++shape)
    for (int64_t bytes : {8 << 10, 12 << 10, 48 << 10, 64 << 10, 120 << 10, 1 << 20}) b->Args({shape, bytes});
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(HidePasswords)->Apply(Sizes);
BENCHMARK(HideSecrets)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
