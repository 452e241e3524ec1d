// The rule every host applies to a cell after a Service call.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kvzp_settle.h"

namespace {

// A source value of a data type as a host stores it, with the blank of
// its single-byte text.
struct Source {
  // Data type code, passed as the type argument to KvzpSourceKindOf and KvzpSettle; one settle
  // case uses the bare code 11, which is expected to have no kind.
  int16_t type;
  std::string bytes;  // empty with null: no source
  // Becomes bSrcNull, and both loops then give the cell a null pSrcBuf.
  bool null;
  // Defaults to the UTF-8 blank. Ebcdic sets 0x40, the value KvzpCodePageBlank gives for pages 37
  // and 500. A blank of 0 models a page with no one-byte blank, under which spaces are expected to
  // count as a value and zeros as empty.
  uint8_t blank = KVZP_UTF8_BLANK;
};

// Appends the terminating zero, so srcBytes counts it: Sz("   ") is four bytes and Sz("") is one,
// which is why the settle case with an empty source writes 1.
Source Sz(const std::string& text) { return {KVZP_DT_VARCHAR_SZ, text + std::string(1, '\0'), false}; }
// Empty bytes with the null flag set.
Source Null() { return {KVZP_DT_VARCHAR_SZ, "", true}; }
// Sets only the blank to 0x40; ASCII spaces in such a field are expected to be a value, while wide
// spaces in a WCHAR field still count as blanks.
Source Ebcdic(int16_t type, const std::string& bytes) { return {type, bytes, false, 0x40}; }
// Keeps the default blank; numeric types are expected to be KVZP_SOURCE_NUMBER whatever their
// bytes, even when there are none.
Source Number(int16_t type, const std::string& bytes) { return {type, bytes, false}; }

// Each case checks only the kind. The expectations say that a zero byte ends a terminated value at
// its first unit. In a fixed value, trailing zeros count as padding, but a zero does not end the
// value. A two-byte length prefix bounds a prefixed value, except when the prefix exceeds the
// bytes there are.
TEST(SettleSource, KindsByDataType) {
  const struct {
    const char* name;
    Source source;
    // The kind expected from KvzpSourceKindOf for this source alone, before any status is looked
    // at.
    KvzpSourceKind kind;
  } cases[] = {
      {"NULL", Null(), KVZP_SOURCE_NULL},
      {"terminated, first character zero", {KVZP_DT_VARCHAR_SZ, std::string("\0secret", 7), false}, KVZP_SOURCE_EMPTY},
      {"terminated blanks", Sz("   "), KVZP_SOURCE_BLANK},
      {"terminated value", Sz(" 41 "), KVZP_SOURCE_VALUE},
      {"no bytes", {KVZP_DT_CHAR, "", false}, KVZP_SOURCE_EMPTY},
      {"fixed, zeros", {KVZP_DT_CHAR, std::string(4, '\0'), false}, KVZP_SOURCE_EMPTY},
      {"fixed blanks padded with zeros", {KVZP_DT_CHAR, std::string("  \0\0", 4), false}, KVZP_SOURCE_BLANK},
      {"fixed, a value after a zero", {KVZP_DT_CHAR, std::string(" \0x", 3), false}, KVZP_SOURCE_VALUE},
      {"prefix 0", {KVZP_DT_VARCHAR, std::string("\0\0secret", 8), false}, KVZP_SOURCE_EMPTY},
      {"prefixed blanks", {KVZP_DT_VARCHAR, std::string("\2\0  x", 5), false}, KVZP_SOURCE_BLANK},
      {"prefix beyond the bytes", {KVZP_DT_VARCHAR, std::string("\x09\0  ", 4), false}, KVZP_SOURCE_VALUE},
      {"wide terminated blanks", {KVZP_DT_WVARCHAR_SZ, std::string(" \0 \0\0\0", 6), false}, KVZP_SOURCE_BLANK},
      {"wide terminated, first unit zero", {KVZP_DT_WVARCHAR_SZ, std::string("\0\0a\0", 4), false},
       KVZP_SOURCE_EMPTY},
      {"integer 0", Number(KVZP_DT_INTEGER, std::string(4, '\0')), KVZP_SOURCE_NUMBER},
      {"integer 0 without a length", Number(KVZP_DT_INTEGER, ""), KVZP_SOURCE_NUMBER},
      {"packed 0", Number(KVZP_DT_DECIMAL_PKD, "\x0C"), KVZP_SOURCE_NUMBER},
      {"double", Number(KVZP_DT_DOUBLE, std::string(8, '\x40')), KVZP_SOURCE_NUMBER},
      {"date", Number(KVZP_DT_ODBC_DATE, std::string("\xE8\x07\1\0\1\0", 6)), KVZP_SOURCE_NUMBER},
      {"EBCDIC blanks", Ebcdic(KVZP_DT_CHAR, "\x40\x40\x40"), KVZP_SOURCE_BLANK},
      {"EBCDIC blanks padded with zeros", Ebcdic(KVZP_DT_CHAR, std::string("\x40\0\0", 3)), KVZP_SOURCE_BLANK},
      {"EBCDIC terminated blanks", Ebcdic(KVZP_DT_VARCHAR_SZ, std::string("\x40\x40\0", 3)), KVZP_SOURCE_BLANK},
      {"EBCDIC prefixed blanks", Ebcdic(KVZP_DT_VARCHAR, std::string("\2\0\x40\x40", 4)), KVZP_SOURCE_BLANK},
      {"EBCDIC date text of blanks", Ebcdic(KVZP_DT_DATETIME_CHAR, "\x40\x40"), KVZP_SOURCE_BLANK},
      {"ASCII blanks in an EBCDIC field", Ebcdic(KVZP_DT_CHAR, "   "), KVZP_SOURCE_VALUE},
      {"EBCDIC letters", Ebcdic(KVZP_DT_CHAR, "\xC1\x40"), KVZP_SOURCE_VALUE},
      {"wide blanks in a field of an EBCDIC page", Ebcdic(KVZP_DT_WCHAR, std::string(" \0 \0", 4)), KVZP_SOURCE_BLANK},
      {"a code page without a one-byte blank", {KVZP_DT_CHAR, "  ", false, 0}, KVZP_SOURCE_VALUE},
      {"a code page without a one-byte blank, zeros", {KVZP_DT_CHAR, std::string(2, '\0'), false, 0},
       KVZP_SOURCE_EMPTY},
  };
  for (const auto& c : cases) {
    // A mutable copy per case, because pSrcBuf takes a non-const pointer into it.
    std::string bytes = c.source.bytes;
    DP_FIELD_DATA_DEF cell{};
    cell.bSrcNull = c.source.null ? 1 : 0;
    // An empty non-null source still gets a pointer here, &bytes[0] of an empty string, so "no
    // bytes" tests a zero length rather than a missing buffer.
    cell.pSrcBuf = c.source.null ? nullptr : &bytes[0];
    // The full byte count, including any terminator or length prefix, as the host would report it.
    cell.srcBytes = static_cast<int32_t>(bytes.size());
    // The case name is streamed with a failure so that the failing row can be identified.
    EXPECT_EQ(c.kind, KvzpSourceKindOf(cell, c.source.type, c.source.blank)) << c.name;
  }
}

// Only the first argument varies here, and 0 is returned both for a page without a one-byte blank
// and for an unknown page.
TEST(SettleSource, TheBlankOfACodePage) {
  EXPECT_EQ(0x20, KvzpCodePageBlank(0, 0));
  EXPECT_EQ(0x20, KvzpCodePageBlank(1208, 0));
  EXPECT_EQ(0x40, KvzpCodePageBlank(37, 0));
  EXPECT_EQ(0x40, KvzpCodePageBlank(500, 0));
  EXPECT_EQ(0x20, KvzpCodePageBlank(819, 0));
  EXPECT_EQ(0, KvzpCodePageBlank(1200, 0));   // UTF-16: no one-byte blank
  EXPECT_EQ(0, KvzpCodePageBlank(64999, 0));  // no such code page
}

// Each case sets the row flags, the cell status, the provider's null flag and the bytes written,
// and names the expected outcome. The status numbers are only inputs. Their grouping into kept,
// failing or copy-through codes is shown by the expectations, for example 74 for empty copied
// through and 75 for zero copied through.
TEST(SettleRule, EveryCellOfEveryKind) {
  // Sixteen characters, so Sz makes 17 source bytes, and the masked case writes 16.
  const Source value = Sz("4111111111111112");
  const struct {
    const char* name;
    uint8_t processed, rowError;
    int32_t status;
    uint8_t dstNull;
    int32_t written;
    Source source;
    // The outcome depends on the source kind too. Status 74 with an empty source yields VALUE,
    // while the same status with this 16-character value yields FAILED.
    KvzpSettled settled;
  } cases[] = {
      {"masked", 1, 0, 0, 0, 16, value, KVZP_SETTLED_VALUE},
      {"row never reached", 0, 0, 0, 0, -1, value, KVZP_SETTLED_FAILED},
      {"row failed without a status", 1, 1, 0, 0, 16, value, KVZP_SETTLED_FAILED},
      {"row failed with a kept code", 1, 1, 4138, 0, 16, value, KVZP_SETTLED_FAILED},
      {"cell failed, the clear value copied", 1, 0, 4242, 0, 16, value, KVZP_SETTLED_FAILED},
      {"kept code, row not failed", 1, 0, 4138, 0, 16, value, KVZP_SETTLED_KEPT},
      {"kept code, nothing written", 1, 0, 5419, 0, -1, value, KVZP_SETTLED_KEPT},
      {"kept code with the provider's NULL", 1, 0, 4479, 1, -1, value, KVZP_SETTLED_FAILED},
      {"kept code on a NULL source", 1, 0, 4405, 0, -1, Null(), KVZP_SETTLED_NULL},
      {"empty copied through, empty source", 1, 0, 74, 0, 1, Sz(""), KVZP_SETTLED_VALUE},
      {"empty copied through, source not empty", 1, 0, 74, 0, 16, value, KVZP_SETTLED_FAILED},
      {"zero copied through, an integer 0", 1, 0, 75, 0, 4, Number(KVZP_DT_INTEGER, std::string(4, '\0')),
       KVZP_SETTLED_VALUE},
      {"zero copied through, an integer of no length", 1, 0, 75, 0, 8, Number(KVZP_DT_U_LONG_LONG, ""),
       KVZP_SETTLED_VALUE},
      {"zero copied through, a packed 0", 1, 0, 75, 0, 1, Number(KVZP_DT_DECIMAL_PKD, "\x0C"), KVZP_SETTLED_VALUE},
      {"empty copied through, a number", 1, 0, 74, 0, 2, Number(KVZP_DT_USMALLINT, std::string(2, '\0')),
       KVZP_SETTLED_VALUE},
      {"zero copied through, a number, nothing written", 1, 0, 75, 0, -1,
       Number(KVZP_DT_INTEGER, std::string(4, '\0')), KVZP_SETTLED_FAILED},
      {"zero copied through, a number, the provider's NULL", 1, 0, 75, 1, -1,
       Number(KVZP_DT_INTEGER, std::string(4, '\0')), KVZP_SETTLED_NULL},
      {"blanks copied through, a number", 1, 0, 4403, 0, 4, Number(KVZP_DT_INTEGER, "    "), KVZP_SETTLED_FAILED},
      {"empty copied through, a type of no kind", 1, 0, 74, 0, 4, Number(11, "abcd"), KVZP_SETTLED_FAILED},
      {"a failure on a number", 1, 0, 4405, 1, -1, Number(KVZP_DT_INTEGER, std::string(4, '\0')),
       KVZP_SETTLED_FAILED},
      {"blanks copied through, blank source", 1, 0, 4403, 0, 3, Sz("   "), KVZP_SETTLED_VALUE},
      {"blanks copied through, source not blank", 1, 0, 4143, 0, 16, value, KVZP_SETTLED_FAILED},
      {"EBCDIC blanks copied through", 1, 0, 4143, 0, 2, Ebcdic(KVZP_DT_CHAR, "\x40\x40"), KVZP_SETTLED_VALUE},
      {"EBCDIC value copied through as blanks", 1, 0, 5663, 0, 2, Ebcdic(KVZP_DT_CHAR, "\xC1\x40"),
       KVZP_SETTLED_FAILED},
      {"NULL source with its information", 1, 0, 4408, 1, -1, Null(), KVZP_SETTLED_NULL},
      {"NULL source with its information, each provider", 1, 0, 4144, 1, -1, Null(), KVZP_SETTLED_NULL},
      {"NULL source: e-mail", 1, 0, 5417, 1, -1, Null(), KVZP_SETTLED_NULL},
      {"NULL source: affinity", 1, 0, 5661, 1, -1, Null(), KVZP_SETTLED_NULL},
      {"NULL source: age", 1, 0, 6672, 1, -1, Null(), KVZP_SETTLED_NULL},
      {"NULL source: Oracle function", 1, 0, 7227, 1, -1, Null(), KVZP_SETTLED_NULL},
      {"NULL source, failing status", 1, 0, 5927, 0, 0, Null(), KVZP_SETTLED_FAILED},
      {"NULL source, failing status, the provider's NULL", 1, 0, 1609, 1, -1, Null(), KVZP_SETTLED_FAILED},
      {"NULL source, a number's failing status", 1, 0, 6430, 0, -1, {KVZP_DT_INTEGER, "", true},
       KVZP_SETTLED_FAILED},
      {"empty source, failing status", 1, 0, 5927, 0, 0, Sz(""), KVZP_SETTLED_FAILED},
      {"empty source, no bytes, failing status", 1, 0, 1609, 0, -1, {KVZP_DT_CHAR, "", false}, KVZP_SETTLED_FAILED},
      {"NULL source, empty copied through", 1, 0, 74, 0, 0, Null(), KVZP_SETTLED_NULL},
      {"NULL source, nothing written", 1, 0, 0, 0, -1, Null(), KVZP_SETTLED_NULL},
      {"the provider's NULL", 1, 0, 0, 1, -1, value, KVZP_SETTLED_NULL},
      {"the provider's NULL with a failure", 1, 0, 1609, 1, -1, value, KVZP_SETTLED_FAILED},
      {"nothing written", 1, 0, 0, 0, -1, value, KVZP_SETTLED_FAILED},
      {"written beyond the destination", 1, 0, 0, 0, 41, value, KVZP_SETTLED_FAILED},
      {"no source buffer, nothing written", 1, 0, 0, 0, -1, {KVZP_DT_CHAR, "", false}, KVZP_SETTLED_FAILED},
  };
  // Unlike the kind test, this loop also fills in the row and the destination fields, since
  // KvzpSettle first looks at whether the row was processed or failed.
  for (const auto& c : cases) {
    std::string bytes = c.source.bytes;
    DP_ROW_DEF row{};
    row.bProcessed = c.processed;
    row.bHasError = c.rowError;
    DP_FIELD_DATA_DEF cell{};
    cell.bSrcNull = c.source.null ? 1 : 0;
    // Unlike the kind test, an empty non-null source also gets nullptr here; the "no source
    // buffer" and "empty source, no bytes" cases rely on that.
    cell.pSrcBuf = c.source.null || bytes.empty() ? nullptr : &bytes[0];
    cell.srcBytes = static_cast<int32_t>(bytes.size());
    cell.status = c.status;
    cell.bDstNull = c.dstNull;
    // Fixed at 40 so that a written count of 41 overruns the destination; a count of -1 marks the
    // cases where nothing was written.
    cell.dstBufBytes = 40;
    cell.dstBytesWritten = c.written;
    // The source's type and blank go in alongside the cell, since the same status settles
    // differently by kind; for example status 75 with an integer 0 written as 4 bytes is VALUE,
    // but with -1 written it is FAILED.
    EXPECT_EQ(c.settled, KvzpSettle(row, cell, c.source.type, c.source.blank)) << c.name;
  }
}

}  // namespace
