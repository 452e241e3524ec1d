// Age provider: its control block and the ageing of one date.
#ifndef KVZP_AGE_INTERNAL_H
#define KVZP_AGE_INTERNAL_H

#include <stdint.h>

#include "kvzp_ctrlblk.h"
#include "kvzp_dataconv.h"
#include "kvzp_dcnv_datetime.h"

// Option flag bits: set when the operand was given inside its range.
#define AGE_OPT_YEARS 0x01
#define AGE_OPT_MONTHS 0x02
#define AGE_OPT_DAYS 0x04
#define AGE_OPT_WEEKS 0x08
#define AGE_OPT_FIXED_YEAR 0x10

// Operand ranges.
#define AGE_YEARS_MIN (-2500)
#define AGE_YEARS_MAX 1581
#define AGE_MONTHS_MIN (-30000)
#define AGE_MONTHS_MAX 30000
#define AGE_WEEKS_MIN (-30000)
#define AGE_WEEKS_MAX 30000
#define AGE_DAYS_MIN (-99999)
#define AGE_DAYS_MAX 99999
#define AGE_FIXED_YEAR_MIN 1582
#define AGE_FIXED_YEAR_MAX 3999
#define AGE_PIVOT_MIN 0
#define AGE_PIVOT_MAX 99

// Message numbers.
enum {
  AGE_RC_CB_ALLOC = 6656,
  AGE_RC_SRC_FMT_ALLOC = 6657,
  AGE_RC_DST_FMT_ALLOC = 6658,
  AGE_RC_YEARS_RANGE = 6659,
  AGE_RC_MONTHS_RANGE = 6660,
  AGE_RC_DAYS_RANGE = 6661,
  AGE_RC_WEEKS_RANGE = 6662,
  AGE_RC_FIXED_YEAR_RANGE = 6663,
  AGE_RC_PIVOT_RANGE = 6664,
  AGE_RC_NO_CB = 6665,
  AGE_RC_NO_ROWS = 6666,
  AGE_RC_SRC_INDEX = 6667,
  AGE_RC_BAD_METHOD = 6669,
  AGE_RC_NO_CELL = 6670,
  AGE_RC_SRC_CONVERT = 6671,
  AGE_RC_NULL_SOURCE = 6672,
  AGE_RC_NULL_DEST = 6673,
  AGE_RC_DST_CONVERT = 6674,
  AGE_RC_NO_FIELD = 6675,
  AGE_RC_SRC_TYPE = 6676,
  AGE_RC_DST_TYPE = 6677,
  AGE_RC_NO_OPTION = 6678,
  AGE_RC_NO_SRC_FORMAT = 6679,
  AGE_RC_DST_CB_ALLOC = 6680,
  AGE_RC_NO_CONVERT_BLOCK = 26,
  AGE_RC_INVALID_YEAR = 54,
  AGE_RC_TRUNCATED = KVZP_DCNV_RC_TRUNCATED
};

// The provider's control block, hung on the BLKI by Init.
struct AgeControlBlock {
  uint32_t srcFormatCodeCount;
  uint32_t dstFormatCodeCount;
  uint8_t pivotGiven;
  int16_t dstDataType;
  uint32_t optionFlags;
  int32_t srcFormatLength;
  int32_t dstFormatLength;
  int32_t dstFormatCapacity;  // items allocated
  int32_t srcFormatCapacity;  // items allocated
  int32_t years;
  int32_t months;
  int32_t weeks;
  int32_t days;
  int32_t fixedYear;
  int32_t pivot;
  FLDI dstField;  // code page, database type and the destination convert block
  FormatCodeItem* pDstFormatCodes;
  FormatCodeItem* pSrcFormatCodes;  // also hung on the source field's ConvertBlock
  const KVZP_WCHAR* pSrcFormatText;  // valid during Init only
  const KVZP_WCHAR* pDstFormatText;  // valid during Init only
  KVZP_CONVERT_FN dstConversion;     // none for ODBC_DATE and ODBC_TIMESTAMP
};

// "%DD/%MM/%YYYY %HH24:%MI:%SS:%FFFFFF"
extern const KVZP_WCHAR kAgeDefaultFormat[];

// Ages a validated source date by the block's options into *aged.
// 0, or 54 when the day arithmetic leaves the years 1 to 9999 (the aged
// year is then 0).
int AgeStep(const AgeControlBlock* cb, const KVZPTS* source, KVZPTS* aged);

// 1 for the date-time text types 17, 18, 25-28.
inline bool AgeIsTextType(int16_t dataType) {
  return dataType == KVZP_DT_DATETIME_SZ || dataType == KVZP_DT_DATETIME_WSZ ||
         (dataType >= KVZP_DT_DATETIME_CHAR && dataType <= KVZP_DT_DATETIME_WVARCHAR);
}

#endif
