// Identifiers per second through Provider_Service in batches of 10,000 rows
// (Spain, masking and random generation), beside a direct call of the
// plug-in's Service on the same rows.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "kvzp_provider.h"
#include "kvzp_testkit.h"
#include "nid_test_instance.h"

using namespace kvzp_test;

namespace {

constexpr int kBatch = 10000;

// Rows of DNI and NIE values in every layout, CHAR(11).
void FillRows(RowSet& rows) {
  static const char kLetters[] = "TRWAGMYFPDXBNJZSQVHLCKE";
  for (int i = 0; i < kBatch; ++i) {
    char digits[8];
    snprintf(digits, sizeof digits, "%07d", (i * 7919 + 13) % 10000000);
    const char letter = kLetters[atoi(digits) % 23];
    std::string v = i % 3 == 0   ? std::string(digits) + letter
                    : i % 3 == 1 ? std::string(digits) + "-" + letter
                                 : std::string("X ") + digits + " " + letter;
    rows.Add({Cell::Char(v).Dst(16)});
  }
}

// A Spain instance started through the framework: one CHAR column.
class FrameworkInstance {
 public:
  FrameworkInstance() {
    if (!framework_.Started()) return;
    Service svc({u"DNI"});
    svc.ops.W(KVZP_OPR_SWITCH_LITERAL, u"ES");
    if (Provider_Init(&handle_, "NID", 3, svc.Def(), 1) != 0) handle_ = 0;
  }
  ~FrameworkInstance() {
    if (handle_ != 0) Provider_Term(handle_);
  }
  int32_t Handle() const { return handle_; }

 private:
  BenchFramework framework_;
  int32_t handle_ = 0;
};

// Runs the call over the batch, with the processed flags cleared each time.
template <typename Call>
void RunBatches(benchmark::State& state, Call call) {
  RowSet rows;
  FillRows(rows);
  DP_ROWSET_DEF* set = rows.Get();
  for (auto _ : state) {
    ClearProcessed(set);
    benchmark::DoNotOptimize(call(set));
  }
  if (rows.Status(kBatch - 1, 0) != 0) state.SkipWithError("a row was refused");
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_ProviderService(benchmark::State& state) {
  FrameworkInstance instance;
  if (instance.Handle() == 0) {
    state.SkipWithError("the instance did not start");
    return;
  }
  const uint16_t method = static_cast<uint16_t>(state.range(0));
  RunBatches(state, [&](DP_ROWSET_DEF* set) { return Provider_Service(instance.Handle(), method, nullptr, set); });
}
BENCHMARK(BM_ProviderService)->Arg(KVZP_METHOD_MASK)->Arg(KVZP_METHOD_RANDOM)->Unit(benchmark::kMillisecond);

// The same rows through the plug-in's own Service, without the framework.
void BM_DirectService(benchmark::State& state) {
  ProviderLib lib("KVZNIDPrvLib.9.1.so");
  if (!lib.Loaded()) {
    state.SkipWithError("the plug-in did not load");
    return;
  }
  nid_test::Instance instance(KVZP_DT_CHAR, u"ES", nid_test::Of(lib));
  if (instance.Start() != 0) {
    state.SkipWithError("the plug-in did not start");
    return;
  }
  const uint16_t method = static_cast<uint16_t>(state.range(0));
  RunBatches(state, [&](DP_ROWSET_DEF* set) { return instance.Run(set, method); });
}
BENCHMARK(BM_DirectService)->Arg(KVZP_METHOD_MASK)->Arg(KVZP_METHOD_RANDOM)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
