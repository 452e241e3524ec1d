/* Character and wide-string helpers: ASCII case changes, byte-order swaps,
 * UTF-16/UTF-32 conversion by byte counts, case-insensitive compares, the
 * tokenizer of comma-separated column lists with double-quoted names, and
 * removal of delimiter characters. Only the letters a-z and A-Z change
 * case, whatever the locale. */
#ifndef KVZP_WTEXT_H
#define KVZP_WTEXT_H

#include <stdint.h>
#include "kvzp_ctrlblk.h"
#include "kvzp_export.h"

KVZP_BEGIN_C

/* In place up to the terminator; answer the text. */
char* UpperCaseString(char* text);
KVZP_WCHAR* UpperCaseStringW(KVZP_WCHAR* text);
char* LowerCaseString(char* text);
KVZP_WCHAR* LowerCaseStringW(KVZP_WCHAR* text);
KVZP_WCHAR AsciiUpperW(KVZP_WCHAR c);
KVZP_WCHAR AsciiLowerW(KVZP_WCHAR c);

uint16_t ByteSwap16(uint16_t value);
uint32_t ByteSwap32(uint32_t value);
/* Swap each unit in place up to the first zero unit (the N forms also stop
 * once limitBytes are done); answer the text. */
KVZP_WCHAR* ByteSwapString16(KVZP_WCHAR* text);
KVZP_WCHAR* ByteSwapString16N(KVZP_WCHAR* text, int32_t limitBytes);
uint32_t* ByteSwapString32(uint32_t* text);
uint32_t* ByteSwapString32N(uint32_t* text, int32_t limitBytes);
/* Each destination byte is its source byte with the bit order reversed. */
void ReverseByteBits(uint8_t* destination, const uint8_t* source, int32_t count);

/* Convert16To32 / Convert32To16 of the data conversion library over
 * sourceBytes / 2 (or / 4) units; the capacity counts destination units.
 * On 0 *units receives the unit count; a code leaves it untouched. */
int32_t Convert16To32Bytes(const KVZP_WCHAR* source, int32_t sourceBytes, uint32_t* destination,
                           int32_t destinationCapacity, int32_t* units);
int32_t Convert32To16Bytes(const uint32_t* source, int32_t sourceBytes, KVZP_WCHAR* destination,
                           int32_t destinationCapacity, int32_t* units);

/* Compare with a-z/A-Z folded: 0 equal, else the difference of the first
 * differing (lower-cased) units; a prefix sorts first. */
int32_t CompareNoCaseW(const KVZP_WCHAR* a, const KVZP_WCHAR* b);
int32_t CompareNoCaseNW(const KVZP_WCHAR* a, const KVZP_WCHAR* b, int32_t n);
/* 1 when the `units` units of text are the whole of the terminated name
 * with a-z/A-Z folded, else 0 (also for a null text or name). */
int32_t EqualsNoCaseNW(const KVZP_WCHAR* text, int32_t units, const KVZP_WCHAR* name);

/* Copies a non-empty terminated text: with allocate non-zero into a new
 * buffer of (length + 1) units (free() it), else into the buffer that
 * *destination points at, which must hold that many. 0 or -1. */
int32_t CopyWideString(const KVZP_WCHAR* source, KVZP_WCHAR** destination, uint8_t allocate);

/* Codes of WideTokenize. */
#define KVZP_TOKEN_LAST (-1)         /* the token returned was the last one */
#define KVZP_TOKEN_NONE (-2)         /* only blanks are left */
#define KVZP_TOKEN_BAD_QUOTE (-3)    /* a double quote where it may not stand */
#define KVZP_TOKEN_NO_ROOM (-4)      /* token buffer too small, or a bad argument */

/* The next token of a delimited list from startIndex: blanks skipped; a
 * token in double quotes is kept whole with its quotes (a backslash escapes
 * the next character); an unquoted token is right-trimmed and upper-cased.
 * The token is terminated in `token`, which holds tokenBufferBytes bytes.
 * Answers the index after the delimiter that ended the token, or one of the
 * codes above. */
int32_t WideTokenize(const KVZP_WCHAR* text, KVZP_WCHAR* token, int32_t* tokenLength,
                     KVZP_WCHAR delimiter, int32_t tokenBufferBytes, int32_t startIndex);

/* Writes the text without any character of `delimiters` into `buffer`
 * (bufferBytes bytes, terminated); with writeBack 1 the result also replaces
 * the text and *length receives its units. The text is otherwise left
 * unchanged. 0; -1 no text; -2 no buffer, or the result does not fit it. */
int32_t StripDelimitersW(KVZP_WCHAR* text, int32_t* length, const KVZP_WCHAR* delimiters,
                         KVZP_WCHAR* buffer, int32_t bufferBytes, uint8_t writeBack);

/* Upper-cases the whole text unless it is a name in double quotes (a quote
 * first and another within the first `count` units). 0; -1 without text. */
int32_t UpperCaseUnlessQuotedW(KVZP_WCHAR* text, int32_t count);

KVZP_END_C

#endif
