// Memory of one parse: a 1 MB specification must not cost memory in
// proportion to its tokens. Peak resident memory is process-wide, so this
// runs as a program of its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "parser_spec_texts.h"
#include "parser_test_support.h"

namespace {

::testing::Environment* const kEnv = ::testing::AddGlobalTestEnvironment(new kvzptest::ParserEnvironment);

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// A field of /proc/self/status in kB, or -1.
long StatusKb(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, field.size() + 1, field + ":") == 0) return std::stol(line.substr(field.size() + 1));
  return -1;
}

// Starts a new peak: the kernel sets the high-water mark to the current size.
bool ResetPeak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  return static_cast<bool>(out);
}

// Growth of the resident peak over the current size while `run` runs, in MB.
template <typename Run>
double PeakGrowthMb(Run run) {
  if (!ResetPeak()) return -1;
  const long before = StatusKb("VmRSS");
  run();
  const long peak = StatusKb("VmHWM");
  if (before < 0 || peak < 0) return -1;
  return static_cast<double>(peak - before) / 1024.0;
}

TEST(ParserMemory, OneMegabyteSpecificationPeaksUnder40MB) {
  const std::u16string text = kvzp_test::U16(kvzptest::LargeSpecification(1 << 20));
  kvzptest::Request request(text);

  int rc = -1;
  const double counting = PeakGrowthMb([&] { rc = request.Count(); });
  ASSERT_EQ(rc, 0);
  EXPECT_GT(request.params().iKeyValueUsed, 40000);

  // The filling pass, with the caller's items allocated beforehand.
  kvzptest::Request filling(text);
  ASSERT_EQ(filling.Count(), 0);
  Params& p = filling.params();
  std::vector<DP_KVPAIR_DEF> items(static_cast<size_t>(p.iKeyValueUsed));
  std::vector<KVZP_WCHAR> keys(items.size() * static_cast<size_t>(p.iMaxKeyBytes / 2 + 1), 0);
  std::vector<KVZP_WCHAR> values(items.size() * static_cast<size_t>(p.iMaxValueBytes / 2 + 1), 0);
  for (size_t i = 0; i < items.size(); ++i) {
    std::memcpy(items[i].hdr.eyeCatcher, KVZP_EYE_KVPA, 4);
    items[i].hdr.version = KVZP_STRUCT_VERSION;
    items[i].pKey = keys.data() + i * static_cast<size_t>(p.iMaxKeyBytes / 2 + 1);
    items[i].iKeyBytes = p.iMaxKeyBytes;
    items[i].pValue = values.data() + i * static_cast<size_t>(p.iMaxValueBytes / 2 + 1);
    items[i].iValueBytes = p.iMaxValueBytes;
  }
  p.pKeyValueArr = items.data();
  p.iKeyValueCount = static_cast<int32_t>(items.size());
  const double fill = PeakGrowthMb([&] { rc = Parser_Service(&p); });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(kvzptest::FetchErrors(), std::vector<kvzptest::Record>{});

  std::printf("peak growth: counting pass %.1f MB, filling pass %.1f MB\n", counting, fill);
  if (kSanitized || counting < 0) GTEST_SKIP() << "no meaningful peak under the sanitizers or without /proc";
  EXPECT_LT(counting, 40.0);
  EXPECT_LT(fill, 40.0);
}

}  // namespace
