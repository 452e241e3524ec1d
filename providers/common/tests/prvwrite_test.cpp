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
