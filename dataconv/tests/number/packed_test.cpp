// Packed decimal to and from digit text.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kvzp_dataconv.h"
#include "number_test_util.h"

using namespace numtest;

namespace {

using Bytes = std::vector<unsigned char>;

// Tests conversion between packed decimal fields and digit text, both UTF-16 and single-byte,
// using tables of fields, expected text and return codes. Formatter tests fill the output with a
// marker, and parser tests fill the destination with 0xEE, so that each check can see exactly
// which units a call wrote and which lengths it reported. The single-byte variants go through a
// 40-character intermediate, so their limits differ from those of the UTF-16 forms. A seeded
// random round trip checks that parsing and then formatting reproduces signed digit strings.
struct FormatCase {
  Bytes field;
  int32_t length;  // given field length (0: measured)
  int rc;
  std::u16string text;
};

TEST(PackedFormatter, Table) {
  const FormatCase cases[] = {
      {{0x12, 0x34, 0x5C}, 3, 0, u"12345"},
      {{0x00, 0x12, 0x3C}, 3, 0, u"123"},
      {{0x00, 0x12, 0x3F}, 3, 0, u"123"},     // unsigned sign
      {{0x00, 0x12, 0x3D}, 3, 0, u"-123"},    // a negative value keeps its sign
      {{0x00, 0x12, 0x3B}, 3, 0, u"-123"},
      {{0x1A, 0x2C}, 2, 0, u"1"},             // digits end at the first half-byte above 9
      {{0x9C}, 1, 0, u"9"},
      {{0x12, 0x3C, 0x77}, 0, 0, u"123"},     // measured up to the sign
      {{0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x9C}, 9, 0, u"99999999999999999"},
  };
  // Each case must produce the text plus a terminator and report the length in units. It must also
  // store back the field length; when the given length is 0, that length is measured up to the
  // sign half-byte, which gives 2 for the one measured case.
  for (const auto& c : cases) {
    SCOPED_TRACE(A(c.text));
    auto out = Marked(40);
    int32_t srcLen = c.length, outLen = -7;
    EXPECT_EQ(KVZPCnvDecPkdToWVarcharSz(c.field.data(), &srcLen, out.data(), 80, &outLen, nullptr), c.rc);
    EXPECT_EQ(Text(out), c.text);
    EXPECT_EQ(out[c.text.size()], 0);
    EXPECT_EQ(outLen, static_cast<int32_t>(c.text.size()));
    EXPECT_EQ(srcLen, c.length == 0 ? 2 : c.length);

    int32_t outBytes = -7;
    srcLen = c.length;
    // The Out variant reports bytes instead of units, so it gives 2 per UTF-16 unit.
    EXPECT_EQ(KVZPCnvDecPkdToWVarcharSzOut(c.field.data(), &srcLen, out.data(), 80, &outBytes, nullptr), c.rc);
    EXPECT_EQ(outBytes, 2 * static_cast<int32_t>(c.text.size()));
  }
}

TEST(PackedFormatter, ZeroLeavesTheDestinationAlone) {
  // A zero value of any length or sign returns 75, writes nothing and sets the length to 0 in both
  // variants.
  for (const Bytes& field : {Bytes{0x00, 0x0C}, Bytes{0x0D}, Bytes{0x00, 0x00, 0x0F}}) {
    auto out = Marked(8);
    int32_t srcLen = static_cast<int32_t>(field.size()), outLen = -7, outBytes = -7;
    EXPECT_EQ(KVZPCnvDecPkdToWVarcharSz(field.data(), &srcLen, out.data(), 16, &outLen, nullptr), 75);
    EXPECT_EQ(out, Marked(8));
    EXPECT_EQ(outLen, 0);
    EXPECT_EQ(KVZPCnvDecPkdToWVarcharSzOut(field.data(), &srcLen, out.data(), 16, &outBytes, nullptr), 75);
    EXPECT_EQ(outBytes, 0);
  }
  // Measured length: not stored back for a zero value.
  Bytes zero{0x00, 0x0C};
  int32_t srcLen = 0, outLen = 0;
  auto out = Marked(8);
  EXPECT_EQ(KVZPCnvDecPkdToWVarcharSz(zero.data(), &srcLen, out.data(), 16, &outLen, nullptr), 75);
  EXPECT_EQ(srcLen, 0);
}

TEST(PackedFormatter, ChecksTheDestinationSize) {
  Bytes field{0x12, 0x34, 0x5D};  // -12345: 6 characters
  struct Case {
    int32_t size;
    int rc;
    std::u16string front;
  } cases[] = {
      {14, 0, std::u16string(u"-12345") + u'\0'},
      {12, 1609, std::u16string(u"-1234") + u'\0'},
      {8, 1609, u"-123"},
      {0, 1609, u""},
  };
  // Sizes are in bytes. 14 bytes hold the 6 units and a terminator. 12 bytes get 5 units, a
  // terminator and 1609. 8 bytes get 4 units with no terminator. outLen always reports the 6 units
  // needed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    auto out = Marked(10);
    int32_t srcLen = 3, outLen = -7;
    EXPECT_EQ(KVZPCnvDecPkdToWVarcharSz(field.data(), &srcLen, out.data(), c.size, &outLen, nullptr), c.rc);
    EXPECT_EQ(std::u16string(out.data(), c.front.size()), c.front);
    // Nothing may be written past the expected front.
    EXPECT_EQ(out[c.front.size()], kMark);
    EXPECT_EQ(outLen, 6);
  }
}

TEST(PackedFormatter, RefusesBadArguments) {
  // Fifty bytes of 0x11 contain no sign half-byte, so measuring fails; a negative length or a null
  // length pointer is refused in the same way.
  Bytes noSign(50, 0x11);
  auto out = Marked(8);
  int32_t srcLen = 0, outLen = 0;
  EXPECT_EQ(KVZPCnvDecPkdToWVarcharSz(noSign.data(), &srcLen, out.data(), 16, &outLen, nullptr), -1);
  srcLen = -1;
  EXPECT_EQ(KVZPCnvDecPkdToWVarcharSz(noSign.data(), &srcLen, out.data(), 16, &outLen, nullptr), -1);
  EXPECT_EQ(KVZPCnvDecPkdToWVarcharSz(noSign.data(), nullptr, out.data(), 16, &outLen, nullptr), -1);
}

struct PackCase {
  std::u16string text;
  int rc;
  Bytes field;
};

TEST(PackedParser, Table) {
  // An even digit count gets a leading zero half-byte: 1234 plus the sign makes five half-bytes,
  // stored as 01 23 4C.
  const PackCase cases[] = {
      {u"123", 0, {0x12, 0x3C}},
      {u"1234", 0, {0x01, 0x23, 0x4C}},
      {u"", 0, {0x0C}},
      {u"7", 0, {0x7C}},
      {u"00", 0, {0x00, 0x0C}},
      {u"-123", 0, {0x12, 0x3D}},  // the sign is kept
      {u"-0", 0, {0x0C}},          // no negative zero
      {u"-", 0, {0x0C}},
      {u"12.5", 1612, {}},         // not turned into digits any more
      {u"1 2", 1612, {}},
      {u"+1", 1612, {}},
      {u"1-", 1612, {}},
      {u"a", 1612, {}},
      {u"\uFF11", 1612, {}},
  };
  // A success must write exactly the field, leave the following byte alone, report the field size,
  // and report the source length in bytes, which is twice the character count. A failure leaves
  // the destination and outLen untouched.
  for (const auto& c : cases) {
    SCOPED_TRACE(A(c.text));
    Bytes dest(8, 0xEE);
    int32_t srcLen = 0, outLen = -7;
    EXPECT_EQ(KVZPCnvWVarcharSzToDecPkd(c.text.c_str(), &srcLen, dest.data(), 8, &outLen, nullptr), c.rc);
    if (c.rc == 0) {
      EXPECT_EQ(Bytes(dest.begin(), dest.begin() + static_cast<long>(c.field.size())), c.field);
      EXPECT_EQ(dest[c.field.size()], 0xEE);
      EXPECT_EQ(outLen, static_cast<int32_t>(c.field.size()));
      EXPECT_EQ(srcLen, static_cast<int32_t>(2 * c.text.size()));
    } else {
      EXPECT_EQ(dest, Bytes(8, 0xEE));
      EXPECT_EQ(outLen, -7);
    }
  }
}

TEST(PackedParser, ChecksTheDestinationSize) {
  Bytes dest(4, 0xEE);
  int32_t outLen = -7;
  // 1234 needs 3 bytes.
  EXPECT_EQ(KVZPCnvWVarcharSzToDecPkd(u"1234", nullptr, dest.data(), 2, &outLen, nullptr), 1609);
  // On refusal, outLen still reports the 3 bytes needed, and nothing is written.
  EXPECT_EQ(outLen, 3);
  EXPECT_EQ(dest, Bytes(4, 0xEE));
  EXPECT_EQ(KVZPCnvWVarcharSzToDecPkd(u"1234", nullptr, dest.data(), 3, &outLen, nullptr), 0);
  EXPECT_EQ(dest[3], 0xEE);
  // Even empty text needs one byte, for the sign half-byte 0x0C, so a size of 0 is refused.
  EXPECT_EQ(KVZPCnvWVarcharSzToDecPkd(u"", nullptr, dest.data(), 0, &outLen, nullptr), 1609);
}

TEST(PackedSingleByte, ParsesThroughTheIntermediate) {
  struct Case {
    const char* text;
    int rc;
    Bytes field;
  } cases[] = {
      {"123", 0, {0x12, 0x3C}},
      {"-98765", 0, {0x98, 0x76, 0x5D}},
      {"", 30, {}},
      {"1234567890123456789012345678901234567890", 0, {}},   // 40 characters fit
      {"12345678901234567890123456789012345678901", 1609, {}},  // 41 do not
      {"12x", 1612, {}},
  };
  // Unlike the UTF-16 parser, this one returns 30 for empty text and 1609 for text longer than the
  // 40-character intermediate.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Bytes dest(32, 0xEE);
    int32_t srcLen = 0, outLen = -7;
    EXPECT_EQ(KVZPCnvVarcharSzToDecPkd(c.text, &srcLen, dest.data(), 32, &outLen, nullptr), c.rc);
    if (c.rc == 0) {
      // Bytes needed are the digits plus the sign half-byte, rounded up to whole bytes: -98765
      // gives (6 - 1 + 2) / 2 = 3.
      int32_t n = (static_cast<int32_t>(std::strlen(c.text)) - (c.text[0] == '-' ? 1 : 0) + 2) / 2;
      EXPECT_EQ(outLen, n);
      EXPECT_EQ(srcLen, static_cast<int32_t>(std::strlen(c.text)));
      if (!c.field.empty()) {
        EXPECT_EQ(Bytes(dest.begin(), dest.begin() + n), c.field);
      }
    } else if (c.rc != 1612) {
      EXPECT_EQ(outLen, 0);
    }
  }
}

TEST(PackedSingleByte, FormatsThroughTheIntermediate) {
  Bytes field{0x12, 0x34, 0x5C};
  struct Case {
    int32_t size;
    int rc;
    const char* front;
    bool terminated;
  } cases[] = {{10, 0, "12345", true}, {6, 0, "12345", true}, {5, 0, "12345", false}, {4, 1609, "1234", false}};
  // With 5 bytes the five digits fit and the call succeeds without a terminator. With 4 it writes
  // 1234 and returns 1609. outLen is 5 in every case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    char out[16];
    std::memset(out, '#', sizeof out);
    int32_t srcLen = 3, outLen = -7;
    EXPECT_EQ(KVZPCnvDecPkdToVarcharSz(field.data(), &srcLen, out, c.size, &outLen, nullptr), c.rc);
    size_t n = std::strlen(c.front);
    EXPECT_EQ(std::string(out, n), c.front);
    EXPECT_EQ(out[n], c.terminated ? '\0' : '#');
    EXPECT_EQ(outLen, 5);
  }
  // Zero: 75, nothing written, the output length untouched.
  Bytes zero{0x0C};
  char out[4] = {'#', '#', '#', '#'};
  int32_t srcLen = 1, outLen = -7;
  EXPECT_EQ(KVZPCnvDecPkdToVarcharSz(zero.data(), &srcLen, out, 4, &outLen, nullptr), 75);
  EXPECT_EQ(out[0], '#');
  // The single-byte form leaves outLen at -7 for zero, whereas the UTF-16 form sets it to 0.
  EXPECT_EQ(outLen, -7);
  // More than the 40 characters of the intermediate.
  Bytes wide(21, 0x11);
  // Twenty 0x11 bytes followed by 0x1C give 41 digits and a positive sign, one digit more than the
  // intermediate holds.
  wide.back() = 0x1C;
  srcLen = 21;
  char big[64];
  EXPECT_EQ(KVZPCnvDecPkdToVarcharSz(wide.data(), &srcLen, big, 64, &outLen, nullptr), 1609);
}

TEST(PackedRoundTrip, RandomSignedDigitStrings) {
  std::mt19937 rng(99);
  for (int i = 0; i < 2000; ++i) {
    // At most 31 digits fit in 16 packed bytes, within the 20-byte field. The first digit is 1-9,
    // so no leading zero is lost on the way back and the texts can be compared exactly.
    size_t digits = 1 + rng() % 31;
    std::u16string text;
    if (rng() % 2) text.push_back(u'-');
    text.push_back(static_cast<char16_t>(u'1' + rng() % 9));
    for (size_t k = 1; k < digits; ++k) text.push_back(static_cast<char16_t>(u'0' + rng() % 10));
    Bytes field(20, 0);
    int32_t packed = 0;
    ASSERT_EQ(KVZPCnvWVarcharSzToDecPkd(text.c_str(), nullptr, field.data(), 20, &packed, nullptr), 0);
    auto out = Marked(40);
    int32_t outLen = 0;
    // The byte count reported by the parse is used as the field length.
    ASSERT_EQ(KVZPCnvDecPkdToWVarcharSz(field.data(), &packed, out.data(), 80, &outLen, nullptr), 0);
    ASSERT_EQ(Text(out), text);
  }
}

}  // namespace
