// Alias file lines beside a converter data package.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "icu_alias.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Records each pair as strings built from pointer and length, so unterminated pieces are captured
// exactly; always returns 0, so parsing continues.
int Collect(void* context, const char* alias, size_t aliasLength, const char* target,
            size_t targetLength) {
  static_cast<Pairs*>(context)->emplace_back(std::string(alias, aliasLength),
                                             std::string(target, targetLength));
  return 0;
}

struct AliasCase {
  const char* label;
  std::string text;
  int expectedRc;
  Pairs expected;
};

TEST(IcuAliasFile, Lines) {
  // Each case gives the text, the expected return and the pairs reported before parsing ended; the
  // failing case shows that pairs before the bad line are kept and later lines are never reached.
  const AliasCase cases[] = {
      {"one line", "a=b", 0, {{"a", "b"}}},
      {"white space around both sides", "  a \t= b  \r\n\n c\t=\td \n", 0, {{"a", "b"}, {"c", "d"}}},
      {"carriage returns end lines", "a=b\rc=d\r", 0, {{"a", "b"}, {"c", "d"}}},
      {"first equals sign splits", "a=b=c", 0, {{"a", "b=c"}}},
      {"inner blanks stay", "a b = c d", 0, {{"a b", "c d"}}},
      {"empty sides are skipped", "=b\n a= \n \t \n = \nx=y", 0, {{"x", "y"}}},
      {"repeated alias kept in order", "a=b\na=c", 0, {{"a", "b"}, {"a", "c"}}},
      {"no comment syntax", "#a=b", 0, {{"#a", "b"}}},
      {"empty text", "", 0, {}},
      {"blank text", " \r\n\t\v\f ", 0, {}},
      {"line without equals sign", "a=b\nno equals\nc=d", -1, {{"a", "b"}}},
      {"zero byte ends the text", std::string("a=b\0c", 5), 0, {{"a", "b"}}},
  };
  for (const AliasCase& c : cases) {
    // Labels any failed expectation with its case.
    SCOPED_TRACE(c.label);
    Pairs got;
    EXPECT_EQ(c.expectedRc, kvzp_icu::ParseAliasText(c.text.data(), c.text.size(), Collect, &got));
    EXPECT_EQ(c.expected, got);
  }
}

// A sink returning -1 ends the parse at once: ParseAliasText returns -1 after a single call, and
// "c=d" is never reported.
TEST(IcuAliasFile, SinkFailureStopsTheParse) {
  int calls = 0;
  auto sink = [](void* context, const char*, size_t, const char*, size_t) {
    ++*static_cast<int*>(context);
    return -1;
  };
  std::string text = "a=b\nc=d\n";
  EXPECT_EQ(-1, kvzp_icu::ParseAliasText(text.data(), text.size(), sink, &calls));
  EXPECT_EQ(1, calls);
}

// Only the given length is parsed: 3 bytes of "a=bcdef" give the single pair "a", "b".
TEST(IcuAliasFile, LengthBoundsTheText) {
  Pairs got;
  std::string text = "a=bcdef";
  EXPECT_EQ(0, kvzp_icu::ParseAliasText(text.data(), 3, Collect, &got));
  EXPECT_EQ((Pairs{{"a", "b"}}), got);
}

}  // namespace
