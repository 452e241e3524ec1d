// Parses on several threads at once: each gets its own items and its own
// error list.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "parser_test_support.h"

namespace {

using kvzptest::Item;
using kvzptest::Parse;
using kvzptest::Record;

::testing::Environment* const kEnv = ::testing::AddGlobalTestEnvironment(new kvzptest::ParserEnvironment);

// Eight threads each run 40 rounds of one good and one bad parse. Mismatches are counted in an
// atomic instead of being asserted inside the threads, and the single check after the joins
// reports them.
TEST(ParserThreads, ConcurrentParsesKeepTheirOwnItemsAndErrors) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 40;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      const std::string name = "COL" + std::to_string(t);
      // The error position moves with the thread: one blank per thread.
      const std::string pad(static_cast<size_t>(t), ' ');
      for (int round = 0; round < kRounds; ++round) {
        const std::string value = name + "_" + std::to_string(round);
        // The column name and the FLDDEF number both come from the thread, so every thread expects
        // items that no other thread produces. For thread 2 in round 5, the destination value is
        // "COL2_5" and the key is "FLDDEF3:NAME".
        const kvzptest::Outcome good = Parse("PROVIDER=HASH, DSTFLD=\"" + value + "\", FLDDEF" + std::to_string(t + 1) +
                                             "=(NAME=" + name + ", DT=CHAR)");
        const std::vector<Item> expected = {
            {205, "PROVIDER", "HASH", 213},
            {48, "DSTFLD", value, 226},
            {196, "FLDDEF" + std::to_string(t + 1) + ":NAME", name, 225},
            {193, "FLDDEF" + std::to_string(t + 1) + ":DT", "CHAR", 1},
        };
        if (good.countRc != 0 || good.items != expected || !good.errors.empty()) ++failures;

        const kvzptest::Outcome bad = Parse(pad + "PROVIDER=CCN X");
        // The syntax record carries the error position as text. That position is 14, the X in the
        // unpadded text, plus the thread's leading blanks, so thread 3 expects "17".
        const std::vector<Record> errors = {{KVZP_PRS_RC_SYNTAX, {std::to_string(14 + t)}}};
        if (bad.countRc != KVZP_PRS_RC_PARSE_ERROR || bad.errors != errors) ++failures;
      }
    });
  }
  // All threads must finish before failures is read, so that every increment is counted.
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
