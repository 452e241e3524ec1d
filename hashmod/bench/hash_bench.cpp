// mod_hash_digest beside raw OpenSSL EVP SHA-256 and HMAC-SHA256 of the
// same bytes, on one thread and on two threads with a handle each (items per
// second over wall time: the two-thread figure over the one-thread figure is
// what a second core gains).
#include <benchmark/benchmark.h>

#include <string>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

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

DP_INIT_OP_DEF SeedOption(int32_t value) {
  DP_INIT_OP_DEF seed{};
  KvzpSetHeader(&seed.hdr, KVZP_EYE_OPRA);
  seed.operandId = KVZP_OPR_HASHLIB_SEED;
  seed.valueKind = KVZP_OPVAL_INT;
  seed.value.iValue = value;
  return seed;
}

// Each thread digests through a handle of its own.
void ThreadDigests(benchmark::State& state, bool keyed) {
  std::string value = Value(static_cast<size_t>(state.range(0)));
  DP_INIT_OP_DEF seed = SeedOption(42 + state.thread_index());
  int32_t h = 0, source = 0;
  if (mod_hash_init(&h, keyed ? &seed : nullptr, &source) != 0) state.SkipWithError("mod_hash_init failed");
  uint8_t out[32];
  uint64_t length = 0;
  for (auto _ : state) {
    mod_hash_digest(h, value.data(), value.size(), out, &length);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
  mod_hash_term(h);
}

void ModDigestThreads(benchmark::State& state) { ThreadDigests(state, false); }
void ModHmacThreads(benchmark::State& state) { ThreadDigests(state, true); }

// Raw OpenSSL HMAC-SHA256 under a 4-byte key, a MAC context per thread.
void RawHmacThreads(benchmark::State& state) {
  std::string value = Value(static_cast<size_t>(state.range(0)));
  const unsigned char key[4] = {42, 0, 0, 0};
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  EVP_MAC_CTX* ctx = mac != nullptr ? EVP_MAC_CTX_new(mac) : nullptr;
  char digest[] = "SHA256";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_construct_end()};
  if (ctx == nullptr || EVP_MAC_init(ctx, key, sizeof key, params) != 1) state.SkipWithError("HMAC unavailable");
  unsigned char out[32];
  size_t n = 0;
  for (auto _ : state) {
    EVP_MAC_init(ctx, key, sizeof key, nullptr);
    EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(value.data()), value.size());
    EVP_MAC_final(ctx, out, &n, sizeof out);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
  EVP_MAC_CTX_free(ctx);
  EVP_MAC_free(mac);
}

// Raw OpenSSL SHA-256, a digest context per thread.
void RawSha256Threads(benchmark::State& state) {
  RawEvpSha256(state);
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(ModDigestThreads)->Arg(64)->Threads(1)->Threads(2)->UseRealTime();
BENCHMARK(RawSha256Threads)->Arg(64)->Threads(1)->Threads(2)->UseRealTime();
BENCHMARK(ModHmacThreads)->Arg(64)->Threads(1)->Threads(2)->UseRealTime();
BENCHMARK(RawHmacThreads)->Arg(64)->Threads(1)->Threads(2)->UseRealTime();
BENCHMARK(ModDigest)->Arg(16)->Arg(64);
BENCHMARK(RawEvpSha256)->Arg(16)->Arg(64);
BENCHMARK(ModDigestKeyed)->Arg(16)->Arg(64);
BENCHMARK_MAIN();
