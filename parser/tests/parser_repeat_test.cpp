// The filling pass over the text of the thread's previous parse repeats that
// parse's log: it must leave exactly what a parse of its own leaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser_test_support.h"

namespace {

using kvzptest::FetchErrors;
using kvzptest::Item;
using kvzptest::Record;
using kvzptest::Request;
using kvzp_test::U16;

::testing::Environment* const kEnv = ::testing::AddGlobalTestEnvironment(new kvzptest::ParserEnvironment);

struct Result {
  int countRc;
  int fillRc;
  std::vector<Item> items;
  std::vector<Record> errors;
  std::vector<int32_t> statuses;

  bool operator==(const Result& o) const {
    return countRc == o.countRc && fillRc == o.fillRc && items == o.items && errors == o.errors &&
           statuses == o.statuses;
  }
};

std::ostream& operator<<(std::ostream& os, const Result& r) {
  os << "count " << r.countRc << ", fill " << r.fillRc << ", items [";
  for (const auto& i : r.items) os << i << " ";
  os << "], errors [";
  for (const auto& e : r.errors) os << e << " ";
  return os << "]";
}

// Counting pass, optionally another text parsed in between (so that the
// filling pass parses afresh), then the filling pass with the given sizes.
Result TwoPasses(const std::string& spec, bool freshFill, int32_t keyBytes = -1, int32_t valueBytes = -1) {
  Request request(U16(spec));
  Result r{};
  r.countRc = request.Count();
  if (freshFill) {
    Request other(U16("PROVIDER=AGE, YEAR=1"));
    other.Count();
  }
  r.fillRc = request.Fill(keyBytes, valueBytes);
  r.items = request.Items();
  r.errors = FetchErrors();
  for (const DP_KVPAIR_DEF& item : request.raw()) r.statuses.push_back(item.iStatus);
  return r;
}

TEST(ParserRepeat, FillingPassAnswersAsAFreshParse) {
  const char* const specs[] = {
      // clean, with groups and quoted values
      "PROVIDER=HASH, SEED=\"271828\", ALGORITHM=SHA256, HASHMAX=99, DSTFLD=OUT, SRC=\"A\", "
      "FLDDEF1=(NAME=A, DATATYPE=VARCHAR, LENGTH=20), FLDDEF2=(NAME=OUT, DT=INTEGER)",
      "PROVIDER=NID, SWITCH=US, FMT=(US=9X, FR=FR_NIR), SRC=\"SSN\"",
      "PROVIDER=EML, SRC=\"MAIL\", SEED=\"a \\\"quoted\\\" seed\"",
      "LIBRARY=mylib, KEY1=\"v\", KEY2=7, KEY1=8",
      // syntax errors: a position, the end of the text, a bad separator
      "PROVIDER=HASH, SEED=",
      "PROVIDER=HASH; DSTFLD=OUT",
      "PROVIDER=HASH, DSTFLD=OUT, =",
      "PROVIDER = CCN, METHOD=REP, BOGUS=1",
      // the checks after parsing
      "PROVIDER=HASH, SEED=\"not a number\", DSTFLD=OUT",
      "PROVIDER=HASH, FLDDEF1=(NAME=A, DT=CHAR, LEN=-1)",
      // comments, line breaks and characters outside ASCII
      "PROVIDER=AGE, // comment\n YEAR=2, /* more */ MONTH=3, SRC=\"\xC3\xA9t\xC3\xA9\"",
  };
  for (const char* spec : specs) {
    const Result repeated = TwoPasses(spec, false);
    const Result fresh = TwoPasses(spec, true);
    EXPECT_EQ(repeated, fresh) << spec;
  }
}

TEST(ParserRepeat, CutItemsAnswerAsAFreshParse) {
  const std::string spec = "PROVIDER=HASH, SEED=\"271828\", DSTFLD=OUTPUTFIELD, FLDDEF1=(NAME=OUTPUTFIELD, DT=CHAR)";
  for (int32_t keyBytes : {0, 2, 8, 64}) {
    for (int32_t valueBytes : {0, 4, 10, 64}) {
      const Result repeated = TwoPasses(spec, false, keyBytes, valueBytes);
      const Result fresh = TwoPasses(spec, true, keyBytes, valueBytes);
      EXPECT_EQ(repeated, fresh) << keyBytes << " " << valueBytes;
    }
  }
}

TEST(ParserRepeat, AnotherTextIsParsedAfresh) {
  // Same length, one character different: nothing of the first parse stays.
  const std::string first = "PROVIDER=AGE, YEAR=1, MONTH=2";
  const std::string second = "PROVIDER=AGE, YEAR=1, MONTH=3";
  Request a(U16(first));
  ASSERT_EQ(a.Count(), 0);
  Request b(U16(second));
  ASSERT_EQ(b.Count(), 0);
  b.Fill();  // the checks may object; the items are what counts here
  const std::vector<Item> items = b.Items();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[2].value, "3");
}

}  // namespace
