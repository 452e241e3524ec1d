/* Data conversion library (KVZPDataCnvLib.9.1.so): counted start and stop,
 * string-form conversions between single-byte text (UTF-8 or a code page)
 * and UTF-16, trimming, and the UTF-8/UTF-16/UTF-32 codecs. The number and
 * date-time conversions are declared in the headers included at the end.
 * Compiles as C and as C++. */
#ifndef KVZP_DATACONV_H
#define KVZP_DATACONV_H

#include <stdint.h>
#include "kvzp_export.h"
#include "kvzp_ctrlblk.h"

KVZP_BEGIN_C

/* ---- Result codes ---- */

#define KVZP_DCNV_RC_OK 0
#define KVZP_DCNV_RC_FAILED (-1)          /* missing argument; the converters failed */
#define KVZP_DCNV_RC_BAD_CHAR 22          /* a character the target form cannot hold */
#define KVZP_DCNV_RC_EMPTY_SOURCE 30      /* empty source, or a required length missing or 0 */
/* The destination is too small, or a cut UTF-8 source: KVZP_RC_TRUNCATED
 * (kvzp_retcodes.h); the name below is kept for existing callers. */
#define KVZP_DCNV_RC_TRUNCATED KVZP_RC_TRUNCATED
#define KVZP_DCNV_RC_NO_CONVERTER 1610    /* no converter for the code page and database type */
#define KVZP_DCNV_RC_NO_MEMORY 1611       /* no memory for a temporary copy */

/* Code page of a CodePageDesc: 0 is UTF-8 through the library's own codec,
 * KVZP_CP_PROCESS_DEFAULT the process's default converter, anything else a
 * CCSID. A null descriptor counts as code page 0. */
#define KVZP_CP_UTF8 0u
#define KVZP_CP_PROCESS_DEFAULT 0xFFFFFFFFu

/* The standard form shared by the string, number and date-time conversions,
 * so that a provider holds one function pointer per field:
 *   source          the value or text in the member's source form (required)
 *   sourceLength    Char/WChar sources: their length in bytes (required);
 *                   other sources: optional, receives the source's length in
 *                   bytes when it holds 0, a non-zero value is left alone
 *   destination     the result buffer (required)
 *   destinationSize its size in bytes (a negative size counts as 0)
 *   outputLength    receives the length of the result (required)
 *   codePageDesc    the field's descriptor, or null for UTF-8 */
typedef int (*KVZP_CONVERT_FN)(const void* source, int32_t* sourceLength, void* destination,
                               int32_t destinationSize, int32_t* outputLength,
                               const CodePageDesc* codePageDesc);

/* ---- Start and stop ---- */

/* Counted start: the first one starts the environment library and the
 * code-page converters. Conversions with code page 0 need no start. */
KVZP_EXPORT int KVZPInitDataConversion(void);
/* Counted stop: the last one stops the converters and the environment
 * library. A stop that finds no start answers 0 once the library lock
 * exists, else the lock's code. */
KVZP_EXPORT int KVZPTermDataConversion(void);

/* ---- String forms ----
 * Char: bytes with a separate length. Varchar: signed 16-bit length prefix
 * in bytes, then the bytes. VarcharSz: bytes up to a zero byte. The W forms
 * are the same in UTF-16 (lengths and prefixes in bytes). Output lengths:
 * bytes for single-byte destinations; UTF-16 code units for WVarcharSz
 * destinations except KVZPCnvWVarcharSzToWVarcharSzOut (bytes); WChar and
 * WVarchar destinations bytes.
 *
 * KVZPCnvVarcharSzToVarchar is the exception to the size rule: its
 * destinationSize counts the text bytes only, the destination must hold
 * destinationSize + 2 bytes (prefix included). */
KVZP_EXPORT int KVZPCnvCharToVarcharSz(const void* source, int32_t* sourceLength, void* destination,
                                       int32_t destinationSize, int32_t* outputLength,
                                       const CodePageDesc* codePageDesc);
KVZP_EXPORT int KVZPCnvCharToWVarcharSz(const void* source, int32_t* sourceLength, void* destination,
                                        int32_t destinationSize, int32_t* outputLength,
                                        const CodePageDesc* codePageDesc);
KVZP_EXPORT int KVZPCnvWCharToVarcharSz(const void* source, int32_t* sourceLength, void* destination,
                                        int32_t destinationSize, int32_t* outputLength,
                                        const CodePageDesc* codePageDesc);
KVZP_EXPORT int KVZPCnvWCharToWVarcharSz(const void* source, int32_t* sourceLength, void* destination,
                                         int32_t destinationSize, int32_t* outputLength,
                                         const CodePageDesc* codePageDesc);
KVZP_EXPORT int KVZPCnvVarcharToVarcharSz(const void* source, int32_t* sourceLength, void* destination,
                                          int32_t destinationSize, int32_t* outputLength,
                                          const CodePageDesc* codePageDesc);
KVZP_EXPORT int KVZPCnvVarcharToWVarcharSz(const void* source, int32_t* sourceLength, void* destination,
                                           int32_t destinationSize, int32_t* outputLength,
                                           const CodePageDesc* codePageDesc);
KVZP_EXPORT int KVZPCnvWVarcharToVarcharSz(const void* source, int32_t* sourceLength, void* destination,
                                           int32_t destinationSize, int32_t* outputLength,
                                           const CodePageDesc* codePageDesc);
KVZP_EXPORT int KVZPCnvWVarcharToWVarcharSz(const void* source, int32_t* sourceLength, void* destination,
                                            int32_t destinationSize, int32_t* outputLength,
                                            const CodePageDesc* codePageDesc);
KVZP_EXPORT int KVZPCnvVarcharSzToVarcharSz(const void* source, int32_t* sourceLength, void* destination,
                                            int32_t destinationSize, int32_t* outputLength,
                                            const CodePageDesc* codePageDesc);
KVZP_EXPORT int KVZPCnvVarcharSzToWVarcharSz(const void* source, int32_t* sourceLength, void* destination,
                                             int32_t destinationSize, int32_t* outputLength,
                                             const CodePageDesc* codePageDesc);
KVZP_EXPORT int KVZPCnvWVarcharSzToWVarcharSz(const void* source, int32_t* sourceLength, void* destination,
                                              int32_t destinationSize, int32_t* outputLength,
                                              const CodePageDesc* codePageDesc);
KVZP_EXPORT int KVZPCnvWVarcharSzToWVarcharSzOut(const void* source, int32_t* sourceLength,
                                                 void* destination, int32_t destinationSize,
                                                 int32_t* outputLength, const CodePageDesc* codePageDesc);
KVZP_EXPORT int KVZPCnvVarcharSzToChar(const void* source, int32_t* sourceLength, void* destination,
                                       int32_t destinationSize, int32_t* outputLength,
                                       const CodePageDesc* codePageDesc);
KVZP_EXPORT int KVZPCnvWVarcharSzToChar(const void* source, int32_t* sourceLength, void* destination,
                                        int32_t destinationSize, int32_t* outputLength,
                                        const CodePageDesc* codePageDesc);
KVZP_EXPORT int KVZPCnvVarcharSzToWChar(const void* source, int32_t* sourceLength, void* destination,
                                        int32_t destinationSize, int32_t* outputLength,
                                        const CodePageDesc* codePageDesc);
KVZP_EXPORT int KVZPCnvWVarcharSzToWChar(const void* source, int32_t* sourceLength, void* destination,
                                         int32_t destinationSize, int32_t* outputLength,
                                         const CodePageDesc* codePageDesc);
KVZP_EXPORT int KVZPCnvVarcharSzToVarchar(const void* source, int32_t* sourceLength, void* destination,
                                          int32_t destinationSize, int32_t* outputLength,
                                          const CodePageDesc* codePageDesc);
KVZP_EXPORT int KVZPCnvWVarcharSzToVarchar(const void* source, int32_t* sourceLength, void* destination,
                                           int32_t destinationSize, int32_t* outputLength,
                                           const CodePageDesc* codePageDesc);
KVZP_EXPORT int KVZPCnvVarcharSzToWVarchar(const void* source, int32_t* sourceLength, void* destination,
                                           int32_t destinationSize, int32_t* outputLength,
                                           const CodePageDesc* codePageDesc);
KVZP_EXPORT int KVZPCnvWVarcharSzToWVarchar(const void* source, int32_t* sourceLength, void* destination,
                                            int32_t destinationSize, int32_t* outputLength,
                                            const CodePageDesc* codePageDesc);
KVZP_EXPORT int KVZPCnvWVarcharSzToVarcharSz(const void* source, int32_t* sourceLength, void* destination,
                                             int32_t destinationSize, int32_t* outputLength,
                                             const CodePageDesc* codePageDesc);

/* ---- Trimming (a flag asks for its side only when it is exactly 1) ---- */

/* Blanks (0x20) of a terminated single-byte text in the given code page;
 * *length in bytes, in and out. 0, 1611 or a conversion code. */
KVZP_EXPORT int TrimSpaces(char* text, int32_t* length, uint8_t trimLeading, uint8_t trimTrailing,
                           uint32_t codePage, uint8_t dbmsType);
/* Blanks (U+0020) of a UTF-16 text; *length in code units, in and out. */
KVZP_EXPORT int TrimSpacesW(KVZP_WCHAR* text, int32_t* length, uint8_t trimLeading,
                            uint8_t trimTrailing);
/* Drops every blank and tab; *length in code units, in and out. */
KVZP_EXPORT int TrimAllSpacesTabsW(KVZP_WCHAR* text, int32_t* length);

/* ---- Unicode codecs ----
 * Lengths count the form's units (bytes, 16-bit units, 32-bit units); a zero
 * unit in the source ends the text. Results: 0, 22 (a code point the target
 * cannot hold, a broken surrogate pair), 1609 (destination too small, or a
 * UTF-8 source that ends inside a sequence). UTF-8 is read and written with
 * sequences of up to six bytes; a text is cut, without error, before an
 * invalid UTF-8 sequence. No terminator is written by the UTF-8 functions. */
KVZP_EXPORT int Convert16To8(char* destination, int32_t destinationSize, const KVZP_WCHAR* source,
                             int32_t sourceLength, int32_t* outputLength);
KVZP_EXPORT int Convert32To8(char* destination, int32_t destinationSize, const uint32_t* source,
                             int32_t sourceLength, int32_t* outputLength);
/* One code point: 1 written (or no output position), 0 error (*status set). */
KVZP_EXPORT int ConvertTo8(char** outputPosition, int32_t room, uint32_t codePoint, int* status,
                           int* count);
KVZP_EXPORT int Convert8To16(KVZP_WCHAR* destination, int32_t destinationSize, const char* source,
                             int32_t sourceLength, int32_t* outputLength);
KVZP_EXPORT int Convert8To32(uint32_t* destination, int32_t destinationSize, const char* source,
                             int32_t sourceLength, int32_t* outputLength);
/* One code point: 1 decoded, 0 error (*status set). *bytesUsed is -1 for an
 * invalid sequence (the lead byte's value is returned, the position is just
 * after the lead byte). */
KVZP_EXPORT int ConvertFrom8(uint32_t* codePoint, const char** readPosition, int32_t bytesAvailable,
                             int* status, int* bytesUsed);
/* These two write a zero unit after the text when room is left; a null
 * destination only counts. */
KVZP_EXPORT int Convert16To32(const KVZP_WCHAR* source, int32_t sourceLength, uint32_t* destination,
                              int32_t destinationSize, int32_t* outputLength);
KVZP_EXPORT int Convert32To16(const uint32_t* source, int32_t sourceLength, KVZP_WCHAR* destination,
                              int32_t destinationSize, int32_t* outputLength);

KVZP_END_C

/* Number and date-time conversions. */
#if defined(__has_include)
#if __has_include("kvzp_dcnv_number.h")
#include "kvzp_dcnv_number.h"
#endif
#if __has_include("kvzp_dcnv_datetime.h")
#include "kvzp_dcnv_datetime.h"
#endif
#endif

#endif
