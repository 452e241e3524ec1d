// The Oracle agent's cost of a lookup as it holds more lookup
// specifications: each held specification keeps its instance and its
// connection to the Oracle data source (the OCI layer over SQLite) until
// the agent ends. Cases, at 0, 1,000 and 3,000 held specifications:
//   BM_UncachedLookup   one call of a CACHE=NO lookup (one fetch)
//   BM_RandomLookupStart  the first call of a new RAN_LKP specification,
//                       which reads its table of 1,000 rows at start
// Both should cost the same however many are held. The counters tell what
// the process holds then: specifications, resident MB, open descriptors. The procedures are
// loaded from KVZP_BENCH_LIBDIR when set (another build's lib/, with its
// folder first on LD_LIBRARY_PATH too), else from this build's.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "kvzp_extproc_host.h"
#include "kvzp_oraprocs.h"
#include "kvzp_testkit.h"

namespace {

using TextFn = KVZP_ORA_TEXT_PROC*;

class Agent {
 public:
  static Agent& Get() {
    static Agent agent;
    return agent;
  }

  bool Ready() const { return str1_ != nullptr && !path_.empty(); }
  const std::string& Why() const { return why_; }

  // One call of VrennMaskStr1; false when it raised an error or gave NULL.
  bool Call(const std::string& value, const std::string& spec) {
    kvzp_test::ExtProcCall call(agent_);
    int16_t rind = 0;
    int32_t rlen = -1;
    char* out = str1_(call.Context(), const_cast<char*>(value.data()), 0, static_cast<int32_t>(value.size()), 873, 1,
                      const_cast<char*>(spec.data()), 0, static_cast<int32_t>(spec.size()), 873, 1, &rind, &rlen);
    bool ok = out != nullptr && rind != -1 && !call.Raised();
    if (!ok && why_.empty()) why_ = call.Raised() ? call.ErrorText() : "NULL result";
    return ok;
  }

  // A lookup specification whose text no other one has: the replacement
  // field's length tells them apart.
  std::string Lookup(int tag, const std::string& head = "PROVIDER=LKP, SEARCH=\"KEYNAME\", REPLACE=\"FIRST\", CACHE=NO") {
    return head + ", ID=NAMES, LIB=ORACLE, CONN=\"" + path_ +
           "\", USER=scott, PASS=tiger, FLDDEF1=(NAME=KEYNAME, DT=VARCHAR_SZ, LEN=10), "
           "FLDDEF2=(NAME=FIRST, DT=VARCHAR_SZ, LEN=" +
           std::to_string(20 + tag) + ")";
  }

  // Starts specifications until `count` are held.
  bool Hold(int count) {
    while (Held() < count)
      if (!Call("K1", Lookup(held_++))) return false;
    return true;
  }
  int Held() const { return held_ + tags_; }
  int NextTag() { return 40000 + tags_++; }

 private:
  Agent() {
    const char* dir = std::getenv("KVZP_BENCH_LIBDIR");
    const std::string libs = dir != nullptr && *dir != '\0' ? dir : kvzp_test::LibDir();
    if (!agent_.Load(libs + "/KVZPORAUdf.9.1.so", &why_)) return;
    str1_ = agent_.Resolve<TextFn>("VrennMaskStr1");
    char folder[] = "/tmp/kvzp_orabench.XXXXXX";
    if (mkdtemp(folder) == nullptr) return;
    folder_ = folder;
    std::string path = folder_ + "/names.db";
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return;
    bool made = sqlite3_exec(db,
                             "CREATE TABLE NAMES (KEYNAME VARCHAR2(10), FIRST VARCHAR2(20));"
                             "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 1000) "
                             "INSERT INTO NAMES SELECT 'K' || x, 'Name' || x FROM n;"
                             "CREATE INDEX NAMES_KEY ON NAMES (KEYNAME);",
                             nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    if (made) path_ = path;
  }
  ~Agent() {
    if (!path_.empty()) std::remove(path_.c_str());
    if (!folder_.empty()) std::remove(folder_.c_str());
  }

  kvzp_test::ExtProcAgent agent_;
  TextFn str1_ = nullptr;
  std::string folder_, path_, why_;
  int held_ = 0;
  int tags_ = 0;
};

// What the process holds: resident memory in MB and open descriptors.
void Holdings(benchmark::State& state, const Agent& a) {
  long pages = 0, resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  state.counters["held"] = a.Held();
  state.counters["rss_mb"] = static_cast<double>(resident) * 4096.0 / (1024.0 * 1024.0);
  std::error_code ec;
  state.counters["fds"] = static_cast<double>(std::distance(std::filesystem::directory_iterator("/proc/self/fd", ec),
                                                            std::filesystem::directory_iterator()));
}

bool Prepare(benchmark::State& state, Agent& a) {
  if (!a.Ready()) {
    state.SkipWithError(("no agent: " + a.Why()).c_str());
    return false;
  }
  if (!a.Hold(static_cast<int>(state.range(0)))) {
    state.SkipWithError(("a held specification failed: " + a.Why()).c_str());
    return false;
  }
  return true;
}

void BM_UncachedLookup(benchmark::State& state) {
  Agent& a = Agent::Get();
  if (!Prepare(state, a)) return;
  // Started after the held ones: its connection is the newest.
  const std::string spec = a.Lookup(a.NextTag());
  const std::string keys[] = {"K1", "K500", "K1000"};
  size_t k = 0;
  for (auto _ : state) {
    if (!a.Call(keys[k++ % 3], spec)) {
      state.SkipWithError(a.Why().c_str());
      break;
    }
  }
  Holdings(state, a);
}

void BM_RandomLookupStart(benchmark::State& state) {
  Agent& a = Agent::Get();
  if (!Prepare(state, a)) return;
  for (auto _ : state) {
    if (!a.Call("x", a.Lookup(a.NextTag(), "PROVIDER=RAN_LKP, REPLACE=\"FIRST\""))) {
      state.SkipWithError(a.Why().c_str());
      break;
    }
  }
  Holdings(state, a);
}

}  // namespace

// In this order: the held specifications only grow.
BENCHMARK(BM_UncachedLookup)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RandomLookupStart)->Arg(0)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UncachedLookup)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RandomLookupStart)->Arg(1000)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UncachedLookup)->Arg(3000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RandomLookupStart)->Arg(3000)->Iterations(20)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
