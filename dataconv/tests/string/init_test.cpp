// Counted start and stop, and what the bridges need of it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "kvzp_dataconv.h"

namespace {

// A descriptor for the page with every other field zero; the DBMS type defaults to '*'.
CodePageDesc Desc(uint32_t codePage, uint8_t dbms = '*') {
  CodePageDesc d{};
  d.codePage = codePage;
  d.dbmsType = dbms;
  return d;
}

// Converts a zero-terminated narrow text into a 32-unit array, passing sizeof w (64). out is set
// only on success.
int ToWide(const CodePageDesc* d, const char* text, std::u16string* out = nullptr) {
  KVZP_WCHAR w[32];
  int32_t n = 0;
  int rc = KVZPCnvVarcharSzToWVarcharSz(text, nullptr, w, sizeof w, &n, d);
  if (rc == 0 && out != nullptr) *out = std::u16string(w, static_cast<size_t>(n));
  return rc;
}

// Every test leaves the library stopped, as it found it.

TEST(DataConvStart, CodePageZeroNeedsNoStart) {
  CodePageDesc utf8 = Desc(0, 0);
  std::u16string out;
  // A null descriptor converts UTF-8 with no start call made.
  EXPECT_EQ(ToWide(nullptr, "caf\xC3\xA9", &out), 0);
  EXPECT_EQ(out, u"caf\u00E9");
  EXPECT_EQ(ToWide(&utf8, "x", &out), 0);
  EXPECT_EQ(out, u"x");
}

TEST(DataConvStart, OnlyTheLastStopEndsTheConverters) {
  CodePageDesc cp = Desc(1252);
  ASSERT_EQ(KVZPInitDataConversion(), 0);
  ASSERT_EQ(KVZPInitDataConversion(), 0);
  std::u16string out;
  // Two starts, then one stop: page 1252 must still convert after it.
  EXPECT_EQ(ToWide(&cp, "\xE9", &out), 0);
  EXPECT_EQ(out, u"\u00E9");
  EXPECT_EQ(KVZPTermDataConversion(), 0);
  out.clear();
  EXPECT_EQ(ToWide(&cp, "\xE9", &out), 0);
  EXPECT_EQ(out, u"\u00E9");
  EXPECT_EQ(KVZPTermDataConversion(), 0);
}

TEST(DataConvStart, SurplusStopLeavesALaterStartWorking) {
  // After the last stop there is no lock: the surplus stop reports it.
  ASSERT_EQ(KVZPInitDataConversion(), 0);
  ASSERT_EQ(KVZPTermDataConversion(), 0);
  // The stop after the last one returns non-zero.
  EXPECT_NE(KVZPTermDataConversion(), 0);
  CodePageDesc cp = Desc(1252);
  // A new start after that still opens converters.
  ASSERT_EQ(KVZPInitDataConversion(), 0);
  EXPECT_EQ(ToWide(&cp, "abc"), 0);
  EXPECT_EQ(KVZPTermDataConversion(), 0);
}

TEST(DataConvStart, SurplusStopWhileStartedKeepsTheCount) {
  ASSERT_EQ(KVZPInitDataConversion(), 0);
  ASSERT_EQ(KVZPInitDataConversion(), 0);
  EXPECT_EQ(KVZPTermDataConversion(), 0);
  EXPECT_EQ(KVZPTermDataConversion(), 0);
  ASSERT_EQ(KVZPInitDataConversion(), 0);
  CodePageDesc cp = Desc(1252);
  EXPECT_EQ(ToWide(&cp, "abc"), 0);
  EXPECT_EQ(KVZPTermDataConversion(), 0);
}

TEST(DataConvStart, ConvertersSwitchedOff) {
  // With KVZPICU set to "0" at start, every page and DBMS type reports no converter, while a null
  // descriptor still converts.
  ASSERT_EQ(setenv("KVZPICU", "0", 1), 0);
  ASSERT_EQ(KVZPInitDataConversion(), 0);
  for (uint32_t page : {1252u, 1208u, KVZP_CP_PROCESS_DEFAULT}) {
    for (uint8_t dbms : {uint8_t{0}, uint8_t{'*'}, uint8_t{'O'}}) {
      CodePageDesc cp = Desc(page, dbms);
      EXPECT_EQ(ToWide(&cp, "abc"), KVZP_DCNV_RC_NO_CONVERTER) << page << " " << dbms;
    }
  }
  EXPECT_EQ(ToWide(nullptr, "abc"), 0);
  EXPECT_EQ(KVZPTermDataConversion(), 0);
  // Removed so later tests get converters again.
  unsetenv("KVZPICU");
}

TEST(DataConvStart, BridgesRunOnManyThreads) {
  ASSERT_EQ(KVZPInitDataConversion(), 0);
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    // Each thread counts in its own slot and alternates pages 1252 and 1208 by thread number.
    threads.emplace_back([t, &failures] {
      CodePageDesc cp = Desc(t % 2 == 0 ? 1252u : 1208u);
      for (int i = 0; i < 200; ++i) {
        std::u16string out;
        if (ToWide(&cp, "abc", &out) != 0 || out != u"abc") ++failures[t];
        KVZP_WCHAR src[] = {u'x', u'y', 0};
        char back[8];
        int32_t n = 0;
        // The source is zero-terminated, so two bytes are expected back.
        if (KVZPCnvWVarcharSzToVarcharSz(src, nullptr, back, sizeof back, &n, &cp) != 0 || n != 2) ++failures[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int f : failures) EXPECT_EQ(f, 0);
  EXPECT_EQ(KVZPTermDataConversion(), 0);
}

}  // namespace
