// UTF-8 values read whole, and the Unicode case mapping of UTF-16 text.
#include "kvzp_prvtext.h"

#include <string.h>

#include <unicode/uchar.h>
#include <unicode/utf16.h>

int32_t KvzpPrvUtf8Consumed(const char* bytes, int32_t length) {
  if (bytes == nullptr || length <= 0) return 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
  int32_t i = 0;
  while (i < length) {
    const unsigned char b = p[i];
    if (b == 0) break;
    if (b < 0x80) {
      ++i;
      continue;
    }
    // The codec's own reading of one character.
    const char* position = bytes + i;
    uint32_t codePoint = 0;
    int status = 0, used = 0;
    if (ConvertFrom8(&codePoint, &position, length - i, &status, &used) == 0) break;  // cut at the end
    if (used <= 0 || codePoint == 0 || codePoint > 0x10FFFFu) break;                  // invalid, overlong zero
    i += used;
  }
  return i;
}

bool KvzpPrvSingleByteText(int16_t dataType, const void* value, int32_t valueBytes, const char** text,
                           int32_t* length) {
  const char* bytes = static_cast<const char*>(value);
  int32_t n = 0;
  switch (dataType) {
    case KVZP_DT_CHAR:
    case KVZP_DT_DATETIME_CHAR:
      n = valueBytes;
      break;
    case KVZP_DT_VARCHAR:
    case KVZP_DT_DATETIME_VARCHAR: {
      int16_t prefix = 0;
      if (bytes != nullptr) memcpy(&prefix, bytes, sizeof prefix);
      n = prefix;
      if (bytes != nullptr) bytes += sizeof prefix;
      break;
    }
    case KVZP_DT_VARCHAR_SZ:
    case KVZP_DT_DATETIME_SZ:
      n = bytes != nullptr ? static_cast<int32_t>(strlen(bytes)) : 0;
      break;
    default:
      return false;
  }
  *text = bytes;
  *length = bytes != nullptr && n > 0 ? n : 0;
  return true;
}

bool KvzpPrvValueReadsWhole(int16_t dataType, const CodePageDesc* desc, const void* value, int32_t valueBytes) {
  if (desc != nullptr && desc->codePage != KVZP_CP_UTF8) return true;
  const char* text = nullptr;
  int32_t length = 0;
  if (value == nullptr || !KvzpPrvSingleByteText(dataType, value, valueBytes, &text, &length)) return true;
  const int32_t read = KvzpPrvUtf8Consumed(text, length);
  return read == length || text[read] == 0;
}

int KvzpPrvToText(KVZP_CONVERT_FN convert, int16_t dataType, const void* source, int32_t* sourceLength,
                  void* destination, int32_t destinationSize, int32_t* outputLength, const CodePageDesc* desc) {
  const int32_t bytes = sourceLength != nullptr ? *sourceLength : 0;
  if (!KvzpPrvValueReadsWhole(dataType, desc, source, bytes)) {
    if (outputLength != nullptr) *outputLength = 0;
    return KVZP_DCNV_RC_FAILED;
  }
  return convert(source, sourceLength, destination, destinationSize, outputLength, desc);
}

namespace {

template <UChar32 (*Map)(UChar32), KVZP_WCHAR (*Ascii)(KVZP_WCHAR)>
KVZP_WCHAR* MapCase(KVZP_WCHAR* text) {
  if (text == nullptr) return nullptr;
  for (size_t i = 0; text[i] != 0;) {
    const KVZP_WCHAR unit = text[i];
    if (unit < 0x80) {
      text[i++] = Ascii(unit);
      continue;
    }
    UChar32 c = unit;
    size_t units = 1;
    if (U16_IS_LEAD(unit) && U16_IS_TRAIL(text[i + 1])) {
      c = U16_GET_SUPPLEMENTARY(unit, text[i + 1]);
      units = 2;
    }
    const UChar32 mapped = Map(c);
    if (mapped != c && static_cast<size_t>(U16_LENGTH(mapped)) == units) {
      if (units == 1) {
        text[i] = static_cast<KVZP_WCHAR>(mapped);
      } else {
        text[i] = U16_LEAD(mapped);
        text[i + 1] = U16_TRAIL(mapped);
      }
    }
    i += units;
  }
  return text;
}

KVZP_WCHAR AsciiUpper(KVZP_WCHAR c) { return c >= u'a' && c <= u'z' ? static_cast<KVZP_WCHAR>(c - 0x20) : c; }
KVZP_WCHAR AsciiLower(KVZP_WCHAR c) { return c >= u'A' && c <= u'Z' ? static_cast<KVZP_WCHAR>(c + 0x20) : c; }

}  // namespace

KVZP_WCHAR* KvzpPrvUpperCase(KVZP_WCHAR* text) { return MapCase<u_toupper, AsciiUpper>(text); }
KVZP_WCHAR* KvzpPrvLowerCase(KVZP_WCHAR* text) { return MapCase<u_tolower, AsciiLower>(text); }
