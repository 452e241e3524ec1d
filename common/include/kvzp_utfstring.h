// UTF-8 and UTF-16 strings to each other, for hosts and tests.
#pragma once

#include <cstdint>
#include <string>

#include "kvzp_wchar.h"

// One character of UTF-8 text at s[i] (i < s.size()): its code point in *cp
// (U+FFFD for a malformed byte, which is taken alone) and the offset after it.
inline size_t KvzpUtf8Step(const std::string& s, size_t i, uint32_t* cp) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  *cp = 0xFFFD;
  if (n == 0 || i + n > s.size()) return i + 1;
  uint32_t v = n == 1 ? c : n == 2 ? (c & 0x1Fu) : n == 3 ? (c & 0x0Fu) : (c & 0x07u);
  bool ok = true;
  for (size_t k = 1; k < n; ++k) {
    unsigned char d = static_cast<unsigned char>(s[i + k]);
    if ((d >> 6) != 2) ok = false;
    v = (v << 6) | (d & 0x3Fu);
  }
  if (ok && v <= 0x10FFFF) *cp = v;
  return ok ? i + n : i + 1;
}

// UTF-8 to UTF-16 (surrogate pairs above U+FFFF; a malformed byte gives U+FFFD).
inline std::u16string KvzpUtf8ToU16(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    uint32_t cp = 0;
    i = KvzpUtf8Step(s, i, &cp);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

// UTF-16 to UTF-8 (a lone surrogate gives '?').
inline std::string KvzpU16ToUtf8(const std::u16string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t cp = s[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00u);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      out += '?';
      continue;
    }
    char bytes[4];
    out.append(bytes, static_cast<size_t>(KvzpEncodeUtf8(cp, bytes)));
  }
  return out;
}
