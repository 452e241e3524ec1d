// Memory and time of one DSWAP Service call on a million rows of two
// CHAR(20) swap columns, copying to the destinations. The program counts
// every heap allocation of the process; bytes_above_rows is the highest
// count reached in the calls less the count once the rows were built, so it
// includes what the instance keeps between calls.
//
// With KVZP_SWAP_BASELINE_LIBDIR naming another build's library directory,
// its DSWAP library runs the same calls in the same process, for a
// comparison in one run.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <string>
#include <vector>

#include "kvzp_provider.h"
#include "kvzp_testkit.h"

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* p);
}

namespace {

std::atomic<int64_t> g_current{0};
std::atomic<int64_t> g_peak{0};

void Count(void* p) {
  if (p == nullptr) return;
  const int64_t now = g_current.fetch_add(static_cast<int64_t>(malloc_usable_size(p))) +
                      static_cast<int64_t>(malloc_usable_size(p));
  int64_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}

void Uncount(void* p) {
  if (p != nullptr) g_current.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)));
}

}  // namespace

// Every allocation of the process, the providers' included, goes through
// these.
extern "C" {
void* malloc(size_t size) {
  void* p = __libc_malloc(size);
  Count(p);
  return p;
}
void* calloc(size_t count, size_t size) {
  void* p = __libc_calloc(count, size);
  Count(p);
  return p;
}
void* realloc(void* old, size_t size) {
  Uncount(old);
  void* p = __libc_realloc(old, size);
  if (p == nullptr && size != 0) Count(old);  // the old block stays
  Count(p);
  return p;
}
void free(void* p) {
  Uncount(p);
  __libc_free(p);
}
void* memalign(size_t alignment, size_t size) {
  void* p = __libc_memalign(alignment, size);
  Count(p);
  return p;
}
void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }
int posix_memalign(void** out, size_t alignment, size_t size) {
  void* p = memalign(alignment, size);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}
}

namespace {

using namespace kvzp_test;

const int kRows = 1000000;
const int kWidth = 20;

// Rows of two CHAR(20) cells in array form, every buffer in one block.
class MillionRows {
 public:
  MillionRows() : rows_(kRows), cells_(2 * static_cast<size_t>(kRows)), bytes_(4 * kWidth * static_cast<size_t>(kRows)) {
    for (int r = 0; r < kRows; ++r) {
      DP_ROW_DEF& row = rows_[static_cast<size_t>(r)];
      row = DP_ROW_DEF{};
      KvzpSetHeader(&row.hdr, KVZP_EYE_ROWD);
      row.fieldCount = 2;
      row.pFields = &cells_[2 * static_cast<size_t>(r)];
      for (int c = 0; c < 2; ++c) {
        DP_FIELD_DATA_DEF& d = cells_[2 * static_cast<size_t>(r) + static_cast<size_t>(c)];
        d = DP_FIELD_DATA_DEF{};
        KvzpSetHeader(&d.hdr, KVZP_EYE_DATA);
        char* src = &bytes_[(4 * static_cast<size_t>(r) + 2 * static_cast<size_t>(c)) * kWidth];
        std::string text = (c == 0 ? "name" : "city") + std::to_string(c == 0 ? r : r % 5000);
        text.resize(kWidth, ' ');
        memcpy(src, text.data(), kWidth);
        d.pSrcBuf = src;
        d.srcBytes = kWidth;
        d.pDstBuf = src + kWidth;
        d.dstBufBytes = kWidth;
      }
    }
    set_ = DP_ROWSET_DEF{};
    KvzpSetHeader(&set_.hdr, KVZP_EYE_RWST);
    set_.rowCount = kRows;
    set_.pRowDefine = rows_.data();
  }
  DP_ROWSET_DEF* Get() { return &set_; }

 private:
  std::vector<DP_ROW_DEF> rows_;
  std::vector<DP_FIELD_DATA_DEF> cells_;
  std::vector<char> bytes_;
  DP_ROWSET_DEF set_{};
};

void SwapMillion(benchmark::State& state, const std::string& dir) {
  MillionRows rows;
  const int64_t base = g_current.load();
  g_peak.store(base);
  {
    BenchFramework fw(dir);
    if (!fw.Started()) {
      state.SkipWithError("framework start failed");
      return;
    }
    Service svc({u"NAME", u"CITY"});
    svc.ops.Int(KVZP_OPR_DS_SEED, 7).W(KVZP_OPR_DS_SWAP_FIELD, u"NAME,CITY");
    int32_t h = 0;
    if (Provider_Init(&h, "DSWAP", 5, svc.Def(), 0) != 0) {
      state.SkipWithError("Provider_Init failed");
      return;
    }
    DP_ROWSET_DEF* set = rows.Get();
    int rc = 0;
    for (auto _ : state) {
      state.PauseTiming();
      ClearProcessed(set);
      state.ResumeTiming();
      rc = Provider_Service(h, KVZP_METHOD_DEFAULT, nullptr, set);
    }
    if (rc != 0 || set->pRowDefine[kRows - 1].bProcessed == 0) state.SkipWithError("rows were not swapped");
    state.counters["bytes_above_rows"] = static_cast<double>(g_peak.load() - base);
    state.counters["bytes_per_row"] = static_cast<double>(g_peak.load() - base) / kRows;
    Provider_Term(h);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("BM_DswapMillionRows/current", SwapMillion, LibDir())
      ->Unit(benchmark::kMillisecond)
      ->Iterations(5);
  const char* baseline = getenv("KVZP_SWAP_BASELINE_LIBDIR");
  if (baseline != nullptr && baseline[0] != '\0')
    benchmark::RegisterBenchmark("BM_DswapMillionRows/baseline", SwapMillion, std::string(baseline))
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
