/* Packed decimal values and Oracle numbers as the providers read them:
 * digits and a sign where they belong, or an invalid value. */
#ifndef KVZP_PRVPACKED_H
#define KVZP_PRVPACKED_H

#include <stdint.h>

#include "kvzp_ctrlblk.h"

/* True when a packed decimal of `bytes` bytes has a digit (0-9) in every
 * digit half-byte and a sign (A-F) in its last half-byte. A length of 0 is
 * measured as the conversions measure it: up to the first byte whose low
 * half-byte is not a digit, within 44 bytes. */
bool KvzpPrvPackedReadsWhole(const void* value, int32_t bytes);

/* True when a packed decimal of `bytes` bytes (at least 1) reads whole
 * (KvzpPrvPackedReadsWhole) and has no more significant digits than
 * `precision` (0: as many as its bytes hold). Reads only its bytes. */
bool KvzpPrvPackedFits(const void* value, int32_t bytes, int32_t precision);

/* True when an Oracle number (VARNUM) within `bytes` bytes (its count) is
 * one: a length byte L of 1 to 21 that the count holds; L 1 only for zero
 * (the exponent byte 0x80); a positive number (exponent bit 7 set) with L - 1
 * mantissa bytes of 1 to 100; a negative one with mantissa bytes of 2 to
 * 101, ended by the byte 102 when it has fewer than 20 of them. Reads only
 * its bytes. */
bool KvzpPrvVarnumFits(const void* value, int32_t bytes);

/* The packed decimal to text conversions of the data conversion library,
 * for a value that reads whole and has no more significant digits than its
 * field's PRECISION (desc is the field); -1 with *outputLength 0 and
 * nothing converted for any other. */
int KvzpPrvDecPkdToWVarcharSz(const void* source, int32_t* sourceLength, void* destination, int32_t destinationSize,
                              int32_t* outputLength, const CodePageDesc* desc);
int KvzpPrvDecPkdToVarcharSz(const void* source, int32_t* sourceLength, void* destination, int32_t destinationSize,
                             int32_t* outputLength, const CodePageDesc* desc);

/* The text to packed decimal conversions, for a text of no more
 * significant digits than its field's PRECISION (desc is the field); 1609
 * with *outputLength 0 and nothing written for a longer one. */
int KvzpPrvWVarcharSzToDecPkd(const void* source, int32_t* sourceLength, void* destination, int32_t destinationSize,
                              int32_t* outputLength, const CodePageDesc* desc);
int KvzpPrvVarcharSzToDecPkd(const void* source, int32_t* sourceLength, void* destination, int32_t destinationSize,
                             int32_t* outputLength, const CodePageDesc* desc);

#endif
