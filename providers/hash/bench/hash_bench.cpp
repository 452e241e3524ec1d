// Values per second through Provider_Service in 10,000-row batches: the
// native fold and the SHA-256 path of the hash module, beside raw OpenSSL
// SHA-256 (and the same fold of the digest) over the same values.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <openssl/evp.h>

#include "kvzp_provider.h"
#include "kvzp_testkit.h"

using namespace kvzp_test;

namespace {

constexpr int kRows = 10000;
constexpr size_t kValueBytes = 16;

std::vector<std::string> Values() {
  std::vector<std::string> values;
  uint32_t x = 12345;
  for (int i = 0; i < kRows; ++i) {
    std::string v;
    for (size_t k = 0; k < kValueBytes; ++k) {
      x = x * 1103515245u + 12345u;
      v.push_back(static_cast<char>('A' + (x >> 16) % 26));
    }
    values.push_back(v);
  }
  return values;
}

// One instance of PROVIDER=HASH: NAME CHAR(16) hashed into OUT INTEGER.
void ThroughService(benchmark::State& state, int32_t algorithm) {
  setenv("KVZPTRC", "0", 1);
  Framework fw;
  fw.ops.M(KVZP_OPR_LIBPATH, LibDir());
  if (Provider_FrmwInit(fw.Def()) != 0) {
    state.SkipWithError("framework start failed");
    return;
  }
  kvzp_test::Service svc({u"NAME", u"OUT"});
  svc.ops.W(KVZP_OPR_HASH_DSTFLD, u"OUT").Int(KVZP_OPR_HASH_ALGO, algorithm);
  DP_SVC_DEF* def = svc.Def();
  def->pFields->length = kValueBytes;
  def->pFields->pNext->dataType = KVZP_DT_INTEGER;
  def->pFields->pNext->length = 0;
  int32_t handle = 0;
  if (Provider_Init(&handle, "HASH", 4, def, 0) != 0) {
    state.SkipWithError("Provider_Init failed");
    Provider_FrmwTerm();
    return;
  }
  RowSet rows;
  for (const std::string& v : Values()) rows.Add({Cell::Char(v), Cell::Int(0).Dst(4)});
  DP_ROWSET_DEF* set = rows.Get();
  for (auto _ : state) {
    DP_ROW_DEF* r = set->pRowDefine;
    for (int i = 0; i < set->rowCount; ++i, r = r->pNext ? r->pNext : r + 1) r->bProcessed = 0;
    if (Provider_Service(handle, KVZP_METHOD_DEFAULT, nullptr, set) != 0) state.SkipWithError("Service failed");
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  Provider_Term(handle);
  Provider_FrmwTerm();
}

void BM_HashNativeFold(benchmark::State& state) { ThroughService(state, 5150); }
void BM_HashSha256(benchmark::State& state) { ThroughService(state, 5151); }

// Raw OpenSSL over the same values: one digest per value and its fold.
void BM_RawOpenSslSha256(benchmark::State& state) {
  std::vector<std::string> values = Values();
  EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  unsigned char digest[32];
  unsigned int n = 0;
  for (auto _ : state) {
    for (const std::string& v : values) {
      EVP_DigestInit_ex2(ctx, md, nullptr);
      EVP_DigestUpdate(ctx, v.data(), v.size());
      EVP_DigestFinal_ex(ctx, digest, &n);
      uint32_t h = 0;
      for (unsigned char b : digest) h = h * 5u + b;
      benchmark::DoNotOptimize(h % 2147483647u + 1u);
    }
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  EVP_MD_CTX_free(ctx);
  EVP_MD_free(md);
}

}  // namespace

BENCHMARK(BM_HashNativeFold);
BENCHMARK(BM_HashSha256);
BENCHMARK(BM_RawOpenSslSha256);
BENCHMARK_MAIN();
