/* What a code page's converter can make of a text, by its own figures: the
 * most bytes UTF-16 units take in the page, the most UTF-16 units bytes of
 * the page give, and whether a text can hold a zero byte. Every buffer for
 * converted text is sized from here. Kept by code page and database type in
 * a table all threads share (static library kvzp_cnvbound; C++ names, which
 * the shared objects that link it do not export). */
#ifndef KVZP_CNVBOUND_H
#define KVZP_CNVBOUND_H

#include <stdint.h>

struct KvzpCnvBound {
  int32_t bytesPerUnit; /* the most bytes one UTF-16 unit takes */
  int32_t fixedBytes;   /* once a text: its shift, escape and reset sequences */
  int32_t unitsPerByte; /* the most UTF-16 units one byte gives */
};

/* The bound of the converter for (code page, database type); code page 0 is
 * UTF-8. false when the page has no converter. */
bool KvzpCnvBoundOf(uint32_t codePage, uint8_t dbmsType, KvzpCnvBound* bound);

/* The most bytes `units` UTF-16 units take, and the most UTF-16 units
 * `bytes` bytes give, by a bound (no terminator counted). */
inline int64_t KvzpCnvMostBytes(const KvzpCnvBound* bound, int64_t units) {
  return units <= 0 ? 0 : units * bound->bytesPerUnit + bound->fixedBytes;
}
inline int64_t KvzpCnvMostUnits(const KvzpCnvBound* bound, int64_t bytes) {
  return bytes <= 0 ? 0 : bytes * bound->unitsPerByte;
}

/* Whether the page's converter can write a zero byte inside a text that has
 * no U+0000 (SCSU does): such text cannot be kept in a terminated form.
 * Found by converting the page's characters, once a page; false when the
 * page has no converter. */
bool KvzpCnvWritesZeroByte(uint32_t codePage, uint8_t dbmsType);

#endif
