/* The lookup data source interface: the records that cross it (LFLI and
 * LDRI, with their external forms LFLX and LDRX for a user-written library),
 * the eight exports every data source library has, and the codes they share.
 * Compiles as C and as C++. */
#ifndef KVZP_LDS_H
#define KVZP_LDS_H

#include <stdint.h>

#include "kvzp_ctrlblk.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KVZP_EYE_LFLI "LFLI"
#define KVZP_EYE_LFLX "LFLX"
#define KVZP_EYE_LDRI "LDRI"
#define KVZP_EYE_LDRX "LDRX"

/* Preserve flags of a lookup column. */
#define KVZP_LDS_PRESERVE_NULL 1u
#define KVZP_LDS_PRESERVE_BLANK 2u
#define KVZP_LDS_PRESERVE_ZEROLENGTH 4u

/* The first connection handle of a library. */
#define KVZP_LDS_FIRST_HANDLE 0x10000000

/* Operand 6672 value that joins the key conditions with OR. */
#define KVZP_LKP_OPERATOR_OR 6700

/* Codes both libraries share. */
#define KVZP_LDS_RC_END_OF_DATA 6030     /* no (more) rows */
#define KVZP_LDS_RC_CONNECTIONS_OPEN 6157 /* EnvTerm with connections left */

/* One column of the lookup table (internal form). */
typedef struct LFLI {
  struct LFLI* pNext;
  KVZP_HEADER hdr;
  uint8_t bNull;
  int32_t iBufferBytes;
  int32_t iReturnCode;
  int32_t iFieldStorageBytes;
  int32_t iColumnBytes;
  int32_t iColumnPosition;
  int32_t iFieldIndex;
  uint32_t iPreserveFlags;
  FLDI* pField;  /* the mapped field of the service control block */
  FLDI* pColumn; /* the table column: name from the field, the rest described */
  void* pValue;
  /* Bytes of the value in pValue. A fetched text longer than its buffer is
   * given with more bytes than iBufferBytes: the buffer holds only a part. */
  int32_t iValueBytes;
  /* Set by the data source: a search key it reads from its text as a
   * number (a number column's key), not compared as that text. */
  uint8_t bNumberKey;
} LFLI;

/* The external form, for a user-written library. */
typedef struct LFLX {
  struct LFLX* pNext;
  KVZP_HEADER hdr;
  uint8_t bNull;
  int32_t iBufferBytes;
  int32_t iReturnCode;
  int32_t iFieldStorageBytes;
  int32_t iColumnBytes;
  int32_t iColumnPosition;
  uint32_t iPreserveFlags;
  FLDX* pField;
  FLDX* pColumn;
  void* pValue; /* the LFLI's own buffer */
} LFLX;

/* One result row. */
typedef struct LDRI {
  struct LDRI* pNext;
  KVZP_HEADER hdr;
  int16_t iRowCount;
  int32_t iReturnCode;
  LFLI* pFields;
} LDRI;

typedef struct LDRX {
  struct LDRX* pNext;
  KVZP_HEADER hdr;
  int16_t iRowCount;
  int32_t iReturnCode;
  LFLX* pFields;
} LDRX;

/* The exports, as a caller binds them by name. The control block and the
 * records are the I forms for the shipped libraries and the X forms for a
 * user-written one; the operand chain is OPRI or OPRX likewise. */
typedef int (*KVZPLDS_ENVINIT)(void);
typedef int (*KVZPLDS_CONNECT)(void* controlBlock, int32_t* handle, void* operands, int16_t operandCount);
typedef int (*KVZPLDS_DISCONNECT)(int32_t handle);
typedef int (*KVZPLDS_GETDATA)(int32_t handle, void* searchFields, void* firstRow, void* reserved1,
                               int16_t reserved2, int32_t maxRows, uint8_t continueFetch, int* rows);
typedef int (*KVZPLDS_CLOSEFETCH)(int32_t handle);
typedef int (*KVZPLDS_GETCOLINFO)(int32_t handle, void* fields, int16_t fieldCount, void* operands,
                                  int16_t operandCount);
typedef int (*KVZPLDS_GETINFO)(void);
typedef int (*KVZPLDS_ENVTERM)(void);
/* The three that take blocks, as each kind of library declares them: a
 * caller calls through these, never through the void forms above. */
typedef int (*KVZPLDS_CONNECT_I)(BLKI* controlBlock, int32_t* handle, OPRI* operands, int16_t operandCount);
typedef int (*KVZPLDS_CONNECT_X)(BLKX* controlBlock, int32_t* handle, OPRX* operands, int16_t operandCount);
typedef int (*KVZPLDS_GETDATA_I)(int32_t handle, LFLI* searchFields, LDRI* firstRow, void* reserved1,
                                 int16_t reserved2, int32_t maxRows, uint8_t continueFetch, int* rows);
typedef int (*KVZPLDS_GETDATA_X)(int32_t handle, LFLX* searchFields, LDRX* firstRow, void* reserved1,
                                 int16_t reserved2, int32_t maxRows, uint8_t continueFetch, int* rows);
typedef int (*KVZPLDS_GETCOLINFO_I)(int32_t handle, LFLI* fields, int16_t fieldCount, void* operands,
                                    int16_t operandCount);
typedef int (*KVZPLDS_GETCOLINFO_X)(int32_t handle, LFLX* fields, int16_t fieldCount, void* operands,
                                    int16_t operandCount);

#ifdef __cplusplus
}
#endif

#endif
