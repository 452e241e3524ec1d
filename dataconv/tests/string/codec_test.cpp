// UTF-8 / UTF-16 / UTF-32 codecs.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "dcnv_test_util.h"
#include "kvzp_dataconv.h"

using dcnvtest::ExactBuffer;
using dcnvtest::Image;

namespace {

// Renders each byte as two uppercase hex digits and a space, so failure messages show the exact
// bytes; "\xC3\xA9" becomes "C3 A9 ".
std::string Hex(const std::string& s) {
  static const char* d = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    out += d[c >> 4];
    out += d[c & 15];
    out += ' ';
  }
  return out;
}

// ---- ConvertTo8 ----

struct To8Case {
  // The code point given to ConvertTo8.
  uint32_t cp;
  // Its expected encoding; the length also sizes the destination exactly.
  std::string bytes;
};

// Each row sits on a sequence-length boundary from one to six bytes, including values above
// U+10FFFF that ConvertTo8 still encodes in five- and six-byte forms.
TEST(ConvertTo8, EncodesEachSequenceLength) {
  const To8Case cases[] = {
      {0x41, "\x41"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0xE9, "\xC3\xA9"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0x1FFFFF, "\xF7\xBF\xBF\xBF"},
      {0x200000, "\xF8\x88\x80\x80\x80"},
      {0x3FFFFFF, "\xFB\xBF\xBF\xBF\xBF"},
      {0x4000000, "\xFC\x84\x80\x80\x80\x80"},
      {0x7FFFFFFF, "\xFD\xBF\xBF\xBF\xBF\xBF"},
  };
  for (const auto& c : cases) {
    // A buffer of exactly the encoded length, so the sanitizer reports any write past the
    // sequence.
    ExactBuffer out(c.bytes.size());
    char* pos = out.chars();
    int status = 0;
    // Starting at 10 shows that ConvertTo8 adds the byte length to the caller's running count
    // instead of overwriting it; U+0800 leaves 13.
    int count = 10;
    EXPECT_EQ(ConvertTo8(&pos, static_cast<int32_t>(c.bytes.size()), c.cp, &status, &count), 1) << c.cp;
    EXPECT_EQ(out.bytes(), c.bytes) << std::hex << c.cp << " " << Hex(out.bytes());
    // The position moves past the bytes just written, ready for the next character.
    EXPECT_EQ(pos, out.chars() + c.bytes.size());
    EXPECT_EQ(count, 10 + static_cast<int>(c.bytes.size()));
    EXPECT_EQ(status, 0);
  }
}

TEST(ConvertTo8, ErrorsAndNullPosition) {
  char buf[8];
  // A known fill shows which bytes a failed call touched.
  std::memset(buf, 0x55, sizeof buf);
  char* pos = buf;
  int status = 0;
  int count = 0;
  // Above the six-byte range: 22, nothing counted.
  EXPECT_EQ(ConvertTo8(&pos, 8, 0x80000000u, &status, &count), 0);
  EXPECT_EQ(status, KVZP_DCNV_RC_BAD_CHAR);
  EXPECT_EQ(count, 0);
  // Too little room: counted first, nothing written.
  status = 0;
  EXPECT_EQ(ConvertTo8(&pos, 2, 0x800, &status, &count), 0);
  EXPECT_EQ(status, KVZP_RC_TRUNCATED);
  // U+0800 needs three bytes, so the count grows by 3 even though only 2 bytes of room were
  // offered and nothing was written.
  EXPECT_EQ(count, 3);
  EXPECT_EQ(pos, buf);
  EXPECT_EQ(buf[0], 0x55);
  // No output position: nothing to do.
  char* none = nullptr;
  status = 0;
  count = 0;
  // A null position returns 1 yet counts nothing, so this is not a sizing pass.
  EXPECT_EQ(ConvertTo8(&none, 8, 0x41, &status, &count), 1);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(status, 0);
}

// ---- ConvertFrom8 ----

struct From8Case {
  std::string bytes;
  // 1 when a character came out, 0 for a cut sequence or no input.
  int ret;
  uint32_t cp;
  // Bytes the sequence claims: -1 for an invalid continuation, and for a cut sequence the length
  // its lead byte announces (3 for E2 82 and for E9).
  int used;
  int status;
  // How far the position moves; invalid and cut input move it only one byte.
  int advance;
};

TEST(ConvertFrom8, DecodesAndClassifies) {
  const From8Case cases[] = {
      {"\x41", 1, 0x41, 1, 0, 1},
      {std::string("\x00", 1), 1, 0, 0, 0, 1},
      {"\xC3\xA9", 1, 0xE9, 2, 0, 2},
      {"\xEF\xBF\xBD", 1, 0x3F, 3, 0, 3},           // U+FFFD reads as '?'
      {"\xC1\x81", 1, 0x41, 2, 0, 2},               // overlong form accepted
      {"\xA9", 1, 0xA9, 1, 0, 1},                   // no lead byte: its own value
      {"\xFE", 1, 0xFE, 1, 0, 1},
      {"\xFF", 1, 0xFF, 1, 0, 1},
      {"\xC3\x41", 1, 0xC3, -1, 0, 1},              // invalid continuation
      {"\xE2\x82", 0, 0, 3, KVZP_RC_TRUNCATED, 1},  // cut sequence
      {"\xE9", 0, 0, 3, KVZP_RC_TRUNCATED, 1},
      {"\xF4\x90\x80\x80", 1, 0x110000, 4, 0, 4},
      {"\xFD\xBF\xBF\xBF\xBF\xBF", 1, 0x7FFFFFFF, 6, 0, 6},
  };
  for (const auto& c : cases) {
    ExactBuffer src(c.bytes.data(), c.bytes.size());
    const char* pos = src.chars();
    // cp and used start non-zero so every row shows they are written, e.g. a cut sequence sets cp
    // to 0.
    uint32_t cp = 123;
    int status = 0;
    int used = 77;
    EXPECT_EQ(ConvertFrom8(&cp, &pos, static_cast<int32_t>(c.bytes.size()), &status, &used), c.ret) << Hex(c.bytes);
    EXPECT_EQ(cp, c.cp) << Hex(c.bytes);
    EXPECT_EQ(used, c.used) << Hex(c.bytes);
    EXPECT_EQ(status, c.status) << Hex(c.bytes);
    EXPECT_EQ(pos - src.chars(), c.advance) << Hex(c.bytes);
  }
}

TEST(ConvertFrom8, NothingAvailableReadsNothing) {
  const char* pos = nullptr;
  uint32_t cp = 9;
  int status = 0;
  int used = 9;
  // A null position with a non-zero length still reports truncation.
  EXPECT_EQ(ConvertFrom8(&cp, &pos, 5, &status, &used), 0);
  EXPECT_EQ(status, KVZP_RC_TRUNCATED);
  ExactBuffer one(1);
  pos = one.chars();
  status = 0;
  // A zero length reports truncation too, and the position stays put.
  EXPECT_EQ(ConvertFrom8(&cp, &pos, 0, &status, &used), 0);
  EXPECT_EQ(status, KVZP_RC_TRUNCATED);
  EXPECT_EQ(pos, one.chars());
}

// ---- Convert8To16 / Convert8To32 ----

struct U8Case {
  const char* name;
  std::string src;
  int32_t capacity;  // units; -1: no destination
  // Units expected in the destination; the rest must still hold the sentinel.
  std::vector<uint16_t> written;
  // The count keeps growing past a full destination: ten bytes into four units gives 10.
  int32_t out;
  int status;
};

TEST(Convert8To16, Table) {
  const U8Case cases[] = {
      {"two-byte", "\xC3\xA9", 4, {0xE9}, 1, 0},
      {"replacement becomes ?", "\xEF\xBF\xBD", 4, {0x3F}, 1, 0},
      {"invalid continuation cuts the text", "\xC3\x41", 4, {}, 0, 0},
      {"text before an invalid sequence", "a\xC3\x41z", 4, {'a'}, 1, 0},
      {"cut sequence", "\xE2\x82", 4, {}, 0, KVZP_RC_TRUNCATED},
      {"cut after text", "ab\xE2\x82", 4, {'a', 'b'}, 2, KVZP_RC_TRUNCATED},
      {"lone lead byte", "\xE9", 4, {}, 0, KVZP_RC_TRUNCATED},
      {"no lead byte", "\xA9", 4, {0xA9}, 1, 0},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 4, {}, 0, KVZP_DCNV_RC_BAD_CHAR},
      {"six-byte sequence", "a\xFD\xBF\xBF\xBF\xBF\xBF", 4, {'a'}, 1, KVZP_DCNV_RC_BAD_CHAR},
      {"pair", "\xF0\x9F\x98\x80", 4, {0xD83D, 0xDE00}, 2, 0},
      {"surrogate code point is one unit", "\xED\xA0\x80", 4, {0xD800}, 1, 0},
      {"zero byte ends the text", std::string("a\0b", 3), 4, {'a'}, 1, 0},
      {"ten bytes into four units", "0123456789", 4, {'0', '1', '2', '3'}, 10, KVZP_RC_TRUNCATED},
      {"exact fit", "abcd", 4, {'a', 'b', 'c', 'd'}, 4, 0},
      {"pair does not fit one unit", "a\xF0\x9F\x98\x80" "b", 2, {'a'}, 4, KVZP_RC_TRUNCATED},
      {"no destination counts", "a\xF0\x9F\x98\x80", -1, {}, 3, 0},
      {"empty", "", 4, {}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExactBuffer src(c.src.data(), c.src.size());
    // Exactly capacity units of bytes; for capacity 0 or -1 the buffer's size is 0.
    ExactBuffer dst(c.capacity > 0 ? static_cast<size_t>(c.capacity) * 2 : 0);
    // -7 shows that out is set in every case, including the empty text.
    int32_t out = -7;
    // Capacity -1 passes a null destination and size 0, the counting mode: 'a' plus a pair counts
    // 3 units.
    int rc = Convert8To16(c.capacity < 0 ? nullptr : dst.units(), c.capacity < 0 ? 0 : c.capacity,
                          src.chars(), static_cast<int32_t>(c.src.size()), &out);
    EXPECT_EQ(rc, c.status);
    EXPECT_EQ(out, c.out);
    if (c.capacity >= 0) {
      // Comparing the whole image, sentinel padding included, catches any unit written beyond the
      // expected ones.
      EXPECT_EQ(dst.bytes(), Image(dcnvtest::Bytes(c.written), dst.size()));
    }
  }
}

TEST(Convert8To16, OutputLengthIsOptional) {
  KVZP_WCHAR buf[4];
  // A null output length is accepted; the units are still stored.
  EXPECT_EQ(Convert8To16(buf, 4, "ab", 2, nullptr), 0);
  EXPECT_EQ(buf[0], u'a');
}

// Unlike Convert8To16, this form keeps code points above U+10FFFF.
TEST(Convert8To32, StoresEveryCodePoint) {
  // 'a', then the four-byte form of 0x110000, then the six-byte form of 0x7FFFFFFF.
  const std::string src = "a\xF4\x90\x80\x80\xFD\xBF\xBF\xBF\xBF\xBF";
  ExactBuffer in(src.data(), src.size());
  uint32_t dst[4] = {9, 9, 9, 9};
  int32_t out = 0;
  EXPECT_EQ(Convert8To32(dst, 4, in.chars(), static_cast<int32_t>(src.size()), &out), 0);
  EXPECT_EQ(out, 3);
  EXPECT_EQ(dst[0], 0x61u);
  EXPECT_EQ(dst[1], 0x110000u);
  EXPECT_EQ(dst[2], 0x7FFFFFFFu);
  EXPECT_EQ(dst[3], 9u);  // no terminator
  // Too small: counts on.
  uint32_t small[1] = {9};
  EXPECT_EQ(Convert8To32(small, 1, in.chars(), static_cast<int32_t>(src.size()), &out), KVZP_RC_TRUNCATED);
  // A one-element destination still counts all 3 code points and stores the first.
  EXPECT_EQ(out, 3);
  EXPECT_EQ(small[0], 0x61u);
  // Cut sequence and invalid sequence.
  EXPECT_EQ(Convert8To32(dst, 4, "a\xE2\x82", 3, &out), KVZP_RC_TRUNCATED);
  // An invalid continuation ends the text with status 0; only 'a' is counted.
  EXPECT_EQ(Convert8To32(dst, 4, "a\xC3\x41", 3, &out), 0);
  EXPECT_EQ(out, 1);
}

// ---- Convert16To8 / Convert32To8 ----

struct U16Case {
  const char* name;
  std::vector<uint16_t> src;
  int32_t capacity;
  // Bytes expected in the destination; the rest must stay sentinel.
  std::string written;
  // Bytes counted, which grows past capacity like the UTF-8 decoders' count.
  int32_t out;
  int status;
};

TEST(Convert16To8, Table) {
  const U16Case cases[] = {
      {"e-acute into one byte", {0xE9}, 1, "", 2, KVZP_RC_TRUNCATED},
      {"pair", {0xD83D, 0xDE00}, 4, "\xF0\x9F\x98\x80", 4, 0},
      {"high surrogate at the end", {0xD83D}, 4, "", 0, KVZP_DCNV_RC_BAD_CHAR},
      {"high surrogate before a letter", {'a', 0xD83D, 'b'}, 4, "a", 1, KVZP_DCNV_RC_BAD_CHAR},
      {"low surrogate alone", {0xDE00}, 4, "", 0, KVZP_DCNV_RC_BAD_CHAR},
      {"count goes on after a full destination", {'a', 0xE9, 'b'}, 2, "a", 4, KVZP_RC_TRUNCATED},
      {"22 after 1609 is the last status", {0xE9, 0xDC00}, 1, "", 2, KVZP_DCNV_RC_BAD_CHAR},
      {"zero unit ends the text", {'a', 0, 'b'}, 4, "a", 1, 0},
      {"exact fit", {'a', 0x20AC}, 4, "a\xE2\x82\xAC", 4, 0},
      {"empty", {}, 4, "", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExactBuffer src(c.src.data(), c.src.size() * 2);
    // Capacity in bytes, allocated exactly, so a partial sequence that spills over shows up.
    ExactBuffer dst(static_cast<size_t>(c.capacity));
    int32_t out = -7;
    EXPECT_EQ(Convert16To8(dst.chars(), c.capacity, src.units(), static_cast<int32_t>(c.src.size()), &out), c.status);
    EXPECT_EQ(out, c.out);
    // When U+00E9 does not fit in one byte, nothing of it is written, so the image stays all
    // sentinel.
    EXPECT_EQ(dst.bytes(), Image(c.written, dst.size()));
  }
}

TEST(Convert32To8, SkipsWhatItCannotEncode) {
  // 0x80000000 is skipped with a bad-character status, while the others go on: 1 + 6 + 1 = 8
  // bytes.
  const uint32_t src[] = {0x41, 0x80000000u, 0x7FFFFFFF, 0x42};
  char dst[16];
  int32_t out = 0;
  EXPECT_EQ(Convert32To8(dst, sizeof dst, src, 4, &out), KVZP_DCNV_RC_BAD_CHAR);
  EXPECT_EQ(out, 8);
  EXPECT_EQ(std::string(dst, 8), "A\xFD\xBF\xBF\xBF\xBF\xBF" "B");
  const uint32_t withZero[] = {0x41, 0, 0x42};
  // A zero code point ends the text after 'A' with status 0.
  EXPECT_EQ(Convert32To8(dst, sizeof dst, withZero, 3, &out), 0);
  EXPECT_EQ(out, 1);
}

// ---- Convert16To32 / Convert32To16 ----

TEST(Convert16To32, TerminatesOnlyWithRoom) {
  // 'a' and the pair for U+1F600: three units, two code points.
  const KVZP_WCHAR src[] = {u'a', 0xD83D, 0xDE00};
  uint32_t exact[2] = {9, 9};
  int32_t out = 0;
  // Two slots hold both code points with no room for a terminator, and the call still succeeds.
  EXPECT_EQ(Convert16To32(src, 3, exact, 2, &out), 0);
  EXPECT_EQ(out, 2);
  EXPECT_EQ(exact[1], 0x1F600u);
  uint32_t room[4] = {9, 9, 9, 9};
  EXPECT_EQ(Convert16To32(src, 3, room, 4, &out), 0);
  // With room left, a zero follows the last code point and nothing further is written.
  EXPECT_EQ(room[2], 0u);
  EXPECT_EQ(room[3], 9u);
  // A null destination only counts the code points.
  EXPECT_EQ(Convert16To32(src, 3, nullptr, 0, &out), 0);
  EXPECT_EQ(out, 2);
  // Stops at the first 1609, counting only what was written.
  uint32_t one[1] = {9};
  EXPECT_EQ(Convert16To32(src, 3, one, 1, &out), KVZP_RC_TRUNCATED);
  EXPECT_EQ(out, 1);
  // Broken pairs.
  const KVZP_WCHAR high[] = {0xD83D};
  const KVZP_WCHAR low[] = {u'a', 0xDE00, u'b'};
  // A high surrogate at the end of the source is a bad character.
  EXPECT_EQ(Convert16To32(high, 1, room, 4, &out), KVZP_DCNV_RC_BAD_CHAR);
  // A lone low surrogate after 'a' stops conversion with 'a' counted.
  EXPECT_EQ(Convert16To32(low, 3, room, 4, &out), KVZP_DCNV_RC_BAD_CHAR);
  EXPECT_EQ(out, 1);
  EXPECT_EQ(room[1], 0u);  // terminated after what was written
}

TEST(Convert32To16, Table) {
  struct Case {
    uint32_t cp;
    int32_t capacity;
    int status;
    int32_t out;
  };
  // Capacity 2 fits a pair exactly with status 0; with capacity 1 nothing of the pair is counted;
  // surrogate values and anything above U+10FFFF are bad characters.
  const Case cases[] = {
      {0x1F600, 4, 0, 2},
      {0x1F600, 2, 0, 2},
      {0x1F600, 1, KVZP_RC_TRUNCATED, 0},
      {0x41, 0, KVZP_RC_TRUNCATED, 0},
      {0xD800, 4, KVZP_DCNV_RC_BAD_CHAR, 0},
      {0xDFFF, 4, KVZP_DCNV_RC_BAD_CHAR, 0},
      {0x110000, 4, KVZP_DCNV_RC_BAD_CHAR, 0},
      {0x80000000u, 4, KVZP_DCNV_RC_BAD_CHAR, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cp);
    // Capacity 0 gives a size-0 buffer, so even a terminator write would fall outside the
    // destination's size.
    ExactBuffer dst(static_cast<size_t>(c.capacity) * 2);
    int32_t out = -7;
    // The row's single code point is the whole source.
    EXPECT_EQ(Convert32To16(&c.cp, 1, dst.units(), c.capacity, &out), c.status);
    EXPECT_EQ(out, c.out);
  }
  const uint32_t smile = 0x1F600;
  KVZP_WCHAR dst[4] = {9, 9, 9, 9};
  int32_t out = 0;
  EXPECT_EQ(Convert32To16(&smile, 1, dst, 4, &out), 0);
  EXPECT_EQ(dst[0], 0xD83D);
  EXPECT_EQ(dst[1], 0xDE00);
  // The terminator follows the pair because two slots were left over; the fourth slot is
  // untouched.
  EXPECT_EQ(dst[2], 0);
  EXPECT_EQ(dst[3], 9);
  // A null destination counts the two units of the pair.
  EXPECT_EQ(Convert32To16(&smile, 1, nullptr, 0, &out), 0);
  EXPECT_EQ(out, 2);
}

// ---- Round trips ----

TEST(Codecs, RoundTripThroughAllForms) {
  // Covers one- to four-byte UTF-8, U+10FFFF, and the U+0800 and U+FFFF boundaries.
  const std::u16string texts[] = {u"plain", u"caf\u00E9 \u20AC", u"\U0001F600x\U0010FFFF", u"\u0800\uFFFF"};
  for (const auto& t : texts) {
    char u8[64];
    int32_t n8 = 0;
    // UTF-16 to UTF-8 first; every later form starts from these bytes.
    ASSERT_EQ(Convert16To8(u8, sizeof u8, t.data(), static_cast<int32_t>(t.size()), &n8), 0);
    KVZP_WCHAR back[32];
    int32_t n16 = 0;
    ASSERT_EQ(Convert8To16(back, 32, u8, n8, &n16), 0);
    EXPECT_EQ(std::u16string(back, static_cast<size_t>(n16)), t);
    uint32_t u32[32];
    int32_t n32 = 0;
    ASSERT_EQ(Convert8To32(u32, 32, u8, n8, &n32), 0);
    KVZP_WCHAR again[32];
    // n16 is reused: the pass back through UTF-32 must rebuild the original units.
    ASSERT_EQ(Convert32To16(u32, n32, again, 32, &n16), 0);
    EXPECT_EQ(std::u16string(again, static_cast<size_t>(n16)), t);
    char u8b[64];
    int32_t n8b = 0;
    // Going from UTF-32 straight to UTF-8 must reproduce the first UTF-8 bytes exactly.
    ASSERT_EQ(Convert32To8(u8b, sizeof u8b, u32, n32, &n8b), 0);
    EXPECT_EQ(std::string(u8b, n8b), std::string(u8, n8));
  }
}

TEST(Codecs, NullSourceConvertsNothing) {
  int32_t out = -7;
  KVZP_WCHAR w[2];
  char b[2];
  // A null source with a non-zero length converts nothing, reports success and sets out to 0.
  EXPECT_EQ(Convert8To16(w, 2, nullptr, 5, &out), 0);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(Convert16To8(b, 2, nullptr, 5, &out), 0);
  EXPECT_EQ(out, 0);
}

// ---- The whole-text conversions against their per-character definition ----
// Convert8To16 is defined over ConvertFrom8 and Convert16To8 over ConvertTo8;
// the fast paths over whole words must give the same answers, counts and
// bytes on every text and destination size.

// Convert8To16 as its definition reads, one ConvertFrom8 at a time.
int Model8To16(KVZP_WCHAR* dst, int32_t size, const std::string& src, int32_t* out) {
  int status = 0;
  int32_t count = 0;
  int32_t used = 0;
  const int32_t length = static_cast<int32_t>(src.size());
  while (length - used > 0) {
    const char* pos = src.data() + used;
    uint32_t cp = 0;
    int n = 0;
    // A 0 return is a cut sequence or no input; ConvertFrom8 has already set the truncation
    // status, so the loop just stops.
    if (ConvertFrom8(&cp, &pos, length - used, &status, &n) == 0) break;
    // An invalid continuation or a zero character ends the text without changing the status.
    if (n == -1 || cp == 0) break;
    used += n;
    int units = cp <= 0xFFFFu ? 1 : 2;
    // Above U+10FFFF the character is neither stored nor counted, and conversion stops.
    if (cp > 0x10FFFFu) {
      status = KVZP_DCNV_RC_BAD_CHAR;
      break;
    }
    if (dst != nullptr) {
      // Once room runs out, the status becomes truncation but counting goes on; count then only
      // grows, so no later unit is written either: 'a', a pair and 'b' into 2 units write 'a' and
      // count 4.
      if (size - count < units) {
        status = KVZP_RC_TRUNCATED;
      } else if (units == 1) {
        dst[count] = static_cast<KVZP_WCHAR>(cp);
      } else {
        // U+1F600: 0xF600 >> 10 is 0x3D, giving 0xD83D; 0xF600 & 0x3FF is 0x200, giving 0xDE00.
        dst[count] = static_cast<KVZP_WCHAR>(((cp - 0x10000u) >> 10) + 0xD800u);
        dst[count + 1] = static_cast<KVZP_WCHAR>(((cp - 0x10000u) & 0x3FFu) + 0xDC00u);
      }
    }
    // Counted whether or not it was stored, which gives the needed size after truncation.
    count += units;
  }
  *out = count;
  return status;
}

// Convert16To8 as its definition reads, one ConvertTo8 at a time.
int Model16To8(char* dst, int32_t size, const std::u16string& src, int32_t* out) {
  int status = 0;
  int count = 0;
  char* pos = dst;
  const int32_t length = static_cast<int32_t>(src.size());
  for (int32_t i = 0; i < length;) {
    uint32_t u = src[static_cast<size_t>(i)];
    if (u == 0) break;
    uint32_t cp = u;
    int used = 1;
    // A high surrogate needs a low one next; reading past the end is guarded and treated as a
    // missing low half.
    if (u >= 0xD800u && u <= 0xDBFFu) {
      const uint32_t low = i + 1 < length ? src[static_cast<size_t>(i) + 1] : 0u;
      if (i + 1 >= length || low < 0xDC00u || low > 0xDFFFu) {
        status = KVZP_DCNV_RC_BAD_CHAR;
        break;
      }
      // D83D DE00 gives 0x3D * 1024 + 0x200 + 0x10000 = 0x1F600.
      cp = (u - 0xD800u) * 1024u + (low - 0xDC00u) + 0x10000u;
      used = 2;
    } else if (u >= 0xDC00u && u <= 0xDFFFu) {
      status = KVZP_DCNV_RC_BAD_CHAR;
      break;
    }
    // The room left is size minus the count so far, which goes negative after a truncation.
    // ConvertTo8 counts the bytes without moving pos when they do not fit. It does nothing with a
    // null pos, so with no destination out stays 0. A later bad character overwrites a truncation
    // status.
    ConvertTo8(&pos, size - count, cp, &status, &count);
    i += used;
  }
  *out = count;
  return status;
}

// Texts made of pieces that reach every path: ASCII runs longer than a
// word, zeros, sequences of every length, U+FFFD, overlong forms, stray
// continuation bytes, invalid and cut sequences.
std::string RandomUtf8(std::mt19937& rng) {
  static const char* const kPieces[] = {
      "plain ascii text run", "a", "\x7F", "\xC3\xA9", "\xDF\xBF", "\xE2\x82\xAC", "\xEF\xBF\xBD",
      "\xF0\x9F\x98\x80", "\xF4\x90\x80\x80", "\xF8\x88\x80\x80\x80", "\xFC\x84\x80\x80\x80\x80",
      "\xC0\x80", "\xC1\xBF", "\x80", "\xBF", "\xFE", "\xFF", "\xC3\x41", "\xE2\x82", "\xE2", "\xF0\x9F\x98"};
  std::string s;
  // 0 to 11 pieces, so the empty text also occurs.
  const int pieces = static_cast<int>(rng() % 12);
  for (int i = 0; i < pieces; ++i) {
    // About one piece in forty is preceded by a zero byte, which ends the text early.
    if (rng() % 40 == 0) s += '\0';
    s += kPieces[rng() % (sizeof kPieces / sizeof kPieces[0])];
  }
  return s;
}

std::u16string RandomUtf16(std::mt19937& rng) {
  static const char16_t* const kPieces[] = {u"plain ascii text run", u"a", u"\u007F", u"\u00E9", u"\u07FF", u"\u0800",
                                            u"\u20AC", u"\uFFFD", u"\uFFFF", u"\U0001F600", u"\U0010FFFF"};
  std::u16string s;
  const int pieces = static_cast<int>(rng() % 12);
  for (int i = 0; i < pieces; ++i) {
    // Values 0, 1 and 2 put a zero unit, a lone high surrogate or a lone low surrogate before the
    // piece.
    const uint32_t r = rng() % 60;
    if (r == 0) s += u'\0';
    if (r == 1) s += static_cast<char16_t>(0xD83D);  // high surrogate alone
    if (r == 2) s += static_cast<char16_t>(0xDE00);  // low surrogate alone
    s += kPieces[rng() % (sizeof kPieces / sizeof kPieces[0])];
  }
  return s;
}

TEST(Codecs, Utf8To16MatchesItsDefinition) {
  // A fixed seed makes any failing round reproducible.
  std::mt19937 rng(18);
  for (int round = 0; round < 20000; ++round) {
    const std::string src = RandomUtf8(rng);
    const bool noDestination = rng() % 10 == 0;
    // From 0 to three units past the source length, covering empty, too small and ample
    // destinations.
    const int32_t size = static_cast<int32_t>(rng() % (src.size() + 4));
    // One extra slot of filler on both sides; a write one past size makes got and want differ.
    std::vector<KVZP_WCHAR> got(static_cast<size_t>(size) + 1, 0xAAAA);
    std::vector<KVZP_WCHAR> want(got);
    int32_t gotOut = -1;
    int32_t wantOut = -1;
    const int gotRc = Convert8To16(noDestination ? nullptr : got.data(), size, src.data(),
                                   static_cast<int32_t>(src.size()), &gotOut);
    const int wantRc = Model8To16(noDestination ? nullptr : want.data(), size, src, &wantOut);
    ASSERT_EQ(gotRc, wantRc) << Hex(src) << " size " << size;
    ASSERT_EQ(gotOut, wantOut) << Hex(src) << " size " << size;
    ASSERT_EQ(got, want) << Hex(src) << " size " << size;
  }
}

TEST(Codecs, Utf16To8MatchesItsDefinition) {
  std::mt19937 rng(18);
  for (int round = 0; round < 20000; ++round) {
    const std::u16string src = RandomUtf16(rng);
    const bool noDestination = rng() % 10 == 0;
    // Up to three bytes per unit plus slack, so both truncated and complete outputs occur.
    const int32_t size = static_cast<int32_t>(rng() % (src.size() * 3 + 4));
    std::vector<char> got(static_cast<size_t>(size) + 1, '\x55');
    std::vector<char> want(got);
    int32_t gotOut = -1;
    int32_t wantOut = -1;
    const int gotRc = Convert16To8(noDestination ? nullptr : got.data(), size, src.data(),
                                   static_cast<int32_t>(src.size()), &gotOut);
    const int wantRc = Model16To8(noDestination ? nullptr : want.data(), size, src, &wantOut);
    ASSERT_EQ(gotRc, wantRc) << round << " size " << size;
    ASSERT_EQ(gotOut, wantOut) << round << " size " << size;
    ASSERT_EQ(got, want) << round << " size " << size;

    // The terminated string form reads the text in one pass: the same
    // conversion up to the zero unit, the whole length as source length.
    std::u16string terminated = src;
    terminated += u'\0';
    // The text up to the first zero unit, since random texts can hold zeros.
    const size_t length = std::char_traits<char16_t>::length(terminated.c_str());
    std::vector<char> form(static_cast<size_t>(size) + 1, '\x55');
    std::vector<char> expected(form);
    int32_t formOut = -1;
    int32_t sourceLength = 0;
    // The expected result is built with Model16To8, so with a null descriptor this form must match
    // UTF-8 conversion. sourceLength receives the source length.
    const int formRc = KVZPCnvWVarcharSzToVarcharSz(terminated.c_str(), &sourceLength, form.data(), size, &formOut,
                                                    nullptr);
    int32_t n = 0;
    int rc = length > 0 ? Model16To8(expected.data(), size, terminated.substr(0, length), &n) : 0;
    // A terminator is expected only after a successful conversion that leaves room; an exact fit
    // or a failed one gets none.
    if (rc == 0 && n < size) expected[static_cast<size_t>(n)] = '\0';
    ASSERT_EQ(formRc, rc) << round << " size " << size;
    ASSERT_EQ(formOut, n) << round;
    // The source length counts bytes, two per unit, not including the zero unit.
    ASSERT_EQ(sourceLength, static_cast<int32_t>(length * 2)) << round;
    ASSERT_EQ(form, expected) << round;
  }
}

}  // namespace
