/* Small UTF-16 and UTF-8 helpers, inline so that libraries which do not
 * link the common library (the code-page converters, the XML reader) use
 * the same code. Compiles as C and as C++. */
#ifndef KVZP_WCHAR_H
#define KVZP_WCHAR_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "kvzp_ctrlblk.h"

/* Units of a terminated UTF-16 text before its zero unit. */
static inline size_t KvzpWideLength(const KVZP_WCHAR* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

/* The same, stopping after `max` units when no zero unit comes first; no
 * unit past the zero one or the bound is read. Four units a step, one
 * bound test for them. */
static inline size_t KvzpWideLengthN(const KVZP_WCHAR* text, size_t max) {
  size_t n = 0;
  for (; max - n >= 4; n += 4) {
    if (text[n] == 0) return n;
    if (text[n + 1] == 0) return n + 1;
    if (text[n + 2] == 0) return n + 2;
    if (text[n + 3] == 0) return n + 3;
  }
  while (n < max && text[n] != 0) ++n;
  return n;
}

/* KvzpWideLengthN over `max` units that are all there to read (a cell's
 * byte count): when the last of them is zero, as in a terminated value
 * counted with its terminator, the scan stops within them unbounded. */
static inline size_t KvzpWideLengthIn(const KVZP_WCHAR* text, size_t max) {
  if (max > 0 && text[max - 1] == 0) return KvzpWideLength(text);
  return KvzpWideLengthN(text, max);
}

/* The same for single-byte text: strnlen over `max` readable bytes. */
static inline size_t KvzpByteLengthIn(const char* text, size_t max) {
  if (max > 0 && text[max - 1] == 0) return strlen(text);
  return strnlen(text, max);
}

/* Writes the UTF-8 form of a code point up to U+10FFFF into out (room for
 * 4 bytes) and answers the byte count. Surrogates are not checked. */
static inline int KvzpEncodeUtf8(uint32_t c, char* out) {
  if (c < 0x80) {
    out[0] = (char)c;
    return 1;
  }
  if (c < 0x800) {
    out[0] = (char)(0xC0 | (c >> 6));
    out[1] = (char)(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = (char)(0xE0 | (c >> 12));
    out[1] = (char)(0x80 | ((c >> 6) & 0x3F));
    out[2] = (char)(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = (char)(0xF0 | (c >> 18));
  out[1] = (char)(0x80 | ((c >> 12) & 0x3F));
  out[2] = (char)(0x80 | ((c >> 6) & 0x3F));
  out[3] = (char)(0x80 | (c & 0x3F));
  return 4;
}

#endif
