// Rows per second of a plain lookup (NAME to CITY) over a 100,000-row SQLite
// table with an index on the key, through the RDQ data source: the row
// cache cold (a new instance each batch, so every key goes to the table)
// and warm (every key already cached). Batches of 10,000 distinct keys.
// The large-cache case holds all 100,000 rows of a CODE VARCHAR(8) to
// TOWN VARCHAR(40) table in the cache (memory only, or CACHESIZE=100000)
// and looks keys up all over it; without a cache as the reference.
// The input-order case looks up 20,000 codes three times each, 60,000 rows
// sorted by code or shuffled, into a new instance (the cache starts empty):
// the cache must stay faster than the table on sorted input too.
// The long-value cases look up (or draw) values longer than their column,
// kept beside the cache's blocks, against the same values in a column that
// fits them.
// The number case looks up an INTEGER key and writes a BIGINT and a
// NUMERIC value into LONG_LONG and VARCHAR_SZ fields, through the table
// (no cache) and from a warm cache. The real-key case looks up number
// texts (whole and halves) in an indexed REAL column, no cache: every key
// read as the double it is exactly.
// Run with LD_LIBRARY_PATH=<build>/lib, where the data source library lies.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kvzp_testkit.h"
#include "kvzp_testkit_sqlite.h"
#include "lkp_internal.h"

using namespace kvzp_test;

namespace {

constexpr int kTableRows = 100000;
constexpr int kBatch = 10000;

// A table of a bench source: its columns as declared, rows x = 1..rows of
// the values given, an index TABLE_COLUMN on its first column.
struct BenchTable {
  std::string name, columns;
  int rows;
  std::string values;
};

// A bench source with its tables, made once by each accessor below.
SqliteLookupDb* NewBenchDb(const char* dsn, const std::vector<BenchTable>& tables) {
  auto* d = new SqliteLookupDb(dsn);
  for (const BenchTable& t : tables) {
    std::string names, first;  // "NAME TYPE, NAME TYPE" to "NAME, NAME"
    for (size_t at = 0; at != std::string::npos;) {
      const size_t next = t.columns.find(", ", at);
      const std::string column = t.columns.substr(at, next == std::string::npos ? next : next - at);
      const std::string name = column.substr(0, column.find(' '));
      if (first.empty()) first = name;
      names += (names.empty() ? "" : ", ") + name;
      at = next == std::string::npos ? next : next + 2;
    }
    d->Exec("CREATE TABLE " + t.name + " (" + t.columns + ")");
    d->Fill(t.name, names, t.rows, t.values);
    d->Exec("CREATE INDEX " + t.name + "_" + first + " ON " + t.name + " (" + first + ")");
  }
  return d;
}

SqliteLookupDb& Db() {
  static SqliteLookupDb* db =
      NewBenchDb("KVZPLOOKUPBENCH", {{"LKP", "NAME VARCHAR(10), CITY VARCHAR(20)", kTableRows, "'N' || x, 'City' || x"}});
  return *db;
}

// A lookup instance masking through the RDQ source; a derived instance
// defines its fields and options, then starts it.
struct BenchInstance {
  Svci svc;
  std::unique_ptr<Blki> blk;
  int rc = -1;
  BenchInstance(const std::u16string& table, SqliteLookupDb& db) {
    svc.Int(KVZP_OPR_METHOD, KVZP_METHOD_MASK).Int(KVZP_OPR_LDS_LIBRARY, KVZP_LDS_LIB_RDQLUW);
    svc.W(KVZP_OPR_LDS_TABLE, table).W(KVZP_OPR_LDS_CONNECTION_STRING, db.DsnW());
  }
  BenchInstance(const BenchInstance&) = delete;
  BenchInstance& operator=(const BenchInstance&) = delete;
  void Start() {
    blk = std::make_unique<Blki>(svc);
    rc = LkpInit(blk->Get(), svc.Get());
  }
  ~BenchInstance() {
    if (rc == 0) LkpTerminate(blk->Get());
  }
};

struct Instance : BenchInstance {
  Instance() : BenchInstance(u"LKP", Db()) {
    svc.Field(Column(u"NAME", KVZP_DT_CHAR, 10)).Field(Column(u"CITY", KVZP_DT_CHAR, 20));
    svc.W(KVZP_OPR_LKP_REPLACE, u"CITY").Int(KVZP_OPR_LKP_CACHESIZE, 4096);
    Start();
  }
};

void Fill(RowSet& rows) {
  for (int i = 0; i < kBatch; ++i)
    rows.Add({Cell::Char("N" + std::to_string(1 + (i * 7919) % kTableRows)), Cell::Char("x").Dst(24)});
}

SqliteLookupDb& TownsDb() {
  static SqliteLookupDb* db = NewBenchDb(
      "KVZPLOOKUPBENCHTOWNS",
      {{"TOWNS", "CODE VARCHAR(8), TOWN VARCHAR(40)", kTableRows,
        "printf('C%07d', x), substr('Town' || x || 'abcdefghijklmnopqrstuvwxyzabcdefghijklmnop', 1, 8 + x % 33)"}});
  return *db;
}

enum CacheMode { kMemoryOnly, kLargeSize, kNoCache };

struct TownsInstance : BenchInstance {
  explicit TownsInstance(CacheMode mode) : BenchInstance(u"TOWNS", TownsDb()) {
    svc.Field(Column(u"CODE", KVZP_DT_VARCHAR_SZ, 8)).Field(Column(u"TOWN", KVZP_DT_VARCHAR_SZ, 40));
    svc.W(KVZP_OPR_LKP_REPLACE, u"TOWN");
    if (mode == kMemoryOnly) svc.Int(KVZP_OPR_LKP_FLAGS, KVZP_FLAG_LOOKUP_CACHE | KVZP_FLAG_LOOKUP_USE_MEM_CACHE_ONLY);
    if (mode == kLargeSize) svc.Int(KVZP_OPR_LKP_CACHESIZE, 100000);
    if (mode == kNoCache) svc.Int(KVZP_OPR_LKP_FLAGS, KVZP_FLAG_LOOKUP_NOCACHE);
    Start();
  }
};

// Batch b of 10,000 codes; batches 0 to 9 together hold every code once.
void FillCodes(RowSet& rows, int b) {
  for (int i = 0; i < kBatch; ++i) {
    char code[16];
    snprintf(code, sizeof code, "C%07d", 1 + (b * kBatch + i) * 7919 % kTableRows);
    rows.Add({Cell::VarcharSz(code), Cell::VarcharSz("x").Dst(41)});
  }
}

// A batch of keys spread over the whole table, every row cached first
// (but for the reference without a cache).
void BM_LargeCacheWarm(benchmark::State& state) {
  const CacheMode mode = static_cast<CacheMode>(state.range(0));
  TownsInstance inst(mode);
  if (inst.rc != 0) {
    state.SkipWithError("Init failed");
    return;
  }
  if (mode != kNoCache) {
    for (int b = 0; b < kTableRows / kBatch; ++b) {
      RowSet all;
      FillCodes(all, b);
      if (LkpService(KVZP_METHOD_DEFAULT, inst.blk->Get(), all.Get()) != 0) {
        state.SkipWithError("Service failed");
        return;
      }
    }
  }
  RowSet rows;
  FillCodes(rows, 3);
  for (auto _ : state) {
    ClearProcessed(rows.Get());
    if (LkpService(KVZP_METHOD_DEFAULT, inst.blk->Get(), rows.Get()) != 0) state.SkipWithError("Service failed");
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.SetLabel(mode == kMemoryOnly ? "CACHE=MEM" : mode == kLargeSize ? "CACHESIZE=100000" : "CACHE=NO");
}

constexpr int kOrderKeys = 20000;
constexpr int kOrderRows = 3 * kOrderKeys;

// The rows of the input-order case: codes 1 to kOrderKeys, each three times
// in a row, or the same rows shuffled (always the same way).
std::vector<int> OrderedCodes(bool sorted) {
  std::vector<int> codes;
  codes.reserve(kOrderRows);
  for (int k = 1; k <= kOrderKeys; ++k) codes.insert(codes.end(), 3, k);
  if (!sorted) std::shuffle(codes.begin(), codes.end(), std::mt19937(69));
  return codes;
}

void BM_InputOrder(benchmark::State& state) {
  const bool sorted = state.range(0) != 0;
  const CacheMode mode = static_cast<CacheMode>(state.range(1));
  std::vector<int> codes = OrderedCodes(sorted);
  std::vector<std::unique_ptr<RowSet>> batches;
  for (size_t at = 0; at < codes.size(); at += kBatch) {
    auto rows = std::make_unique<RowSet>();
    for (size_t i = at; i < codes.size() && i < at + kBatch; ++i) {
      char code[16];
      snprintf(code, sizeof code, "C%07d", codes[i]);
      rows->Add({Cell::VarcharSz(code), Cell::VarcharSz("x").Dst(41)});
    }
    batches.push_back(std::move(rows));
  }
  TownsDb();
  for (auto _ : state) {
    state.PauseTiming();
    auto inst = std::make_unique<TownsInstance>(mode);
    if (inst->rc != 0) {
      state.SkipWithError("Init failed");
      return;
    }
    for (auto& rows : batches) ClearProcessed(rows->Get());
    state.ResumeTiming();
    for (auto& rows : batches)
      if (LkpService(KVZP_METHOD_DEFAULT, inst->blk->Get(), rows->Get()) != 0) state.SkipWithError("Service failed");
    state.PauseTiming();
    inst.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kOrderRows);
  state.SetLabel(std::string(sorted ? "sorted " : "shuffled ") + (mode == kMemoryOnly ? "CACHE=MEM" : "CACHE=NO"));
}

void BM_PlainLookupCold(benchmark::State& state) {
  RowSet rows;
  Fill(rows);
  for (auto _ : state) {
    state.PauseTiming();
    auto inst = std::make_unique<Instance>();
    if (inst->rc != 0) {
      state.SkipWithError("Init failed");
      return;
    }
    ClearProcessed(rows.Get());
    state.ResumeTiming();
    if (LkpService(KVZP_METHOD_DEFAULT, inst->blk->Get(), rows.Get()) != 0) state.SkipWithError("Service failed");
    state.PauseTiming();
    inst.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_PlainLookupWarm(benchmark::State& state) {
  RowSet rows;
  Fill(rows);
  Instance inst;
  if (inst.rc != 0) {
    state.SkipWithError("Init failed");
    return;
  }
  ClearProcessed(rows.Get());
  LkpService(KVZP_METHOD_DEFAULT, inst.blk->Get(), rows.Get());  // every key into the cache
  for (auto _ : state) {
    ClearProcessed(rows.Get());
    if (LkpService(KVZP_METHOD_DEFAULT, inst.blk->Get(), rows.Get()) != 0) state.SkipWithError("Service failed");
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

constexpr int kLongRows = 20000;

// 20,000 values of 250 characters, in a VARCHAR(8) column (SQLite keeps
// them whole) and in a VARCHAR(255) that fits them.
SqliteLookupDb& LongDb() {
  static const char* const values = "printf('C%07d', x), printf('%06d', x) || substr(hex(zeroblob(122)), 1, 244)";
  static SqliteLookupDb* db =
      NewBenchDb("KVZPLOOKUPBENCHLONG", {{"SHORT", "CODE VARCHAR(8), V VARCHAR(8)", kLongRows, values},
                                         {"FITS", "CODE VARCHAR(8), V VARCHAR(255)", kLongRows, values}});
  return *db;
}

enum LongCase { kOverLong, kOverLongMemoryOnly, kFitting };

// Values longer than their column, looked up warm (every key cached, most
// of the values past the cache's memory, so in its spill file), against the
// same values in a column that fits them; and drawn at random.
void BM_LongValues(benchmark::State& state) {
  const LongCase which = static_cast<LongCase>(state.range(0));
  const bool random = state.range(1) != 0;
  Svci svc;
  if (!random) svc.Field(Column(u"CODE", KVZP_DT_VARCHAR_SZ, 8));
  svc.Field(Column(u"V", KVZP_DT_VARCHAR_SZ, 250));
  svc.Int(KVZP_OPR_METHOD, random ? KVZP_METHOD_RANDOM : KVZP_METHOD_MASK).Int(KVZP_OPR_LDS_LIBRARY, KVZP_LDS_LIB_RDQLUW);
  svc.W(KVZP_OPR_LDS_TABLE, which == kFitting ? u"FITS" : u"SHORT").W(KVZP_OPR_LDS_CONNECTION_STRING, LongDb().DsnW());
  svc.W(KVZP_OPR_LKP_REPLACE, u"V");
  if (which == kOverLongMemoryOnly && !random)
    svc.Int(KVZP_OPR_LKP_FLAGS, KVZP_FLAG_LOOKUP_CACHE | KVZP_FLAG_LOOKUP_USE_MEM_CACHE_ONLY);
  Blki blk(svc);
  if (LkpInit(blk.Get(), svc.Get()) != 0) {
    state.SkipWithError("Init failed");
    return;
  }
  RowSet rows;
  for (int i = 0; i < kBatch; ++i) {
    char code[16];
    snprintf(code, sizeof code, "C%07d", 1 + (i * 7919) % kLongRows);
    if (random)
      rows.Add({Cell::VarcharSz("x").Dst(260)});
    else
      rows.Add({Cell::VarcharSz(code), Cell::VarcharSz("x").Dst(260)});
  }
  ClearProcessed(rows.Get());
  if (LkpService(KVZP_METHOD_DEFAULT, blk.Get(), rows.Get()) != 0) state.SkipWithError("Service failed");
  for (auto _ : state) {
    ClearProcessed(rows.Get());
    if (LkpService(KVZP_METHOD_DEFAULT, blk.Get(), rows.Get()) != 0) state.SkipWithError("Service failed");
  }
  LkpTerminate(blk.Get());
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.SetLabel(std::string(random ? "RAN_LKP " : "LKP ") +
                 (which == kFitting ? "VARCHAR(255)" : which == kOverLong ? "VARCHAR(8)" : "VARCHAR(8) CACHE=MEM"));
}

SqliteLookupDb& NumbersDb() {
  static SqliteLookupDb* db = NewBenchDb(
      "KVZPLOOKUPBENCHNUMS", {{"NUMS", "K INTEGER, BIG BIGINT, AMOUNT NUMERIC", kTableRows, "x, x * 4294967311, x * 7 + 0.25"},
                              {"REALS", "K REAL, D VARCHAR(8)", kTableRows, "x * 0.5, 'r' || x"}});
  return *db;
}

struct NumbersInstance : BenchInstance {
  explicit NumbersInstance(bool cache) : BenchInstance(u"NUMS", NumbersDb()) {
    svc.Field(Column(u"K", KVZP_DT_INTEGER)).Field(Column(u"BIG", KVZP_DT_LONG_LONG));
    svc.Field(Column(u"AMOUNT", KVZP_DT_VARCHAR_SZ, 30));
    svc.W(KVZP_OPR_LKP_REPLACE, u"BIG,AMOUNT");
    svc.Int(KVZP_OPR_LKP_FLAGS, cache ? KVZP_FLAG_LOOKUP_CACHE | KVZP_FLAG_LOOKUP_USE_MEM_CACHE_ONLY
                                      : KVZP_FLAG_LOOKUP_NOCACHE);
    Start();
  }
};

// Arg 0: no cache, every key to the table; 1: every key from a warm cache.
void BM_NumberLookup(benchmark::State& state) {
  const bool cache = state.range(0) != 0;
  NumbersInstance inst(cache);
  if (inst.rc != 0) {
    state.SkipWithError("Init failed");
    return;
  }
  RowSet rows;
  for (int i = 0; i < kBatch; ++i)
    rows.Add({Cell::Int(1 + (i * 7919) % kTableRows), Cell::LongLong(0), Cell::VarcharSz("x").Dst(31)});
  if (cache) LkpService(KVZP_METHOD_DEFAULT, inst.blk->Get(), rows.Get());
  for (auto _ : state) {
    ClearProcessed(rows.Get());
    if (LkpService(KVZP_METHOD_DEFAULT, inst.blk->Get(), rows.Get()) != 0) state.SkipWithError("Service failed");
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.SetLabel(cache ? "CACHE=MEM" : "CACHE=NO");
}

// Number texts as keys of a REAL column, every key to the table.
void BM_RealKeyLookup(benchmark::State& state) {
  Svci svc;
  svc.Field(Column(u"K", KVZP_DT_VARCHAR_SZ, 24)).Field(Column(u"D", KVZP_DT_VARCHAR_SZ, 8));
  svc.Int(KVZP_OPR_METHOD, KVZP_METHOD_MASK).Int(KVZP_OPR_LDS_LIBRARY, KVZP_LDS_LIB_RDQLUW);
  svc.W(KVZP_OPR_LDS_TABLE, u"REALS").W(KVZP_OPR_LDS_CONNECTION_STRING, NumbersDb().DsnW());
  svc.W(KVZP_OPR_LKP_REPLACE, u"D").Int(KVZP_OPR_LKP_FLAGS, KVZP_FLAG_LOOKUP_NOCACHE);
  Blki blk(svc);
  if (LkpInit(blk.Get(), svc.Get()) != 0) {
    state.SkipWithError("Init failed");
    return;
  }
  RowSet rows;
  for (int i = 0; i < kBatch; ++i) {
    const int x = 1 + (i * 7919) % kTableRows;
    rows.Add({Cell::VarcharSz(std::to_string(x / 2) + (x % 2 != 0 ? ".5" : "")), Cell::VarcharSz("x").Dst(9)});
  }
  for (auto _ : state) {
    ClearProcessed(rows.Get());
    if (LkpService(KVZP_METHOD_DEFAULT, blk.Get(), rows.Get()) != 0) state.SkipWithError("Service failed");
  }
  LkpTerminate(blk.Get());
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.SetLabel("CACHE=NO");
}

BENCHMARK(BM_PlainLookupCold)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_NumberLookup)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RealKeyLookup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLookupWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InputOrder)
    ->Args({1, kMemoryOnly})
    ->Args({1, kNoCache})
    ->Args({0, kMemoryOnly})
    ->Args({0, kNoCache})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_LargeCacheWarm)->Arg(kMemoryOnly)->Arg(kLargeSize)->Arg(kNoCache)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongValues)
    ->Args({kOverLong, 0})
    ->Args({kOverLongMemoryOnly, 0})
    ->Args({kFitting, 0})
    ->Args({kOverLong, 1})
    ->Args({kFitting, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
