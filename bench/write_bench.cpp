// The cost of writing text results through the C interface (Provider_Init
// and Provider_Service): HASH, AFF, NID, EML and LKP into VARCHAR_SZ and
// WVARCHAR_SZ fields, without a code page and with CP=37, into destination
// buffers of 64 bytes and of 32 KB. One pass masks a row set of 1,000 rows
// ten times (10,000 values); a case's name reads
// Write/<provider>/<type>/<cp>/<buffer bytes>. LKP reads an SQLite table
// (TOWNS, 1,000 rows) through unixODBC and the SQLite ODBC driver; the RDQ
// data source library must be on LD_LIBRARY_PATH (<build>/lib). Compare two
// builds with bench/compare_builds.py. AfterLong: CCN and EML on short rows
// after one long value.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "kvzp_paramgen.h"
#include "kvzp_parser.h"
#include "kvzp_provider.h"
#include "kvzp_testkit.h"
#ifdef KVZP_BENCH_SQLITE
#include "kvzp_testkit_sqlite.h"
#endif

namespace {

using kvzp_test::Cell;
using kvzp_test::RowSet;

constexpr int kRows = 1000, kPasses = 10;
constexpr char kLookupDsn[] = "KVZPWRITEBENCH";

// kPasses calls over the row set; false (the case skipped) when one fails.
bool ServePasses(benchmark::State& state, int32_t handle, DP_ROWSET_DEF* set) {
  for (int pass = 0; pass < kPasses; ++pass) {
    kvzp_test::ClearProcessed(set);
    int rc = Provider_Service(handle, KVZP_METHOD_DEFAULT, nullptr, set);
    if (rc != 0 && rc != -2) {
      state.SkipWithError(("Provider_Service answered " + std::to_string(rc)).c_str());
      return false;
    }
  }
  return true;
}

// ASCII in code page 37 (the letters, digits and marks of the values below).
std::string ToCp37(const std::string& ascii) {
  std::string out;
  for (unsigned char c : ascii) {
    unsigned char e = 0;
    if (c >= '0' && c <= '9') e = static_cast<unsigned char>(0xF0 + (c - '0'));
    else if (c >= 'A' && c <= 'I') e = static_cast<unsigned char>(0xC1 + (c - 'A'));
    else if (c >= 'J' && c <= 'R') e = static_cast<unsigned char>(0xD1 + (c - 'J'));
    else if (c >= 'S' && c <= 'Z') e = static_cast<unsigned char>(0xE2 + (c - 'S'));
    else if (c >= 'a' && c <= 'i') e = static_cast<unsigned char>(0x81 + (c - 'a'));
    else if (c >= 'j' && c <= 'r') e = static_cast<unsigned char>(0x91 + (c - 'j'));
    else if (c >= 's' && c <= 'z') e = static_cast<unsigned char>(0xA2 + (c - 's'));
    else if (c == ' ') e = 0x40;
    else if (c == '.') e = 0x4B;
    else if (c == '@') e = 0x7C;
    else if (c == '-') e = 0x60;
    else abort();  // a value of this program only
    out.push_back(static_cast<char>(e));
  }
  return out;
}

std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

struct Job {
  const char* name;
  // The specification with {T} (the type), {CP} and the lookup's DSN.
  std::string (*spec)(const std::string& type, const std::string& cp);
  // The values of row i, one per field; empty: NULL.
  std::vector<std::string> (*row)(int i);
  int destination;  // the field the provider writes
};

std::string HashSpec(const std::string& t, const std::string& cp) {
  return "PROVIDER=HASH, SRC=\"V\", DSTFLD=H, SEED=\"2718\", HASHMAX=999999, FLDDEF1=(NAME=V, DT=" + t +
         ", LEN=40" + cp + "), FLDDEF2=(NAME=H, DT=" + t + ", LEN=40" + cp + ")";
}
std::vector<std::string> HashRow(int i) { return {"First" + std::to_string(i % 5000) + " Last" + std::to_string(i), ""}; }

std::string AffSpec(const std::string& t, const std::string& cp) {
  return "PROVIDER=AFF, METHOD=HASH, SEED=\"ACME\", FLDDEF1=(NAME=V, DT=" + t + ", LEN=40" + cp + ")";
}
std::vector<std::string> AffRow(int i) {
  std::string n = std::to_string(100000 + i);
  return {"Customer " + n + " Ltd"};
}

std::string NidSpec(const std::string& t, const std::string& cp) {
  return "PROVIDER=NID, SWITCH=ES, FLDDEF1=(NAME=V, DT=" + t + ", LEN=11" + cp + ")";
}
std::vector<std::string> NidRow(int i) {
  const int n = (i * 7919 + 12345) % 10000000;
  std::string digits = std::to_string(n);
  digits.insert(0, 7 - digits.size(), '0');
  return {digits + "TRWAGMYFPDXBNJZSQVHLCKE"[n % 23]};
}

std::string EmlSpec(const std::string& t, const std::string& cp) {
  return "PROVIDER=EML, METHOD=HASH, SEED=\"777\", FLDDEF1=(NAME=V, DT=" + t + ", LEN=30" + cp + ")";
}
std::vector<std::string> EmlRow(int i) {
  return {"u" + std::to_string(i) + ".n@ex" + std::to_string(i % 100) + ".com"};
}

std::string LkpSpec(const std::string& t, const std::string& cp) {
  return std::string("PROVIDER=LKP, SEARCH=\"CODE\", REPLACE=\"TOWN\", ID=TOWNS, LIB=RDQLUW, CONN=") + kLookupDsn +
         ", FLDDEF1=(NAME=CODE, DT=" + t + ", LEN=8" + cp + "), FLDDEF2=(NAME=TOWN, DT=" + t + ", LEN=30" + cp + ")";
}
std::vector<std::string> LkpRow(int i) { return {"C" + std::to_string(1 + (i * 7919) % 1000), ""}; }

const Job kJobs[] = {
    {"HASH", HashSpec, HashRow, 1}, {"AFF", AffSpec, AffRow, 0}, {"NID", NidSpec, NidRow, 0},
    {"EML", EmlSpec, EmlRow, 0},    {"LKP", LkpSpec, LkpRow, 1},
};

void Write(benchmark::State& state, const Job* job, bool wide, bool cp37, int32_t room, bool lookupReady) {
  if (std::string(job->name) == "LKP" && !lookupReady) {
    state.SkipWithError("built without the SQLite ODBC driver");
    return;
  }
  const std::string type = wide ? "WVARCHAR_SZ" : "VARCHAR_SZ";
  kvzp_test::SpecInstance instance;
  if (instance.Start(kvzp_test::U16(job->spec(type, cp37 ? ", CP=37" : ""))) != 0) {
    std::string why = "the instance did not start";
    for (const kvzp_test::ErrorRecord& e : instance.errors)
      why += "; " + std::to_string(e.code) + " " + (e.body.empty() ? e.text : e.body);
    state.SkipWithError(why.c_str());
    return;
  }
  const int16_t wideType = KVZP_DT_WVARCHAR_SZ;
  RowSet rows;
  for (int i = 0; i < kRows; ++i) {
    std::vector<Cell> cells;
    std::vector<std::string> values = job->row(i);
    for (size_t f = 0; f < values.size(); ++f) {
      Cell c = values[f].empty() ? Cell::Null(wide ? wideType : static_cast<int16_t>(KVZP_DT_VARCHAR_SZ))
               : wide            ? Cell::WVarcharSz(Wide(values[f]))
                                 : Cell::VarcharSz(cp37 ? ToCp37(values[f]) : values[f]);
      cells.push_back(c.Dst(static_cast<int>(f) == job->destination ? room : 8));
    }
    rows.Add(cells);
  }
  DP_ROWSET_DEF* set = rows.Get();
  size_t failed = 0;
  for (auto _ : state) {
    if (!ServePasses(state, instance.handle, set)) return;
    state.PauseTiming();
    std::vector<kvzp_test::ErrorRecord> errors = kvzp_test::DrainErrors(instance.handle);
    if (!errors.empty() && failed == 0 && getenv("KVZP_BENCH_SHOW") != nullptr)
      fprintf(stderr, "%s: %d %s\n", job->name, errors[0].code, errors[0].text.c_str());
    failed += errors.size();
    state.ResumeTiming();
  }
  // Every value must be masked: a failing cell costs otherwise than a write.
  for (int i = 0; i < kRows; ++i)
    if (rows.Status(static_cast<size_t>(i), static_cast<size_t>(job->destination)) != 0) ++failed;
  if (failed != 0) state.SkipWithError((std::to_string(failed) + " cells failed").c_str());
  state.SetItemsProcessed(state.iterations() * kRows * kPasses);
}

// CCN and EML keep a work buffer of the longest value an instance has seen:
// short rows after one value of 20,000 characters (long) must cost what
// they cost before it (fresh). Name: AfterLong/<provider>/<fresh|long>.
void AfterLong(benchmark::State& state, const char* provider, bool longFirst) {
  const bool ccn = std::string(provider) == "CCN";
  const std::string spec = ccn ? "PROVIDER=CCN, FLDDEF1=(NAME=V, DT=VARCHAR_SZ)"
                               : "PROVIDER=EML, METHOD=HASH, SEED=\"777\", FLDDEF1=(NAME=V, DT=VARCHAR_SZ)";
  kvzp_test::SpecInstance instance;
  if (instance.Start(kvzp_test::U16(spec)) != 0) {
    state.SkipWithError("the instance did not start");
    return;
  }
  if (longFirst) {
    RowSet once;
    const std::string value = ccn ? std::string(20000, '4') : std::string(19994, 'a') + "@x.com";
    once.Add({Cell::VarcharSz(value).Dst(20100)});
    Provider_Service(instance.handle, KVZP_METHOD_DEFAULT, nullptr, once.Get());
    kvzp_test::DrainErrors(instance.handle);
  }
  RowSet rows;
  for (int i = 0; i < kRows; ++i)
    rows.Add({Cell::VarcharSz(ccn ? (i % 2 == 0 ? "4111111111111111" : "5500000000000004")
                                  : "u" + std::to_string(i) + ".n@ex" + std::to_string(i % 100) + ".com")
                  .Dst(64)});
  DP_ROWSET_DEF* set = rows.Get();
  for (auto _ : state) {
    if (!ServePasses(state, instance.handle, set)) return;
  }
  size_t failed = kvzp_test::DrainErrors(instance.handle).size();
  for (int i = 0; i < kRows; ++i)
    if (rows.Status(static_cast<size_t>(i), 0) != 0) ++failed;
  if (failed != 0) state.SkipWithError((std::to_string(failed) + " cells failed").c_str());
  state.SetItemsProcessed(state.iterations() * kRows * kPasses);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  setenv("KVZPTRC", "0", 1);
  if (Parser_Init() != 0 || ParmGen_Init() != 0) return 1;
  {
    bool lookupReady = false;
#ifdef KVZP_BENCH_SQLITE
    kvzp_test::SqliteLookupDb db(kLookupDsn);
    lookupReady = db.Exec("CREATE TABLE TOWNS (CODE VARCHAR(8), TOWN VARCHAR(30))") &&
                  db.Fill("TOWNS", "CODE, TOWN", 1000, "'C' || x, 'Town ' || x || ' on the River'") &&
                  db.Exec("CREATE INDEX TOWNS_CODE ON TOWNS (CODE)");
    if (!lookupReady) fprintf(stderr, "write_bench: no lookup table: %s\n", db.LastError().c_str());
#endif
    // KVZP_BENCH_LIBS: the providers of another build (its lib/), for the
    // same cases over both.
    const char* libs = getenv("KVZP_BENCH_LIBS");
    kvzp_test::BenchFramework framework(libs != nullptr ? libs : kvzp_test::LibDir());
    if (!framework.Started()) return 1;
    for (const Job& job : kJobs)
      for (bool wide : {false, true})
        for (bool cp37 : {false, true})
          for (int32_t room : {64, 32768}) {
            const std::string name = std::string("Write/") + job.name + (wide ? "/WVARCHAR_SZ" : "/VARCHAR_SZ") +
                                     (cp37 ? "/CP37/" : "/none/") + std::to_string(room);
            benchmark::RegisterBenchmark(name.c_str(), Write, &job, wide, cp37, room, lookupReady)
                ->Unit(benchmark::kMillisecond);
          }
    for (const char* provider : {"CCN", "EML"})
      for (bool longFirst : {false, true})
        benchmark::RegisterBenchmark(
            (std::string("AfterLong/") + provider + (longFirst ? "/long" : "/fresh")).c_str(), AfterLong, provider,
            longFirst)
            ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
  }
  ParmGen_Term();
  Parser_Term();
  return 0;
}
