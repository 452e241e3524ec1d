// Helpers of the parser tests: the two-pass protocol as a host runs it, and
// the calling thread's error records in readable form.
#ifndef KVZP_PARSER_TEST_SUPPORT_H
#define KVZP_PARSER_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "kvzp_ctrlblk.h"
#include "kvzp_kvpair.h"
#include "kvzp_parser.h"
#include "kvzp_test_support.h"

namespace kvzptest {

using kvzp_test::U16;
using kvzp_test::Utf8;

inline std::string Terminated(const KVZP_WCHAR* text) {
  if (text == nullptr) return "<null>";
  std::u16string s;
  while (*text != 0) s += *text++;
  return Utf8(s);
}

// One filled item, texts as UTF-8.
struct Item {
  int keyId;
  std::string key;
  std::string value;
  int valueType;

  bool operator==(const Item& o) const {
    return keyId == o.keyId && key == o.key && value == o.value && valueType == o.valueType;
  }
};

inline std::ostream& operator<<(std::ostream& os, const Item& i) {
  return os << "{" << i.keyId << ", \"" << i.key << "\", \"" << i.value << "\", " << i.valueType << "}";
}

// One error record: message number and its token texts.
struct Record {
  int number;
  std::vector<std::string> tokens;

  bool operator==(const Record& o) const { return number == o.number && tokens == o.tokens; }
};

inline std::ostream& operator<<(std::ostream& os, const Record& r) {
  os << "{" << r.number;
  for (const auto& t : r.tokens) os << ", \"" << t << "\"";
  return os << "}";
}

// Pops every record of the calling thread's parser error list.
inline std::vector<Record> FetchErrors() {
  std::vector<Record> out;
  int16_t count = 0;
  int32_t largest = 0;
  if (Parser_GetErrorCount(&count, &largest) != 0) return out;
  for (int i = 0; i < count; ++i) {
    std::vector<uint64_t> buffer(static_cast<size_t>(largest) / 8 + 8, 0);
    auto* entry = reinterpret_cast<ECBD*>(buffer.data());
    EXPECT_EQ(Parser_GetError(entry), 0);
    Record r{entry->returnCode, {}};
    for (int t = 0; t < entry->tokenCount; ++t) r.tokens.push_back(Terminated(entry->tokens[t].pText));
    out.push_back(r);
  }
  return out;
}

// The caller's side of one parse: a Params block over a UTF-16 text.
class Request {
 public:
  explicit Request(const std::u16string& text) : text_(text) {
    std::memcpy(params_.hdr.eyeCatcher, KVZP_EYE_PRMA, 4);
    params_.hdr.version = KVZP_STRUCT_VERSION;
    params_.cCaller = 'A';
    params_.cStringType = KVZP_ENC_UTF16;
    params_.iStringBytes = static_cast<int32_t>(text_.size() * 2);
    wc_.pWC = const_cast<KVZP_WCHAR*>(text_.data());
    params_.PS = &wc_;
  }

  Params& params() { return params_; }

  int Count() { return Parser_Service(&params_); }

  // Allocates the array as the counting pass asked, with buffers of the
  // given sizes (the counted maxima by default), and fills it.
  int Fill(int32_t keyBytes = -1, int32_t valueBytes = -1) {
    const int32_t n = params_.iKeyValueUsed;
    const int32_t kb = keyBytes < 0 ? params_.iMaxKeyBytes : keyBytes;
    const int32_t vb = valueBytes < 0 ? params_.iMaxValueBytes : valueBytes;
    items_.assign(static_cast<size_t>(n), DP_KVPAIR_DEF{});
    keys_.assign(static_cast<size_t>(n), std::vector<KVZP_WCHAR>(static_cast<size_t>(kb / 2 + 1), 0));
    values_.assign(static_cast<size_t>(n), std::vector<KVZP_WCHAR>(static_cast<size_t>(vb / 2 + 1), 0));
    for (int32_t i = 0; i < n; ++i) {
      DP_KVPAIR_DEF& item = items_[static_cast<size_t>(i)];
      std::memcpy(item.hdr.eyeCatcher, KVZP_EYE_KVPA, 4);
      item.hdr.version = KVZP_STRUCT_VERSION;
      item.pKey = kb > 0 ? keys_[static_cast<size_t>(i)].data() : nullptr;
      item.iKeyBytes = kb;
      item.pValue = vb > 0 ? values_[static_cast<size_t>(i)].data() : nullptr;
      item.iValueBytes = vb;
    }
    params_.pKeyValueArr = n > 0 ? items_.data() : nullptr;
    params_.iKeyValueCount = n;
    return Parser_Service(&params_);
  }

  std::vector<DP_KVPAIR_DEF>& raw() { return items_; }

  std::vector<Item> Items() const {
    std::vector<Item> out;
    for (int32_t i = 0; i < params_.iKeyValueUsed && i < static_cast<int32_t>(items_.size()); ++i) {
      const DP_KVPAIR_DEF& item = items_[static_cast<size_t>(i)];
      out.push_back({item.iKeyId, Terminated(item.pKey), Terminated(item.pValue), item.iValueType});
    }
    return out;
  }

 private:
  std::u16string text_;
  Params params_{};
  DP_WC_SS wc_{};
  std::vector<DP_KVPAIR_DEF> items_;
  std::vector<std::vector<KVZP_WCHAR>> keys_;
  std::vector<std::vector<KVZP_WCHAR>> values_;
};

// Both passes over a specification, as a host runs them.
struct Outcome {
  int countRc = -1;
  int fillRc = -1;
  int counted = 0;
  std::vector<Item> items;
  std::vector<Record> errors;
};

inline std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  os << "count " << o.countRc << ", fill " << o.fillRc << ", items [";
  for (const auto& i : o.items) os << i << " ";
  os << "], errors [";
  for (const auto& e : o.errors) os << e << " ";
  return os << "]";
}

inline Outcome Parse(const std::u16string& text) {
  Outcome o;
  Request request(text);
  o.countRc = request.Count();
  o.counted = request.params().iKeyValueUsed;
  if (o.countRc != 0 && o.countRc != KVZP_PRS_RC_PARSE_ERROR) {
    o.errors = FetchErrors();
    return o;
  }
  o.fillRc = request.Fill();
  o.items = request.Items();
  o.errors = FetchErrors();
  return o;
}

inline Outcome Parse(const std::string& ascii) { return Parse(U16(ascii)); }

// A clean parse: both passes answer 0 and nothing was recorded.
inline std::vector<Item> CleanItems(const std::string& spec) {
  const Outcome o = Parse(spec);
  EXPECT_EQ(o.countRc, 0) << spec << ": " << o;
  EXPECT_EQ(o.fillRc, 0) << spec << ": " << o;
  EXPECT_TRUE(o.errors.empty()) << spec << ": " << o;
  return o.items;
}

// The records of a failing parse (both passes must agree on them).
inline std::vector<Record> ErrorsOf(const std::string& spec) {
  const Outcome o = Parse(spec);
  EXPECT_EQ(o.countRc, KVZP_PRS_RC_PARSE_ERROR) << spec << ": " << o;
  EXPECT_EQ(o.fillRc, KVZP_PRS_RC_PARSE_ERROR) << spec << ": " << o;
  return o.errors;
}

inline bool IsSyntaxRecord(int number) {
  return number == KVZP_PRS_RC_SYNTAX || number == KVZP_PRS_RC_BAD_SEPARATOR || number == KVZP_PRS_RC_AT_END;
}

// The items of a specification without syntax errors. The checks that
// follow parsing do not run in the counting pass, so its answer tells a
// clean parse; records of those checks in the filling pass are allowed.
inline std::vector<Item> ParsedItems(const std::string& spec) {
  const Outcome o = Parse(spec);
  EXPECT_EQ(o.countRc, 0) << spec << ": " << o;
  for (const Record& r : o.errors)
    EXPECT_TRUE(!IsSyntaxRecord(r.number) && r.number != KVZP_PRS_RC_TRUNCATED) << spec << ": " << o;
  return o.items;
}

// Starts the library once for a test program.
class ParserEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_EQ(Parser_Init(), 0); }
  void TearDown() override { EXPECT_EQ(Parser_Term(), 0); }
};

}  // namespace kvzptest

#endif
