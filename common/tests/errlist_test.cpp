// The error-list engine shared by the error handler and the framework.
#include "kvzp_errlist.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "kvzp_errentry.h"
#include "kvzp_tokens.h"

namespace {

class Engine : public ::testing::Test {
 protected:
  void SetUp() override { list_ = static_cast<ErrorMessageBlock*>(std::calloc(1, sizeof(ErrorMessageBlock))); }
  void TearDown() override { FreeErrorMessageBlock(list_); }

  void Add(int32_t code, std::vector<std::pair<int32_t, const char16_t*>> tokens, int16_t declared = -1) {
    const int16_t n = declared >= 0 ? declared : static_cast<int16_t>(tokens.size());
    ASSERT_EQ(0, AddErrorEntryToBlock(list_, 0, code, n));
    for (const auto& t : tokens) ASSERT_EQ(0, AddErrorTokenToBlock(list_, t.second, KVZP_DT_WVARCHAR_SZ, t.first, 0));
  }

  ErrorMessageBlock* list_ = nullptr;
};

// The limit is the room the caller was told about (the list's largest size
// for the error handler, the size it reported for the framework): an entry
// that needs one byte more stays in the list and the buffer is untouched.
TEST_F(Engine, PopHonoursTheLimitToTheByte) {
  Add(12, {{KVZP_TOKID_COLNAME, u"NAME1"}, {KVZP_TOKID_PATH, u"/x"}});
  Add(13, {});
  const uint32_t need = 32 + 2 * 16 + 12 + 6;
  std::vector<unsigned char> buffer(need + 8, 0xA5);
  auto* entry = reinterpret_cast<ECBD*>(buffer.data());

  EXPECT_EQ(KVZP_ERRLIST_RC_TOO_BIG, KvzpPopErrorEntry(list_, entry, need - 1));
  EXPECT_EQ(2, list_->count);
  for (unsigned char b : buffer) ASSERT_EQ(0xA5, b);

  ASSERT_EQ(0, KvzpPopErrorEntry(list_, entry, need));
  EXPECT_EQ(1, list_->count);
  EXPECT_EQ(12, entry->returnCode);
  EXPECT_EQ(nullptr, entry->pNext);
  EXPECT_EQ(std::u16string(u"NAME1"), std::u16string(entry->tokens[0].pText));
  EXPECT_EQ(std::u16string(u"/x"), std::u16string(entry->tokens[1].pText));
  for (int i = 0; i < 2; ++i) {
    const auto* p = reinterpret_cast<const unsigned char*>(entry->tokens[i].pText);
    EXPECT_GE(p, buffer.data() + 64);
    EXPECT_LT(p, buffer.data() + need);
  }
  EXPECT_EQ(0xA5, buffer[need]) << "nothing past the entry";

  // The last entry: the list is empty afterwards, with both ends cleared.
  ASSERT_EQ(0, KvzpPopErrorEntry(list_, entry, 32));
  EXPECT_EQ(13, entry->returnCode);
  EXPECT_EQ(0, list_->count);
  EXPECT_EQ(nullptr, list_->pFirst);
  EXPECT_EQ(nullptr, list_->pLast);
}

// Kept entries stay in the list with their tokens and leave the counted
// entries; popping one (or freeing the list) takes it off the kept count.
TEST_F(Engine, KeptEntriesAreNotCountedUntilPopped) {
  Add(1, {});
  const ECBD* mark = list_->pLast;
  Add(2, {{KVZP_TOKID_SRCDATA, u"kept"}});
  Add(3, {});
  KeepErrorEntriesAfter(list_, mark);
  KeepErrorEntriesAfter(list_, mark);  // a second mark of the same entries changes nothing
  EXPECT_EQ(3, list_->count);
  EXPECT_EQ(2, list_->keptCount);
  EXPECT_EQ(1, CountedErrorEntries(list_));
  Add(4, {});
  EXPECT_EQ(2, CountedErrorEntries(list_));
  std::vector<unsigned char> buffer(list_->largestSize, 0);
  auto* entry = reinterpret_cast<ECBD*>(buffer.data());
  ASSERT_EQ(0, KvzpPopErrorEntry(list_, entry, list_->largestSize));  // 1: counted
  EXPECT_EQ(0, entry->bKept);
  EXPECT_EQ(1, CountedErrorEntries(list_));
  ASSERT_EQ(0, KvzpPopErrorEntry(list_, entry, list_->largestSize));  // 2: kept, with its token
  EXPECT_EQ(2, entry->returnCode);
  EXPECT_EQ(1, entry->bKept);
  EXPECT_EQ(std::u16string(u"kept"), std::u16string(entry->tokens[0].pText));
  EXPECT_EQ(1, list_->keptCount);
  EXPECT_EQ(1, CountedErrorEntries(list_));
  // Without a mark every entry is kept.
  KeepErrorEntriesAfter(list_, nullptr);
  EXPECT_EQ(0, CountedErrorEntries(list_));
  EXPECT_EQ(0, CountedErrorEntries(nullptr));
  KeepErrorEntriesAfter(nullptr, nullptr);
}

TEST(FillMessageTokens, Table) {
  ECBD_TOKEN slots[4] = {{KVZP_TOKID_COLNAME, const_cast<KVZP_WCHAR*>(u"ZIP")},
                         {KVZP_TOKID_COLNAME, const_cast<KVZP_WCHAR*>(u"second")},
                         {KVZP_TOKID_PATH, nullptr},
                         {99, const_cast<KVZP_WCHAR*>(u"odd")}};
  std::vector<unsigned char> storage(sizeof(ECBD) + sizeof slots);
  auto* entry = reinterpret_cast<ECBD*>(storage.data());
  entry->tokenCount = 4;
  std::memcpy(entry->tokens, slots, sizeof slots);

  struct Case {
    const char16_t* text;
    int32_t bytes;
    std::u16string expected;
  };
  // Beside what the error handler's message tests show: names in any case,
  // the bare prefix, and '%' signs that name nothing.
  const Case cases[] = {
      {u"%kvzp_tokid_colname%", 200, u"ZIP"},
      {u"[%KVZP_TOKID_PATH%]", 200, u"[]"},
      {u"%KVZP_TOKID_%", 200, u"[UNKNOWN TOKEN]"},
      {u"100%% sure %KVZP_TOK", 200, u"100 sure KVZP_TOK"},
      {u"%KVZP_TOKID_COLNAME%%KVZP_TOKID_COLNAME%", 200, u"ZIPsecond"},
      {u"%KVZP_TOKID_COLNAME% %KVZP_TOKID_COLNAME% %KVZP_TOKID_COLNAME%", 200, u"ZIP second ZIP"},
      {u"ab %KVZP_TOKID_COLNAME%", 10, u"ab Z"},
  };
  for (const auto& c : cases) {
    KVZP_WCHAR buffer[100];
    KvzpTextPart part(buffer, c.bytes);
    KvzpFillMessageTokens(&part, c.text, entry);
    EXPECT_EQ(c.expected, std::u16string(buffer))
        << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
  }
}

KvzpMessageText Parts() {
  KvzpMessageText parts;
  KvzpTextPart(parts.source, KVZP_MSG_SOURCE_BYTES).Append(u"src");
  KvzpTextPart(parts.text, KVZP_MSG_TEXT_BYTES).Append(u"text \u00E9");
  KvzpTextPart(parts.body, KVZP_MSG_BODY_BYTES).Append(u"body");
  return parts;
}

TEST(MessageParts, MultibyteConversionCutsAndReportsThePart) {
  KvzpMessageText parts = Parts();
  char text[6];
  std::memset(text, '#', sizeof text);
  KVZP_MSG_BUFFERS_M b{0, 0, 0, 5, 0, nullptr, text, nullptr};
  int failed = -1;
  ASSERT_EQ(0, KvzpConvertMessageParts(&parts, &b, &failed));
  EXPECT_STREQ("text", text);
  EXPECT_EQ('#', text[5]);
  EXPECT_EQ(-1, failed);

  KVZP_MSG_BUFFERS_M missing{0, 0, 0, 5, 0, nullptr, nullptr, nullptr};
  EXPECT_EQ(-1, KvzpConvertMessageParts(&parts, &missing, &failed));
  EXPECT_EQ(-1, failed) << "a missing buffer names no part";

  parts.body[0] = 0xD800;  // a lone surrogate does not convert
  parts.body[1] = 0;
  char body[8];
  KVZP_MSG_BUFFERS_M bad{0, 0, 0, 0, sizeof body, nullptr, nullptr, body};
  EXPECT_NE(0, KvzpConvertMessageParts(&parts, &bad, &failed));
  EXPECT_EQ(2, failed);
}

}  // namespace
