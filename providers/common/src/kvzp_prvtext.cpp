// Values read whole as valid text and the Unicode case mapping of UTF-16
// text.
#include "kvzp_prvtext.h"

#include "kvzp_prvpacked.h"

#include <string.h>

#include <string>
#include <vector>

#include "kvzp_cnvbound.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

namespace {

constexpr uint32_t kCodePageUtf8 = 1208;

// Bytes of the well-formed sequence at p (n > 0 bytes left), 0 when the
// bytes there are not well-formed.
int32_t WellFormedSequence(const unsigned char* p, int32_t n) {
  const unsigned char b = p[0];
  if (b < 0x80) return 1;
  int32_t more = 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (b >= 0xC2 && b <= 0xDF) {
    more = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    more = 2;
    if (b == 0xE0) low = 0xA0;   // overlong
    if (b == 0xED) high = 0x9F;  // surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    more = 3;
    if (b == 0xF0) low = 0x90;   // overlong
    if (b == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return 0;  // continuation byte, C0, C1, F5-FF
  }
  if (n <= more || p[1] < low || p[1] > high) return 0;
  for (int32_t k = 2; k <= more; ++k)
    if (p[k] < 0x80 || p[k] > 0xBF) return 0;
  return more + 1;
}

bool IsCounted(int16_t dataType) {
  switch (dataType) {
    case KVZP_DT_CHAR: case KVZP_DT_VARCHAR: case KVZP_DT_WCHAR: case KVZP_DT_WVARCHAR:
    case KVZP_DT_DATETIME_CHAR: case KVZP_DT_DATETIME_VARCHAR: case KVZP_DT_DATETIME_WCHAR:
    case KVZP_DT_DATETIME_WVARCHAR:
      return true;
    default:
      return false;
  }
}

// The UTF-16 text of a value of a wide text type: its first unit, its
// length in bytes as given (prefix or valueBytes; counted forms) or up to
// the zero unit (terminated forms). false for any other type.
bool WideText(int16_t dataType, const void* value, int32_t valueBytes, const unsigned char** text, int32_t* bytes) {
  const unsigned char* p = static_cast<const unsigned char*>(value);
  int32_t n = 0;
  switch (dataType) {
    case KVZP_DT_WCHAR:
    case KVZP_DT_DATETIME_WCHAR:
      n = valueBytes;
      break;
    case KVZP_DT_WVARCHAR:
    case KVZP_DT_DATETIME_WVARCHAR: {
      // A byte count that cannot hold the prefix gives no text; the
      // prefix never reaches past the byte count.
      int16_t prefix = 0;
      if (valueBytes <= 0 || valueBytes >= 2) memcpy(&prefix, p, sizeof prefix);
      n = valueBytes > 0 && prefix > valueBytes - 2 ? valueBytes - 2 : prefix;
      p += sizeof prefix;
      break;
    }
    case KVZP_DT_WVARCHAR_SZ:
    case KVZP_DT_DATETIME_WSZ:
      // Up to the zero unit, within the byte count when there is one.
      n = static_cast<int32_t>(
          2 * (valueBytes > 0 ? KvzpWideLengthN(reinterpret_cast<const KVZP_WCHAR*>(p), static_cast<size_t>(valueBytes / 2))
                              : KvzpWideLength(reinterpret_cast<const KVZP_WCHAR*>(p))));
      break;
    default:
      return false;
  }
  *text = p;
  *bytes = n > 0 ? n : 0;
  return true;
}

// UTF-16 of `bytes` bytes (read unit by unit: the value need not be
// aligned): whole units, none zero, every surrogate in a pair.
bool WideReadsWhole(const unsigned char* p, int32_t bytes) {
  if (bytes % 2 != 0) return false;
  const int32_t units = bytes / 2;
  for (int32_t i = 0; i < units; ++i) {
    KVZP_WCHAR u;
    memcpy(&u, p + 2 * i, sizeof u);
    // One test for the usual unit, U+0001 to U+D7FF.
    if (static_cast<KVZP_WCHAR>(u - 1) < 0xD7FF) continue;
    if (u == 0) return false;
    if (U16_IS_TRAIL(u)) return false;
    if (U16_IS_LEAD(u)) {
      KVZP_WCHAR next = 0;
      if (i + 1 < units) memcpy(&next, p + 2 * (i + 1), sizeof next);
      if (!U16_IS_TRAIL(next)) return false;
      ++i;
    }
  }
  return true;
}

}  // namespace

int32_t KvzpPrvUtf8WellFormed(const char* bytes, int32_t length) {
  if (bytes == nullptr || length <= 0) return 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
  int32_t i = 0;
  while (i < length && p[i] != 0) {
    // ASCII other than zero, eight bytes at a time, then a byte at a time.
    for (uint64_t w; i + 8 <= length; i += 8) {
      memcpy(&w, p + i, sizeof w);
      if (((w | ((w - 0x0101010101010101ull) & ~w)) & 0x8080808080808080ull) != 0) break;
    }
    while (i < length && p[i] != 0 && p[i] < 0x80) ++i;
    if (i >= length || p[i] == 0) break;
    const int32_t n = WellFormedSequence(p + i, length - i);
    if (n == 0) break;
    i += n;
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
      // A byte count that cannot hold the prefix gives no text; the
      // prefix never reaches past the byte count.
      int16_t prefix = 0;
      if (bytes != nullptr && (valueBytes <= 0 || valueBytes >= 2)) memcpy(&prefix, bytes, sizeof prefix);
      n = valueBytes > 0 && prefix > valueBytes - 2 ? valueBytes - 2 : prefix;
      if (bytes != nullptr) bytes += sizeof prefix;
      break;
    }
    case KVZP_DT_VARCHAR_SZ:
    case KVZP_DT_DATETIME_SZ:
      // Up to the zero byte, within the byte count when there is one.
      n = bytes == nullptr ? 0
          : valueBytes > 0 ? static_cast<int32_t>(strnlen(bytes, static_cast<size_t>(valueBytes)))
                           : static_cast<int32_t>(strlen(bytes));
      break;
    default:
      return false;
  }
  *text = bytes;
  *length = bytes != nullptr && n > 0 ? n : 0;
  return true;
}

int32_t KvzpPrvValueBytes(int16_t dataType, const void* value, int32_t valueBytes) {
  if (value == nullptr || valueBytes <= 0) return valueBytes;
  const unsigned char* p = static_cast<const unsigned char*>(value);
  int32_t n = valueBytes;
  switch (dataType) {
    case KVZP_DT_CHAR:
    case KVZP_DT_DATETIME_CHAR:
      while (n > 0 && p[n - 1] == 0) --n;
      return n;
    case KVZP_DT_WCHAR:
    case KVZP_DT_DATETIME_WCHAR:
      if (n % 2 != 0 && p[n - 1] == 0) --n;  // a zero byte short of a unit pads too
      if (n % 2 != 0) return n;
      while (n > 0 && p[n - 1] == 0 && p[n - 2] == 0) n -= 2;
      return n;
    default:
      return valueBytes;
  }
}

bool KvzpPrvWideText(int16_t dataType, const void* value, int32_t valueBytes, const unsigned char** text,
                     int32_t* bytes) {
  return WideText(dataType, value, valueBytes, text, bytes);
}

bool KvzpPrvValueReadsWhole(int16_t dataType, const CodePageDesc* desc, const void* value, int32_t valueBytes) {
  if (value == nullptr) return true;
  valueBytes = KvzpPrvValueBytes(dataType, value, valueBytes);
  if (dataType == KVZP_DT_VARCHAR || dataType == KVZP_DT_WVARCHAR || dataType == KVZP_DT_DATETIME_VARCHAR ||
      dataType == KVZP_DT_DATETIME_WVARCHAR) {
    // A prefix that names more bytes than the value holds, or that the
    // value does not hold itself.
    if (valueBytes == 1) return false;
    int16_t prefix = 0;
    memcpy(&prefix, value, sizeof prefix);
    if (valueBytes > 0 && prefix > valueBytes - 2) return false;
    // A negative prefix names no length; a prefix of 0 followed by data
    // is not an empty value.
    if (prefix < 0) return false;
    if (prefix == 0 && valueBytes > 2) {
      const unsigned char* after = static_cast<const unsigned char*>(value) + 2;
      for (int32_t i = 0; i < valueBytes - 2; ++i)
        if (after[i] != 0) return false;
    }
  }
  const unsigned char* wide = nullptr;
  int32_t bytes = 0;
  if (WideText(dataType, value, valueBytes, &wide, &bytes)) return WideReadsWhole(wide, bytes);
  const char* text = nullptr;
  int32_t length = 0;
  if (!KvzpPrvSingleByteText(dataType, value, valueBytes, &text, &length)) return true;
  const uint32_t codePage = desc != nullptr ? desc->codePage : KVZP_CP_UTF8;
  // A zero byte ends the text, except in a page that writes zero bytes
  // inside text (SCSU): there its converter reads it.
  if (IsCounted(dataType) && memchr(text, 0, static_cast<size_t>(length)) != nullptr &&
      (codePage == KVZP_CP_UTF8 || codePage == kCodePageUtf8 || !KvzpCnvWritesZeroByte(codePage, desc->dbmsType)))
    return false;
  if (codePage != KVZP_CP_UTF8 && codePage != kCodePageUtf8) return true;
  return KvzpPrvUtf8WellFormed(text, length) == length;
}

bool KvzpPrvHasUnpairedSurrogate(int16_t dataType, const void* value, int32_t valueBytes) {
  if (value == nullptr) return false;
  const unsigned char* wide = nullptr;
  int32_t bytes = 0;
  if (!WideText(dataType, value, KvzpPrvValueBytes(dataType, value, valueBytes), &wide, &bytes)) return false;
  const int32_t units = bytes / 2;
  for (int32_t i = 0; i < units; ++i) {
    KVZP_WCHAR u;
    memcpy(&u, wide + 2 * i, sizeof u);
    if (U16_IS_TRAIL(u)) return true;
    if (U16_IS_LEAD(u)) {
      KVZP_WCHAR next = 0;
      if (i + 1 < units) memcpy(&next, wide + 2 * (i + 1), sizeof next);
      if (!U16_IS_TRAIL(next)) return true;
      ++i;
    }
  }
  return false;
}

namespace {

// KvzpPrvTerminatedWideText; with wholeCount, every unit of a positive
// byte count is there to read (KvzpWideLengthIn), else none past the
// terminator is read.
bool MeasureWide(const void* value, int32_t valueBytes, bool wholeCount, int32_t* units) {
  const KVZP_WCHAR* text = static_cast<const KVZP_WCHAR*>(value);
  const size_t given = valueBytes > 0 ? static_cast<size_t>(valueBytes / 2) : 0;
  const size_t n = valueBytes <= 0 ? KvzpWideLength(text)
                   : wholeCount    ? KvzpWideLengthIn(text, given)
                                   : KvzpWideLengthN(text, given);
  *units = n > static_cast<size_t>(INT32_MAX / 2) ? INT32_MAX / 2 : static_cast<int32_t>(n);
  return WideReadsWhole(static_cast<const unsigned char*>(value), 2 * *units);
}

}  // namespace

bool KvzpPrvTerminatedWideText(const void* value, int32_t valueBytes, int32_t* units) {
  return MeasureWide(value, valueBytes, false, units);
}

bool KvzpPrvCellShapeWellFormed(const KvzpPrvCellCheck* check, const DP_FIELD_DATA_DEF* cell) {
  if (cell == nullptr) return true;
  const int16_t dataType = check->dataType;
  if (check->toDestination && cell->pDstBuf != nullptr && cell->dstBufBytes < 0) return false;
  const int32_t n = cell->srcBytes;
  if (n < 0) return false;
  if (cell->pSrcBuf == nullptr || cell->bSrcNull != 0) return true;
  const unsigned char* p = static_cast<const unsigned char*>(cell->pSrcBuf);
  if (dataType == KVZP_DT_DECIMAL_PKD || dataType == KVZP_DT_ORA_VARNUM) {
    // A cell only written: its source side is never read (over the source
    // its count is the room, which the write measures).
    if (!check->readsValue) return true;
    // No length of their own: the count gives it.
    if (n == 0) return false;
    if (dataType == KVZP_DT_DECIMAL_PKD) return KvzpPrvPackedFits(p, n, check->precision);
    return KvzpPrvVarnumFits(p, n);
  }
  if (n == 0) return true;
  switch (dataType) {
    case KVZP_DT_VARCHAR_SZ:
    case KVZP_DT_DATETIME_SZ:
      return true;  // read up to its zero byte or its byte count
    case KVZP_DT_WVARCHAR_SZ:
    case KVZP_DT_DATETIME_WSZ:
      // An odd byte count: its whole units hold the terminator.
      return n % 2 == 0 ||
             KvzpWideLengthN(static_cast<const KVZP_WCHAR*>(cell->pSrcBuf), static_cast<size_t>(n / 2)) <
                 static_cast<size_t>(n / 2);
    case KVZP_DT_VARCHAR:
    case KVZP_DT_DATETIME_VARCHAR:
    case KVZP_DT_WVARCHAR:
    case KVZP_DT_DATETIME_WVARCHAR: {
      if (n < 2) return false;
      int16_t prefix = 0;
      memcpy(&prefix, p, sizeof prefix);
      if (prefix < 0 || prefix > n - 2) return false;
      const bool wide = dataType == KVZP_DT_WVARCHAR || dataType == KVZP_DT_DATETIME_WVARCHAR;
      return !wide || prefix % 2 == 0;
    }
    case KVZP_DT_WCHAR:
    case KVZP_DT_DATETIME_WCHAR:
      return n % 2 == 0 || p[n - 1] == 0;
    default:
      return n >= KvzpFixedCellBytes(dataType);
  }
}

const void* KvzpPrvTerminatedSourceScan(int16_t dataType, const void* value, int32_t valueBytes,
                                        std::vector<unsigned char>* copy) {
  const bool narrow = dataType == KVZP_DT_VARCHAR_SZ || dataType == KVZP_DT_DATETIME_SZ;
  const bool wide = dataType == KVZP_DT_WVARCHAR_SZ || dataType == KVZP_DT_DATETIME_WSZ;
  if ((!narrow && !wide) || value == nullptr || valueBytes <= 0) return value;
  const size_t units = wide ? static_cast<size_t>(valueBytes / 2) : static_cast<size_t>(valueBytes);
  if (units == 0) return value;
  // The usual count takes in the terminator: its last unit is zero.
  const unsigned char* bytesIn = static_cast<const unsigned char*>(value);
  if (wide ? (bytesIn[2 * units - 2] | bytesIn[2 * units - 1]) == 0 : bytesIn[units - 1] == 0) return value;
  const bool ends = wide ? KvzpWideLengthN(static_cast<const KVZP_WCHAR*>(value), units) < units
                         : memchr(value, 0, units) != nullptr;
  if (ends) return value;
  const size_t bytes = wide ? 2 * units : units;
  copy->assign(bytes + 2, 0);
  memcpy(copy->data(), value, bytes);
  return copy->data();
}

namespace {

// A terminated value (VARCHAR_SZ, WVARCHAR_SZ and their date-time forms,
// not null) to text: measured once, up to its terminator or its byte count,
// checked as KvzpPrvValueReadsWhole checks it, and converted; from a
// terminated copy when its positive byte count holds no terminator. As
// KvzpPrvTerminatedSource, it takes the last unit of a positive count as
// there to read.
int TerminatedToText(KVZP_CONVERT_FN convert, bool wide, const void* source, int32_t* sourceLength,
                     void* destination, int32_t destinationSize, int32_t* outputLength, const CodePageDesc* desc) {
  const int32_t bytes = sourceLength != nullptr ? *sourceLength : 0;
  bool whole;
  size_t units, given;
  if (wide) {
    given = bytes > 0 ? static_cast<size_t>(bytes / 2) : 0;
    int32_t n = 0;
    whole = MeasureWide(source, bytes, true, &n);
    units = static_cast<size_t>(n);
  } else {
    given = bytes > 0 ? static_cast<size_t>(bytes) : 0;
    const char* text = static_cast<const char*>(source);
    units = bytes > 0 ? KvzpByteLengthIn(text, given) : strlen(text);
    const uint32_t codePage = desc != nullptr ? desc->codePage : KVZP_CP_UTF8;
    whole = (codePage != KVZP_CP_UTF8 && codePage != kCodePageUtf8) ||
            KvzpPrvUtf8WellFormed(text, static_cast<int32_t>(units)) == static_cast<int32_t>(units);
  }
  if (!whole) {
    if (outputLength != nullptr) *outputLength = 0;
    return KVZP_DCNV_RC_FAILED;
  }
  if (given == 0 || units < given) return convert(source, sourceLength, destination, destinationSize, outputLength, desc);
  std::vector<unsigned char> copy(wide ? 2 * given + 2 : given + 1, 0);
  memcpy(copy.data(), source, wide ? 2 * given : given);
  int32_t length = bytes;
  return convert(copy.data(), &length, destination, destinationSize, outputLength, desc);
}

}  // namespace

int KvzpPrvToText(KVZP_CONVERT_FN convert, int16_t dataType, const void* source, int32_t* sourceLength,
                  void* destination, int32_t destinationSize, int32_t* outputLength, const CodePageDesc* desc) {
  // A terminated value whose byte count ends before its terminator is
  // read as those bytes, never past them.
  if (source != nullptr) {
    if (dataType == KVZP_DT_VARCHAR_SZ || dataType == KVZP_DT_DATETIME_SZ)
      return TerminatedToText(convert, false, source, sourceLength, destination, destinationSize, outputLength, desc);
    if (dataType == KVZP_DT_WVARCHAR_SZ || dataType == KVZP_DT_DATETIME_WSZ)
      return TerminatedToText(convert, true, source, sourceLength, destination, destinationSize, outputLength, desc);
  }
  const int32_t bytes = sourceLength != nullptr ? *sourceLength : 0;
  if (!KvzpPrvValueReadsWhole(dataType, desc, source, bytes)) {
    if (outputLength != nullptr) *outputLength = 0;
    return KVZP_DCNV_RC_FAILED;
  }
  int32_t unpadded = KvzpPrvValueBytes(dataType, source, bytes);
  if (sourceLength != nullptr && unpadded != bytes)
    return convert(source, &unpadded, destination, destinationSize, outputLength, desc);
  return convert(source, sourceLength, destination, destinationSize, outputLength, desc);
}

uint8_t KvzpPrvTextBlank(const CodePageDesc* desc) {
  const uint32_t codePage = desc != nullptr ? desc->codePage : KVZP_CP_UTF8;
  if (codePage == KVZP_CP_UTF8 || codePage == kCodePageUtf8) return 0x20;
  const KVZP_WCHAR blank[2] = {0x20, 0};
  char out[8] = {};
  int32_t length = 0, bytes = 0;
  if (KVZPCnvWVarcharSzToVarcharSz(blank, &length, out, static_cast<int32_t>(sizeof out), &bytes, desc) != 0 ||
      bytes != 1)
    return 0;
  return static_cast<uint8_t>(out[0]);
}

bool KvzpPrvIsBlankText(int16_t dataType, const CodePageDesc* desc, const void* value, int32_t valueBytes) {
  if (value == nullptr) return false;
  const int32_t bytes = KvzpPrvValueBytes(dataType, value, valueBytes);
  const unsigned char* wide = nullptr;
  int32_t wideBytes = 0;
  if (WideText(dataType, value, bytes, &wide, &wideBytes)) {
    if (wideBytes < 2) return false;
    for (int32_t i = 0; i + 2 <= wideBytes; i += 2) {
      KVZP_WCHAR u;
      memcpy(&u, wide + i, sizeof u);
      if (u != 0x20) return false;
    }
    return true;
  }
  const char* text = nullptr;
  int32_t length = 0;
  if (dataType == KVZP_DT_VARCHAR_SZ || dataType == KVZP_DT_DATETIME_SZ) {  // up to its zero, within its bytes
    text = static_cast<const char*>(value);
    length = static_cast<int32_t>(bytes > 0 ? strnlen(text, static_cast<size_t>(bytes)) : strlen(text));
  } else if (!KvzpPrvSingleByteText(dataType, value, bytes, &text, &length)) {
    return false;
  }
  if (length <= 0) return false;
  const uint8_t blank = KvzpPrvTextBlank(desc);
  if (blank == 0) return false;
  for (int32_t i = 0; i < length; ++i)
    if (static_cast<uint8_t>(text[i]) != blank) return false;
  return true;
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

KVZP_WCHAR* KvzpPrvUpperCaseStripSet(KVZP_WCHAR* set) {
  if (set == nullptr) return nullptr;
  const std::u16string own(set);
  KvzpPrvUpperCase(set);
  for (size_t i = 0; i < own.size(); ++i)
    if (own[i] >= 0x80 && set[i] < 0x80) set[i] = own[i];
  return set;
}
KVZP_WCHAR* KvzpPrvLowerCase(KVZP_WCHAR* text) { return MapCase<u_tolower, AsciiLower>(text); }
