// The cost of hiding the secrets of a connection text (KvzpHidePasswords)
// and of hiding them again in another text (KvzpHideSecrets), over texts of
// 8 KB to 1 MB (UTF-16 units x 2). The time per byte stays flat when the
// cost is linear in the length; the counter "bytes_per_second" shows it.
// Shapes:
//   names      "ab;" repeated, then "x@db" (every part searched for an '@')
//   keyless    "u/p1;" repeated, then "x@db" (one password over every part)
//   keyed      "PWD=s<n>;" repeated (a secret of its own in every part)
//   braces     "x={a;" repeated, then "@db" (openers that never close)
//   long       "scott/" and one password to the end of the text
//   quoted     "u/\"p@\"\";" repeated, then "x@db" (Oracle's quoted passwords,
//              doubled quotes, '@' inside)
//   cut        "DSN=NODSN;" then "UID=a/\"x;" repeated (in a shown value, a
//              quote that each next part closes)
//   cutbraced  the same in "PWD={...}"
//   cutusers   "DSN=NODSN;" then "UID=\"a\"/\"x;" repeated (the same after a
//              quoted user)
// The counter "peak_per_byte" is the most memory one call holds at once
// (what it returns included), over the bytes of the text.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "kvzp_hidepasswords.h"

namespace {

// The bytes held through operator new, and the most held since Watch().
size_t g_held = 0;
size_t g_peak = 0;

void* Take(size_t bytes) {
  void* p = std::malloc(bytes == 0 ? 1 : bytes);
  if (p == nullptr) throw std::bad_alloc();
  g_held += malloc_usable_size(p);
  if (g_held > g_peak) g_peak = g_held;
  return p;
}

void Give(void* p) {
  if (p == nullptr) return;
  g_held -= malloc_usable_size(p);
  std::free(p);
}

}  // namespace

void* operator new(size_t bytes) { return Take(bytes); }
void* operator new[](size_t bytes) { return Take(bytes); }
void operator delete(void* p) noexcept { Give(p); }
void operator delete[](void* p) noexcept { Give(p); }
void operator delete(void* p, size_t) noexcept { Give(p); }
void operator delete[](void* p, size_t) noexcept { Give(p); }

namespace {

// The most memory `call` holds at once, over `bytes`.
template <typename Call>
double PeakPerByte(Call call, size_t bytes) {
  const size_t before = g_held;
  g_peak = g_held;
  call();
  return static_cast<double>(g_peak - before) / static_cast<double>(bytes);
}

std::u16string Repeat(const std::u16string& part, size_t units, const std::u16string& tail) {
  std::u16string text;
  while (text.size() + part.size() + tail.size() <= units) text += part;
  return text + tail;
}

std::u16string Numbered(size_t units) {
  std::u16string text;
  for (size_t n = 0; text.size() < units; ++n) {
    std::string part = "PWD=s" + std::to_string(n * 7919 % 100000) + ";";
    text.append(part.begin(), part.end());
  }
  return text;
}

std::u16string Shape(int shape, size_t units) {
  switch (shape) {
    case 0: return Repeat(u"ab;", units, u"x@db");
    case 1: return Repeat(u"u/p1;", units, u"x@db");
    case 2: return Numbered(units);
    case 3: return Repeat(u"x={a;", units, u"@db");
    case 4: return u"scott/" + Repeat(u"Qx7Vb9Kw", units - 6, u"");
    case 5: return Repeat(u"u/\"p@\"\";", units, u"x@db");
    case 6: return u"DSN=NODSN;" + Repeat(u"UID=a/\"x;", units - 10, u"");
    case 7: return u"PWD={" + Repeat(u"UID=a/\"x;", units - 6, u"}");
    default: return u"DSN=NODSN;" + Repeat(u"UID=\"a\"/\"x;", units - 10, u"");
  }
}

const char* const kShapes[] = {"names", "keyless", "keyed", "braces", "long", "quoted", "cut", "cutbraced", "cutusers"};
constexpr int kShapeCount = sizeof kShapes / sizeof kShapes[0];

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
