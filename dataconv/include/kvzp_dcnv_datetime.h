/* Date-time conversions of the data conversion library: format codes,
 * validation, the timestamp text engines and the timestamp exports. */
#ifndef KVZP_DCNV_DATETIME_H
#define KVZP_DCNV_DATETIME_H

#include <stdint.h>

#include "kvzp_ctrlblk.h"
#include "kvzp_dataconv.h"
#include "kvzp_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Which parts of a record matter: 1 date, 2 time, 3 both; other values
 * select no part. */
typedef int32_t DateTimeKind;
#define KVZP_DTK_DATE 1
#define KVZP_DTK_TIME 2
#define KVZP_DTK_DATETIME 3

/* Codes of a parsed format item. */
#define KVZP_FMT_LITERAL 0
#define KVZP_FMT_YYYY 1
#define KVZP_FMT_YY 2
#define KVZP_FMT_MONTH 3
#define KVZP_FMT_MMM 4
#define KVZP_FMT_MM 5
#define KVZP_FMT_M 6
#define KVZP_FMT_DD 7
#define KVZP_FMT_D 8
#define KVZP_FMT_HH24 9
#define KVZP_FMT_HH 10
#define KVZP_FMT_MI 11
#define KVZP_FMT_SS 12
#define KVZP_FMT_FFFFFF 13
#define KVZP_FMT_FFFFF 14
#define KVZP_FMT_FFFF 15
#define KVZP_FMT_FFF 16
#define KVZP_FMT_FF 17
#define KVZP_FMT_F 18
#define KVZP_FMT_PM 19
#define KVZP_FMT_SKIP 20
#define KVZP_FMT_END 21

/* The most UTF-16 units the text writer (KVZPTSToWVarcharSz, and the
 * conversions of records to date-time texts) puts down for one item of a
 * parsed format, whatever the record holds: a literal 1; YYYY 6 (-32768);
 * YY 3 (-99); MONTH 9 (September); MMM 3; the other numbers 5 (16 bits);
 * a fraction 11 (32 bits, as a signed number); PM 2. 0 for the end of the
 * items or a code that is none. */
static inline int32_t KvzpFormatItemWidest(int32_t code) {
  /* By code: literal, YYYY, YY, MONTH, MMM, MM, M, DD, D, HH24, HH, MI, SS,
   * FFFFFF, FFFFF, FFFF, FFF, FF, F, PM, skip (written as a literal). */
  static const int8_t kWidest[KVZP_FMT_END] = {1, 6, 3, 9, 3, 5, 5, 5, 5, 5, 5, 5, 5, 11, 11, 11, 11, 11, 11, 2, 1};
  return code >= 0 && code < KVZP_FMT_END ? kWidest[code] : 0;
}

/* Sizes of the value slots: a timestamp record plus 8 zero bytes, a date or
 * time record plus 10 zero bytes. */
#define KVZP_TS_SLOT_BYTES 24
#define KVZP_DATE_SLOT_BYTES 16
#define KVZP_TIME_SLOT_BYTES 16

/* Result codes of the date-time conversions, besides 0, -1, 30, 1609,
 * 1610 and 1611 of the string forms. */
#define KVZP_DCNV_RC_INVALID_YEAR 54
#define KVZP_DCNV_RC_INVALID_DAY 55
#define KVZP_DCNV_RC_INVALID_MONTH 56
#define KVZP_DCNV_RC_INVALID_HOUR 57
#define KVZP_DCNV_RC_INVALID_MINUTE 58
#define KVZP_DCNV_RC_INVALID_SECOND 59
#define KVZP_DCNV_RC_INVALID_FORMAT_CODE 67
#define KVZP_DCNV_RC_HOUR_VALUE 1614  /* an hour outside 0..23 (HH24) or 1..12 (HH) */
#define KVZP_DCNV_RC_DATE_STRING 1615 /* the text does not match the format */
#define KVZP_DCNV_RC_END_OF_ITEMS 6444

/* One parsed item of a format (16 bytes). A caller clears the array before
 * parsing; a format of n characters needs n + 1 items. */
typedef struct FormatCodeItem {
  uint16_t character; /* literal items */
  int32_t code;       /* KVZP_FMT_* */
  int32_t length;     /* length of the code's text; code items */
  int32_t position;   /* index of the code's percent sign; code items */
} FormatCodeItem;

/* Argument of the date text exports: the date out, the format in. */
typedef struct DateTextRequest {
  int16_t year;
  uint16_t month;
  uint16_t day;
  const KVZP_WCHAR* pFormat; /* terminated UTF-16 format text */
} DateTextRequest;

/* ---- Format codes and validation ---- */

/* Parses a terminated UTF-16 format into items; updates *kind. 0 or 67. */
KVZP_EXPORT int32_t KVZPGetFormatCodes(const KVZP_WCHAR* format, FormatCodeItem* items, int32_t* kind);

/* Passes the literal items at *itemCursor and moves *sourceCursor past the
 * first occurrence of their text. The pattern buffer must hold the longest
 * run of literal items and a terminator. 0, -1 (not found; *sourceCursor
 * becomes null) or 6444 (end item reached). */
KVZP_EXPORT int32_t KVZPGetNextCodePosInSourceW(const FormatCodeItem** itemCursor, const KVZP_WCHAR** sourceCursor,
                                                KVZP_WCHAR* pattern);

/* 0, or the first failed check: 54 year, 56 month, 55 day, 57 hour,
 * 58 minute, 59 second. */
KVZP_EXPORT int32_t KVZPValidateDateTime(const KVZPTS* record, int32_t kind);

/* ---- Timestamp text engines ---- */

/* Reads text of `length` characters into the record under the items.
 * The record is cleared first; nothing is validated. 0, -1, 1614, 1615. */
KVZP_EXPORT int32_t KVZPWVarcharSzToTS(const KVZP_WCHAR* text, int32_t length, const FormatCodeItem* items,
                                       int32_t itemCount, KVZPTS* record);

/* Writes the parts of the record that the kind selects as terminated text
 * into `capacity` characters. 0, -1 (a number did not fit), 1609 (no room),
 * 56 (a month name asked for a month outside 1..12). */
KVZP_EXPORT int32_t KVZPTSToWVarcharSz(KVZP_WCHAR* destination, int32_t capacity, const FormatCodeItem* items,
                                       const KVZPTS* record, int32_t kind, int32_t* outputLength);

/* The fixed text "DD/MM/YYYY HH:MI:SS:FFFFFF" of a record. 0 or -1. */
KVZP_EXPORT int32_t KVZPGetStringFromTS(const KVZPTS* record, KVZP_WCHAR* destination, int32_t capacity,
                                        int32_t* outputLength);
KVZP_EXPORT int32_t KVZPGetStringAFromTS(const KVZPTS* record, char* destination, int32_t capacity,
                                         int32_t* outputLength);

/* ---- Timestamp exports (standard form) ---- */

/* Record to text; the items come from the descriptor's ConvertBlock. */
KVZP_EXPORT int32_t KVZPCnvKVZPDateToWVarcharSz(const void* source, int32_t* sourceLength, void* destination,
                                                int32_t destinationSize, int32_t* outputLength,
                                                const CodePageDesc* codePageDesc);
KVZP_EXPORT int32_t KVZPCnvKVZPDateToWVarcharSzOut(const void* source, int32_t* sourceLength, void* destination,
                                                   int32_t destinationSize, int32_t* outputLength,
                                                   const CodePageDesc* codePageDesc);
KVZP_EXPORT int32_t KVZPCnvKVZPTimeToWVarcharSz(const void* source, int32_t* sourceLength, void* destination,
                                                int32_t destinationSize, int32_t* outputLength,
                                                const CodePageDesc* codePageDesc);
KVZP_EXPORT int32_t KVZPCnvKVZPTimeToWVarcharSzOut(const void* source, int32_t* sourceLength, void* destination,
                                                   int32_t destinationSize, int32_t* outputLength,
                                                   const CodePageDesc* codePageDesc);
KVZP_EXPORT int32_t KVZPCnvKVZPTSToWVarcharSz(const void* source, int32_t* sourceLength, void* destination,
                                              int32_t destinationSize, int32_t* outputLength,
                                              const CodePageDesc* codePageDesc);
KVZP_EXPORT int32_t KVZPCnvKVZPTSToWVarcharSzOut(const void* source, int32_t* sourceLength, void* destination,
                                                 int32_t destinationSize, int32_t* outputLength,
                                                 const CodePageDesc* codePageDesc);
KVZP_EXPORT int32_t KVZPCnvKVZPTSToWchar(const void* source, int32_t* sourceLength, void* destination,
                                         int32_t destinationSize, int32_t* outputLength,
                                         const CodePageDesc* codePageDesc);
KVZP_EXPORT int32_t KVZPCnvKVZPTSToWVarchar(const void* source, int32_t* sourceLength, void* destination,
                                            int32_t destinationSize, int32_t* outputLength,
                                            const CodePageDesc* codePageDesc);
KVZP_EXPORT int32_t KVZPCnvKVZPTSToChar(const void* source, int32_t* sourceLength, void* destination,
                                        int32_t destinationSize, int32_t* outputLength,
                                        const CodePageDesc* codePageDesc);
KVZP_EXPORT int32_t KVZPCnvKVZPTSToVarchar(const void* source, int32_t* sourceLength, void* destination,
                                           int32_t destinationSize, int32_t* outputLength,
                                           const CodePageDesc* codePageDesc);
KVZP_EXPORT int32_t KVZPCnvKVZPTSToVarcharSz(const void* source, int32_t* sourceLength, void* destination,
                                             int32_t destinationSize, int32_t* outputLength,
                                             const CodePageDesc* codePageDesc);

/* Text to record slot (24 bytes; 16 for the date and time forms). */
KVZP_EXPORT int32_t KVZPCnvDateTimeCharToKVZPTS(const void* source, int32_t* sourceLength, void* destination,
                                                int32_t destinationSize, int32_t* outputLength,
                                                const CodePageDesc* codePageDesc);
KVZP_EXPORT int32_t KVZPCnvDateTimeVarcharToKVZPTS(const void* source, int32_t* sourceLength, void* destination,
                                                   int32_t destinationSize, int32_t* outputLength,
                                                   const CodePageDesc* codePageDesc);
KVZP_EXPORT int32_t KVZPCnvDateTimeSzToKVZPTS(const void* source, int32_t* sourceLength, void* destination,
                                              int32_t destinationSize, int32_t* outputLength,
                                              const CodePageDesc* codePageDesc);
KVZP_EXPORT int32_t KVZPCnvDateTimeWcharToKVZPTS(const void* source, int32_t* sourceLength, void* destination,
                                                 int32_t destinationSize, int32_t* outputLength,
                                                 const CodePageDesc* codePageDesc);
KVZP_EXPORT int32_t KVZPCnvDateTimeWVarcharToKVZPTS(const void* source, int32_t* sourceLength, void* destination,
                                                    int32_t destinationSize, int32_t* outputLength,
                                                    const CodePageDesc* codePageDesc);
KVZP_EXPORT int32_t KVZPCnvDateTimeWSzToKVZPTS(const void* source, int32_t* sourceLength, void* destination,
                                               int32_t destinationSize, int32_t* outputLength,
                                               const CodePageDesc* codePageDesc);
KVZP_EXPORT int32_t KVZPCnvDateTimeWSzToKVZPDate(const void* source, int32_t* sourceLength, void* destination,
                                                 int32_t destinationSize, int32_t* outputLength,
                                                 const CodePageDesc* codePageDesc);
KVZP_EXPORT int32_t KVZPCnvDateTimeWSzToKVZPTime(const void* source, int32_t* sourceLength, void* destination,
                                                 int32_t destinationSize, int32_t* outputLength,
                                                 const CodePageDesc* codePageDesc);

/* Date text with a format given in the request (single-byte text is UTF-8). */
KVZP_EXPORT int32_t KVZPDateCharToDate(const char* text, DateTextRequest* request);
KVZP_EXPORT int32_t KVZPUTF16DateCharToDate(const KVZP_WCHAR* text, int32_t length, DateTextRequest* request);

#ifdef __cplusplus
}
#endif

/* The item and request layouts are a binary interface. */
KVZP_STATIC_ASSERT(sizeof(FormatCodeItem) == 16 && offsetof(FormatCodeItem, code) == 4 &&
                       offsetof(FormatCodeItem, length) == 8 && offsetof(FormatCodeItem, position) == 12,
                   "FormatCodeItem");
KVZP_STATIC_ASSERT(offsetof(DateTextRequest, month) == 2 && offsetof(DateTextRequest, day) == 4 &&
                       offsetof(DateTextRequest, pFormat) == 8 && sizeof(DateTextRequest) == 16,
                   "DateTextRequest");

#endif
