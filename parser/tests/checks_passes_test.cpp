// When the checks run: in the filling pass of a clean parse only, never in
// the counting pass, after a syntax error, or over items that were cut.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "parser_test_support.h"

namespace {

using kvzptest::FetchErrors;
using kvzptest::Outcome;
using kvzptest::Parse;
using kvzptest::Record;
using kvzptest::Request;
using kvzptest::U16;

::testing::Environment* const kEnv = ::testing::AddGlobalTestEnvironment(new kvzptest::ParserEnvironment);

// Specifications that parse cleanly and fail a check.
const char* const kFailing[] = {
    "PROVIDER=CCN",
    "PROVIDER=NID, FLDDEF1=(NAME=A, DT=CHAR)",
    "PROVIDER=AGE, YEAR=1582, FLDDEF1=(NAME=A, DT=CHAR)",
    "PROVIDER=LKP, SEARCH=\"A\", REPLACE=\"B\", CACHESIZE=4294967297, FLDDEF1=(NAME=A, DT=CHAR)",
    "PROVIDER=CCN, FLDDEF1=(NAME=A, DT=CHAR, LEN=-1)",
    "LIB=x, FLDDEF1=(NAME=A)",
};

TEST(ChecksPasses, CountingPassRunsNoCheck) {
  for (const char* spec : kFailing) {
    Request request(U16(spec));
    EXPECT_EQ(request.Count(), 0) << spec;
    EXPECT_EQ(request.params().bHasError, 0) << spec;
    int16_t count = -1;
    int32_t largest = 0;
    EXPECT_EQ(Parser_GetErrorCount(&count, &largest), 0) << spec;
    EXPECT_EQ(count, 0) << spec;

    EXPECT_EQ(request.Fill(), KVZP_PRS_RC_PARSE_ERROR) << spec;
    EXPECT_EQ(request.params().bHasError, 1) << spec;
    const std::vector<Record> records = FetchErrors();
    EXPECT_EQ(records.size(), 1u) << spec;
  }
}

// The items stay in the array after a failed check, and a second filling
// pass over it checks again and records again, once.
TEST(ChecksPasses, ItemsStayAndARefillChecksAgain) {
  Request request(U16("PROVIDER=NID, FLDDEF1=(NAME=A, DT=CHAR)"));
  ASSERT_EQ(request.Count(), 0);
  ASSERT_EQ(request.Fill(), KVZP_PRS_RC_PARSE_ERROR);
  EXPECT_EQ(request.params().iKeyValueUsed, 3);
  EXPECT_EQ(FetchErrors(), (std::vector<Record>{{7104, {}}}));
  ASSERT_EQ(Parser_Service(&request.params()), KVZP_PRS_RC_PARSE_ERROR);
  EXPECT_EQ(request.params().iKeyValueUsed, 3);
  EXPECT_EQ(FetchErrors(), (std::vector<Record>{{7104, {}}}));
}

TEST(ChecksPasses, NoCheckAfterASyntaxError) {
  for (const char* spec : {"PROVIDER=NID, SWITCH=XX", "PROVIDER=CCN; METHOD=RAN", "PROVIDER=HASH,"}) {
    const Outcome o = Parse(spec);
    ASSERT_EQ(o.errors.size(), 1u) << spec << ": " << o;
    EXPECT_TRUE(kvzptest::IsSyntaxRecord(o.errors[0].number)) << spec << ": " << o;
  }
}

// Every key and value in a buffer of exactly the size given, so that a read
// beyond it is caught by the address sanitizer.
class ExactBuffers {
 public:
  ExactBuffers(const std::string& spec, int32_t keyBytes, int32_t valueBytes) : request_(U16(spec)) {
    EXPECT_EQ(request_.Count(), 0) << spec;
    const int32_t n = request_.params().iKeyValueUsed;
    items_.assign(static_cast<size_t>(n), DP_KVPAIR_DEF{});
    for (int32_t i = 0; i < n; ++i) {
      keys_.emplace_back(new KVZP_WCHAR[static_cast<size_t>(keyBytes / 2)]);
      values_.emplace_back(new KVZP_WCHAR[static_cast<size_t>(valueBytes / 2)]);
      DP_KVPAIR_DEF& item = items_[static_cast<size_t>(i)];
      KvzpSetHeader(&item.hdr, KVZP_EYE_KVPA);
      item.pKey = keys_.back().get();
      item.iKeyBytes = keyBytes;
      item.pValue = values_.back().get();
      item.iValueBytes = valueBytes;
    }
    request_.params().pKeyValueArr = items_.data();
    request_.params().iKeyValueCount = n;
  }

  int Fill() { return Parser_Service(&request_.params()); }
  const std::vector<DP_KVPAIR_DEF>& items() const { return items_; }

 private:
  Request request_;
  std::vector<DP_KVPAIR_DEF> items_;
  std::vector<std::unique_ptr<KVZP_WCHAR[]>> keys_;
  std::vector<std::unique_ptr<KVZP_WCHAR[]>> values_;
};

// A cut item holds part of its text only: no check runs over the array, and
// its 7103 records alone fail the parse. The host fills again with the sizes
// returned, and then the checks run.
TEST(ChecksPasses, NoCheckOverCutItems) {
  struct Case {
    std::string spec;
    int32_t keyBytes;
    int32_t valueBytes;
    size_t cut;          // items cut
    Record afterRefill;  // the check's record with room enough
  };
  const Case cases[] = {
      // Keys of one character: a group name is never read past its end.
      {"PROVIDER=CCN, FLDDEF12=(NAME=A)", 4, 64, 2, {7147, {"FLDDEF12"}}},
      {"PROVIDER=CCN, FLDDEF3=(DT=CHAR), FLDDEF4=(NAME=B, DT=CHAR)", 6, 64, 4, {7146, {"FLDDEF3"}}},
      // "15810" cut to "1581" would pass the range of YEAR.
      {"PROVIDER=AGE, YR=15810, FLDDEF1=(NAME=A, DT=CHAR)", 64, 10, 1, {7126, {}}},
      // A cut CACHESIZE key: the record would name the option.
      {"PROVIDER=LKP, SEARCH=\"A\", REPLACE=\"B\", CACHE=N, CACHESIZE=5, FLDDEF1=(NAME=A, DT=CHAR)",
       14,
       64,
       5,
       {7141, {"CACHESIZE"}}},
  };
  for (const Case& c : cases) {
    ExactBuffers tight(c.spec, c.keyBytes, c.valueBytes);
    EXPECT_EQ(tight.Fill(), KVZP_PRS_RC_PARSE_ERROR) << c.spec;
    size_t cut = 0;
    for (const DP_KVPAIR_DEF& item : tight.items()) cut += item.iStatus != 0 ? 1 : 0;
    EXPECT_EQ(cut, c.cut) << c.spec;
    EXPECT_EQ(FetchErrors(), std::vector<Record>(c.cut, Record{KVZP_PRS_RC_TRUNCATED, {}})) << c.spec;

    const Outcome full = Parse(c.spec);
    EXPECT_EQ(full.errors, (std::vector<Record>{c.afterRefill})) << c.spec << ": " << full;
  }
}

}  // namespace
