// Hot text conversions: the own UTF-8 codec and the code-page path of the
// string forms, beside memcpy and ICU on the same data: ucnv_convert, a
// cached converter (ucnv_toUChars / ucnv_fromUChars) and u_strFromUTF8 /
// u_strToUTF8.
#include <benchmark/benchmark.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <cstring>
#include <string>
#include <vector>

#include "icu_reference.h"
#include "kvzp_dataconv.h"

namespace {

// A column-like value of n characters: mostly ASCII with some Latin-1.
std::string Latin1Text(size_t n) {
  // Appends one of the words below until the text reaches n bytes, picking each word by the length
  // built so far modulo 5; the resize then cuts the last word so that the result is exactly n
  // bytes, one per character.
  std::string s;
  // The literal is split after the escape because a hex escape takes every hex digit that follows,
  // so a following 'e' would otherwise become part of the escaped byte.
  const char* words[] = {"M\xFCller ", "Stra\xDF" "e ", "caf\xE9 ", "12345 ", "Name "};
  while (s.size() < n) s += words[s.size() % 5];
  s.resize(n);
  return s;
}

// Encodes each byte as the Latin-1 code point of the same value: bytes below 0x80 stay single, the
// others become two bytes, so the output is at most twice the input. For 0xE9: 0xC0 | (0xE9 >> 6)
// = 0xC3, then 0x80 | (0xE9 & 0x3F) = 0xA9.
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

// Each Latin-1 byte is the code point of the same value, so every byte becomes exactly one UTF-16
// unit and no surrogate pairs can arise.
std::u16string Utf16Of(const std::string& latin1) {
  std::u16string out;
  for (unsigned char c : latin1) out += static_cast<char16_t>(c);
  return out;
}

// Value-initialized, so every field other than the code page and the DBMS type stays zero.
CodePageDesc Desc(uint32_t codePage) {
  CodePageDesc d{};
  d.codePage = codePage;
  d.dbmsType = '*';
  return d;
}

// A global object, so data conversion is started before main runs any benchmark and ended after
// main returns.
struct Started {
  Started() { KVZPInitDataConversion(); }
  ~Started() { KVZPTermDataConversion(); }
};
Started g_started;

// Baseline: copies the UTF-8 bytes without converting them, and counts the same source bytes as
// the UTF-8 conversions do, so the rates compare directly.
void BM_Memcpy(benchmark::State& state) {
  std::string src = Utf8Of(Latin1Text(static_cast<size_t>(state.range(0))));
  std::vector<char> dst(src.size() * 2 + 2);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
}

// UTF-8 never yields more UTF-16 units than it has bytes, so one unit per source byte plus one is
// room enough. The capacity here is given in units, whereas the string forms below take it in
// bytes.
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

// Latin-1 units need at most two UTF-8 bytes each, so three per unit plus one leaves spare room.
// Throughput counts the UTF-16 source bytes, two per unit.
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

// The status is reset every iteration because ICU functions return at once when they are handed a
// status that already holds an error.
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

// The UTF-16 source is passed as bytes, two per unit, matching the UTF-16LE name given as the
// source encoding.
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

// The raw single-byte text is already valid windows-1252, so it needs no preparation.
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
  // Code page 0 is fed UTF-8 for the own codec; any other code page gets the single-byte text
  // unchanged. The destination capacity is passed in bytes, two per unit.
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
  // The UTF-16 source is the same for both code pages; only the descriptor changes what the output
  // bytes are.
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

// ---- Code-page path against a cached ICU converter ----
// Arguments: text length in characters, code page (1252 or 1208).

std::string CodePageText(size_t n, uint32_t codePage) {
  std::string latin1 = Latin1Text(n);
  return codePage == 1208 ? Utf8Of(latin1) : latin1;
}

// Reference: the cached converter, single-byte text to terminated UTF-16.
void BM_IcuCachedToUChars(benchmark::State& state) {
  // The converter is fetched once, outside the timed loop, so that only the conversion itself is
  // measured. One unit per source byte plus one leaves room for the terminator that ucnv_toUChars
  // writes when space allows.
  uint32_t codePage = static_cast<uint32_t>(state.range(1));
  std::string src = CodePageText(static_cast<size_t>(state.range(0)), codePage);
  std::vector<UChar> dst(src.size() + 1);
  UConverter* cnv = IcuReferenceConverter(static_cast<int>(codePage));
  for (auto _ : state) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = ucnv_toUChars(cnv, dst.data(), static_cast<int32_t>(dst.size()), src.data(),
                              static_cast<int32_t>(src.size()), &status);
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
}

// Char -> WVarcharSz through the code page (the per-cell path of a provider).
void BM_CharToWVarcharSz(benchmark::State& state) {
  uint32_t codePage = static_cast<uint32_t>(state.range(1));
  std::string src = CodePageText(static_cast<size_t>(state.range(0)), codePage);
  std::vector<KVZP_WCHAR> dst(src.size() + 1);
  CodePageDesc desc = Desc(codePage);
  int32_t n = 0;
  for (auto _ : state) {
    // The length goes in by pointer, so it is set anew before each call and every iteration starts
    // from the full source length.
    int32_t length = static_cast<int32_t>(src.size());
    int rc = KVZPCnvCharToWVarcharSz(src.data(), &length, dst.data(), static_cast<int32_t>(dst.size() * 2), &n,
                                     &desc);
    benchmark::DoNotOptimize(rc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
}

// Reference: the cached converter, terminated UTF-16 to single-byte text.
void BM_IcuCachedFromUChars(benchmark::State& state) {
  uint32_t codePage = static_cast<uint32_t>(state.range(1));
  std::u16string src = Utf16Of(Latin1Text(static_cast<size_t>(state.range(0))));
  std::vector<char> dst(src.size() * 3 + 1);
  UConverter* cnv = IcuReferenceConverter(static_cast<int>(codePage));
  for (auto _ : state) {
    UErrorCode status = U_ZERO_ERROR;
    // A source length of -1 makes ICU read up to the terminator that c_str provides.
    int32_t n = ucnv_fromUChars(cnv, dst.data(), static_cast<int32_t>(dst.size()), src.c_str(), -1, &status);
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size() * 2));
}

// ---- Own UTF-8 codec against u_strFromUTF8 / u_strToUTF8 ----
// Arguments: text length in characters, 0 ASCII or 1 mixed (Latin-1 letters
// among ASCII).

std::string CodecLatin1(const benchmark::State& state) {
  // Argument 0 replaces every byte at or above 0x80 with 'u', giving pure ASCII of the same
  // length; argument 1 keeps the mixed text.
  std::string s = Latin1Text(static_cast<size_t>(state.range(0)));
  if (state.range(1) == 0)
    for (char& c : s)
      if (static_cast<unsigned char>(c) >= 0x80) c = 'u';
  return s;
}

void BM_IcuStrFromUTF8(benchmark::State& state) {
  std::string src = Utf8Of(CodecLatin1(state));
  std::vector<UChar> dst(src.size() + 1);
  for (auto _ : state) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = 0;
    u_strFromUTF8(dst.data(), static_cast<int32_t>(dst.size()), &n, src.data(), static_cast<int32_t>(src.size()),
                  &status);
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
}

void BM_Utf8To16(benchmark::State& state) {
  // The same input as the ICU case above, so that both rates describe identical data; rc is kept
  // as well so that the call cannot be dropped.
  std::string src = Utf8Of(CodecLatin1(state));
  std::vector<KVZP_WCHAR> dst(src.size() + 1);
  int32_t n = 0;
  for (auto _ : state) {
    int rc = Convert8To16(dst.data(), static_cast<int32_t>(dst.size()), src.data(), static_cast<int32_t>(src.size()),
                          &n);
    benchmark::DoNotOptimize(rc);
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
}

void BM_IcuStrToUTF8(benchmark::State& state) {
  std::u16string src = Utf16Of(CodecLatin1(state));
  std::vector<char> dst(src.size() * 3 + 1);
  for (auto _ : state) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = 0;
    u_strToUTF8(dst.data(), static_cast<int32_t>(dst.size()), &n, src.data(), static_cast<int32_t>(src.size()),
                &status);
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size() * 2));
}

void BM_Utf16To8(benchmark::State& state) {
  std::u16string src = Utf16Of(CodecLatin1(state));
  std::vector<char> dst(src.size() * 3 + 1);
  int32_t n = 0;
  for (auto _ : state) {
    int rc = Convert16To8(dst.data(), static_cast<int32_t>(dst.size()), src.data(), static_cast<int32_t>(src.size()),
                          &n);
    benchmark::DoNotOptimize(rc);
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size() * 2));
}

// Terminated texts: u_strToUTF8 / u_strFromUTF8 with length -1 beside the
// string forms with code page 0.
void BM_IcuStrToUTF8Terminated(benchmark::State& state) {
  std::u16string src = Utf16Of(CodecLatin1(state));
  std::vector<char> dst(src.size() * 3 + 1);
  for (auto _ : state) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = 0;
    // With length -1 ICU must also find the end of the text itself, just as the terminated string
    // forms do.
    u_strToUTF8(dst.data(), static_cast<int32_t>(dst.size()), &n, src.c_str(), -1, &status);
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size() * 2));
}

void BM_WVarcharSzToVarcharSzUtf8(benchmark::State& state) {
  std::u16string src = Utf16Of(CodecLatin1(state));
  std::vector<char> dst(src.size() * 3 + 1);
  int32_t n = 0;
  for (auto _ : state) {
    // No code-page descriptor is passed here, unlike the Desc-based cases above.
    int rc = KVZPCnvWVarcharSzToVarcharSz(src.c_str(), nullptr, dst.data(), static_cast<int32_t>(dst.size()), &n,
                                          nullptr);
    benchmark::DoNotOptimize(rc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size() * 2));
}

void BM_IcuStrFromUTF8Terminated(benchmark::State& state) {
  std::string src = Utf8Of(CodecLatin1(state));
  std::vector<UChar> dst(src.size() + 1);
  for (auto _ : state) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = 0;
    u_strFromUTF8(dst.data(), static_cast<int32_t>(dst.size()), &n, src.c_str(), -1, &status);
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
}

void BM_VarcharSzToWVarcharSzUtf8(benchmark::State& state) {
  std::string src = Utf8Of(CodecLatin1(state));
  std::vector<KVZP_WCHAR> dst(src.size() + 1);
  int32_t n = 0;
  for (auto _ : state) {
    int rc = KVZPCnvVarcharSzToWVarcharSz(src.c_str(), nullptr, dst.data(), static_cast<int32_t>(dst.size() * 2), &n,
                                          nullptr);
    benchmark::DoNotOptimize(rc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
}

// Registers six argument pairs (length, code page): 8, 32 and 256 characters for 1252, then the
// same lengths for 1208.
void CodePageArgs(benchmark::internal::Benchmark* b) {
  for (int cp : {1252, 1208})
    for (int n : {8, 32, 256}) b->Args({n, cp});
}

// Registers six argument pairs (length, mixed): the three lengths as pure ASCII, then the same
// lengths with Latin-1 letters mixed in.
void CodecArgs(benchmark::internal::Benchmark* b) {
  for (int mixed : {0, 1})
    for (int n : {8, 32, 256}) b->Args({n, mixed});
}

}  // namespace

// Each ICU reference is registered directly before the conversion it is measured against, so the
// two appear side by side in the report.
BENCHMARK(BM_IcuCachedToUChars)->Apply(CodePageArgs);
BENCHMARK(BM_CharToWVarcharSz)->Apply(CodePageArgs);
BENCHMARK(BM_IcuCachedFromUChars)->Apply(CodePageArgs);
BENCHMARK(BM_WVarcharSzToVarcharSz)->Apply(CodePageArgs);
BENCHMARK(BM_IcuStrFromUTF8)->Apply(CodecArgs);
BENCHMARK(BM_Utf8To16)->Apply(CodecArgs);
BENCHMARK(BM_IcuStrToUTF8)->Apply(CodecArgs);
BENCHMARK(BM_Utf16To8)->Apply(CodecArgs);
BENCHMARK(BM_IcuStrFromUTF8Terminated)->Apply(CodecArgs);
BENCHMARK(BM_VarcharSzToWVarcharSzUtf8)->Apply(CodecArgs);
BENCHMARK(BM_IcuStrToUTF8Terminated)->Apply(CodecArgs);
BENCHMARK(BM_WVarcharSzToVarcharSzUtf8)->Apply(CodecArgs);

// The basic conversions run at 32 and 1024 characters only, without the code-page or mixed-text
// argument.
BENCHMARK(BM_Memcpy)->Arg(32)->Arg(1024);
BENCHMARK(BM_Convert8To16)->Arg(32)->Arg(1024);
BENCHMARK(BM_Convert16To8)->Arg(32)->Arg(1024);
BENCHMARK(BM_IcuConvertUtf8ToUtf16)->Arg(32)->Arg(1024);
BENCHMARK(BM_IcuConvertUtf16ToUtf8)->Arg(32)->Arg(1024);
BENCHMARK(BM_IcuConvertCp1252ToUtf16)->Arg(32)->Arg(1024);
// Runs both 32 and 1024 characters through the own codec (code page 0) and through the 1252
// converter path.
BENCHMARK(BM_VarcharSzToWVarcharSz)->Args({32, 0})->Args({1024, 0})->Args({32, 1252})->Args({1024, 1252});

// Supplies main, which runs the registered benchmarks after g_started has begun data conversion.
BENCHMARK_MAIN();
