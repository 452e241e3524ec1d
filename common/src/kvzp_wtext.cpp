// Character and wide-string helpers.
#include "kvzp_wtext.h"

#include <cstdlib>
#include <cstring>

#include "kvzp_dataconv.h"
#include "kvzp_wchar.h"

namespace {

// Only ASCII letters change. Every other unit passes through unchanged.
template <typename Unit>
Unit Upper(Unit c) {
  return (c >= static_cast<Unit>('a') && c <= static_cast<Unit>('z')) ? static_cast<Unit>(c - 0x20) : c;
}

template <typename Unit>
Unit Lower(Unit c) {
  return (c >= static_cast<Unit>('A') && c <= static_cast<Unit>('Z')) ? static_cast<Unit>(c + 0x20) : c;
}

// Maps in place up to the terminator and returns the same pointer, or null for null.
template <typename Unit, Unit (*Map)(Unit)>
Unit* MapText(Unit* text) {
  if (text == nullptr) return nullptr;
  for (Unit* p = text; *p != 0; ++p) *p = Map(*p);
  return text;
}

// A null set contains nothing. The terminator itself is never a member.
bool InSet(KVZP_WCHAR c, const KVZP_WCHAR* set) {
  if (set == nullptr) return false;
  for (const KVZP_WCHAR* p = set; *p != 0; ++p) {
    if (*p == c) return true;
  }
  return false;
}

}  // namespace

extern "C" {

char* UpperCaseString(char* text) { return MapText<char, Upper<char>>(text); }
KVZP_WCHAR* UpperCaseStringW(KVZP_WCHAR* text) { return MapText<KVZP_WCHAR, Upper<KVZP_WCHAR>>(text); }
char* LowerCaseString(char* text) { return MapText<char, Lower<char>>(text); }
KVZP_WCHAR* LowerCaseStringW(KVZP_WCHAR* text) { return MapText<KVZP_WCHAR, Lower<KVZP_WCHAR>>(text); }
KVZP_WCHAR AsciiUpperW(KVZP_WCHAR c) { return Upper(c); }
KVZP_WCHAR AsciiLowerW(KVZP_WCHAR c) { return Lower(c); }

uint16_t ByteSwap16(uint16_t value) { return static_cast<uint16_t>((value << 8) | (value >> 8)); }

uint32_t ByteSwap32(uint32_t value) {
  return (value << 24) | ((value & 0xFF00u) << 8) | ((value >> 8) & 0xFF00u) | (value >> 24);
}

// Stops at the terminator or after limitBytes / 2 units, whichever comes first, so an odd trailing
// byte is ignored. The terminator reads as zero in either byte order.
KVZP_WCHAR* ByteSwapString16N(KVZP_WCHAR* text, int32_t limitBytes) {
  if (text == nullptr) return nullptr;
  for (int32_t i = 0; i < limitBytes / 2 && text[i] != 0; ++i) {
    text[i] = static_cast<KVZP_WCHAR>(ByteSwap16(static_cast<uint16_t>(text[i])));
  }
  return text;
}

KVZP_WCHAR* ByteSwapString16(KVZP_WCHAR* text) { return ByteSwapString16N(text, INT32_MAX); }

uint32_t* ByteSwapString32N(uint32_t* text, int32_t limitBytes) {
  if (text == nullptr) return nullptr;
  for (int32_t i = 0; i < limitBytes / 4 && text[i] != 0; ++i) text[i] = ByteSwap32(text[i]);
  return text;
}

uint32_t* ByteSwapString32(uint32_t* text) { return ByteSwapString32N(text, INT32_MAX); }

// Mirrors the bit order within each byte: 0x01 becomes 0x80, and 0x06 becomes 0x60.
void ReverseByteBits(uint8_t* destination, const uint8_t* source, int32_t count) {
  if (destination == nullptr || source == nullptr) return;
  for (int32_t i = 0; i < count; ++i) {
    uint8_t b = source[i];
    uint8_t r = 0;
    for (int bit = 0; bit < 8; ++bit) {
      r = static_cast<uint8_t>((r << 1) | (b & 1u));
      b = static_cast<uint8_t>(b >> 1);
    }
    destination[i] = r;
  }
}

// Byte counts become unit counts, dropping a partial unit. *units is written only on success.
int32_t Convert16To32Bytes(const KVZP_WCHAR* source, int32_t sourceBytes, uint32_t* destination,
                           int32_t destinationCapacity, int32_t* units) {
  int32_t count = 0;
  int rc = Convert16To32(source, sourceBytes / 2, destination, destinationCapacity, &count);
  if (rc != 0) return rc;
  if (units != nullptr) *units = count;
  return 0;
}

int32_t Convert32To16Bytes(const uint32_t* source, int32_t sourceBytes, KVZP_WCHAR* destination,
                           int32_t destinationCapacity, int32_t* units) {
  int32_t count = 0;
  int rc = Convert32To16(source, sourceBytes / 4, destination, destinationCapacity, &count);
  if (rc != 0) return rc;
  if (units != nullptr) *units = count;
  return 0;
}

// Returns the difference of the lowercased units. "abc" against "AB" gives 'c' - 0, a positive
// value, at index 2.
int32_t CompareNoCaseNW(const KVZP_WCHAR* a, const KVZP_WCHAR* b, int32_t n) {
  if (a == nullptr || b == nullptr) return (a == b) ? 0 : (a == nullptr ? -1 : 1);
  for (int32_t i = 0; i < n; ++i) {
    int32_t ca = Lower(a[i]);
    int32_t cb = Lower(b[i]);
    if (ca != cb) return ca - cb;  // also when one text ends first
    if (ca == 0) return 0;
  }
  return 0;
}

int32_t CompareNoCaseW(const KVZP_WCHAR* a, const KVZP_WCHAR* b) { return CompareNoCaseNW(a, b, INT32_MAX); }

// text need not be terminated, but name must be exactly units long. Text "Key=" with units 3
// matches "key"; units 2 does not.
int32_t EqualsNoCaseNW(const KVZP_WCHAR* text, int32_t units, const KVZP_WCHAR* name) {
  if (text == nullptr || name == nullptr || units < 0) return 0;
  for (int32_t i = 0; i < units; ++i) {
    if (name[i] == 0 || Lower(text[i]) != Lower(name[i])) return 0;
  }
  return name[units] == 0 ? 1 : 0;
}

// An empty source returns -1. With allocate nonzero the copy is malloc'd and the caller frees it.
// Otherwise *destination must hold length + 1 units.
int32_t CopyWideString(const KVZP_WCHAR* source, KVZP_WCHAR** destination, uint8_t allocate) {
  if (source == nullptr || destination == nullptr) return -1;
  int32_t length = static_cast<int32_t>(KvzpWideLength(source));
  if (length < 1) return -1;
  size_t bytes = (static_cast<size_t>(length) + 1) * sizeof(KVZP_WCHAR);
  if (allocate != 0) {
    auto* buffer = static_cast<KVZP_WCHAR*>(std::malloc(bytes));
    if (buffer == nullptr) return -1;
    *destination = buffer;
  } else if (*destination == nullptr) {
    return -1;
  }
  std::memset(*destination, 0, bytes);
  std::memcpy(*destination, source, bytes - sizeof(KVZP_WCHAR));
  return 0;
}

// Returns the index after the delimiter, KVZP_TOKEN_LAST, KVZP_TOKEN_NONE or an error. Text "a b,
// c" with ',' gives "A B" and 4. A second call from 4 gives "C" and LAST.
int32_t WideTokenize(const KVZP_WCHAR* text, KVZP_WCHAR* token, int32_t* tokenLength,
                     KVZP_WCHAR delimiter, int32_t tokenBufferBytes, int32_t startIndex) {
  const int32_t capacity = tokenBufferBytes / 2;  // units, terminator included
  if (text == nullptr || token == nullptr || tokenLength == nullptr || capacity < 1 || startIndex < 0) {
    return KVZP_TOKEN_NO_ROOM;
  }
  // The start index must lie within the text (the terminator included).
  for (int32_t k = 0; k < startIndex; ++k) {
    if (text[k] == 0) return KVZP_TOKEN_NO_ROOM;
  }
  int32_t len = 0;
  *tokenLength = 0;
  token[0] = 0;
  int32_t i = startIndex;
  while (text[i] == u' ') ++i;
  if (text[i] == 0) return KVZP_TOKEN_NONE;

  const bool quoted = text[i] == u'"';
  bool open = false;    // inside the quotes
  bool closed = false;  // the closing quote was seen: nothing more is copied
  auto put = [&](KVZP_WCHAR c) {
    // One unit is kept for the terminator, so a capacity of 4 holds 3 characters.
    if (len + 1 >= capacity) return false;
    token[len++] = c;
    return true;
  };
  if (quoted) {
    if (!put(u'"')) return KVZP_TOKEN_NO_ROOM;
    open = true;
    ++i;
  }
  bool escaped = false;
  for (; text[i] != 0; ++i) {
    KVZP_WCHAR c = text[i];
    // Inside quotes the delimiter is copied as part of the token.
    if (!open && c == delimiter) break;  // a backslash does not escape the delimiter
    if (escaped) {
      escaped = false;
      if (!closed && !put(c)) return KVZP_TOKEN_NO_ROOM;
      continue;
    }
    // A backslash is dropped, and the next character is copied as is.
    if (c == u'\\') {
      escaped = true;
      continue;
    }
    if (c == u'"') {
      if (!open) return KVZP_TOKEN_BAD_QUOTE;
      if (!put(c)) return KVZP_TOKEN_NO_ROOM;
      open = false;
      closed = true;
      continue;
    }
    if (!closed && !put(c)) return KVZP_TOKEN_NO_ROOM;
  }
  // A closed quoted token is not trimmed. An unclosed quote ends with the text, keeps its opening
  // quote and is trimmed like plain text.
  if (!closed) {
    while (len > 1 && token[len - 1] == u' ') --len;
  }
  token[len] = 0;
  *tokenLength = len;
  // Quoted tokens keep their case. Plain tokens are uppercased.
  if (!quoted) UpperCaseStringW(token);
  return text[i] == 0 ? KVZP_TOKEN_LAST : i + 1;
}

int32_t StripDelimitersW(KVZP_WCHAR* text, int32_t* length, const KVZP_WCHAR* delimiters,
                         KVZP_WCHAR* buffer, int32_t bufferBytes, uint8_t writeBack) {
  // Counting first ensures nothing is written when the buffer, which needs kept + 1 units, is too
  // small.
  if (text == nullptr) return -1;
  if (buffer == nullptr) return -2;
  int32_t kept = 0;
  for (const KVZP_WCHAR* p = text; *p != 0; ++p) {
    if (!InSet(*p, delimiters)) ++kept;
  }
  if (kept + 1 > bufferBytes / 2) return -2;
  int32_t n = 0;
  for (const KVZP_WCHAR* p = text; *p != 0; ++p) {
    if (!InSet(*p, delimiters)) buffer[n++] = *p;
  }
  buffer[n] = 0;
  // text and *length change only when writeBack is 1. Otherwise the result is left in buffer.
  if (writeBack == 1) {
    std::memcpy(text, buffer, (static_cast<size_t>(n) + 1) * sizeof(KVZP_WCHAR));
    if (length != nullptr) *length = n;
  }
  return 0;
}

int32_t UpperCaseUnlessQuotedW(KVZP_WCHAR* text, int32_t count) {
  if (text == nullptr) return -1;
  // Text wrapped in quotes within count units stays unchanged. Any other text, including an
  // unclosed quote, is uppercased up to its terminator, beyond count.
  if (text[0] == u'"') {
    for (int32_t j = 1; j < count && text[j] != 0; ++j) {
      if (text[j] == u'"') return 0;
    }
  }
  UpperCaseStringW(text);
  return 0;
}

}  // extern "C"
