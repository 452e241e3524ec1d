// The providers' text helpers: values read whole as valid text and the
// Unicode case mapping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

#include "kvzp_prvtext.h"

namespace {

TEST(PrvText, Utf8WellFormedStopsAtTheFirstIllFormedSequence) {
  struct Case {
    std::string bytes;
    int32_t wellFormed;
  };
  const Case cases[] = {
      {"plain", 5},
      {"jos\xc3\xa9", 5},                 // a whole two-byte character
      {"\xc3\x41lice", 0},                // a lead byte before ASCII
      {"ab\xed\x31\x32", 2},              // a lead byte in the middle
      {"abc\xe2\x82", 3},                 // cut at the end
      {"ab\xc3", 2},                      // a lone lead byte at the end
      {std::string("ab\0cd", 5), 2},      // a zero byte
      {"a\xc0\x80\x62", 1},               // an overlong zero
      {"1234\xc0\xb5", 4},                // an overlong "5"
      {"a\xe0\x80\xaf", 1},               // a three-byte overlong
      {"a\xf0\x80\x80\xaf", 1},           // a four-byte overlong
      {"a\xf8\x80\x80\x80\xaf", 1},       // a five-byte form
      {"a\xc1\xbf", 1},                   // C1
      {"a\xed\xa0\x80", 1},               // an encoded surrogate
      {"a\xf4\x90\x80\x80", 1},           // above U+10FFFF
      {"\xa9x", 0},                       // a lone continuation byte
      {"a\xfe", 1},
      {"a\xff", 1},
      {"\xf0\x9f\x98\x80!", 5},           // a four-byte character
      {"\xed\x9f\xbf\xee\x80\x80", 6},    // U+D7FF, U+E000
      {"\xf4\x8f\xbf\xbf", 4},            // U+10FFFF
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.wellFormed, KvzpPrvUtf8WellFormed(c.bytes.data(), static_cast<int32_t>(c.bytes.size())))
        << ::testing::PrintToString(c.bytes);
  EXPECT_EQ(0, KvzpPrvUtf8WellFormed(nullptr, 4));
  // Long ASCII runs end at a zero byte, a bad byte or the count wherever
  // they fall against the eight-byte steps.
  for (int32_t length = 1; length <= 20; ++length) {
    for (int32_t at = 0; at < length; ++at) {
      for (const std::string& stop : {std::string(1, '\0'), std::string("\xff"), std::string("\xc3\xa9")}) {
        std::string text(static_cast<size_t>(length), 'a');
        text.replace(static_cast<size_t>(at), stop.size(), stop);
        text.resize(static_cast<size_t>(length));
        const bool passes = stop == "\xc3\xa9" && at + 2 <= length;
        const int32_t want = passes ? length : at;
        EXPECT_EQ(want, KvzpPrvUtf8WellFormed(text.data(), length)) << ::testing::PrintToString(text);
      }
    }
    EXPECT_EQ(length, KvzpPrvUtf8WellFormed(std::string(static_cast<size_t>(length), 'z').data(), length));
  }
}

TEST(PrvText, ValuesReadWholeByTypeAndCodePage) {
  FLDI utf8{};
  FLDI cp1208{};
  cp1208.codePage = 1208;
  FLDI ebcdic{};
  ebcdic.codePage = 37;
  const char bad[] = "ab\xc3\x63\x64";
  const char good[] = "ab\xc3\xa9\x63\x64";
  EXPECT_FALSE(KvzpPrvValueReadsWhole(KVZP_DT_CHAR, &utf8, bad, 5));
  EXPECT_FALSE(KvzpPrvValueReadsWhole(KVZP_DT_CHAR, nullptr, bad, 5));
  EXPECT_FALSE(KvzpPrvValueReadsWhole(KVZP_DT_CHAR, &cp1208, bad, 5));
  EXPECT_TRUE(KvzpPrvValueReadsWhole(KVZP_DT_CHAR, &utf8, bad, 2));  // only what the length covers
  EXPECT_TRUE(KvzpPrvValueReadsWhole(KVZP_DT_CHAR, &utf8, good, 6));
  EXPECT_FALSE(KvzpPrvValueReadsWhole(KVZP_DT_VARCHAR_SZ, &utf8, bad, 0));
  EXPECT_FALSE(KvzpPrvValueReadsWhole(KVZP_DT_DATETIME_SZ, &utf8, bad, 0));
  EXPECT_TRUE(KvzpPrvValueReadsWhole(KVZP_DT_CHAR, &ebcdic, bad, 5));  // the converter's to refuse
  // A zero byte in a counted value, in any code page; a terminated value ends at it.
  const char zeros[] = "ab\0cd";
  EXPECT_FALSE(KvzpPrvValueReadsWhole(KVZP_DT_CHAR, &utf8, zeros, 5));
  EXPECT_FALSE(KvzpPrvValueReadsWhole(KVZP_DT_DATETIME_CHAR, &ebcdic, zeros, 5));
  EXPECT_FALSE(KvzpPrvValueReadsWhole(KVZP_DT_CHAR, &utf8, "\0a", 2));
  EXPECT_TRUE(KvzpPrvValueReadsWhole(KVZP_DT_VARCHAR_SZ, &utf8, zeros, 5));
  EXPECT_TRUE(KvzpPrvValueReadsWhole(KVZP_DT_VARCHAR_SZ, &utf8, "\0a", 2));

  char varchar[8] = {};
  const int16_t prefix = 4;
  std::memcpy(varchar, &prefix, 2);
  std::memcpy(varchar + 2, "a\xed\x62\x63", 4);
  EXPECT_FALSE(KvzpPrvValueReadsWhole(KVZP_DT_VARCHAR, &utf8, varchar, 8));
  std::memcpy(varchar + 2, "a\0bc", 4);
  EXPECT_FALSE(KvzpPrvValueReadsWhole(KVZP_DT_VARCHAR, &ebcdic, varchar, 8));
  std::memcpy(varchar + 2, "abcd", 4);
  EXPECT_TRUE(KvzpPrvValueReadsWhole(KVZP_DT_VARCHAR, &utf8, varchar, 8));
  EXPECT_TRUE(KvzpPrvValueReadsWhole(KVZP_DT_VARCHAR, &utf8, varchar, 6));
  EXPECT_FALSE(KvzpPrvValueReadsWhole(KVZP_DT_VARCHAR, &utf8, varchar, 5));  // the prefix names more
  EXPECT_FALSE(KvzpPrvValueReadsWhole(KVZP_DT_VARCHAR, &utf8, varchar, 1));  // half a prefix

  // UTF-16: no zero unit in a counted value, no lone surrogate anywhere.
  const std::u16string pair = u"a\U0001F600b";
  const std::u16string lead = u"a\xd800" u"b", trail = u"a\xdc00", end = u"ab\xd83d";
  const std::u16string zero(u"a\0b", 3);
  auto wide = [&](int16_t type, const std::u16string& t) {
    return KvzpPrvValueReadsWhole(type, &utf8, t.c_str(), static_cast<int32_t>(2 * t.size()));
  };
  EXPECT_TRUE(wide(KVZP_DT_WCHAR, pair));
  EXPECT_TRUE(wide(KVZP_DT_WVARCHAR_SZ, pair));
  for (int16_t type : {KVZP_DT_WCHAR, KVZP_DT_WVARCHAR_SZ, KVZP_DT_DATETIME_WSZ, KVZP_DT_DATETIME_WCHAR})
    for (const std::u16string* t : {&lead, &trail, &end}) EXPECT_FALSE(wide(type, *t)) << type;
  EXPECT_FALSE(wide(KVZP_DT_WCHAR, zero));
  EXPECT_TRUE(wide(KVZP_DT_WVARCHAR_SZ, zero));  // ends at the zero unit
  EXPECT_FALSE(KvzpPrvValueReadsWhole(KVZP_DT_WCHAR, &utf8, u"ab", 3));  // half a unit
  EXPECT_TRUE(KvzpPrvValueReadsWhole(KVZP_DT_INTEGER, &utf8, bad, 4));
}

TEST(PrvText, ToTextRefusesWhatDoesNotReadWhole) {
  FLDI field{};
  KVZP_WCHAR out[16] = {};
  int32_t length = 6, written = 99;
  EXPECT_EQ(-1, KvzpPrvToText(KVZPCnvCharToWVarcharSz, KVZP_DT_CHAR, "\xc3\x41lice", &length, out, sizeof out, &written,
                              &field));
  EXPECT_EQ(0, written);
  EXPECT_EQ(0, out[0]);
  length = 6;
  ASSERT_EQ(0, KvzpPrvToText(KVZPCnvCharToWVarcharSz, KVZP_DT_CHAR, "jos\xc3\xa9!", &length, out, sizeof out, &written,
                             &field));
  EXPECT_EQ(std::u16string(u"jos\u00e9!"), std::u16string(out, static_cast<size_t>(written)));
}

// A terminated value is read up to its terminator or its byte count,
// whichever comes first, from its own exact allocation; a count of 0 (or
// below) reads to the terminator. -1: not read whole.
TEST(PrvText, ToTextReadsATerminatedValueToItsTerminatorOrItsCount) {
  const struct {
    const char* name;
    int16_t type;
    std::string bytes;  // the whole allocation (UTF-16: units, little-endian)
    int32_t count;
    int rc;
    std::u16string text;
  } cases[] = {
      {"count with the terminator", KVZP_DT_VARCHAR_SZ, std::string("abc\0", 4), 4, 0, u"abc"},
      {"count 0", KVZP_DT_VARCHAR_SZ, std::string("abc\0", 4), 0, 0, u"abc"},
      {"count without the terminator", KVZP_DT_VARCHAR_SZ, "abcdef", 3, 0, u"abc"},
      {"count of the whole unterminated value", KVZP_DT_DATETIME_SZ, "2020", 4, 0, u"2020"},
      {"terminator inside the count", KVZP_DT_VARCHAR_SZ, std::string("ab\0cd", 5), 5, 0, u"ab"},
      {"UTF-8 whole within the count", KVZP_DT_VARCHAR_SZ, "caf\xc3\xa9", 5, 0, u"caf\u00e9"},
      {"count cutting a UTF-8 sequence", KVZP_DT_VARCHAR_SZ, "caf\xc3\xa9", 4, -1, u""},
      {"ill-formed bytes past the count", KVZP_DT_VARCHAR_SZ, "ab\xff", 2, 0, u"ab"},
      {"ill-formed bytes past the terminator", KVZP_DT_VARCHAR_SZ, std::string("ab\0\xff", 4), 4, 0, u"ab"},
      {"wide count with the terminator", KVZP_DT_WVARCHAR_SZ, std::string("a\0b\0\0\0", 6), 6, 0, u"ab"},
      {"wide count 0", KVZP_DT_WVARCHAR_SZ, std::string("a\0b\0\0\0", 6), 0, 0, u"ab"},
      {"wide count without the terminator", KVZP_DT_WVARCHAR_SZ, std::string("a\0b\0c\0", 6), 4, 0, u"ab"},
      {"wide terminator inside the count", KVZP_DT_DATETIME_WSZ, std::string("a\0\0\0c\0", 6), 6, 0, u"a"},
      {"wide odd count holding its terminator", KVZP_DT_WVARCHAR_SZ, std::string("a\0\0\0c", 5), 5, 0, u"a"},
      {"wide lone surrogate within the count", KVZP_DT_WVARCHAR_SZ, std::string("a\0\x00\xd8", 4), 4, -1, u""},
      {"wide lone surrogate past the count", KVZP_DT_WVARCHAR_SZ, std::string("a\0\x00\xd8", 4), 2, 0, u"a"},
      {"wide pair cut by the count", KVZP_DT_WVARCHAR_SZ, std::string("\x3d\xd8\x00\xde", 4), 2, -1, u""},
  };
  FLDI field{};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool wide = c.type == KVZP_DT_WVARCHAR_SZ || c.type == KVZP_DT_DATETIME_WSZ;
    std::unique_ptr<char[]> exact(new char[c.bytes.size()]);
    std::memcpy(exact.get(), c.bytes.data(), c.bytes.size());
    KVZP_WCHAR out[16];
    std::fill(std::begin(out), std::end(out), u'#');
    int32_t length = c.count, written = 99;
    const int rc = KvzpPrvToText(wide ? KVZPCnvWVarcharSzToWVarcharSz : KVZPCnvVarcharSzToWVarcharSz, c.type,
                                 exact.get(), &length, out, sizeof out, &written, &field);
    ASSERT_EQ(c.rc, rc);
    if (rc != 0) {
      EXPECT_EQ(0, written);
      EXPECT_EQ(u'#', out[0]);  // nothing converted
      continue;
    }
    EXPECT_EQ(c.text, std::u16string(out, KvzpWideLengthN(out, 16)));
  }
}

// A terminated UTF-16 value is measured up to its terminator, nothing past
// it read even where its count names more (each in its exact allocation).
TEST(PrvText, TerminatedWideTextEndsAtItsTerminatorOrItsCount) {
  const struct {
    std::u16string units;
    int32_t count;
    bool whole;
    int32_t length;
  } cases[] = {
      {std::u16string(u"ab\0", 3), 40, true, 2}, {std::u16string(u"ab\0", 3), 6, true, 2},
      {std::u16string(u"ab\0", 3), 0, true, 2},  {u"abc", 4, true, 2},
      {u"abc", 6, true, 3},                      {std::u16string(u"a\xd800\0", 3), 40, false, 2},
      {u"a\xd800", 2, true, 1},                  {std::u16string(u"\0", 1), 40, true, 0},
  };
  for (const auto& c : cases) {
    std::unique_ptr<KVZP_WCHAR[]> exact(new KVZP_WCHAR[c.units.size()]);
    std::copy(c.units.begin(), c.units.end(), exact.get());
    int32_t length = -1;
    EXPECT_EQ(c.whole, KvzpPrvTerminatedWideText(exact.get(), c.count, &length)) << c.units.size() << " " << c.count;
    EXPECT_EQ(c.length, length) << c.units.size() << " " << c.count;
  }
}

// The inline check of the usual shapes answers as the whole check does, for
// every type, byte count, destination size and direction.
TEST(PrvText, CellCheckInlineAgreesWithTheWholeCheck) {
  // A value of each kind: a prefix of 2 then two bytes; zero units; prefixes
  // odd, negative and of the whole count but its own 2 bytes; no buffer.
  unsigned char prefixed[16] = {2, 0, 'a', 'b'};
  unsigned char zeros[16] = {};
  unsigned char text[16] = {'a', 0, 'b', 0, 'c', 0, 'd', 0, 'e', 0, 'f', 0, 'g', 0, 'h', 0};
  unsigned char odd[16] = {3, 0, 'a', 'b', 'c'};
  unsigned char negative[16] = {0xFE, 0xFF, 'a', 'b'};
  unsigned char longest[16] = {14, 0, 'a', 0, 'b', 0, 'c', 0, 'd', 0, 'e', 0, 'f', 0, 'g', 0};
  int checked = 0;
  for (int16_t type = 0; type <= 30; ++type)
    for (unsigned char* value : {prefixed, zeros, text, odd, negative, longest, static_cast<unsigned char*>(nullptr)})
      for (int32_t count : {INT32_MIN, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 16})
        for (int32_t room : {INT32_MIN, -1, 0, 1, 8})
          for (bool toDestination : {false, true})
            for (bool null : {false, true})
              for (unsigned char* destination : {zeros, static_cast<unsigned char*>(nullptr)}) {
                DP_FIELD_DATA_DEF cell{};
                cell.pSrcBuf = value;
                cell.srcBytes = count;
                cell.bSrcNull = null ? 1 : 0;
                cell.pDstBuf = destination;
                cell.dstBufBytes = room;
                const KvzpPrvCellCheck check = KvzpPrvCellCheckOf(type, toDestination);
                ASSERT_EQ(KvzpPrvCellShapeWellFormed(&check, &cell), KvzpPrvCellFits(&check, &cell))
                    << type << " " << count << " " << room << " " << toDestination << " " << null;
                ASSERT_EQ(KvzpPrvCellShapeWellFormed(&check, &cell), KvzpPrvCellWellFormed(type, &cell, toDestination));
                ++checked;
              }
  EXPECT_GT(checked, 0);
  // The whole check's own answers on the usual shapes.
  DP_FIELD_DATA_DEF cell{};
  cell.pSrcBuf = text;
  cell.srcBytes = 8;
  EXPECT_TRUE(KvzpPrvCellWellFormed(KVZP_DT_WVARCHAR_SZ, &cell, false));
  cell.srcBytes = 7;  // an odd count whose whole units hold no terminator
  EXPECT_FALSE(KvzpPrvCellWellFormed(KVZP_DT_WVARCHAR_SZ, &cell, false));
  EXPECT_TRUE(KvzpPrvCellWellFormed(KVZP_DT_VARCHAR_SZ, &cell, false));
  cell.srcBytes = -1;
  EXPECT_FALSE(KvzpPrvCellWellFormed(KVZP_DT_VARCHAR_SZ, &cell, false));
  cell.srcBytes = 4;
  cell.pDstBuf = zeros;
  cell.dstBufBytes = -1;
  EXPECT_FALSE(KvzpPrvCellWellFormed(KVZP_DT_VARCHAR_SZ, &cell, true));
  EXPECT_TRUE(KvzpPrvCellWellFormed(KVZP_DT_VARCHAR_SZ, &cell, false));
  EXPECT_TRUE(KvzpPrvCellWellFormed(KVZP_DT_VARCHAR_SZ, nullptr, true));
  // Prefixed and fixed-width values: the prefix within the count (even when
  // wide), the count at least the record.
  const struct {
    int16_t type;
    unsigned char* value;
    int32_t count;
    bool fits;
  } shapes[] = {
      {KVZP_DT_VARCHAR, prefixed, 4, true},
      {KVZP_DT_VARCHAR, prefixed, 3, false},
      {KVZP_DT_VARCHAR, prefixed, 1, false},
      {KVZP_DT_VARCHAR, negative, 8, false},
      {KVZP_DT_WVARCHAR, odd, 8, false},
      {KVZP_DT_WVARCHAR, longest, 16, true},
      {KVZP_DT_DATETIME_WVARCHAR, longest, 15, false},
      {KVZP_DT_INTEGER, zeros, 3, false},
      {KVZP_DT_INTEGER, zeros, 4, true},
      {KVZP_DT_ODBC_TIMESTAMP, zeros, 15, false},
  };
  for (const auto& c : shapes) {
    cell = DP_FIELD_DATA_DEF{};
    cell.pSrcBuf = c.value;
    cell.srcBytes = c.count;
    EXPECT_EQ(c.fits, KvzpPrvCellWellFormed(c.type, &cell, false)) << c.type << " " << c.count;
  }
}

// A packed decimal and an Oracle number: the count gives their length (0
// fails a cell that is read and not NULL); a value that is read is one of
// its field within its count; a cell only written takes any count from 0
// up. Each value in an allocation of exactly its count.
TEST(PrvText, CellCheckOfPackedAndOracleNumbers) {
  const struct {
    int16_t type;
    int32_t precision;
    std::string bytes;
    int32_t count;
    bool reads, toDestination, null, fits;
  } cases[] = {
      {KVZP_DT_DECIMAL_PKD, 3, "\x12\x3c", 2, true, true, false, true},
      {KVZP_DT_DECIMAL_PKD, 3, std::string("\x00\x12\x3c", 3), 3, true, false, false, true},  // leading zeros
      {KVZP_DT_DECIMAL_PKD, 3, "\x12\x34\x5c", 3, true, true, false, false},                  // five digits
      {KVZP_DT_DECIMAL_PKD, 0, "\x12\x34\x5c", 3, true, true, false, true},
      {KVZP_DT_DECIMAL_PKD, 3, "\x12\x34", 2, true, true, false, false},   // no sign
      {KVZP_DT_DECIMAL_PKD, 3, "\xa2\x3c", 2, true, false, false, false},  // a sign for a digit
      {KVZP_DT_DECIMAL_PKD, 3, "\x1c\x3c", 2, true, false, false, false},
      {KVZP_DT_DECIMAL_PKD, 3, "\x0d", 1, true, false, false, true},
      {KVZP_DT_DECIMAL_PKD, 3, "\x12\x3c", 0, true, true, false, false},
      {KVZP_DT_DECIMAL_PKD, 3, "\x12\x3c", 0, false, true, false, true},  // only written: any count
      {KVZP_DT_DECIMAL_PKD, 3, "\x12\x3c", 0, false, false, false, true},
      {KVZP_DT_DECIMAL_PKD, 3, "\x12\x3c", 0, true, true, true, true},  // NULL
      {KVZP_DT_DECIMAL_PKD, 3, "\x12\x3c", -1, true, true, true, false},
      {KVZP_DT_DECIMAL_PKD, 3, std::string(2, '\0'), 2, false, false, false, true},  // only written over
      {KVZP_DT_DECIMAL_PKD, 3, std::string(2, '\0'), 2, false, true, false, true},
      {KVZP_DT_ORA_VARNUM, 0, std::string("\x04\xc3\x02\x18\x2e", 5), 5, true, true, false, true},
      {KVZP_DT_ORA_VARNUM, 0, std::string("\x04\xc3\x02\x18", 4), 4, true, true, false, false},
      {KVZP_DT_ORA_VARNUM, 0, std::string("\x04\xc3\x02\x18", 4), 4, false, false, false, true},
      {KVZP_DT_ORA_VARNUM, 0, std::string("\x01\x80", 2), 2, true, false, false, true},
      {KVZP_DT_ORA_VARNUM, 0, std::string("\x01", 1), 1, true, false, false, false},
      {KVZP_DT_ORA_VARNUM, 0, std::string("\x00\xc1\x02", 3), 3, true, false, false, false},
      {KVZP_DT_ORA_VARNUM, 0, std::string("\x16\xc1", 2) + std::string(22, '\x02'), 24, true, false, false, false},
      {KVZP_DT_ORA_VARNUM, 0, std::string("\x01\x80", 2), 0, true, true, false, false},
      {KVZP_DT_ORA_VARNUM, 0, std::string("\x01\x80", 2), 0, false, true, false, true},
      {KVZP_DT_ORA_VARNUM, 0, std::string("\x01\xc1", 2), 2, true, true, false, false},  // a length of 1 not zero
      {KVZP_DT_ORA_VARNUM, 0, std::string("\x02\xc1\x65", 3), 3, true, true, false, false},
      {KVZP_DT_ORA_VARNUM, 0, std::string("\x03\xc1\x02\x00", 4), 4, true, false, false, false},
      {KVZP_DT_ORA_VARNUM, 0, std::string("\x03\xc1\x02\x00", 4), 4, false, false, false, true},
      {KVZP_DT_ORA_VARNUM, 0, std::string("\x03\x3e\x60\x66", 4), 4, true, true, false, true},  // -5
  };
  for (const auto& c : cases) {
    const size_t size = c.count > 0 ? static_cast<size_t>(c.count) : c.bytes.size();
    std::unique_ptr<unsigned char[]> exact(new unsigned char[size]);
    memcpy(exact.get(), c.bytes.data(), size);
    unsigned char room[8] = {};
    DP_FIELD_DATA_DEF cell{};
    cell.pSrcBuf = exact.get();
    cell.srcBytes = c.count;
    cell.bSrcNull = c.null ? 1 : 0;
    cell.pDstBuf = room;
    cell.dstBufBytes = sizeof room;
    FLDI field{};
    field.dataType = c.type;
    field.precision = c.precision;
    const KvzpPrvCellCheck check = KvzpPrvFieldCellCheck(&field, c.toDestination, c.reads);
    EXPECT_EQ(c.fits, KvzpPrvCellFits(&check, &cell)) << c.type << " " << c.count << " " << c.reads;
    EXPECT_EQ(c.fits, KvzpPrvFieldCellWellFormed(&field, &cell, c.toDestination, c.reads));
    EXPECT_EQ(c.fits, KvzpPrvCellShapeWellFormed(&check, &cell));
  }
}

TEST(PrvText, CaseMappingCoversUnicodeLetters) {
  struct Case {
    std::u16string text, upper, lower;
  };
  const Case cases[] = {
      {u"jos\u00e9", u"JOS\u00c9", u"jos\u00e9"},
      {u"\u00c9MILE", u"\u00c9MILE", u"\u00e9mile"},
      {u"stra\u00dfe", u"STRA\u00dfE", u"stra\u00dfe"},                       // simple mapping: the sharp s stays
      {u"\u0434\u043e\u043c", u"\u0414\u041e\u041c", u"\u0434\u043e\u043c"},  // Cyrillic
      {u"\U00010428x", u"\U00010400X", u"\U00010428x"},                       // a pair: Deseret
      {u"a1-_@", u"A1-_@", u"a1-_@"},
      {u"x\xd800y", u"X\xd800Y", u"x\xd800y"},  // a lone surrogate stays
  };
  for (const Case& c : cases) {
    std::u16string up = c.text, low = c.text;
    KvzpPrvUpperCase(&up[0]);
    KvzpPrvLowerCase(&low[0]);
    EXPECT_EQ(c.upper, up);
    EXPECT_EQ(c.lower, low);
  }
  EXPECT_EQ(nullptr, KvzpPrvUpperCase(nullptr));
}

TEST(PrvText, ZeroPaddingAndEmptyPrefixes) {
  FLDI utf8{};
  // Zeros that run to the end of a fixed-width cell pad it.
  EXPECT_EQ(2, KvzpPrvValueBytes(KVZP_DT_CHAR, "ab\0\0", 4));
  EXPECT_EQ(0, KvzpPrvValueBytes(KVZP_DT_DATETIME_CHAR, "\0\0", 2));
  EXPECT_EQ(4, KvzpPrvValueBytes(KVZP_DT_WCHAR, u"ab\0\0", 8));
  EXPECT_EQ(4, KvzpPrvValueBytes(KVZP_DT_DATETIME_WCHAR, u"ab\0\0", 7));  // a zero byte short of a unit
  EXPECT_EQ(4, KvzpPrvValueBytes(KVZP_DT_VARCHAR_SZ, "ab\0\0", 4));
  EXPECT_TRUE(KvzpPrvValueReadsWhole(KVZP_DT_CHAR, &utf8, "ab\0\0", 4));
  EXPECT_TRUE(KvzpPrvValueReadsWhole(KVZP_DT_CHAR, &utf8, "\0\0", 2));
  EXPECT_FALSE(KvzpPrvValueReadsWhole(KVZP_DT_CHAR, &utf8, "ab\0\0c", 5));
  EXPECT_TRUE(KvzpPrvValueReadsWhole(KVZP_DT_WCHAR, &utf8, u"ab\0\0", 8));
  EXPECT_TRUE(KvzpPrvValueReadsWhole(KVZP_DT_WCHAR, &utf8, u"ab\0\0", 7));
  EXPECT_FALSE(KvzpPrvValueReadsWhole(KVZP_DT_WCHAR, &utf8, u"ab\0c", 8));
  // A length prefix of 0 with only zeros after it is empty; with data, or
  // negative, it is not a value.
  const char empty[6] = {};
  EXPECT_TRUE(KvzpPrvValueReadsWhole(KVZP_DT_VARCHAR, &utf8, empty, 6));
  EXPECT_TRUE(KvzpPrvValueReadsWhole(KVZP_DT_WVARCHAR, &utf8, empty, 6));
  EXPECT_FALSE(KvzpPrvValueReadsWhole(KVZP_DT_VARCHAR, &utf8, "\0\0ab", 4));
  EXPECT_FALSE(KvzpPrvValueReadsWhole(KVZP_DT_DATETIME_WVARCHAR, &utf8, "\0\0a\0", 4));
  EXPECT_FALSE(KvzpPrvValueReadsWhole(KVZP_DT_VARCHAR, &utf8, "\xff\xff\0\0", 4));
  EXPECT_FALSE(KvzpPrvValueReadsWhole(KVZP_DT_DATETIME_VARCHAR, &utf8, "\xff\xff", 0));
}

}  // namespace
