// mod_hash_digest beside raw OpenSSL EVP SHA-256 of the same bytes.
#include <benchmark/benchmark.h>

#include <string>

#include <openssl/evp.h>

#include "kvzp_hashmod.h"

namespace {

std::string Value(size_t n) {
  std::string v;
  for (size_t i = 0; i < n; ++i) v += static_cast<char>('A' + i % 26);
  return v;
}

// Digests through a handle made with the option given (none: no key).
void Digests(benchmark::State& state, DP_INIT_OP_DEF* option) {
  std::string value = Value(static_cast<size_t>(state.range(0)));
  int32_t h = 0, source = 0;
  if (mod_hash_init(&h, option, &source) != 0) state.SkipWithError("mod_hash_init failed");
  uint8_t out[32];
  uint64_t length = 0;
  for (auto _ : state) {
    mod_hash_digest(h, value.data(), value.size(), out, &length);
    benchmark::DoNotOptimize(out);
  }
  mod_hash_term(h);
}

void ModDigest(benchmark::State& state) { Digests(state, nullptr); }

// Keyed by a seed (HMAC-SHA256).
void ModDigestKeyed(benchmark::State& state) {
  DP_INIT_OP_DEF seed{};
  KvzpSetHeader(&seed.hdr, KVZP_EYE_OPRA);
  seed.operandId = KVZP_OPR_HASHLIB_SEED;
  seed.valueKind = KVZP_OPVAL_INT;
  seed.value.iValue = 42;
  Digests(state, &seed);
}

// The best raw form: a fetched digest and one reused context.
void RawEvpSha256(benchmark::State& state) {
  std::string value = Value(static_cast<size_t>(state.range(0)));
  EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  uint8_t out[32];
  unsigned int n = 0;
  for (auto _ : state) {
    EVP_DigestInit_ex2(ctx, md, nullptr);
    EVP_DigestUpdate(ctx, value.data(), value.size());
    EVP_DigestFinal_ex(ctx, out, &n);
    benchmark::DoNotOptimize(out);
  }
  EVP_MD_CTX_free(ctx);
  EVP_MD_free(md);
}

}  // namespace

BENCHMARK(ModDigest)->Arg(16)->Arg(64);
BENCHMARK(RawEvpSha256)->Arg(16)->Arg(64);
BENCHMARK(ModDigestKeyed)->Arg(16)->Arg(64);
BENCHMARK_MAIN();
