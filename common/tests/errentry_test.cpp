/*
 * Tests the error-message list: entries appended to an ErrorMessageBlock, tokens rendered as
 * UTF-16 text into the newest entry, size accounting in newestSize and largestSize, and the
 * token-name table. The ErrorList fixture allocates a zeroed block for each test and frees it in
 * TearDown, expecting 0, so every test also exercises the free path under the sanitizers. Render
 * adds a fresh one-token entry and renders one value into its slot 0. ReadSize recomputes the
 * bytes a pop would copy, and the recorded sizes are checked against it.
 */
#include "kvzp_errentry.h"
#include "kvzp_tokens.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// A null pText becomes "(none)", so a slot with no text can be told apart from one holding an
// empty text.
std::u16string Text(const KVZP_WCHAR* p) { return p != nullptr ? std::u16string(p) : std::u16string(u"(none)"); }

class ErrorList : public ::testing::Test {
 protected:
  // calloc zeroes count, pFirst, pLast and the sizes, which AddErrorEntryToBlock relies on for an
  // empty list.
  void SetUp() override { list_ = static_cast<ErrorMessageBlock*>(calloc(1, sizeof(ErrorMessageBlock))); }
  void TearDown() override { EXPECT_EQ(0, FreeErrorMessageBlock(list_)); }

  // Tokens always go to pLast, so Slot reads the entry added most recently.
  ECBD* Newest() { return list_->pLast; }
  const ECBD_TOKEN& Slot(int i) { return Newest()->tokens[i]; }

  // Renders one value as the only token of a new entry; its text or "(none)".
  std::u16string Render(const void* value, int16_t type, int32_t length = 0, int* rc = nullptr) {
    // Row 1, return code 100 and one declared token give each rendered value its own fresh slot 0.
    EXPECT_EQ(0, AddErrorEntryToBlock(list_, 1, 100, 1));
    int r = AddErrorTokenToBlock(list_, value, type, KVZP_TOKID_SRCDATA, length);
    if (rc != nullptr) *rc = r;
    return Text(Slot(0).pText);
  }

  ErrorMessageBlock* list_ = nullptr;
};

TEST_F(ErrorList, EntriesAreQueuedOldestFirstWithTheirHeader) {
  // The arguments are row number, return code and declared token count, as the header fields
  // checked below show.
  ASSERT_EQ(0, AddErrorEntryToBlock(list_, 3, 1251, 2));
  ASSERT_EQ(0, AddErrorEntryToBlock(list_, 0, 72, 0));
  EXPECT_EQ(2, list_->count);
  ECBD* first = list_->pFirst;
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(0, memcmp(first->hdr.eyeCatcher, "ECBD", 4));
  EXPECT_EQ(21, first->hdr.version);
  EXPECT_EQ(2, first->tokenCount);
  EXPECT_EQ(1251, first->returnCode);
  EXPECT_EQ(3, first->rowNumber);
  // Entries are appended: pFirst is the oldest, each pNext leads to a newer entry, and the last
  // pNext is null.
  EXPECT_EQ(list_->pLast, first->pNext);
  EXPECT_EQ(72, list_->pLast->returnCode);
  EXPECT_EQ(nullptr, list_->pLast->pNext);
}

TEST_F(ErrorList, NullListsAndBlocksAreRefused) {
  EXPECT_EQ(-1, AddErrorEntryToBlock(nullptr, 0, 1, 1));
  EXPECT_EQ(-1, AddErrorTokenToBlock(nullptr, u"x", KVZP_DT_WVARCHAR_SZ, 1, 0));
  EXPECT_EQ(-1, AddErrorEntry(nullptr, 0, 1, 1));
  BLKI blk{};
  // A BLKI whose pErrors is null is refused with -1, just as a null list is.
  EXPECT_EQ(-1, AddErrorEntry(&blk, 0, 1, 1));
  EXPECT_EQ(-1, AddErrorToken(&blk, u"x", KVZP_DT_WVARCHAR_SZ, 1, 0));
  // With a null block and id 81 the result is 1, the out-of-range id code, not -1. The id bound is
  // therefore reported ahead of the missing block.
  EXPECT_EQ(1, AddErrorToken(nullptr, u"x", KVZP_DT_WVARCHAR_SZ, 81, 0));
  EXPECT_EQ(0, FreeErrorMessageBlock(nullptr));
}

TEST_F(ErrorList, InstanceFunctionsUseTheBlocksList) {
  BLKI blk{};
  // The BLKI functions work on the list held in blk.pErrors.
  blk.pErrors = list_;
  ASSERT_EQ(0, AddErrorEntry(&blk, 7, 5000, 1));
  EXPECT_EQ(0, AddErrorToken(&blk, u"col", KVZP_DT_WVARCHAR_SZ, KVZP_TOKID_COLNAME, 0));
  EXPECT_EQ(1, list_->count);
  EXPECT_EQ(KVZP_TOKID_COLNAME, Slot(0).tokenId);
  EXPECT_EQ(u"col", Text(Slot(0).pText));
}

TEST_F(ErrorList, TokenSlotLimits) {
  // No entry yet: nowhere to put a token.
  EXPECT_EQ(2, AddErrorTokenToBlock(list_, u"a", KVZP_DT_WVARCHAR_SZ, 1, 0));

  // Declared with 0 tokens: one slot's room, but no token accepted.
  ASSERT_EQ(0, AddErrorEntryToBlock(list_, 0, 1, 0));
  EXPECT_EQ(2, AddErrorTokenToBlock(list_, u"a", KVZP_DT_WVARCHAR_SZ, 1, 0));
  // The refused token left slot 0 with tokenId 0.
  EXPECT_EQ(0, Slot(0).tokenId);

  // Two tokens accepted, the third refused and nothing changed.
  ASSERT_EQ(0, AddErrorEntryToBlock(list_, 0, 2, 2));
  EXPECT_EQ(0, AddErrorTokenToBlock(list_, u"a", KVZP_DT_WVARCHAR_SZ, 4, 0));
  EXPECT_EQ(0, AddErrorTokenToBlock(list_, u"b", KVZP_DT_WVARCHAR_SZ, 5, 0));
  // A refused token must not change newestSize.
  uint32_t newest = list_->newestSize;
  EXPECT_EQ(2, AddErrorTokenToBlock(list_, u"c", KVZP_DT_WVARCHAR_SZ, 6, 0));
  EXPECT_EQ(newest, list_->newestSize);
  EXPECT_EQ(u"a", Text(Slot(0).pText));
  EXPECT_EQ(u"b", Text(Slot(1).pText));

  // Tokens always go to the newest entry.
  EXPECT_EQ(nullptr, list_->pFirst->tokens[0].pText);
}

TEST_F(ErrorList, TokenIdBounds) {
  ASSERT_EQ(0, AddErrorEntryToBlock(list_, 0, 1, 3));
  EXPECT_EQ(0, AddErrorTokenToBlock(list_, u"x", KVZP_DT_WVARCHAR_SZ, 80, 0));
  uint32_t newest = list_->newestSize;
  EXPECT_EQ(1, AddErrorTokenToBlock(list_, u"y", KVZP_DT_WVARCHAR_SZ, 81, 0));
  EXPECT_EQ(newest, list_->newestSize);
  EXPECT_EQ(0, Slot(1).tokenId);
  // 55 has no name but is a valid id.
  EXPECT_EQ(0, AddErrorTokenToBlock(list_, u"z", KVZP_DT_WVARCHAR_SZ, 55, 0));
  EXPECT_EQ(55, Slot(1).tokenId);
  EXPECT_EQ(u"z", Text(Slot(1).pText));
}

TEST_F(ErrorList, ATokenWithIdZeroKeepsItsSlotAndIsFreed) {
  ASSERT_EQ(0, AddErrorEntryToBlock(list_, 0, 1, 2));
  // A token with id 0 is still accepted and takes a slot, so the next token lands in slot 1.
  EXPECT_EQ(0, AddErrorTokenToBlock(list_, u"zero", KVZP_DT_WVARCHAR_SZ, 0, 0));
  EXPECT_EQ(0, AddErrorTokenToBlock(list_, u"next", KVZP_DT_WVARCHAR_SZ, 4, 0));
  EXPECT_EQ(u"zero", Text(Slot(0).pText));
  EXPECT_EQ(u"next", Text(Slot(1).pText));
  // The text of the id-0 slot is released with the list (LeakSanitizer).
}

TEST_F(ErrorList, NegativeTokenCountBecomesZero) {
  // A negative count is clamped to 0 tokens. The size is still 48, which is 32 plus one 16-byte
  // slot, and no token is accepted.
  ASSERT_EQ(0, AddErrorEntryToBlock(list_, 0, 1, -100));
  EXPECT_EQ(0, Newest()->tokenCount);
  EXPECT_EQ(48u, list_->newestSize);
  EXPECT_EQ(48u, list_->largestSize);
  EXPECT_EQ(2, AddErrorTokenToBlock(list_, u"a", KVZP_DT_WVARCHAR_SZ, 1, 0));
}

TEST_F(ErrorList, NullValues) {
  // For these character types a null value renders "<NULL>" with rc 0. For the types in otherTypes
  // a null value gives rc -1, no text, and the slot keeps its id.
  const int16_t characterTypes[] = {1, 2, 3, 4, 5, 6, 17, 18, 25, 26, 27, 28};
  for (int16_t t : characterTypes) {
    int rc = -99;
    EXPECT_EQ(u"<NULL>", Render(nullptr, t, 10, &rc)) << "type " << t;
    EXPECT_EQ(0, rc) << "type " << t;
  }
  const int16_t otherTypes[] = {7, 9, 10, 14, 15, 16, 19, 21, 22, 101};
  for (int16_t t : otherTypes) {
    int rc = 0;
    EXPECT_EQ(u"(none)", Render(nullptr, t, 0, &rc)) << "type " << t;
    EXPECT_EQ(-1, rc) << "type " << t;
    EXPECT_EQ(KVZP_TOKID_SRCDATA, Slot(0).tokenId) << "the slot keeps its id";
  }
}

TEST_F(ErrorList, TypesWithoutATextForm) {
  // ODBC_TIME is refused like the other types that have no token text.
  const double d = 1.5;
  const int64_t ll = 5;
  const unsigned char raw[16] = {};
  const struct {
    int16_t type;
    const void* value;
  } cases[] = {{KVZP_DT_DOUBLE, &d}, {KVZP_DT_FLOAT, &d},         {KVZP_DT_LONG_LONG, &ll},
               {KVZP_DT_U_LONG_LONG, &ll}, {KVZP_DT_DECIMAL_PKD, raw}, {KVZP_DT_ODBC_TIME, raw},
               {KVZP_DT_TINYINT, raw},   {KVZP_DT_UTINYINT, raw},   {KVZP_DT_ORA_VARNUM, raw},
               {11, raw},                {0, raw}};
  for (const auto& c : cases) {
    int rc = 0;
    uint32_t newest = 0;
    // Each type here returns 3 and stores no text. newestSize stays 52, the size of a one-token
    // entry with nothing added.
    EXPECT_EQ(u"(none)", Render(c.value, c.type, 4, &rc)) << "type " << c.type;
    newest = list_->newestSize;
    EXPECT_EQ(3, rc) << "type " << c.type;
    EXPECT_EQ(KVZP_TOKID_SRCDATA, Slot(0).tokenId);
    EXPECT_EQ(52u, newest) << "no text, no size";
  }
}

TEST_F(ErrorList, WideTextIsCopiedUnchanged) {
  EXPECT_EQ(u"Spalte \u00e4\u00f6", Render(u"Spalte \u00e4\u00f6", KVZP_DT_WVARCHAR_SZ));
  EXPECT_EQ(u"2016-10-14", Render(u"2016-10-14", KVZP_DT_DATETIME_WSZ));
  // An empty wide text is stored as "" rather than left absent.
  EXPECT_EQ(u"", Render(u"", KVZP_DT_WVARCHAR_SZ));
}

TEST_F(ErrorList, IntegerZeroReadsZero) {
  const int32_t zero32 = 0;
  const int16_t zero16 = 0;
  EXPECT_EQ(u"0", Render(&zero32, KVZP_DT_INTEGER));
  EXPECT_EQ(u"0", Render(&zero32, KVZP_DT_U_INTEGER));
  EXPECT_EQ(u"0", Render(&zero16, KVZP_DT_SMALLINT));
  EXPECT_EQ(u"0", Render(&zero16, KVZP_DT_USMALLINT));
}

TEST_F(ErrorList, SingleByteTextsAreConvertedToUtf16) {
  const char chars[] = "abcdef";
  // For CHAR the length is a byte count; a length of 0 or a negative one yields an empty text.
  EXPECT_EQ(u"abc", Render(chars, KVZP_DT_CHAR, 3));
  EXPECT_EQ(u"abcdef", Render(chars, KVZP_DT_DATETIME_CHAR, 6));
  EXPECT_EQ(u"", Render(chars, KVZP_DT_CHAR, 0));
  EXPECT_EQ(u"", Render(chars, KVZP_DT_CHAR, -4));

  // VARCHAR starts with a 2-byte length, so {3, 0} reads three bytes, giving "xyz" and leaving out
  // 'Q'. A negative prefix yields an empty text.
  const char varchar[] = {3, 0, 'x', 'y', 'z', 'Q'};  // prefix 3 (little-endian)
  EXPECT_EQ(u"xyz", Render(varchar, KVZP_DT_VARCHAR));
  EXPECT_EQ(u"xyz", Render(varchar, KVZP_DT_DATETIME_VARCHAR));
  const char negative[] = {'\xFE', '\xFF', 'x'};  // prefix -2
  EXPECT_EQ(u"", Render(negative, KVZP_DT_VARCHAR));

  // A terminated narrow text is read as UTF-8, so C3 A9 becomes U+00E9.
  EXPECT_EQ(u"h\u00e9llo", Render("h\xC3\xA9llo", KVZP_DT_VARCHAR_SZ));
  EXPECT_EQ(u"2016-10-14", Render("2016-10-14", KVZP_DT_DATETIME_SZ));
  EXPECT_EQ(u"", Render("", KVZP_DT_VARCHAR_SZ));
}

TEST_F(ErrorList, WideFormsWithLengths) {
  // WCHAR lengths are bytes: 6 bytes give 3 units, an odd 5 gives 2 units, and 1 byte gives none.
  EXPECT_EQ(u"abc", Render(u"abcdef", KVZP_DT_WCHAR, 6));
  EXPECT_EQ(u"ab", Render(u"abcdef", KVZP_DT_DATETIME_WCHAR, 5));
  EXPECT_EQ(u"", Render(u"abcdef", KVZP_DT_WCHAR, 1));

  // Prefix in bytes, then the units.
  const char16_t wvarchar[] = {6, u'x', u'y', u'z', u'Q'};
  EXPECT_EQ(u"xyz", Render(wvarchar, KVZP_DT_WVARCHAR));
  const char16_t odd[] = {5, u'x', u'y', u'z'};
  EXPECT_EQ(u"xy", Render(odd, KVZP_DT_DATETIME_WVARCHAR));
  const char16_t negative[] = {0xFFFE, u'x'};
  EXPECT_EQ(u"", Render(negative, KVZP_DT_WVARCHAR));
}

// A positive length is the value's byte count (a cell's): a terminated text
// ends at its first terminator within it, a length prefix counts only as far
// as it holds. Each value lives in an allocation of exactly its bytes.
TEST_F(ErrorList, ALengthBoundsTerminatedAndPrefixedTexts) {
  auto narrow = [](const std::string& s) { return s; };
  // Each character is followed by a zero byte, which gives UTF-16 code units in little-endian
  // order.
  auto wide = [](const std::string& s) {
    std::string out;
    for (char c : s) out += std::string{c, '\0'};
    return out;
  };
  auto prefixed = [](const std::string& bytes, int16_t prefix) {
    // The prefix is copied as the int16_t's own bytes, in front of the text.
    return std::string(reinterpret_cast<const char*>(&prefix), 2) + bytes;
  };
  const std::string date = "2023-13-45";
  const struct Case {
    const char* what;
    int16_t type;
    std::string bytes;
    int32_t length;
    std::u16string text;
  } cases[] = {
      {"no terminator", KVZP_DT_DATETIME_SZ, narrow(date), 10, u"2023-13-45"},
      {"no terminator", KVZP_DT_VARCHAR_SZ, narrow(date), 10, u"2023-13-45"},
      {"cut by the length", KVZP_DT_DATETIME_SZ, narrow(date) + '\0', 4, u"2023"},
      {"terminator within", KVZP_DT_VARCHAR_SZ, narrow("ab") + '\0' + "cd", 5, u"ab"},
      {"no length: to the terminator", KVZP_DT_DATETIME_SZ, narrow(date) + '\0', 0, u"2023-13-45"},
      {"one byte", KVZP_DT_VARCHAR_SZ, "x", 1, u"x"},
      {"wide, no terminator", KVZP_DT_DATETIME_WSZ, wide(date), 20, u"2023-13-45"},
      {"wide, no terminator", KVZP_DT_WVARCHAR_SZ, wide(date), 20, u"2023-13-45"},
      {"wide, odd length", KVZP_DT_DATETIME_WSZ, wide(date), 19, u"2023-13-4"},
      {"wide, one byte", KVZP_DT_WVARCHAR_SZ, "x", 1, u""},
      {"wide, no length", KVZP_DT_DATETIME_WSZ, wide(date) + std::string(2, '\0'), 0, u"2023-13-45"},
      {"prefix beyond the length", KVZP_DT_DATETIME_VARCHAR, prefixed(narrow(date), 40), 12, u"2023-13-45"},
      {"prefix beyond the length", KVZP_DT_VARCHAR, prefixed(narrow(date), 40), 6, u"2023"},
      {"prefix within the length", KVZP_DT_VARCHAR, prefixed(narrow(date), 4), 12, u"2023"},
      {"length short of the prefix", KVZP_DT_VARCHAR, "\x0a", 1, u""},
      {"prefix, no length", KVZP_DT_DATETIME_VARCHAR, prefixed(narrow(date), 10), 0, u"2023-13-45"},
      {"wide prefix beyond the length", KVZP_DT_DATETIME_WVARCHAR, prefixed(wide(date), 80), 22, u"2023-13-45"},
      {"wide prefix beyond the length", KVZP_DT_WVARCHAR, prefixed(wide(date), 80), 11, u"2023"},
      {"wide, length short of the prefix", KVZP_DT_WVARCHAR, "\x14", 1, u""},
      {"wide prefix, no length", KVZP_DT_DATETIME_WVARCHAR, prefixed(wide(date), 20), 0, u"2023-13-45"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ", type " + std::to_string(c.type));
    // The value is copied into an allocation of exactly its size. Any read past the value's bytes
    // then falls outside the buffer, where AddressSanitizer can report it.
    void* exact = malloc(c.bytes.size());
    memcpy(exact, c.bytes.data(), c.bytes.size());
    EXPECT_EQ(c.text, Render(exact, c.type, c.length));
    free(exact);
  }
}

TEST_F(ErrorList, AFailingConversionLeavesAnEmptyTextAndTheToken) {
  // A UTF-8 text that ends inside a sequence does not convert.
  int rc = -99;
  // The text ends inside a two-byte UTF-8 sequence and does not convert. The call still returns 0
  // and keeps the token with an empty text, adding only its 2-byte terminator: 52 + 2.
  EXPECT_EQ(u"", Render("ab\xC3", KVZP_DT_CHAR, 3, &rc));
  EXPECT_EQ(0, rc);
  EXPECT_EQ(KVZP_TOKID_SRCDATA, Slot(0).tokenId);
  EXPECT_EQ(52u + 2u, list_->newestSize);
}

TEST_F(ErrorList, Numbers) {
  const int32_t i32[] = {-1234, 7, INT32_MIN, INT32_MAX};
  const char16_t* i32Text[] = {u"-1234", u"7", u"-2147483648", u"2147483647"};
  // INT32_MIN must print in full, "-2147483648", with no overflow in negation.
  for (int k = 0; k < 4; ++k) EXPECT_EQ(i32Text[k], Render(&i32[k], KVZP_DT_INTEGER));
  const uint32_t u32 = UINT32_MAX;
  EXPECT_EQ(u"4294967295", Render(&u32, KVZP_DT_U_INTEGER));
  const int16_t i16[] = {-32768, 42};
  EXPECT_EQ(u"-32768", Render(&i16[0], KVZP_DT_SMALLINT));
  EXPECT_EQ(u"42", Render(&i16[1], KVZP_DT_SMALLINT));
  const uint16_t u16 = 65535;
  EXPECT_EQ(u"65535", Render(&u16, KVZP_DT_USMALLINT));
}

TEST_F(ErrorList, DatesAndTimestamps) {
  KVZPTS ts{2016, 10, 14, 16, 24, 22, 0};
  // A timestamp prints as day/month/year hour:minute:second:fraction, with the fraction in six
  // digits.
  EXPECT_EQ(u"14/10/2016 16:24:22:000000", Render(&ts, KVZP_DT_ODBC_TIMESTAMP));
  ts.fraction = 123456;
  EXPECT_EQ(u"14/10/2016 16:24:22:123456", Render(&ts, KVZP_DT_ODBC_TIMESTAMP));

  // A date is its 6-byte record; what follows in the slot is not read.
  unsigned char slot[16];
  // The bytes after the 6-byte date are set to 0x5A. The date must ignore them and print its time
  // as zeros.
  memset(slot, 0x5A, sizeof slot);
  KVZPDate date{1999, 12, 31};
  memcpy(slot, &date, sizeof date);
  EXPECT_EQ(u"31/12/1999 00:00:00:000000", Render(slot, KVZP_DT_ODBC_DATE));
}

TEST_F(ErrorList, SeedValuesNeverReachTheList) {
  const int32_t number = 4711;
  const struct {
    const void* value;
    int16_t type;
    int32_t id;
    int32_t length;
    const char16_t* text;
    int rc;
  } cases[] = {
      {"s3cr3t", KVZP_DT_VARCHAR_SZ, KVZP_TOKID_SEED, 0, u"<HIDDEN>", 0},
      {u"s3cr3t", KVZP_DT_WVARCHAR_SZ, KVZP_TOKID_SEED, 0, u"<HIDDEN>", 0},
      {"12345", KVZP_DT_CHAR, KVZP_TOKID_ENV_VALUE, 5, u"<HIDDEN>", 0},
      {&number, KVZP_DT_INTEGER, KVZP_TOKID_SEED, 0, u"<HIDDEN>", 0},
      {nullptr, KVZP_DT_VARCHAR_SZ, KVZP_TOKID_SEED, 0, u"<NULL>", 0},
      {&number, KVZP_DT_DOUBLE, KVZP_TOKID_SEED, 0, u"(none)", 3},
      {"SEEDVAR", KVZP_DT_VARCHAR_SZ, KVZP_TOKID_ENV_VARIABLE, 0, u"SEEDVAR", 0},  // the name is no secret
  };
  for (const auto& c : cases) {
    ASSERT_EQ(0, AddErrorEntryToBlock(list_, 1, 6422, 1));
    uint32_t before = list_->newestSize;
    int rc = AddErrorTokenToBlock(list_, c.value, c.type, c.id, c.length);
    EXPECT_EQ(c.rc, rc) << c.id;
    EXPECT_EQ(std::u16string(c.text), Text(Slot(0).pText)) << c.id;
    if (rc == 0) {
      // The size grows by the rendered text: "<HIDDEN>" is 8 units, so it adds 2 * 8 + 2 = 18
      // bytes.
      EXPECT_EQ(before + 2u * std::u16string(c.text).size() + 2u, list_->newestSize) << c.id;
    }
  }
}

TEST_F(ErrorList, SizeAccountingOfThePartsExample) {
  ASSERT_EQ(0, AddErrorEntryToBlock(list_, 1, 6000, 1));
  // One declared token makes 52. Adding "ABCDE" adds 2 * 5 + 2 = 12 bytes, for 64 in all.
  EXPECT_EQ(48u + 4u, list_->newestSize);
  ASSERT_EQ(0, AddErrorTokenToBlock(list_, u"ABCDE", KVZP_DT_WVARCHAR_SZ, KVZP_TOKID_COLNAME, 0));
  EXPECT_EQ(64u, list_->newestSize);
  EXPECT_GE(list_->largestSize, 64u);

  // A smaller later entry does not lower the largest size.
  ASSERT_EQ(0, AddErrorEntryToBlock(list_, 1, 6001, 0));
  // newestSize follows the new entry down to 48, while largestSize keeps the peak of 64.
  EXPECT_EQ(48u, list_->newestSize);
  EXPECT_EQ(64u, list_->largestSize);
}

// What a pop copies into the host's buffer: the record with its declared
// slots, then each present text with its terminator.
uint32_t ReadSize(const ECBD* e) {
  // The record with its declared slots comes first: 32 + 16 per token. Each present text then adds
  // 2 bytes per unit plus 2 for its terminator. One slot holding "ABCDE" gives 32 + 16 + 12 = 60.
  uint32_t size = 32u + 16u * static_cast<uint32_t>(e->tokenCount);
  const ECBD_TOKEN* slots = e->tokens;
  for (int i = 0; i < e->tokenCount; ++i)
    if (slots[i].pText != nullptr) size += 2u * static_cast<uint32_t>(std::u16string(slots[i].pText).size()) + 2u;
  return size;
}

TEST_F(ErrorList, LargestSizeCoversEveryRead) {
  // A fixed seed makes the 300 rounds the same on every run.
  std::mt19937 rng(7);
  const int32_t zero = 0;
  for (int round = 0; round < 300; ++round) {
    int16_t tokens = static_cast<int16_t>(rng() % 6);
    ASSERT_EQ(0, AddErrorEntryToBlock(list_, round, 1000 + round, tokens));
    // Up to 7 attempts against at most 5 declared slots, so some tokens are refused. The return
    // codes are not checked here.
    int attempts = static_cast<int>(rng() % 8);  // sometimes more than the slots
    for (int t = 0; t < attempts; ++t) {
      std::u16string text(rng() % 40, u'x');
      const int32_t number = static_cast<int32_t>(rng() % 2000001) - 1000000;
      switch (rng() % 6) {
        case 4: AddErrorTokenToBlock(list_, &number, KVZP_DT_INTEGER, 9, 0); break;
        case 5: AddErrorTokenToBlock(list_, "multi\xC3\xA9", KVZP_DT_CHAR, 5, static_cast<int32_t>(rng() % 8)); break;
        case 0: AddErrorTokenToBlock(list_, text.c_str(), KVZP_DT_WVARCHAR_SZ, 1 + rng() % 80, 0); break;
        case 1: AddErrorTokenToBlock(list_, nullptr, KVZP_DT_VARCHAR_SZ, 4, 0); break;
        case 2: AddErrorTokenToBlock(list_, &zero, KVZP_DT_INTEGER, 8, 0); break;
        default: AddErrorTokenToBlock(list_, &zero, KVZP_DT_DOUBLE, 8, 0); break;
      }
    }
    // newestSize must cover the newest entry as it would be read. After all rounds, largestSize
    // must cover every entry in the list.
    EXPECT_GE(list_->newestSize, ReadSize(Newest()));
  }
  for (const ECBD* e = list_->pFirst; e != nullptr; e = e->pNext) EXPECT_GE(list_->largestSize, ReadSize(e));
}

TEST_F(ErrorList, FreeingReleasesOnlyExistingTexts) {
  ASSERT_EQ(0, AddErrorEntryToBlock(list_, 0, 1, 4));
  ASSERT_EQ(0, AddErrorTokenToBlock(list_, u"one", KVZP_DT_WVARCHAR_SZ, 1, 0));
  const double d = 0;
  // The double leaves its slot with no text. Freeing must skip that slot and the empty slots, as
  // well as the second entry's untouched slots.
  ASSERT_EQ(3, AddErrorTokenToBlock(list_, &d, KVZP_DT_DOUBLE, 2, 0));
  ASSERT_EQ(0, AddErrorEntryToBlock(list_, 0, 2, 3));
  // TearDown frees the list; ASan/LSan report any wrong or missing free.
}

TEST(TokenNames, TableBoundsAndNames) {
  // Index 0 and KVZP_TOKID_NUMBER_OF_TOKENS hold descriptive names rather than identifier names.
  EXPECT_EQ(u"Unused token node", std::u16string(KvzpTokenNames[0]));
  EXPECT_EQ(u"Number of tokens", std::u16string(KvzpTokenNames[KVZP_TOKID_NUMBER_OF_TOKENS]));
  const struct {
    int id;
    const char16_t* name;
  } cases[] = {{KVZP_TOKID_DATATYPE, u"KVZP_TOKID_DATATYPE"},
               {KVZP_TOKID_COLNAME, u"KVZP_TOKID_COLNAME"},
               {KVZP_TOKID_TIMESTAMP, u"KVZP_TOKID_TIMESTAMP"},
               {KVZP_TOKID_PARMKEY, u"KVZP_TOKID_PARMKEY"},
               {KVZP_TOKID_ERR_FILE, u"KVZP_TOKID_ERR_FILE"},
               {KVZP_TOKID_ICU_MB_AorE, u"KVZP_TOKID_ICU_MB_AorE"},
               {KVZP_TOKID_CODEPAGE, u"KVZP_TOKID_CODEPAGE"}};
  for (const auto& c : cases) {
    EXPECT_EQ(std::u16string(c.name), std::u16string(KvzpTokenNames[c.id]));
    // KvzpTokenName returns the same string as the table for named ids.
    EXPECT_EQ(std::u16string(c.name), std::u16string(KvzpTokenName(c.id)));
  }
  EXPECT_EQ(54, KVZP_TOKID_PARMKEY);
  EXPECT_EQ(56, KVZP_TOKID_ERR_FILE);
  EXPECT_EQ(80, KVZP_TOKID_CODEPAGE);

  // Every named row carries the prefix; 55 is the only gap.
  for (int id = KVZP_TOKID_FIRST; id <= KVZP_TOKID_LAST; ++id) {
    std::u16string name(KvzpTokenNames[id]);
    // Id 55 has an empty table row, and KvzpTokenName returns null for it.
    if (id == 55) {
      EXPECT_TRUE(name.empty());
      EXPECT_EQ(nullptr, KvzpTokenName(id));
      continue;
    }
    // rfind with position 0 returns 0 only when the name starts with the prefix. The name must
    // also be longer than the prefix.
    EXPECT_EQ(0u, name.rfind(u"KVZP_TOKID_", 0)) << id;
    EXPECT_GT(name.size(), static_cast<size_t>(KVZP_TOKID_PREFIX_LEN)) << id;
  }
  // Ids outside the named range, 0, 81 and -1, return null.
  EXPECT_EQ(nullptr, KvzpTokenName(0));
  EXPECT_EQ(nullptr, KvzpTokenName(81));
  EXPECT_EQ(nullptr, KvzpTokenName(-1));
}

}  // namespace
