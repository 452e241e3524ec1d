/* Data-type size and name tables, cell lengths, the pass-through of an
 * unmasked cell, day numbers (day 0 = 1900-01-01), and small helpers: local
 * time text, the project's random numbers, zeroed buffers, byte order and
 * provider codes. */
#ifndef KVZP_TYPES_H
#define KVZP_TYPES_H

#include <stddef.h>
#include <stdint.h>
#include "kvzp_ctrlblk.h"
#include "kvzp_export.h"

KVZP_BEGIN_C

/* Result codes of these helpers. */
#define KVZP_TYPES_RC_NULL_FIELD 48     /* "NULL field pointer" */
#define KVZP_TYPES_RC_UNSUPPORTED 49    /* "Datatype not supported" */
#define KVZP_TYPES_RC_NO_LENGTH 50      /* "Length is not applicable for this data type" */
#define KVZP_TYPES_RC_EXTRA_BYTES 65    /* "This data type requires extra bytes" */
#define KVZP_TYPES_RC_SKIPPED_EMPTY 74  /* "Row Skipped. The source value is of zero length" */
#define KVZP_TYPES_RC_SKIPPED_ZERO 75   /* "Row Skipped. The source value is a zero" */
#define KVZP_TYPES_RC_NO_MEMORY 106     /* buffer allocation failed */
#define KVZP_TYPES_RC_BAD_SIZE 107      /* "The length of the buffer to be allocated is invalid" */
#define KVZP_TYPES_RC_BAD_DAY_NUMBER 54 /* a day number outside the years 1 to 9999 */

/* Day numbers of 0001-01-01 and 9999-12-31. */
#define KVZP_FIRST_DAY_NUMBER (-693595)
#define KVZP_LAST_DAY_NUMBER 2958463

/* ---- Data-type tables ---- */

/* Bytes a value of the field's type takes in memory: 0 with *size set;
 * 48 for no field; 49 for a type without a size (*size untouched). */
int32_t DataTypeStorageSize(const FLDI* field, int32_t* size);

/* Characters a value of the type takes as text: 0 with *width set; 50 for
 * the string types 1-6 (*width untouched); 65 with *width 50 for the
 * date-time text types; 49 for a type without a width; 48 for no field. */
int32_t DataTypeDisplayWidth(const FLDI* field, int32_t* width);

/* The type's name ("CHAR" ... "DATETIME_WVARCHAR", "11", "12") for the codes
 * 1-28, else null. */
const char* DataTypeName(int16_t dataType);

/* 0 for the UTF-16 types 4, 5, 6, 18, 27, 28; otherwise -1. */
int32_t IsWideCharType(int16_t dataType);
/* 0 for the single-byte types 1, 2, 3, 17, 25, 26; otherwise -1. */
int32_t IsSingleByteCharType(int16_t dataType);
/* Nonzero for the character types of either width. */
static inline int KvzpIsCharacterType(int16_t dataType) {
  return IsWideCharType(dataType) == 0 || IsSingleByteCharType(dataType) == 0;
}

/* The bytes a value of a type of fixed width takes in a cell: the number's
 * width, the date and time records of 6 bytes, the timestamp record of 16.
 * 0 for the text types and for the types whose width a value or its field
 * gives (packed decimal, the Oracle number). */
static inline int32_t KvzpFixedCellBytes(int16_t dataType) {
  switch (dataType) {
    case KVZP_DT_LONG_LONG: case KVZP_DT_U_LONG_LONG: case KVZP_DT_DOUBLE:
      return 8;
    case KVZP_DT_INTEGER: case KVZP_DT_U_INTEGER: case KVZP_DT_FLOAT:
      return 4;
    case KVZP_DT_SMALLINT: case KVZP_DT_USMALLINT:
      return 2;
    case KVZP_DT_TINYINT: case KVZP_DT_UTINYINT:
      return 1;
    case KVZP_DT_ODBC_DATE:
      return (int32_t)sizeof(KVZPDate);
    case KVZP_DT_ODBC_TIME:
      return (int32_t)sizeof(KVZPTime);
    case KVZP_DT_ODBC_TIMESTAMP:
      return (int32_t)sizeof(KVZPTS);
    default:
      return 0;
  }
}

/* ---- Cells ---- */

/* Settles the cell's source bytes from its value when the type fixes them
 * or the cell gives none (<= 0). 0, or -1 for a type outside the table, a
 * missing cell or buffer, or a negative length prefix (nothing changed). */
int16_t ValueByteLength(DP_FIELD_DATA_DEF* cell, int16_t dataType);

/* The cell's value length in characters by the field's type; -1 for a null
 * value. Always answers 0. */
int32_t ValueCharLength(const DP_FIELD_DATA_DEF* cell, const FLDI* field, int32_t* length);

/* Leaves a cell's value unmasked: copies it to the destination when the
 * block asks for copies, sets the cell's status (74 character types, 75
 * numeric types, -1 others) and clears the row's error flag. Returns the
 * status. */
int32_t CopyThroughValue(const BLKI* block, DP_FIELD_DATA_DEF* cell, DP_ROW_DEF* row);

/* The characters a message token takes from a value of a character type:
 * *offset bytes into the value, *bytes long (whole units for the wide
 * types). A positive count (a cell's byte count) bounds every read: a
 * terminated text ends at its first terminator within the count, a length
 * prefix counts only as far as the count holds it. With a count of 0 or
 * less the value's own form bounds it. Other types: both 0. */
void KvzpTokenTextSpan(int16_t dataType, const void* value, int32_t count, size_t* offset, size_t* bytes);

/* ---- Day numbers (proleptic Gregorian, day 0 = 1900-01-01) ---- */

/* Writes year, month and day of the day number; the other fields stay.
 * 0, or 54 for a day number outside the years 1 to 9999 (the year is then
 * set to 0, so that validation refuses the record). */
int32_t DaysToDate(const int32_t* dayNumber, KVZPTS* date);

/* The day number of the record's year, month and day; a day beyond the
 * month's end counts on into the following months. No validation. 0. */
int32_t DateToDays(const KVZPTS* date, int32_t* dayNumber);

/* 29 February (or a later February day) of a common year becomes the 28th. */
void FixFebruary29(KVZPTS* date);

/* ---- Small helpers ---- */

/* The local time as "14/Oct/2016 16:24:22" (English month abbreviations),
 * cut to size - 1 bytes and terminated. Returns the buffer. */
char* CurrentTimeText(char* buffer, int32_t size);

/* The project's pseudo-random generator, in place of the C library's rand():
 * 0 to 32767. It seeds itself once per process on first use unless
 * KvzpSeedRand came first. Thread-safe. */
int32_t KvzpRand(void);
void KvzpSeedRand(uint32_t seed);

/* A number from 0 to n - 1 (at most 32767); with reseed 1 the generator is
 * first seeded with the current time in seconds. -1 when n is below 1. */
int32_t RandomBelow(int32_t n, uint8_t reseed);

/* Allocates *buffer, or resizes the one it holds, to size bytes and zeroes
 * it; *sizeOut = size. 0; 107 for a size of 0 or below (nothing changed);
 * 106 when memory runs out (the old buffer is freed, *buffer is null).
 * Free the buffer with free(). */
int32_t AllocZeroedBuffer(void** buffer, int32_t* sizeOut, int32_t size);

/* 1 on a big-endian platform, 0 on a little-endian one. */
uint8_t IsBigEndian(void);

/* "CCN" 1, "NID" 2, "EML" 3, "AFF"/"COL" 4, "HASH" 5, "AGE" 6, "LKP" 7,
 * "DSWAP" 8, "DDSWAP" 9, "CDSWAP" 10, in any case; anything else 11. */
int32_t ProviderCodeFromName(const char* code);

KVZP_END_C

#ifdef __cplusplus
/* The same for the field copies handed to user-written code. */
inline int32_t DataTypeStorageSize(const FLDX* field, int32_t* size) {
  if (field == nullptr) return DataTypeStorageSize(static_cast<const FLDI*>(nullptr), size);
  FLDI f{};
  f.dataType = field->dataType;
  f.length = field->length;
  return DataTypeStorageSize(&f, size);
}
inline int32_t DataTypeDisplayWidth(const FLDX* field, int32_t* width) {
  if (field == nullptr) return DataTypeDisplayWidth(static_cast<const FLDI*>(nullptr), width);
  FLDI f{};
  f.dataType = field->dataType;
  f.length = field->length;
  return DataTypeDisplayWidth(&f, width);
}
inline int32_t ValueCharLength(const DP_FIELD_DATA_DEF* cell, const FLDX* field, int32_t* length) {
  if (field == nullptr) return ValueCharLength(cell, static_cast<const FLDI*>(nullptr), length);
  FLDI f{};
  f.dataType = field->dataType;
  f.length = field->length;
  return ValueCharLength(cell, &f, length);
}
#endif

#endif
