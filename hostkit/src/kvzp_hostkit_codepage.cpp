/*
 * Converts field values between UTF-8 or UTF-16 text and a field's code page, and checks whether a
 * code page can hold a field's text at all. The two helpers in the unnamed namespace size a buffer
 * from the converter's bounds, call the data converter and trim the result to what it wrote; the
 * public functions are built on them. HoldsSingleByteText probes a code page with short ASCII
 * strings, HoldsFieldText adds a zero-byte test for terminated types, and UnfitTextField walks a
 * field list to report the first field that fails. ToCodePage and FromCodePage convert a value and
 * then convert it back, and accept it only when the round trip gives the same text.
 */
#include "kvzp_codepage_text.h"

#include <stdint.h>
#include <string.h>

#include <initializer_list>

#include "kvzp_cnvbound.h"
#include "kvzp_dataconv.h"
#include "kvzp_hostkit.h"

namespace kvzp_host {

namespace {

// The code page as the conversions take it.
CodePageDesc Desc(const CodePage& page) {
  // Starts from a value-initialised descriptor; only the code page and DBMS type are filled in
  // from the page.
  CodePageDesc d{};
  d.codePage = page.codePage;
  d.dbmsType = page.dbmsType;
  return d;
}

// Bytes in the code page to UTF-16 in *wide; false when the conversion
// fails. Room for the most units the bytes can give (a unit more, which
// only a conversion that did not end can reach).
bool CodePageToWide(const CodePage& page, const char* bytes, size_t n, std::u16string* wide) {
  wide->clear();
  // Empty input succeeds before any converter lookup, so an unknown code page is not reported for
  // empty text.
  if (n == 0) return true;
  KvzpCnvBound bound{};
  // An unknown code page and DBMS type pair fails, and inputs over 2^28 bytes are refused before
  // the bound is computed.
  if (!KvzpCnvBoundOf(page.codePage, page.dbmsType, &bound) || n > 1u << 28) return false;
  const int64_t most = KvzpCnvMostUnits(&bound, static_cast<int64_t>(n)) + 1;
  // The capacity goes to the converter in bytes, two per unit, as an int32_t.
  if (most * 2 > INT32_MAX) return false;
  const CodePageDesc desc = Desc(page);
  wide->resize(static_cast<size_t>(most));
  int32_t length = static_cast<int32_t>(n), units = 0;
  int rc = KVZPCnvCharToWVarcharSz(bytes, &length, &(*wide)[0], static_cast<int32_t>(wide->size() * 2), &units, &desc);
  // A negative count, or a count that reaches the spare unit, is a failure.
  if (rc != 0 || units < 0 || static_cast<size_t>(units) >= wide->size()) return false;
  wide->resize(static_cast<size_t>(units));
  return true;
}

// UTF-16 text to bytes in the code page: 0 or the conversion's code. Room
// for the most bytes the units can take, its terminator and a byte more (a
// converter fills the room it gets when the text does not fit).
int WideToCodePage(const CodePage& page, const std::u16string& wide, std::string* out) {
  out->clear();
  // Empty text gives 0 and an empty *out without a converter lookup.
  if (wide.empty()) return 0;
  KvzpCnvBound bound{};
  if (!KvzpCnvBoundOf(page.codePage, page.dbmsType, &bound)) return KVZP_DCNV_RC_NO_CONVERTER;
  const int64_t most = KvzpCnvMostBytes(&bound, static_cast<int64_t>(wide.size())) + 2;
  // Over-long text is reported as truncated rather than with a separate code.
  if (wide.size() > 1u << 26 || most > INT32_MAX) return KVZP_DCNV_RC_TRUNCATED;
  const CodePageDesc desc = Desc(page);
  // The converter takes a terminated UTF-16 string, so the copy carries a trailing zero unit.
  std::u16string text = wide + u'\0';
  out->resize(static_cast<size_t>(most));
  int32_t length = 0, bytes = 0;
  int rc =
      KVZPCnvWVarcharSzToVarcharSz(text.data(), &length, &(*out)[0], static_cast<int32_t>(out->size()), &bytes, &desc);
  // Example: a bound of 6 bytes gives a buffer of 8; 6 bytes plus the terminator fit, but 7 bytes
  // put the terminator in the spare byte and count as truncated.
  if (rc == 0 && (bytes < 0 || static_cast<size_t>(bytes) + 1 >= out->size())) rc = KVZP_DCNV_RC_TRUNCATED;
  // On any non-zero code *out is left empty; on success it excludes the terminator.
  out->resize(rc == 0 ? static_cast<size_t>(bytes) : 0);
  return rc;
}

}  // namespace

CodePage FieldCodePage(const DP_FIELD_DEF& field) {
  CodePage page;
  page.codePage = field.codePage;
  page.dbmsType = field.dbmsType;
  return page;
}

// Each probe must convert with code 0 to exactly one byte per UTF-16 unit, with no zero byte among
// them; for example, a code page that writes "A" as two bytes fails because the sizes differ. A
// missing converter gets its own reason in *why.
bool HoldsSingleByteText(const CodePage& page, std::string* why) {
  const std::string name = "code page " + std::to_string(page.codePage);
  std::string bytes;
  for (const char16_t* probe : {u"A", u"z", u"0", u" ", u"Az0 Az0 "}) {
    const std::u16string text(probe);
    int rc = WideToCodePage(page, text, &bytes);
    if (rc == KVZP_DCNV_RC_NO_CONVERTER) {
      *why = "no converter for " + name;
      return false;
    }
    if (rc != 0 || bytes.size() != text.size() || memchr(bytes.data(), '\0', bytes.size()) != nullptr) {
      *why = name + " does not hold ASCII as single bytes (as UTF-16 and UTF-32 do not): single-byte text " +
             "cannot be given in it (a wide type takes UTF-16)";
      return false;
    }
  }
  return true;
}

bool IsTerminatedSingleByte(int16_t dataType) {
  return dataType == KVZP_DT_VARCHAR_SZ || dataType == KVZP_DT_DATETIME_SZ;
}

bool HoldsFieldText(const CodePage& page, int16_t dataType, std::string* why) {
  if (!HoldsSingleByteText(page, why)) return false;
  // A terminated field ends at its first zero byte, so a code page that can write zero bytes
  // inside text is refused only for those types.
  if (IsTerminatedSingleByte(dataType) && KvzpCnvWritesZeroByte(page.codePage, page.dbmsType)) {
    *why = "code page " + std::to_string(page.codePage) +
           " puts zero bytes inside text (as SCSU does): a terminated field (VARCHAR_SZ, DATETIME_SZ) cannot hold "
           "its values (a VARCHAR or CHAR field can)";
    return false;
  }
  return true;
}

// Runs UTF-8 to UTF-16 into *wide, then to the code page into *out, then back into *check; wide
// and check are the caller's scratch strings. The failed and bad-character codes are reported as
// an unholdable character, and any other non-zero code is reported with its number.
bool ToCodePage(const CodePage& page, const std::string& utf8, std::string* out, std::u16string* wide,
                std::u16string* check, std::string* why) {
  wide->clear();
  if (!AppendUtf16(utf8.data(), utf8.size(), wide)) {
    *why = "not valid UTF-8";
    return false;
  }
  const std::string name = "code page " + std::to_string(page.codePage);
  int rc = WideToCodePage(page, *wide, out);
  if (rc == KVZP_DCNV_RC_NO_CONVERTER) {
    *why = "no converter for " + name;
    return false;
  }
  if (rc != 0 && rc != KVZP_DCNV_RC_FAILED && rc != KVZP_DCNV_RC_BAD_CHAR) {
    *why = "conversion to " + name + " failed (" + std::to_string(rc) + ")";
    return false;
  }
  // The reverse conversion catches characters that the converter replaces without an error code,
  // because the text that comes back then differs from *wide.
  if (rc != 0 || !CodePageToWide(page, out->data(), out->size(), check) || *check != *wide) {
    *why = "a character that " + name + " cannot hold";
    return false;
  }
  return true;
}

// The bytes must convert to UTF-16 and back to identical bytes; otherwise the result is false with
// no reason given, and *utf8 is written only on success.
bool FromCodePage(const CodePage& page, const std::string& bytes, std::string* utf8, std::u16string* wide,
                  std::string* check) {
  if (!CodePageToWide(page, bytes.data(), bytes.size(), wide) || WideToCodePage(page, *wide, check) != 0 ||
      *check != bytes)
    return false;
  utf8->clear();
  AppendUtf8(wide->data(), wide->size(), utf8);
  return true;
}

bool ConvertsText(int16_t dataType, uint32_t codePage) {
  // Only single-byte text types in a code page other than UTF-8 are converted, so wide types and
  // UTF-8 fields are skipped by the checks.
  return IsTextType(dataType) && !IsWideType(dataType) && codePage != KVZP_CP_UTF8;
}

// Follows pNext for at most count fields and returns the zero-based position of the first unfit
// field, or -1. A field named in multibyte form has its name used as is, and any other name is
// read as wide text. An unnamed third field, for example, gives "field 3: ..." and returns 2.
int UnfitTextField(const DP_FIELD_DEF* fields, int32_t count, std::string* why) {
  int32_t position = 0;
  for (const DP_FIELD_DEF* f = fields; f != nullptr && position < count; f = f->pNext, ++position) {
    if (!ConvertsText(f->dataType, f->codePage)) continue;
    std::string reason;
    if (HoldsFieldText(FieldCodePage(*f), f->dataType, &reason)) continue;
    std::string name;
    if (f->pName != nullptr && f->nameEncoding == KVZP_ENC_MULTIBYTE) {
      const char* text = static_cast<const DPFD_MC_SS*>(f->pName)->pMC;
      if (text != nullptr) name = text;
    } else if (f->pName != nullptr) {
      name = Utf8(U16z(static_cast<const DPFD_WC_SS*>(f->pName)->pWC));
    }
    if (name.empty()) name = std::to_string(position + 1);
    *why = "field " + name + ": " + reason;
    return position;
  }
  return -1;
}

}  // namespace kvzp_host
