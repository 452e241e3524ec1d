// Every built provider through Provider_Service: 100,000 rows in batches of
// 10,000, with the specifications of examples/data and the rows that
// bench/mask_rows.py writes (KVZP_BENCH_ROWS names their directory; without
// it they are written to a fresh one).
#include <benchmark/benchmark.h>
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
const char* const kJobs[] = {"hash", "aff", "eml", "age", "ccn", "nid_es", "nid_uk", "nid_fr", "nid_it", "nid_ca", "nid_us",
                             "dswap", "ddswap", "cdswap"};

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

void Mask(benchmark::State& state, const std::string& job) {
  std::ifstream specFile(KVZP_BENCH_DATA "/" + job + ".spec");
  std::ifstream rowsFile(RowsDir() + "/" + job + ".rows");
  if (!specFile || !rowsFile) {
    state.SkipWithError("no specification or rows (python3-stdnum missing?)");
    return;
  }
  std::stringstream spec;
  spec << specFile.rdbuf();
  kvzp_test::SpecInstance instance;
  if (instance.Start(kvzp_test::U16(spec.str())) != 0) {
    state.SkipWithError("the instance did not start");
    return;
  }
  std::vector<std::unique_ptr<RowSet>> batches;
  std::string line;
  for (size_t row = 0; row < kRows && std::getline(rowsFile, line); ++row) {
    if (row % kBatch == 0) batches.push_back(std::make_unique<RowSet>());
    std::vector<std::string> values = Split(line);
    std::vector<Cell> cells;
    for (size_t f = 0; f < instance.fields.size(); ++f) {
      int16_t type = instance.fields[f].dataType;
      cells.push_back(f < values.size() ? Cell::FromText(type, values[f]) : Cell::Null(type));
    }
    batches.back()->Add(cells);
  }
  std::vector<DP_ROWSET_DEF*> sets;
  for (auto& b : batches) sets.push_back(b->Get());
  size_t errors = 0;
  for (auto _ : state) {
    for (DP_ROWSET_DEF* set : sets) {
      kvzp_test::ClearProcessed(set);
      int rc = Provider_Service(instance.handle, KVZP_METHOD_DEFAULT, nullptr, set);
      if (rc != 0 && rc != -2) state.SkipWithError("Provider_Service failed");
    }
    state.PauseTiming();
    errors += kvzp_test::DrainErrors(instance.handle).size();
    state.ResumeTiming();
  }
  state.counters["rows_per_second"] =
      benchmark::Counter(static_cast<double>(kRows), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["cell_errors"] = static_cast<double>(errors) / static_cast<double>(state.iterations());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  setenv("KVZPTRC", "0", 1);
  if (Parser_Init() != 0 || ParmGen_Init() != 0) return 1;
  {
    kvzp_test::BenchFramework framework;
    if (!framework.Started()) return 1;
    for (const char* job : kJobs)
      benchmark::RegisterBenchmark((std::string("Mask/") + job).c_str(), Mask, std::string(job))
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
  }
  ParmGen_Term();
  Parser_Term();
  return 0;
}
