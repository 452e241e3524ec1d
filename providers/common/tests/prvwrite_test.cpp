// A cell's source copied whole to its destination, or not at all.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kvzp_prvwrite.h"
#include "kvzp_retcodes.h"

namespace {

struct CopyCase {
  const char* name;
  int16_t dataType;
  std::string source;  // the bytes of the source buffer
  int32_t srcBytes;
  int32_t room;
  int rc;
  std::string written;  // the destination's bytes counted as written
};

TEST(PrvWrite, CopySourceWholeOrNothing) {
  const std::string wideAb("a\0b\0\0\0", 6);
  const CopyCase cases[] = {
      {"CHAR fits", KVZP_DT_CHAR, "abc", 3, 3, 0, "abc"},
      {"CHAR one byte short", KVZP_DT_CHAR, "abc", 3, 2, KVZP_RC_TRUNCATED, ""},
      {"CHAR zero padding stays out", KVZP_DT_CHAR, std::string("ab\0\0", 4), 4, 2, 0, "ab"},
      {"VARCHAR_SZ with its terminator", KVZP_DT_VARCHAR_SZ, std::string("abc\0", 4), 4, 4, 0, std::string("abc\0", 4)},
      {"VARCHAR_SZ without room for it", KVZP_DT_VARCHAR_SZ, std::string("abc\0", 4), 4, 3, KVZP_RC_TRUNCATED, ""},
      {"VARCHAR_SZ ending at its buffer", KVZP_DT_VARCHAR_SZ, "abc", 3, 8, 0, std::string("abc\0", 4)},
      {"VARCHAR_SZ of no given length", KVZP_DT_VARCHAR_SZ, std::string("ab\0", 3), 0, 3, 0, std::string("ab\0", 3)},
      {"VARCHAR with its prefix", KVZP_DT_VARCHAR, std::string("\3\0abcxx", 7), 7, 5, 0, std::string("\3\0abc", 5)},
      {"VARCHAR one byte short", KVZP_DT_VARCHAR, std::string("\3\0abc", 5), 5, 4, KVZP_RC_TRUNCATED, ""},
      {"WVARCHAR_SZ with its terminator", KVZP_DT_WVARCHAR_SZ, wideAb, 6, 6, 0, wideAb},
      {"WVARCHAR_SZ without room for it", KVZP_DT_WVARCHAR_SZ, wideAb, 6, 5, KVZP_RC_TRUNCATED, ""},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string src = c.source;
    std::string dst(16, '\xEE');
    DP_FIELD_DATA_DEF cell{};
    cell.pSrcBuf = &src[0];
    cell.srcBytes = c.srcBytes;
    cell.pDstBuf = &dst[0];
    cell.dstBufBytes = c.room;
    cell.dstBytesWritten = 99;
    BLKI block{};
    block.bCopyToDest = 1;
    EXPECT_EQ(c.rc, KvzpPrvCopySourceWhole(&block, c.dataType, &cell));
    EXPECT_EQ(static_cast<int32_t>(c.written.size()), cell.dstBytesWritten);
    EXPECT_EQ(c.written, dst.substr(0, c.written.size()));
    // Nothing beyond the room; a failed copy leaves the room cleared.
    EXPECT_EQ(std::string(16 - c.room, '\xEE'), dst.substr(c.room));
    if (c.rc != 0) {
      EXPECT_EQ(std::string(c.room, '\0'), dst.substr(0, c.room));
    }
  }
}

TEST(PrvWrite, ATerminatedFormNeedsRoomForItsTerminator) {
  EXPECT_EQ(0, KvzpPrvWholeAnswer(KVZP_DT_VARCHAR_SZ, 0, 3, 4));
  EXPECT_EQ(KVZP_RC_TRUNCATED, KvzpPrvWholeAnswer(KVZP_DT_VARCHAR_SZ, 0, 4, 4));
  EXPECT_EQ(KVZP_RC_TRUNCATED, KvzpPrvWholeAnswer(KVZP_DT_DATETIME_WSZ, 0, 4, 5));
  EXPECT_EQ(0, KvzpPrvWholeAnswer(KVZP_DT_CHAR, 0, 4, 4));
  EXPECT_EQ(22, KvzpPrvWholeAnswer(KVZP_DT_VARCHAR_SZ, 22, 1, 4));
  // The conversion itself: "abcd" into 4 bytes has no room for its terminator.
  const char16_t text[] = u"abcd";
  char out[8];
  memset(out, '\xEE', sizeof out);
  int32_t length = 0, written = -1;
  EXPECT_EQ(KVZP_RC_TRUNCATED, KvzpPrvWVarcharSzToVarcharSz(text, &length, out, 4, &written, nullptr));
  EXPECT_EQ(0, written);
  length = 0;
  EXPECT_EQ(0, KvzpPrvWVarcharSzToVarcharSz(text, &length, out, 5, &written, nullptr));
  EXPECT_EQ(4, written);
  EXPECT_EQ(0, std::memcmp(out, "abcd", 5));
}

}  // namespace

// A text written through the one text write in every kind of converter:
// into a room of exactly its bytes (prefix and terminator included) it is
// written whole; into one byte less, or into 0 to 2 bytes, it fails with
// 1609 and nothing of it is left in the buffer; nothing is written past
// the buffer. The converters with the most bytes a unit and those with
// escape and shift sequences among them; the converter's bound covers the
// text.
TEST(PrvWrite, ATextFitsWholeOrFailsInEveryConverter) {
  ASSERT_EQ(0, KVZPInitDataConversion());
  std::u16string kanji, emoji;
  for (int i = 0; i < 10; ++i) kanji += u"\u6F22\u4E02";
  for (int i = 0; i < 10; ++i) emoji += u"\U0001F600";
  std::u16string kanji100;
  for (int i = 0; i < 50; ++i) kanji100 += u"\u6F22\u4E02";
  const struct {
    uint32_t page;
    std::u16string text;
  } rows[] = {
      {5054, kanji},            // ISO-2022-JP-1: 113 bytes
      {5054, kanji100},         // 100 units, 553 bytes
      {1212, emoji},            // SCSU: 13 bytes for 20 units
      {1213, emoji},
      {1214, emoji},            // BOCU-1: 12 bytes
      {1215, emoji},
      {5054, u"\u4E02"},        // 9 bytes for one unit with its escapes
      {25546, u"\uD55C"},       // ISO-2022-KR: 8 bytes for one unit
      {65000, u"\U00020000"},   // UTF-7: 8 bytes for a pair
      {939, u"\u6F22a\u6F22"},  // shift-out and shift-in
      {930, u"\u6F22A\u6F22"},
      {1390, u"\u6F22A\u6F22"},
      {1399, u"\u6F22a\u6F22"},
      {5348, u"\u20AC\u00E9"},
      {37, u"abc"},
      {1208, u"\u00E9\u6F22\U00020000"},
      {0, u"\u00E9\u6F22\U00020000"},
  };
  const size_t kGuard = 8;
  for (const auto& r : rows) {
    FLDI field{};
    field.codePage = r.page;
    // The whole text in the page, as the data conversion library writes it.
    std::string whole(1024, '\0');
    int32_t length = 0, bytes = 0;
    ASSERT_EQ(0, KVZPCnvWVarcharSzToVarcharSz(r.text.c_str(), &length, &whole[0], 1024, &bytes, &field)) << r.page;
    whole.resize(static_cast<size_t>(bytes));
    for (int16_t type : {KVZP_DT_CHAR, KVZP_DT_VARCHAR, KVZP_DT_VARCHAR_SZ}) {
      const int32_t frame = type == KVZP_DT_VARCHAR ? 2 : type == KVZP_DT_VARCHAR_SZ ? 1 : 0;
      const int32_t exact = bytes + frame;
      SCOPED_TRACE(std::to_string(r.page) + " type " + std::to_string(type) + ", " + std::to_string(bytes) + " bytes");
      EXPECT_GE(KvzpPrvTextMostBytes(type, &field, static_cast<int32_t>(r.text.size())), exact);
      // Every room up to the exact one: a converter that stops short of a
      // room it cannot fill must not pass for one whose text fit.
      for (int32_t room = 0; room <= exact; ++room) {
        for (bool over : {false, true}) {
          std::string buffer(static_cast<size_t>(room) + kGuard, '\xEE');
          int32_t written = -1;
          const int rc = KvzpPrvWriteText(KvzpPrvTextTarget{type, &field, &buffer[0], room, over}, r.text.c_str(),
                                          &written);
          EXPECT_EQ(std::string(kGuard, '\xEE'), buffer.substr(static_cast<size_t>(room))) << room << over;
          if (room >= exact) {
            EXPECT_EQ(0, rc) << room << over;
            EXPECT_EQ(whole, buffer.substr(static_cast<size_t>(frame == 2 ? 2 : 0), static_cast<size_t>(bytes)));
            EXPECT_EQ(type == KVZP_DT_VARCHAR ? exact : bytes, written);
          } else {
            EXPECT_EQ(KVZP_RC_TRUNCATED, rc) << room << over;
            EXPECT_EQ(0, written);
            const std::string rest = buffer.substr(0, static_cast<size_t>(room));
            EXPECT_TRUE(rest == std::string(rest.size(), '\xEE') || (!over && rest == std::string(rest.size(), '\0')))
                << room << over;
          }
        }
      }
    }
  }
  KVZPTermDataConversion();
}
