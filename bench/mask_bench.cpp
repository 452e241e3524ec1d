// Every built provider through Provider_Service: 100,000 rows in batches of
// 10,000, with the specifications of bench/specs (or else examples/data) and
// the rows that bench/mask_rows.py writes (KVZP_BENCH_ROWS names their
// directory; without it they are written to a fresh one). The lookup jobs
// read the SQLite table lookup.db of that directory through unixODBC and the
// SQLite ODBC driver (data source KVZPBENCH); the RDQ data source library
// must be on LD_LIBRARY_PATH (<build>/lib). A lookup instance is started
// anew, untimed, for every pass, so each pass begins with a cold row cache.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kvzp_paramgen.h"
#include "kvzp_parser.h"
#include "kvzp_provider.h"
#include "kvzp_testkit.h"

namespace {

using kvzp_test::Cell;
using kvzp_test::RowSet;

constexpr size_t kRows = 100000, kBatch = 10000;
const char* const kJobs[] = {"hash",   "hash_sha256", "aff",    "eml",   "age",    "ccn",    "nid_es",
                             "nid_uk", "nid_fr",      "nid_it", "nid_ca", "nid_us", "dswap",  "ddswap",
                             "cdswap", "lkp",         "hash_lkp", "ran_lkp"};

bool IsLookup(const std::string& job) { return job == "lkp" || job == "hash_lkp" || job == "ran_lkp"; }

std::string RowsDir() {
  const char* dir = getenv("KVZP_BENCH_ROWS");
  if (dir != nullptr && *dir != '\0') return dir;
  static kvzp_test::TempDir made("kvzpbenchrows");
  static bool written = false;
  if (!written) {
    std::string command = "/usr/bin/python3 " KVZP_BENCH_SOURCE "/mask_rows.py '" + made.Path() + "' " +
                          std::to_string(kRows);
    written = system(command.c_str()) == 0;
  }
  return made.Path();
}

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream s(line);
  std::string part;
  while (std::getline(s, part, ',')) out.push_back(part);
  return out;
}

// The ODBC settings of the lookup jobs, in a directory of their own: the
// SQLite driver and the data source KVZPBENCH over RowsDir()/lookup.db.
class OdbcSetup {
 public:
  OdbcSetup() {
#ifdef KVZP_BENCH_SQLITE_DRIVER
    // The driver loads and unloads the installer library per connection;
    // kept loaded, its settings stay valid.
    static void* installer = dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_NODELETE);
    (void)installer;
    kvzp_test::WriteFile(dir_.File("odbcinst.ini"), std::string("[KVZPSQLite]\nDriver=") + KVZP_BENCH_SQLITE_DRIVER + "\n");
    kvzp_test::WriteFile(dir_.File("odbc.ini"),
                         "[KVZPBENCH]\nDriver=KVZPSQLite\nDatabase=" + RowsDir() + "/lookup.db\nTimeout=10000\n");
    setenv("ODBCSYSINI", dir_.Path().c_str(), 1);
    setenv("ODBCINI", dir_.File("odbc.ini").c_str(), 1);
    ready_ = true;
#endif
  }
  bool Ready() const { return ready_; }

 private:
  kvzp_test::TempDir dir_{"kvzpbenchodbc"};
  bool ready_ = false;
};

std::string ReadSpec(const std::string& job) {
  for (const std::string dir : {KVZP_BENCH_SOURCE "/specs", KVZP_BENCH_DATA}) {
    std::ifstream file(dir + "/" + job + ".spec");
    if (file) {
      std::stringstream text;
      text << file.rdbuf();
      return text.str();
    }
  }
  return "";
}

// Starts the instance; false (and the benchmark skipped with the messages)
// when it did not start.
bool Start(benchmark::State& state, kvzp_test::SpecInstance& instance, const std::string& spec) {
  if (instance.Start(kvzp_test::U16(spec)) == 0) return true;
  std::string why = "the instance did not start";
  for (const kvzp_test::ErrorRecord& e : instance.errors)
    why += "; " + std::to_string(e.code) + " " + (e.body.empty() ? e.text : e.body);
  state.SkipWithError(why.c_str());
  return false;
}

void Mask(benchmark::State& state, const std::string& job, bool odbcReady) {
  const std::string spec = ReadSpec(job);
  std::ifstream rowsFile(RowsDir() + "/" + job + ".rows");
  if (spec.empty() || !rowsFile) {
    state.SkipWithError("no specification or rows (python3-stdnum missing?)");
    return;
  }
  if (IsLookup(job) && !odbcReady) {
    state.SkipWithError("built without the SQLite ODBC driver");
    return;
  }
  auto instance = std::make_unique<kvzp_test::SpecInstance>();
  if (!Start(state, *instance, spec)) return;
  std::vector<std::unique_ptr<RowSet>> batches;
  std::string line;
  size_t row = 0;
  for (; row < kRows && std::getline(rowsFile, line); ++row) {
    if (row % kBatch == 0) batches.push_back(std::make_unique<RowSet>());
    std::vector<std::string> values = Split(line);
    std::vector<Cell> cells;
    for (size_t f = 0; f < instance->fields.size(); ++f) {
      int16_t type = instance->fields[f].dataType;
      cells.push_back(f < values.size() ? Cell::FromText(type, values[f]) : Cell::Null(type));
    }
    batches.back()->Add(cells);
  }
  std::vector<DP_ROWSET_DEF*> sets;
  for (auto& b : batches) sets.push_back(b->Get());
  size_t errors = 0;
  bool first = true;
  for (auto _ : state) {
    if (IsLookup(job) && !first) {
      state.PauseTiming();
      instance = std::make_unique<kvzp_test::SpecInstance>();
      bool started = Start(state, *instance, spec);
      state.ResumeTiming();
      if (!started) break;
    }
    first = false;
    for (DP_ROWSET_DEF* set : sets) {
      kvzp_test::ClearProcessed(set);
      int rc = Provider_Service(instance->handle, KVZP_METHOD_DEFAULT, nullptr, set);
      if (rc != 0 && rc != -2) {
        state.SkipWithError(("Provider_Service answered " + std::to_string(rc)).c_str());
        break;
      }
    }
    state.PauseTiming();
    errors += kvzp_test::DrainErrors(instance->handle).size();
    state.ResumeTiming();
  }
  state.counters["rows_per_second"] =
      benchmark::Counter(static_cast<double>(row), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["cell_errors"] =
      static_cast<double>(errors) / static_cast<double>(state.iterations() > 0 ? state.iterations() : 1);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  setenv("KVZPTRC", "0", 1);
  if (Parser_Init() != 0 || ParmGen_Init() != 0) return 1;
  {
    kvzp_test::BenchFramework framework;
    if (!framework.Started()) return 1;
    OdbcSetup odbc;
    for (const char* job : kJobs)
      benchmark::RegisterBenchmark((std::string("Mask/") + job).c_str(), Mask, std::string(job), odbc.Ready())
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
  }
  ParmGen_Term();
  Parser_Term();
  return 0;
}
