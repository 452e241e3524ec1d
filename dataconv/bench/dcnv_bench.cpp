// Hot text conversions: the own UTF-8 codec and the code-page path of the
// string forms, beside memcpy and ICU's ucnv_convert on the same data.
#include <benchmark/benchmark.h>
#include <unicode/ucnv.h>

#include <cstring>
#include <string>
#include <vector>

#include "kvzp_dataconv.h"

namespace {

// A column-like value of n characters: mostly ASCII with some Latin-1.
std::string Latin1Text(size_t n) {
  std::string s;
  const char* words[] = {"M\xFCller ", "Stra\xDF" "e ", "caf\xE9 ", "12345 ", "Name "};
  while (s.size() < n) s += words[s.size() % 5];
  s.resize(n);
  return s;
}

std::string Utf8Of(const std::string& latin1) {
  std::string out;
  for (unsigned char c : latin1) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string Utf16Of(const std::string& latin1) {
  std::u16string out;
  for (unsigned char c : latin1) out += static_cast<char16_t>(c);
  return out;
}

CodePageDesc Desc(uint32_t codePage) {
  CodePageDesc d{};
  d.codePage = codePage;
  d.dbmsType = '*';
  return d;
}

struct Started {
  Started() { KVZPInitDataConversion(); }
  ~Started() { KVZPTermDataConversion(); }
};
Started g_started;

void BM_Memcpy(benchmark::State& state) {
  std::string src = Utf8Of(Latin1Text(static_cast<size_t>(state.range(0))));
  std::vector<char> dst(src.size() * 2 + 2);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
}

void BM_Convert8To16(benchmark::State& state) {
  std::string src = Utf8Of(Latin1Text(static_cast<size_t>(state.range(0))));
  std::vector<KVZP_WCHAR> dst(src.size() + 1);
  int32_t n = 0;
  for (auto _ : state) {
    Convert8To16(dst.data(), static_cast<int32_t>(dst.size()), src.data(), static_cast<int32_t>(src.size()), &n);
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
}

void BM_Convert16To8(benchmark::State& state) {
  std::u16string src = Utf16Of(Latin1Text(static_cast<size_t>(state.range(0))));
  std::vector<char> dst(src.size() * 3 + 1);
  int32_t n = 0;
  for (auto _ : state) {
    Convert16To8(dst.data(), static_cast<int32_t>(dst.size()), src.data(), static_cast<int32_t>(src.size()), &n);
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size() * 2));
}

void BM_IcuConvertUtf8ToUtf16(benchmark::State& state) {
  std::string src = Utf8Of(Latin1Text(static_cast<size_t>(state.range(0))));
  std::vector<char> dst(src.size() * 2 + 2);
  for (auto _ : state) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = ucnv_convert("UTF-16LE", "UTF-8", dst.data(), static_cast<int32_t>(dst.size()), src.data(),
                             static_cast<int32_t>(src.size()), &status);
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
}

void BM_IcuConvertUtf16ToUtf8(benchmark::State& state) {
  std::u16string src = Utf16Of(Latin1Text(static_cast<size_t>(state.range(0))));
  std::vector<char> dst(src.size() * 3 + 1);
  for (auto _ : state) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = ucnv_convert("UTF-8", "UTF-16LE", dst.data(), static_cast<int32_t>(dst.size()),
                             reinterpret_cast<const char*>(src.data()), static_cast<int32_t>(src.size() * 2), &status);
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size() * 2));
}

void BM_IcuConvertCp1252ToUtf16(benchmark::State& state) {
  std::string src = Latin1Text(static_cast<size_t>(state.range(0)));
  std::vector<char> dst(src.size() * 2 + 2);
  for (auto _ : state) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = ucnv_convert("UTF-16LE", "windows-1252", dst.data(), static_cast<int32_t>(dst.size()), src.data(),
                             static_cast<int32_t>(src.size()), &status);
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
}

// VarcharSz -> WVarcharSz, code page 0 (own codec) or 1252 (converters).
void BM_VarcharSzToWVarcharSz(benchmark::State& state) {
  uint32_t codePage = static_cast<uint32_t>(state.range(1));
  std::string latin1 = Latin1Text(static_cast<size_t>(state.range(0)));
  std::string src = codePage == 0 ? Utf8Of(latin1) : latin1;
  std::vector<KVZP_WCHAR> dst(src.size() + 1);
  CodePageDesc desc = Desc(codePage);
  int32_t n = 0;
  for (auto _ : state) {
    int rc = KVZPCnvVarcharSzToWVarcharSz(src.c_str(), nullptr, dst.data(), static_cast<int32_t>(dst.size() * 2), &n,
                                          &desc);
    benchmark::DoNotOptimize(rc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
}

// WVarcharSz -> VarcharSz, code page 0 or 1252.
void BM_WVarcharSzToVarcharSz(benchmark::State& state) {
  uint32_t codePage = static_cast<uint32_t>(state.range(1));
  std::u16string src = Utf16Of(Latin1Text(static_cast<size_t>(state.range(0))));
  std::vector<char> dst(src.size() * 3 + 1);
  CodePageDesc desc = Desc(codePage);
  int32_t n = 0;
  for (auto _ : state) {
    int rc = KVZPCnvWVarcharSzToVarcharSz(src.c_str(), nullptr, dst.data(), static_cast<int32_t>(dst.size()), &n,
                                          &desc);
    benchmark::DoNotOptimize(rc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size() * 2));
}

}  // namespace

BENCHMARK(BM_Memcpy)->Arg(32)->Arg(1024);
BENCHMARK(BM_Convert8To16)->Arg(32)->Arg(1024);
BENCHMARK(BM_Convert16To8)->Arg(32)->Arg(1024);
BENCHMARK(BM_IcuConvertUtf8ToUtf16)->Arg(32)->Arg(1024);
BENCHMARK(BM_IcuConvertUtf16ToUtf8)->Arg(32)->Arg(1024);
BENCHMARK(BM_IcuConvertCp1252ToUtf16)->Arg(32)->Arg(1024);
BENCHMARK(BM_VarcharSzToWVarcharSz)->Args({32, 0})->Args({1024, 0})->Args({32, 1252})->Args({1024, 1252});
BENCHMARK(BM_WVarcharSzToVarcharSz)->Args({32, 0})->Args({1024, 0})->Args({32, 1252})->Args({1024, 1252});

BENCHMARK_MAIN();
