/* Text helpers the providers share: how much of a UTF-8 value the data
 * conversion library's codec reads (the codec ends a text silently before
 * bytes it cannot read; a provider takes such a value as invalid, never as
 * a shorter one), and the Unicode case mapping of UTF-16 text. */
#ifndef KVZP_PRVTEXT_H
#define KVZP_PRVTEXT_H

#include <stdint.h>

#include "kvzp_ctrlblk.h"
#include "kvzp_dataconv.h"
#include "kvzp_wchar.h"

/* Of `length` bytes of UTF-8, how many the codec reads as characters that
 * UTF-16 holds. It stops at a zero byte, before an invalid sequence, before
 * a sequence that the bytes end inside, before an overlong zero and before
 * a code point above U+10FFFF. */
int32_t KvzpPrvUtf8Consumed(const char* bytes, int32_t length);

/* The single-byte text of a value of a text type (CHAR, VARCHAR, VARCHAR_SZ
 * and DATETIME_CHAR, DATETIME_VARCHAR, DATETIME_SZ): its first byte and its
 * length in bytes as the conversions read it (CHAR forms: valueBytes; the
 * prefixed forms: their 16-bit prefix; the terminated forms: up to the zero
 * byte; 0 for a negative length). false for any other type. */
bool KvzpPrvSingleByteText(int16_t dataType, const void* value, int32_t valueBytes, const char** text, int32_t* length);

/* False when a value would reach a provider cut short: single-byte text of
 * code page 0 (UTF-8; also no descriptor) that the codec does not read up to
 * its end or its terminator. Other code pages need no test: their
 * converters refuse bytes that are not valid in the code page (-1). */
bool KvzpPrvValueReadsWhole(int16_t dataType, const CodePageDesc* desc, const void* value, int32_t valueBytes);

/* A value's conversion to text (the convert-block form), answering -1 with
 * *outputLength 0 and nothing converted for a value that does not read
 * whole (as the code-page converters answer for bytes that are not valid in
 * their code page); otherwise the conversion's own answer. */
int KvzpPrvToText(KVZP_CONVERT_FN convert, int16_t dataType, const void* source, int32_t* sourceLength,
                  void* destination, int32_t destinationSize, int32_t* outputLength, const CodePageDesc* desc);

/* Unicode simple case mapping of a terminated UTF-16 text, in place (a
 * surrogate pair is one character; a character whose mapping would take
 * another number of code units stays as it is). The same pointer; null
 * stays null. */
KVZP_WCHAR* KvzpPrvUpperCase(KVZP_WCHAR* text);
KVZP_WCHAR* KvzpPrvLowerCase(KVZP_WCHAR* text);

#endif
