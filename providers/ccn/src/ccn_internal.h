// The credit-card provider's control block, issuer tables and masking steps.
#ifndef KVZP_CCN_INTERNAL_H
#define KVZP_CCN_INTERNAL_H

#include <stdint.h>

#include "kvzp_ctrlblk.h"
#include "kvzp_export.h"
#include "kvzp_os.h"

// Messages of the provider.
enum {
  CCN_RC_INVALID_METHOD = 11,
  CCN_RC_NO_CONVERT_BLOCK = 26,
  CCN_RC_NO_MEMORY = 106,
  CCN_RC_BAD_DATATYPE = 4096,
  CCN_RC_BLOCK_MEMORY = 4097,
  CCN_RC_EMPTY_ROWSET = 4101,
  CCN_RC_NO_CELL = 4102,
  CCN_RC_NO_BLOCK = 4103,
  CCN_RC_BAD_METHOD = 4104,
  CCN_RC_TABLE_MEMORY = 4106,
  CCN_RC_BAD_COLINDEX = 4107,
  CCN_RC_BAD_PRECISION = 4108,
  CCN_RC_NOT_NUMERIC = 4136,
  CCN_RC_BAD_LENGTH = 4137,
  CCN_RC_BAD_CHECK_DIGIT = 4138,
  CCN_RC_ISSUER_LENGTH = 4139,
  CCN_RC_NO_DESTINATION = 4140,
  CCN_RC_SOURCE_CONVERSION = 4141,
  CCN_RC_DEST_CONVERSION = 4142,
  CCN_RC_ALL_BLANKS = 4143,
  CCN_RC_NULL_SOURCE = 4144,
  CCN_RC_FLAGS_TOGETHER = 4145,
  CCN_RC_BAD_FLAGS = 4146,
  CCN_RC_MASK_FAILED = 4147,
  CCN_RC_ALL_ZEROS = 4148
};

#define CCN_MIN_DIGITS 13
#define CCN_MAX_DIGITS 16
#define CCN_ISSUER_ROWS 23
#define CCN_WEIGHT_ROWS 18
#define CCN_INITIAL_BUFFER 21

struct IssuerPrefixRow {
  char prefix[7];  // ASCII digits, zero-filled
  uint8_t lengthMustMatch;
  int16_t prefixLength;
  int16_t cardLength;
  int32_t counter;  // next sequence value, from 1
};

struct CcnControlBlock {
  int16_t flags;
  KVZP_MUTEX issuerLock;
  IssuerPrefixRow* issuers;  // the instance's own copy of the issuer table
  char* workBuffer;
  int32_t workBufferSize;
  // The digits 0-9 in the column's code page (the working text is in it);
  // asciiDigits when they are the ASCII ones.
  char columnDigits[10];
  bool asciiDigits;
};

extern const IssuerPrefixRow kIssuerPrefixTable[CCN_ISSUER_ROWS];
extern const int16_t kIssuerWeightTable[CCN_WEIGHT_ROWS];

// The check digit (0-9) of ISO/IEC 7812 over `count` ASCII digits.
int LuhnCheckDigit(const char* digits, int32_t count);

// The issuer row of a number, or -1: the first row whose prefix starts the
// number and whose card length is the number's when the row asks for it.
int FindIssuerRow(const IssuerPrefixRow* rows, const char* digits, int32_t length);

// Masks `length` (13-16) ASCII digits into `output` (at least 17 bytes):
// 0, -1 (a digit field does not fit or parse), 4138 or 4139 (recorded with
// the 1-based row number), or the issuer lock's code.
int MaskCCN(const char* digits, int32_t length, char* output, int32_t* outputLength, BLKI* block,
            int32_t rowIndex);

// A new number of an issuer drawn by weight into `output` (at least 17
// bytes): 0, -1 (the sequence value no longer fits) or the issuer lock's code.
int RandomCCN(const char* digits, int32_t length, char* output, int32_t* outputLength, BLKI* block);

// A card number as error entries show it: every character but the last four
// replaced by '*' (at most 16 of them). `out` holds at least 21 bytes.
void HiddenCardText(const char* value, int32_t length, char* out);

// The provider's own entry points; GetDetails, GetErrorMsg and GetInfo are
// the shared ones.
extern "C" {
KVZP_EXPORT int Init(BLKI* block, SVCI* def);
KVZP_EXPORT int Service(uint16_t method, BLKI* block, DP_ROWSET_DEF* rows);
KVZP_EXPORT int Terminate(BLKI* block);
}

#endif
