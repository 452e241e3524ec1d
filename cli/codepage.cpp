/*
 * Converts a field's text between the CSV's UTF-8 and the field's code page, going through UTF-16
 * in both directions. CodePageToWide and WideToCodePage wrap the converter calls, sizing buffers
 * and checking the counts returned. ToCodePage and FromCodePage convert one way and then back, and
 * accept a value only if the round trip gives back the same text. HoldsSingleByteText checks a
 * code page by converting ASCII samples.
 */
#include "codepage.h"

#include <string.h>

#include <initializer_list>

#include "kvzp_dataconv.h"

namespace kvzp_mask {

namespace {

// The field's code page as the conversions take it.
CodePageDesc Desc(const Field& f) {
  // Value-initialized, so every descriptor member other than codePage and dbmsType is zero.
  CodePageDesc d{};
  d.codePage = f.codePage;
  d.dbmsType = f.dbmsType;
  return d;
}

// Bytes in the field's code page to UTF-16 in *wide; false when the
// conversion fails.
bool CodePageToWide(const Field& f, const char* bytes, size_t n, std::u16string* wide) {
  wide->clear();
  if (n == 0) return true;
  // Limiting the input to 2^28 bytes keeps both n and the buffer's byte size, (n + 1) * 2, within
  // int32_t.
  if (n > 1u << 28) return false;
  const CodePageDesc desc = Desc(f);
  // There is one unit per input byte plus a spare one. A count that fills the whole buffer is
  // refused below.
  wide->resize(n + 1);
  int32_t length = static_cast<int32_t>(n), units = 0;
  int rc = KVZPCnvCharToWVarcharSz(bytes, &length, &(*wide)[0], static_cast<int32_t>(wide->size() * 2), &units, &desc);
  if (rc != 0 || units < 0 || static_cast<size_t>(units) >= wide->size()) return false;
  wide->resize(static_cast<size_t>(units));
  return true;
}

// UTF-16 text to bytes in the field's code page: 0 or the conversion's code.
int WideToCodePage(const Field& f, const std::u16string& wide, std::string* out) {
  out->clear();
  if (wide.empty()) return 0;
  // Limiting the text to 2^26 units keeps the buffer size below within int32_t: 5 * 2^26 + 16 is
  // about 335 million.
  if (wide.size() > 1u << 26) return KVZP_DCNV_RC_TRUNCATED;
  const CodePageDesc desc = Desc(f);
  // The call is given a null-terminated copy, with its length going in as 0.
  std::u16string text = wide + u'\0';
  out->resize(wide.size() * 5 + 16);  // shift bytes of a mixed code page included
  int32_t length = 0, bytes = 0;
  int rc = KVZPCnvWVarcharSzToVarcharSz(text.data(), &length, &(*out)[0], static_cast<int32_t>(out->size()), &bytes,
                                        &desc);
  // A byte count that reaches the buffer's size is treated as truncation.
  if (rc == 0 && (bytes < 0 || static_cast<size_t>(bytes) >= out->size())) rc = KVZP_DCNV_RC_TRUNCATED;
  out->resize(rc == 0 ? static_cast<size_t>(bytes) : 0);
  return rc;
}

}  // namespace

// A code page passes only if every probe gives exactly one byte per UTF-16 unit and no zero byte.
// For example, "A" in UTF-16 gives two bytes, so the sizes differ.
bool HoldsSingleByteText(const Field& f, std::string* why) {
  const std::string page = "code page " + std::to_string(f.codePage);
  std::string bytes;
  // The eight-unit mixed probe checks that a run of characters still gives eight bytes, not only
  // single characters.
  for (const char16_t* probe : {u"A", u"z", u"0", u" ", u"Az0 Az0 "}) {
    const std::u16string text(probe);
    int rc = WideToCodePage(f, text, &bytes);
    if (rc == KVZP_DCNV_RC_NO_CONVERTER) {
      *why = "no converter for " + page;
      return false;
    }
    if (rc != 0 || bytes.size() != text.size() || memchr(bytes.data(), '\0', bytes.size()) != nullptr) {
      *why = page + " does not hold ASCII as single bytes (as UTF-16 and UTF-32 do not): single-byte text " +
             "cannot be given in it (a wide type takes UTF-16)";
      return false;
    }
  }
  return true;
}

// UTF-8 goes to UTF-16 and then to the code page. FAILED and BAD_CHAR mean a character that cannot
// be held. Any other nonzero code is reported with its number.
bool ToCodePage(const Field& f, const std::string& utf8, std::string* out, std::u16string* wide,
                std::u16string* check, std::string* why) {
  wide->clear();
  if (!kvzp_host::AppendUtf16(utf8.data(), utf8.size(), wide)) {
    *why = "not valid UTF-8";
    return false;
  }
  const std::string page = "code page " + std::to_string(f.codePage);
  int rc = WideToCodePage(f, *wide, out);
  if (rc == KVZP_DCNV_RC_NO_CONVERTER) {
    *why = "no converter for " + page;
    return false;
  }
  if (rc != 0 && rc != KVZP_DCNV_RC_FAILED && rc != KVZP_DCNV_RC_BAD_CHAR) {
    *why = "conversion to " + page + " failed (" + std::to_string(rc) + ")";
    return false;
  }
  // Converting back catches characters the converter substituted: the text that comes back differs
  // from *wide.
  if (rc != 0 || !CodePageToWide(f, out->data(), out->size(), check) || *check != *wide) {
    *why = "a character that " + page + " cannot hold";
    return false;
  }
  return true;
}

// The bytes must survive bytes to UTF-16 to bytes unchanged. Otherwise false is returned and *utf8
// is left as it was.
bool FromCodePage(const Field& f, const std::string& bytes, std::string* utf8, std::u16string* wide,
                  std::string* check) {
  if (!CodePageToWide(f, bytes.data(), bytes.size(), wide) || WideToCodePage(f, *wide, check) != 0 || *check != bytes)
    return false;
  utf8->clear();
  kvzp_host::AppendUtf8(wide->data(), wide->size(), utf8);
  return true;
}

}  // namespace kvzp_mask
