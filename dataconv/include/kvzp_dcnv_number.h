/* Number conversions of the data conversion library: integers, floating
 * point, packed decimal and Oracle VARNUM numbers to and from decimal text.
 *
 * Most members take the standard argument form
 *   (source, sourceLength, destination, destinationSize, outputLength,
 *    codePageDesc)
 * and answer 0 or a code: 75 zero value (formatters, empty text written),
 * 1609 destination too small, 1612 not a number, 1613/1617 out of range
 * for float/double, -1 missing argument or unusable value. */
#ifndef KVZP_DCNV_NUMBER_H
#define KVZP_DCNV_NUMBER_H

#include <stdint.h>

#include "kvzp_ctrlblk.h"
#include "kvzp_export.h"

/* Opens the block that KVZP_END_C closes after the last declaration. The include guard's #endif
   stays outside it, and any new member must go between the two. */
KVZP_BEGIN_C

/* Result codes of the number conversions (besides 0, -1, 30, 1609, 1610,
 * 1611 of the string forms). */
#define KVZP_DCNV_RC_ZERO_VALUE 75        /* formatters: the value is zero, empty text */
#define KVZP_DCNV_RC_NOT_A_NUMBER 1612    /* parsers: not a number, or out of the width's range */
#define KVZP_DCNV_RC_FLOAT_RANGE 1613     /* float parser: bad text or out of range */
#define KVZP_DCNV_RC_DOUBLE_RANGE 1617    /* double parser: bad text or out of range */

/* ---- Integers ---- */

/* Unsigned 64-bit. */
KVZP_EXPORT int KVZPCnvULONGLONGToWVarcharSz(const void* source, int32_t* sourceLength, void* destination,
                                             int32_t destinationSize, int32_t* outputLength,
                                             const CodePageDesc* codePageDesc);
/* Takes the same standard form as KVZPCnvULONGLONGToWVarcharSz, so either fits a KVZP_CONVERT_FN
   slot. For a zero value both formatters answer 75 and write empty text, so a caller that treats
   only 0 as success would count a zero as a failure. */
KVZP_EXPORT int KVZPCnvULONGLONGToWVarcharSzOut(const void* source, int32_t* sourceLength, void* destination,
                                                int32_t destinationSize, int32_t* outputLength,
                                                const CodePageDesc* codePageDesc);
/* The single-byte result follows codePageDesc. A null descriptor or code page 0 uses the library's
   UTF-8 codec and needs no start; any other code page needs KVZPInitDataConversion first and can
   answer 1610 when no converter exists. */
KVZP_EXPORT int KVZPCnvULONGLONGToVarcharSz(const void* source, int32_t* sourceLength, void* destination,
                                            int32_t destinationSize, int32_t* outputLength,
                                            const CodePageDesc* codePageDesc);
/* Parses into an unsigned 64-bit slot. Text for a value above 18446744073709551615 answers 1612,
   the same code as text that is not a number. */
KVZP_EXPORT int KVZPCnvWVarcharSzToULONGLONG(const void* source, int32_t* sourceLength, void* destination,
                                             int32_t destinationSize, int32_t* outputLength,
                                             const CodePageDesc* codePageDesc);
/* Reads the single-byte text in the code page of codePageDesc, under the same start rule as the
   single-byte formatters. The range and the 1612 rule are those of the UTF-16 parser above. */
KVZP_EXPORT int KVZPCnvVarcharSzToULONGLONG(const void* source, int32_t* sourceLength, void* destination,
                                            int32_t destinationSize, int32_t* outputLength,
                                            const CodePageDesc* codePageDesc);

/* Unsigned 32-bit. */
KVZP_EXPORT int KVZPCnvUIntToWVarcharSz(const void* source, int32_t* sourceLength, void* destination,
                                        int32_t destinationSize, int32_t* outputLength,
                                        const CodePageDesc* codePageDesc);
/* Standard-form twin of KVZPCnvUIntToWVarcharSz. A *sourceLength holding 0 receives the source's
   length in bytes, 4 for this 32-bit source; a non-zero value is left alone. */
KVZP_EXPORT int KVZPCnvUIntToWVarcharSzOut(const void* source, int32_t* sourceLength, void* destination,
                                           int32_t destinationSize, int32_t* outputLength,
                                           const CodePageDesc* codePageDesc);
/* The largest value, 4294967295, takes 10 digits. With UTF-8 each digit is one byte, so the
   destination needs 10 bytes before any terminator. */
KVZP_EXPORT int KVZPCnvUIntToVarcharSz(const void* source, int32_t* sourceLength, void* destination,
                                       int32_t destinationSize, int32_t* outputLength,
                                       const CodePageDesc* codePageDesc);
/* Text above the 32-bit range answers 1612 rather than wrapping; for example, "4294967296" is one
   past the top. */
KVZP_EXPORT int KVZPCnvWVarcharSzToUInt(const void* source, int32_t* sourceLength, void* destination,
                                        int32_t destinationSize, int32_t* outputLength,
                                        const CodePageDesc* codePageDesc);
/* Reads the single-byte text through the converter named by codePageDesc; a null descriptor reads
   it as UTF-8. */
KVZP_EXPORT int KVZPCnvVarcharSzToUInt(const void* source, int32_t* sourceLength, void* destination,
                                       int32_t destinationSize, int32_t* outputLength,
                                       const CodePageDesc* codePageDesc);

/* Signed 64-bit. */
KVZP_EXPORT int KVZPCnvLongLongToWVarcharSz(const void* source, int32_t* sourceLength, void* destination,
                                            int32_t destinationSize, int32_t* outputLength,
                                            const CodePageDesc* codePageDesc);
/* The widest text, -9223372036854775808, is 20 characters. With a terminator that is 21 UTF-16
   units, and destinationSize counts bytes, so 42 bytes hold any value. */
KVZP_EXPORT int KVZPCnvLongLongToWVarcharSzOut(const void* source, int32_t* sourceLength, void* destination,
                                               int32_t destinationSize, int32_t* outputLength,
                                               const CodePageDesc* codePageDesc);
/* The range is -9223372036854775808..9223372036854775807; text outside it answers 1612, the same
   as text that is not a number. */
KVZP_EXPORT int KVZPCnvWVarcharSzToLongLong(const void* source, int32_t* sourceLength, void* destination,
                                            int32_t destinationSize, int32_t* outputLength,
                                            const CodePageDesc* codePageDesc);

/* Signed 32-bit. */
KVZP_EXPORT int KVZPCnvIntToWVarcharSz1(const void* source, int32_t* sourceLength, void* destination,
                                        int32_t destinationSize, int32_t* outputLength,
                                        const CodePageDesc* codePageDesc);
/* Standard-form twin of KVZPCnvIntToWVarcharSz1. The short form KVZPCnvIntToWVarcharSz takes the
   value itself, and its 12 characters are the 11 of -2147483648 plus a terminator. */
KVZP_EXPORT int KVZPCnvIntToWVarcharSz1Out(const void* source, int32_t* sourceLength, void* destination,
                                           int32_t destinationSize, int32_t* outputLength,
                                           const CodePageDesc* codePageDesc);
/* Reads into a signed 32-bit slot; "2147483648" is one past the top and answers 1612. */
KVZP_EXPORT int KVZPCnvWVarcharSzToInt1(const void* source, int32_t* sourceLength, void* destination,
                                        int32_t destinationSize, int32_t* outputLength,
                                        const CodePageDesc* codePageDesc);

/* Signed and unsigned 16-bit. */
KVZP_EXPORT int KVZPCnvSmallIntToWVarcharSz(const void* source, int32_t* sourceLength, void* destination,
                                            int32_t destinationSize, int32_t* outputLength,
                                            const CodePageDesc* codePageDesc);
/* For a 16-bit source the text is at most 6 characters (-32768), so 7 units, or 14 bytes, hold it
   with a terminator. */
KVZP_EXPORT int KVZPCnvSmallIntToWVarcharSzOut(const void* source, int32_t* sourceLength, void* destination,
                                               int32_t destinationSize, int32_t* outputLength,
                                               const CodePageDesc* codePageDesc);
/* The range is -32768..32767, so "32768" answers 1612 here although KVZPCnvWVarcharSzToInt1
   accepts it. */
KVZP_EXPORT int KVZPCnvWVarcharSzToSmallInt(const void* source, int32_t* sourceLength, void* destination,
                                            int32_t destinationSize, int32_t* outputLength,
                                            const CodePageDesc* codePageDesc);
/* The source is unsigned 16-bit, so the text is at most the 5 digits of 65535. */
KVZP_EXPORT int KVZPCnvSmallUIntToWVarcharSz(const void* source, int32_t* sourceLength, void* destination,
                                             int32_t destinationSize, int32_t* outputLength,
                                             const CodePageDesc* codePageDesc);
/* A *sourceLength of 0 receives 2, the byte length of this 16-bit source. */
KVZP_EXPORT int KVZPCnvSmallUIntToWVarcharSzOut(const void* source, int32_t* sourceLength, void* destination,
                                                int32_t destinationSize, int32_t* outputLength,
                                                const CodePageDesc* codePageDesc);
/* The range is 0..65535; "65536" answers 1612. */
KVZP_EXPORT int KVZPCnvWVarcharSzToSmallUInt(const void* source, int32_t* sourceLength, void* destination,
                                             int32_t destinationSize, int32_t* outputLength,
                                             const CodePageDesc* codePageDesc);

/* Signed and unsigned 8-bit. */
KVZP_EXPORT int KVZPCnvTinyIntToWVarcharSz(const void* source, int32_t* sourceLength, void* destination,
                                           int32_t destinationSize, int32_t* outputLength,
                                           const CodePageDesc* codePageDesc);
/* The source is signed 8-bit, so the widest text is -128, 4 characters. */
KVZP_EXPORT int KVZPCnvTinyIntToWVarcharSzOut(const void* source, int32_t* sourceLength, void* destination,
                                              int32_t destinationSize, int32_t* outputLength,
                                              const CodePageDesc* codePageDesc);
/* The range is -128..127. "128" or "300" answers 1612 even though each is a well-formed number. */
KVZP_EXPORT int KVZPCnvWVarcharSzToTinyInt(const void* source, int32_t* sourceLength, void* destination,
                                           int32_t destinationSize, int32_t* outputLength,
                                           const CodePageDesc* codePageDesc);
/* The source is unsigned 8-bit, 0..255, at most 3 digits. A zero answers 75 with empty text, not
   "0". */
KVZP_EXPORT int KVZPCnvTinyUIntToWVarcharSz(const void* source, int32_t* sourceLength, void* destination,
                                            int32_t destinationSize, int32_t* outputLength,
                                            const CodePageDesc* codePageDesc);
/* A *sourceLength of 0 receives 1, the byte length of this source. */
KVZP_EXPORT int KVZPCnvTinyUIntToWVarcharSzOut(const void* source, int32_t* sourceLength, void* destination,
                                               int32_t destinationSize, int32_t* outputLength,
                                               const CodePageDesc* codePageDesc);
/* The range is 0..255; "256" answers 1612. */
KVZP_EXPORT int KVZPCnvWVarcharSzToTinyUInt(const void* source, int32_t* sourceLength, void* destination,
                                            int32_t destinationSize, int32_t* outputLength,
                                            const CodePageDesc* codePageDesc);

/* Short forms of signed 32-bit values. */

/* destination must hold 12 characters; *length receives the characters. */
KVZP_EXPORT int KVZPCnvIntToWVarcharSz(int value, KVZP_WCHAR* destination, int* length);
/* *size: the destination's size in bytes in, the bytes written out. */
KVZP_EXPORT int KVZPCnvIntToVarcharSz(int value, char* destination, int* size, uint32_t codePage,
                                      char dbmsType);
/* Reads at most count (up to 11) bytes from offset on. */
KVZP_EXPORT int KVZPCnvVarcharSzToInt(const char* source, int* value, int offset, int count,
                                      uint32_t codePage, char dbmsType);
/* Reads at most maxCount characters from startIndex on; 0 or -1. */
KVZP_EXPORT int KVZPCnvWVarcharSzToInt(const KVZP_WCHAR* text, int* value, int startIndex, int maxCount);
/* Takes the same text, start and count as KVZPCnvWVarcharSzToInt and adds *nextIndex as a second
   output. The positions of value and nextIndex differ between the two, so a call moved from one to
   the other must reorder them. */
KVZP_EXPORT int KVZPCnvWVarcharSzToInt2(const KVZP_WCHAR* text, int* nextIndex, int* value, int startIndex,
                                        int maxCount);

/* ---- Floating point ---- */

/* Scientific text with digits + 1 significant digits; size is the
 * destination's size in bytes. */
KVZP_EXPORT int FloatToString(double value, KVZP_WCHAR* destination, int size, short digits);

/* Takes a pointer to a double as source. Unlike FloatToString, it has the standard form and fits a
   KVZP_CONVERT_FN slot. */
KVZP_EXPORT int KVZPCnvDblToWVarcharSz(const void* source, int32_t* sourceLength, void* destination,
                                       int32_t destinationSize, int32_t* outputLength,
                                       const CodePageDesc* codePageDesc);
/* Twin of KVZPCnvDblToWVarcharSz; a *sourceLength of 0 receives the byte length of a double. */
KVZP_EXPORT int KVZPCnvDblToWVarcharSzOut(const void* source, int32_t* sourceLength, void* destination,
                                          int32_t destinationSize, int32_t* outputLength,
                                          const CodePageDesc* codePageDesc);
/* Text that is not a number, or that lies outside the double range, answers 1617, not the 1612 of
   the integer parsers. A caller that maps codes must handle both. */
KVZP_EXPORT int KVZPCnvWVarcharSzToDbl(const void* source, int32_t* sourceLength, void* destination,
                                       int32_t destinationSize, int32_t* outputLength,
                                       const CodePageDesc* codePageDesc);
/* The source points at a float, so the length reported through a zero *sourceLength is that of a
   float, not a double. */
KVZP_EXPORT int KVZPCnvFltToWVarcharSz(const void* source, int32_t* sourceLength, void* destination,
                                       int32_t destinationSize, int32_t* outputLength,
                                       const CodePageDesc* codePageDesc);
/* Same arguments as KVZPCnvFltToWVarcharSz, so it fits the same KVZP_CONVERT_FN slot. */
KVZP_EXPORT int KVZPCnvFltToWVarcharSzOut(const void* source, int32_t* sourceLength, void* destination,
                                          int32_t destinationSize, int32_t* outputLength,
                                          const CodePageDesc* codePageDesc);
/* Answers 1613 where the double parser answers 1617. A value that fits a double but lies beyond
   the float range, such as 1e39, also answers 1613. */
KVZP_EXPORT int KVZPCnvWVarcharSzToFlt(const void* source, int32_t* sourceLength, void* destination,
                                       int32_t destinationSize, int32_t* outputLength,
                                       const CodePageDesc* codePageDesc);

/* ---- Packed decimal and Oracle VARNUM ---- */

/* *sourceLength is the field length in bytes (0: found from the sign). */
KVZP_EXPORT int KVZPCnvDecPkdToWVarcharSz(const void* source, int32_t* sourceLength, void* destination,
                                          int32_t destinationSize, int32_t* outputLength,
                                          const CodePageDesc* codePageDesc);
/* With *sourceLength 0 the field's end is found from its sign, and the standard form writes the
   found length back. A variable reused for the next field then passes that length instead of 0, so
   it must be reset between fields of different lengths. */
KVZP_EXPORT int KVZPCnvDecPkdToWVarcharSzOut(const void* source, int32_t* sourceLength, void* destination,
                                             int32_t destinationSize, int32_t* outputLength,
                                             const CodePageDesc* codePageDesc);
/* Writes single-byte text in the code page of codePageDesc; any code page other than 0 needs a
   counted start. */
KVZP_EXPORT int KVZPCnvDecPkdToVarcharSz(const void* source, int32_t* sourceLength, void* destination,
                                         int32_t destinationSize, int32_t* outputLength,
                                         const CodePageDesc* codePageDesc);
/* destinationSize is the packed field's size in bytes. In packed decimal n bytes carry 2n - 1
   digits and a sign nibble, so 3 bytes take up to 5 digits. */
KVZP_EXPORT int KVZPCnvWVarcharSzToDecPkd(const void* source, int32_t* sourceLength, void* destination,
                                          int32_t destinationSize, int32_t* outputLength,
                                          const CodePageDesc* codePageDesc);
/* Reads the text in the descriptor's code page, then packs it the same way as the UTF-16 parser
   above. */
KVZP_EXPORT int KVZPCnvVarcharSzToDecPkd(const void* source, int32_t* sourceLength, void* destination,
                                         int32_t destinationSize, int32_t* outputLength,
                                         const CodePageDesc* codePageDesc);

/* VARNUM is a length byte followed by up to 21 bytes of Oracle NUMBER, so a source holds at most
   22 bytes. That is the size ConvertBCDToOraVarNum asks of its destination. */
KVZP_EXPORT int KVZPCnvOraVarnumToWVarcharSz_Unsigned(const void* source, int32_t* sourceLength,
                                                      void* destination, int32_t destinationSize,
                                                      int32_t* outputLength,
                                                      const CodePageDesc* codePageDesc);
/* Single-byte twin of the formatter above; its text follows the code page of codePageDesc. */
KVZP_EXPORT int KVZPCnvOraVarnumToVarcharSz_Unsigned(const void* source, int32_t* sourceLength,
                                                     void* destination, int32_t destinationSize,
                                                     int32_t* outputLength,
                                                     const CodePageDesc* codePageDesc);
/* A destinationSize of 22 bytes covers the longest VARNUM. */
KVZP_EXPORT int KVZPCnvWVarcharSz_UnsignedToOraVarnum(const void* source, int32_t* sourceLength,
                                                      void* destination, int32_t destinationSize,
                                                      int32_t* outputLength,
                                                      const CodePageDesc* codePageDesc);
/* Reads single-byte text in the descriptor's code page into the same VARNUM layout as the UTF-16
   parser. */
KVZP_EXPORT int KVZPCnvVarcharSz_UnsignedToOraVarnum(const void* source, int32_t* sourceLength,
                                                     void* destination, int32_t destinationSize,
                                                     int32_t* outputLength,
                                                     const CodePageDesc* codePageDesc);

/* count base-100 digits (0..99), most significant first, rewritten in place
 * (room for count + 1 entries); scale decimal places; sign '+' or '-'.
 * destination: at least 22 bytes. 0, or -1 for a value the form cannot hold. */
KVZP_EXPORT short ConvertBCDToOraVarNum(unsigned char* destination, unsigned char* digits, short count,
                                        short scale, char sign);

/* Closes the block opened by KVZP_BEGIN_C. The short forms, FloatToString and
   ConvertBCDToOraVarNum (which returns short) have their own argument lists, so, unlike the rest,
   they do not fit a KVZP_CONVERT_FN slot. */
KVZP_END_C

#endif
