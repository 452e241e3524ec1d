// Key and value buffers of the filling pass that are too small: what is
// written, the sizes reported and the statuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser_test_support.h"

namespace {

using kvzptest::FetchErrors;
using kvzptest::Record;
using kvzptest::Request;
using kvzptest::Terminated;
using kvzptest::U16;

::testing::Environment* const kEnv = ::testing::AddGlobalTestEnvironment(new kvzptest::ParserEnvironment);

constexpr KVZP_WCHAR kGuard = 0xBEEF;

// One item in caller buffers with guard units on both sides.
struct Buffers {
  std::vector<KVZP_WCHAR> key;
  std::vector<KVZP_WCHAR> value;

  Buffers(int32_t keyBytes, int32_t valueBytes)
      : key(static_cast<size_t>(keyBytes / 2) + 4, kGuard), value(static_cast<size_t>(valueBytes / 2) + 4, kGuard) {}
  KVZP_WCHAR* KeyStart() { return key.data() + 2; }
  KVZP_WCHAR* ValueStart() { return value.data() + 2; }
};

struct Filled {
  int rc;
  DP_KVPAIR_DEF item;  // its buffer pointers are cleared
  std::string key;     // the texts written, when the buffer had room
  std::string value;
  std::vector<Record> errors;
  bool guardsIntact;
};

// Fills the single item of `spec` (a specification of one item) with the
// given buffer sizes; a size below 2 passes a buffer all the same.
Filled FillOne(const std::string& spec, int32_t keyBytes, int32_t valueBytes, int itemIndex = 0) {
  Request request(U16(spec));
  EXPECT_EQ(request.Count(), 0) << spec;
  const int32_t n = request.params().iKeyValueUsed;
  std::vector<DP_KVPAIR_DEF> items(static_cast<size_t>(n), DP_KVPAIR_DEF{});
  std::vector<KVZP_WCHAR> bigKey(1024, 0), bigValue(1024, 0);
  Buffers tight(keyBytes < 0 ? 0 : keyBytes, valueBytes < 0 ? 0 : valueBytes);
  for (int32_t i = 0; i < n; ++i) {
    DP_KVPAIR_DEF& item = items[static_cast<size_t>(i)];
    KvzpSetHeader(&item.hdr, KVZP_EYE_KVPA);
    if (i == itemIndex) {
      item.pKey = tight.KeyStart();
      item.iKeyBytes = keyBytes;
      item.pValue = tight.ValueStart();
      item.iValueBytes = valueBytes;
    } else {
      item.pKey = bigKey.data();
      item.iKeyBytes = 2048;
      item.pValue = bigValue.data();
      item.iValueBytes = 2048;
    }
  }
  Params& p = request.params();
  p.pKeyValueArr = items.data();
  p.iKeyValueCount = n;
  Filled f;
  f.rc = Parser_Service(&p);
  f.item = items[static_cast<size_t>(itemIndex)];
  f.errors = FetchErrors();
  auto intact = [](const std::vector<KVZP_WCHAR>& b, int32_t bytes) {
    const size_t room = bytes > 0 ? static_cast<size_t>(bytes / 2) : 0;
    return b[0] == kGuard && b[1] == kGuard && b[2 + room] == kGuard && b[3 + room] == kGuard;
  };
  f.guardsIntact = intact(tight.key, keyBytes) && intact(tight.value, valueBytes);
  f.item.pKey = nullptr;
  f.item.pValue = nullptr;
  if (keyBytes >= 2) f.key = Terminated(tight.KeyStart());
  if (valueBytes >= 2) f.value = Terminated(tight.ValueStart());
  return f;
}

// The provider item of a specification that passes the checks after
// parsing: key "PROVIDER" needs 18 bytes, value "HASH" 10.
const char kHashSpec[] = "PROVIDER=HASH, DSTFLD=OUT, FLDDEF1=(NAME=OUT, DT=INTEGER)";

// The truncation records of the calling thread's list (the checks after
// parsing may add records of their own).
std::vector<Record> TruncationRecords(const std::vector<Record>& records) {
  std::vector<Record> out;
  for (const Record& r : records)
    if (r.number == KVZP_PRS_RC_TRUNCATED) out.push_back(r);
  return out;
}

TEST(ParserTruncation, StatusMatrix) {
  struct Case {
    int32_t keyBytes;
    int32_t valueBytes;
    int status;
    const char* key;    // null: not written
    const char* value;  // null: not written
  };
  const Case cases[] = {
      {18, 10, 0, "PROVIDER", "HASH"},
      {200, 200, 0, "PROVIDER", "HASH"},
      {16, 10, KVZP_KV_STATUS_KEY_CUT, "PROVIDE", "HASH"},
      {18, 8, KVZP_KV_STATUS_VALUE_CUT, "PROVIDER", "HAS"},
      {16, 8, KVZP_KV_STATUS_BOTH_CUT, "PROVIDE", "HAS"},
      {17, 9, KVZP_KV_STATUS_BOTH_CUT, "PROVIDE", "HAS"},
      {2, 10, KVZP_KV_STATUS_KEY_CUT, "", "HASH"},
      {18, 2, KVZP_KV_STATUS_VALUE_CUT, "PROVIDER", ""},
      // Buffers too small even for the terminator are not written at all.
      {1, 10, KVZP_KV_STATUS_KEY_CUT, nullptr, "HASH"},
      {0, 10, KVZP_KV_STATUS_KEY_CUT, nullptr, "HASH"},
      {-4, 10, KVZP_KV_STATUS_KEY_CUT, nullptr, "HASH"},
      {18, 1, KVZP_KV_STATUS_VALUE_CUT, "PROVIDER", nullptr},
      {0, 0, KVZP_KV_STATUS_BOTH_CUT, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "key bytes " << c.keyBytes << ", value bytes " << c.valueBytes);
    const Filled f = FillOne(kHashSpec, c.keyBytes, c.valueBytes);
    EXPECT_TRUE(f.guardsIntact);
    EXPECT_EQ(f.item.iStatus, c.status);
    EXPECT_EQ(f.item.iKeyId, 205);
    EXPECT_EQ(f.item.iValueType, 213);
    EXPECT_EQ(f.item.iKeyOutBytes, 18);
    EXPECT_EQ(f.item.iValueOutBytes, 10);
    if (c.key != nullptr) {
      EXPECT_EQ(f.key, c.key);
    }
    if (c.value != nullptr) {
      EXPECT_EQ(f.value, c.value);
    }
    if (c.status == 0) {
      EXPECT_EQ(f.rc, 0);
      EXPECT_TRUE(f.errors.empty());
    } else {
      EXPECT_EQ(f.rc, KVZP_PRS_RC_PARSE_ERROR);
      EXPECT_EQ(f.errors, (std::vector<Record>{{KVZP_PRS_RC_TRUNCATED, {}}}));
    }
  }
}

// One 7103 record per cut item.
TEST(ParserTruncation, OneRecordPerCutItem) {
  Request request(U16("PROVIDER=CCN, METHOD=REPEATABLE, PAT=4C2R"));
  ASSERT_EQ(request.Count(), 0);
  ASSERT_EQ(request.Fill(8, 200), KVZP_PRS_RC_PARSE_ERROR);
  const std::vector<DP_KVPAIR_DEF>& items = request.raw();
  ASSERT_EQ(request.params().iKeyValueUsed, 3);
  EXPECT_EQ(items[0].iStatus, KVZP_KV_STATUS_KEY_CUT);  // PROVIDER
  EXPECT_EQ(items[1].iStatus, KVZP_KV_STATUS_KEY_CUT);  // METHOD
  EXPECT_EQ(items[2].iStatus, 0);                       // PAT
  EXPECT_EQ(TruncationRecords(FetchErrors()),
            (std::vector<Record>{{KVZP_PRS_RC_TRUNCATED, {}}, {KVZP_PRS_RC_TRUNCATED, {}}}));
}

// The prefix counts towards the key; a room smaller than the prefix gets
// the start of the prefix.
TEST(ParserTruncation, PrefixIsCutLikeTheKeyword) {
  const std::string spec = "PROVIDER=CCN, FLDDEF12=(NAME=A)";
  Filled f = FillOne(spec, 8, 100, 1);
  EXPECT_TRUE(f.guardsIntact);
  EXPECT_EQ(f.item.iStatus, KVZP_KV_STATUS_KEY_CUT);
  EXPECT_EQ(f.key, "FLD");
  EXPECT_EQ(f.item.iKeyOutBytes, 28);

  f = FillOne(spec, 22, 100, 1);
  EXPECT_EQ(f.key, "FLDDEF12:N");
  f = FillOne(spec, 28, 100, 1);
  EXPECT_EQ(f.item.iStatus, 0);
  EXPECT_EQ(f.key, "FLDDEF12:NAME");
}

// Quoted values lose their quotes and the backslash of each backslash-quote
// pair; the size reported is that of the stored text, also when it was cut.
TEST(ParserTruncation, UnescapedValueReportsItsFullSize) {
  // Content a\"b\"c: stored as a"b"c (5 characters, 12 bytes).
  const std::string spec = "PROVIDER=HASH, SEED=\"a\\\"b\\\"c\"";
  struct Case {
    int32_t valueBytes;
    int status;
    const char* value;
  };
  const Case cases[] = {
      {12, 0, "a\"b\"c"},
      {200, 0, "a\"b\"c"},
      {10, KVZP_KV_STATUS_VALUE_CUT, "a\"b\""},
      {8, KVZP_KV_STATUS_VALUE_CUT, "a\"b"},
      {4, KVZP_KV_STATUS_VALUE_CUT, "a"},
      {2, KVZP_KV_STATUS_VALUE_CUT, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.valueBytes);
    const Filled f = FillOne(spec, 100, c.valueBytes, 1);
    EXPECT_TRUE(f.guardsIntact);
    EXPECT_EQ(f.item.iStatus, c.status);
    EXPECT_EQ(f.item.iValueType, 221);
    EXPECT_EQ(f.item.iValueOutBytes, 12);
    EXPECT_EQ(f.value, c.value);
  }
}

// A caller that re-allocates by the reported sizes gets the whole item.
TEST(ParserTruncation, ReallocatingByTheReportedSizesGetsTheWholeItem) {
  const std::string spec = "PROVIDER=HASH, SRC=\"x\\\"y\\\"z and more\"";
  Filled f = FillOne(spec, 4, 6, 1);
  ASSERT_EQ(f.item.iStatus, KVZP_KV_STATUS_BOTH_CUT);
  const int32_t keyBytes = f.item.iKeyOutBytes;
  const int32_t valueBytes = f.item.iValueOutBytes;
  EXPECT_EQ(keyBytes, 8);
  f = FillOne(spec, keyBytes, valueBytes, 1);
  EXPECT_EQ(f.item.iStatus, 0);
  EXPECT_EQ(f.key, "SRC");
  EXPECT_EQ(f.value, "x\"y\"z and more");
}

// Six characters quote, a, backslash, quote, b, quote: a"b, 8 bytes.
TEST(ParserTruncation, EscapedQuoteEdgeCases) {
  struct Case {
    const char* quoted;
    const char* stored;
  };
  const Case cases[] = {
      {"\"a\\\"b\"", "a\"b"},       {"\"\\\\\"", "\\\\"},  // two backslashes stay
      {"\"a\\b\"", "a\\b"},                                // a backslash before another character stays
      {"\"\\\"\\\"\"", "\"\""},                            // two escaped quotes
      {"\"ends\\\\\"", "ends\\\\"},                        // backslash pair before the closing quote
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quoted);
    const Filled f = FillOne(std::string("PROVIDER=HASH, SRC=") + c.quoted, 100, 100, 1);
    EXPECT_EQ(f.item.iStatus, 0);
    EXPECT_EQ(f.value, c.stored);
    EXPECT_EQ(f.item.iValueOutBytes, static_cast<int32_t>((std::string(c.stored).size() + 1) * 2));
  }
}

}  // namespace
