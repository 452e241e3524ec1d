/* Control-block records shared by every deliverable, host and user-written
 * provider: record layouts, eye-catchers, versions, data-type codes, operand
 * ids, methods and the chain walk. The layouts are a binary interface; the
 * static asserts at the end pin them. Compiles as C and as C++. */
#ifndef KVZP_CTRLBLK_H
#define KVZP_CTRLBLK_H

#include <stddef.h>
#include <stdint.h>

#include "kvzp_retcodes.h" /* KVZP_RC_INVALID_VERSION and the other shared codes */

#ifdef __cplusplus
extern "C" {
#endif

/* UTF-16 code unit (never wchar_t, which is 32-bit here). */
#ifdef __cplusplus
typedef char16_t KVZP_WCHAR;
#else
typedef uint16_t KVZP_WCHAR;
#endif

/* ---- Versions and eye-catchers ---- */

#define KVZP_STRUCT_VERSION 21     /* written into every record built */
#define KVZP_MIN_STRUCT_VERSION 21 /* caller records below this are refused */

#define KVZP_EYE_FRPA "FRPA"
#define KVZP_EYE_SVCA "SVCA"
#define KVZP_EYE_OPRA "OPRA"
#define KVZP_EYE_FLDA "FLDA"
#define KVZP_EYE_RWST "RWST"
#define KVZP_EYE_ROWD "ROWD"
#define KVZP_EYE_DATA "DATA"
#define KVZP_EYE_EMSG "EMSG"
#define KVZP_EYE_FRPI "FRPI"
#define KVZP_EYE_SVCI "SVCI"
#define KVZP_EYE_OPRI "OPRI"
#define KVZP_EYE_FLDI "FLDI"
#define KVZP_EYE_BLKI "BLKI"
#define KVZP_EYE_SWTI "SWTI"
#define KVZP_EYE_PRVI "PRVI"
#define KVZP_EYE_ECBD "ECBD"
#define KVZP_EYE_SVCX "SVCX"
#define KVZP_EYE_OPRX "OPRX"
#define KVZP_EYE_FLDX "FLDX"
#define KVZP_EYE_BLKX "BLKX"

/* Header of a stand-alone record; chain elements have a next pointer first. */
typedef struct KVZP_HEADER {
  char eyeCatcher[4]; /* not terminated */
  int16_t version;
  int16_t reserved;
} KVZP_HEADER;

/* ---- Codes shared by all records ---- */

typedef enum KVZP_DATATYPE {
  KVZP_DT_CHAR = 1,
  KVZP_DT_VARCHAR = 2,
  KVZP_DT_VARCHAR_SZ = 3,
  KVZP_DT_WCHAR = 4,
  KVZP_DT_WVARCHAR = 5,
  KVZP_DT_WVARCHAR_SZ = 6,
  KVZP_DT_LONG_LONG = 7,
  KVZP_DT_U_LONG_LONG = 8,
  KVZP_DT_INTEGER = 9,
  KVZP_DT_U_INTEGER = 10,
  KVZP_DT_DECIMAL_PKD = 13,
  KVZP_DT_ODBC_DATE = 14,
  KVZP_DT_ODBC_TIME = 15,
  KVZP_DT_ODBC_TIMESTAMP = 16,
  KVZP_DT_DATETIME_SZ = 17,
  KVZP_DT_DATETIME_WSZ = 18,
  KVZP_DT_DOUBLE = 19,
  KVZP_DT_FLOAT = 20,
  KVZP_DT_SMALLINT = 21,
  KVZP_DT_USMALLINT = 22,
  KVZP_DT_TINYINT = 23,
  KVZP_DT_UTINYINT = 24,
  KVZP_DT_DATETIME_CHAR = 25,
  KVZP_DT_DATETIME_VARCHAR = 26,
  KVZP_DT_DATETIME_WCHAR = 27,
  KVZP_DT_DATETIME_WVARCHAR = 28,
  KVZP_DT_ORA_VARNUM = 101 /* Oracle number in its VARNUM form */
} KVZP_DATATYPE;

/* Text encodings of descriptors and outputs. */
#define KVZP_ENC_MULTIBYTE 'M'
#define KVZP_ENC_UTF16 'W'

/* Database type characters. */
#define KVZP_DBMS_ANY '*'
#define KVZP_DBMS_RDQ_LUW 'C'
#define KVZP_DBMS_RDQ_XVK '2'
#define KVZP_DBMS_ONDREL 'I'
#define KVZP_DBMS_TARNEL 'Z'
#define KVZP_DBMS_ODBC 'M'
#define KVZP_DBMS_ORACLE 'O'
#define KVZP_DBMS_SQLSERVER 'G'
#define KVZP_DBMS_SYBASE 'S'
#define KVZP_DBMS_TERADATA 'T'
#define KVZP_DBMS_NONE 'N'

/* Code page of a DP_MC_SS meaning "the enclosing record's default". */
#define KVZP_CODEPAGE_DEFAULT ((int32_t)0x80000000)

/* Operand value kinds. */
#define KVZP_OPVAL_NONE 0
#define KVZP_OPVAL_INT 1
#define KVZP_OPVAL_WSTR 2
#define KVZP_OPVAL_MBSTR 3

/* Service methods. */
#define KVZP_METHOD_MASK 5126
#define KVZP_METHOD_RANDOM 5127
#define KVZP_METHOD_DEFAULT 5128

/* GetInfo requests and answers. */
#define KVZP_INFO_SOURCE_FIELDS 3585
#define KVZP_INFO_DEST_FIELDS 3586
#define KVZP_INFO_DEST_DATATYPE 3587
#define KVZP_INFO_DEST_FIELD_DESC 3588
#define KVZP_INFO_HASH_MAXVALUE 6755 /* HASH: the maximum hash value, 8 bytes */
#define KVZP_INFO_RC_NOT_SUPPORTED 63
#define KVZP_INFO_RC_BUFFER_SMALL 64
#define KVZP_INFO_RC_NO_GETINFO 62

/* One destination field description of request 3588, 40 bytes a field. */
typedef struct DP_DEST_FIELD_DESC {
  uint8_t dbmsType;
  int16_t dataType;
  int16_t scale;
  int32_t fieldIndex;
  int32_t destinationBytes; /* a destination buffer's bytes for the field */
  int32_t length;
  int32_t precision;
  int32_t codePage;
  int32_t nameBytes;
  const KVZP_WCHAR* name; /* not copied: valid while the instance lives */
} DP_DEST_FIELD_DESC;

/* Hash algorithms (operand 4128). */
#define KVZP_HASH_ALGO_NATIVE 5150
#define KVZP_HASH_ALGO_SHA256 5151

/* Instance handles. */
#define KVZP_FIRST_INSTANCE_HANDLE 0x10000001u
#define KVZP_THREAD_HANDLE_LIMIT 0x10000000u

/* Provider flags (operand 4106). */
#define KVZP_FLAG_VALIDATE_INPUT 1 /* full validation of each value */
#define KVZP_FLAG_IGNORE_INVALID 2 /* an invalid value is copied unchanged */
/* Credit-card flags (operand 6501). */
#define KVZP_FLAG_CCN_RANDOM 1  /* sequence masking */
#define KVZP_FLAG_CCN_ISSUER6 2 /* six digits kept */

/* Operand ids: framework and generic. */
#define KVZP_OPR_NO_ICU_CLEANUP 1280
#define KVZP_OPR_KEEP_LIBRARIES 1282
#define KVZP_OPR_SWITCH_LITERAL 4097
#define KVZP_OPR_SWITCH_COLINDEX 4099
#define KVZP_OPR_SWITCH_COLNAME 4100
#define KVZP_OPR_SWITCH_NA 4101
#define KVZP_OPR_SOURCE_COLINDEX 4103
#define KVZP_OPR_SOURCE_COLNAME 4104
#define KVZP_OPR_FLAGS 4106
#define KVZP_OPR_METHOD 4107
#define KVZP_OPR_TRACEPATH 4108
#define KVZP_OPR_TRACE_FLAGS 4109
#define KVZP_OPR_CTRL_WORD 4115
#define KVZP_OPR_SOURCE_COLS 4117
#define KVZP_OPR_ERRFILE_PATH 4118
#define KVZP_OPR_SRC_DATE_FORMAT 4119
#define KVZP_OPR_DST_DATE_FORMAT 4120
#define KVZP_OPR_DST_DATATYPE 4121
#define KVZP_OPR_MSG_LANGUAGE 4122
#define KVZP_OPR_MAX_TRACE_FILES 4123
#define KVZP_OPR_LIBPATH 4126
#define KVZP_OPR_TRACEFILE 4127
#define KVZP_OPR_HASH_ALGO 4128
#define KVZP_OPR_HASH_HMAC 4129
#define KVZP_OPR_RETURN_WARNINGS 4130
/* National-identifier provider. */
#define KVZP_OPR_NID_FR_FORMAT 6145
#define KVZP_OPR_NID_ES_FORMAT 6146
#define KVZP_OPR_NID_IT_FORMAT 6147
#define KVZP_OPR_NID_UK_FORMAT 6148
#define KVZP_OPR_NID_US_FORMAT 6149
#define KVZP_OPR_NID_CA_FORMAT 6150
#define KVZP_OPR_NID_FR_SEP 6151
#define KVZP_OPR_NID_ES_SEP 6152
#define KVZP_OPR_NID_IT_SEP 6153
#define KVZP_OPR_NID_UK_SEP 6154
#define KVZP_OPR_NID_US_SEP 6155
#define KVZP_OPR_NID_CA_SEP 6156
#define KVZP_OPR_NID_UK_FLAGS 6157
#define KVZP_OPR_NID_US_FLAGS 6158
/* Values of the national-identifier operands: separator kinds (6151 to
 * 6156), format bits (France 6145, Italy 6147), the UK and US flags (6157,
 * 6158) and the US area tables. */
#define KVZP_NID_SEP_NONE 1
#define KVZP_NID_SEP_ASIS 2
#define KVZP_NID_SEP_DOT 4
#define KVZP_NID_SEP_DASH 8
#define KVZP_NID_SEP_SPACE 16
#define KVZP_NID_FR_SEX 1
#define KVZP_NID_FR_YEAR 2
#define KVZP_NID_FR_MONTH 4
#define KVZP_NID_FR_DEPT 8
#define KVZP_NID_FR_COMMUNE 16
#define KVZP_NID_IT_NAMES 1
#define KVZP_NID_IT_BIRTH 2
#define KVZP_NID_IT_MUNICIPALITY 4
#define KVZP_FLAG_UK_FORM_3_PART 1
#define KVZP_FLAG_UK_FORM_5_PART 2
#define KVZP_FLAG_US_RANDOM 1
#define KVZP_NID_AREATABLE_DIST 2
#define KVZP_NID_AREATABLE_XVK 4
/* Credit-card provider. */
#define KVZP_OPR_CCN_FLAGS 6501
/* E-mail provider. */
#define KVZP_OPR_EML_FLAGS 6534
#define KVZP_OPR_EML_LITDOMAIN 6535
#define KVZP_OPR_EML_NAME1COL_INDEX 6536
#define KVZP_OPR_EML_NAME2COL_INDEX 6537
#define KVZP_OPR_EML_USERPRFX 6538
#define KVZP_OPR_EML_SEPARATOR 6539
#define KVZP_OPR_EML_SEED 6540
#define KVZP_OPR_EML_HASHDOMAIN 6541
#define KVZP_OPR_EML_NAME1COL_NAME 6542
#define KVZP_OPR_EML_NAME2COL_NAME 6543
/* Affinity provider. */
#define KVZP_OPR_COL_MASK 6630
#define KVZP_OPR_COL_SEED_ENVVAR 6631
#define KVZP_OPR_COL_SEED_LITERAL 6632
#define KVZP_OPR_COL_SEED_RANDOM 6633
#define KVZP_OPR_COL_COPY 6634
#define KVZP_OPR_COL_LENGTH 6635
#define KVZP_OPR_COL_NUM 6636
#define KVZP_OPR_COL_TRIM 6637
#define KVZP_OPR_COL_BINARY 6638
/* Affinity operand values. */
#define KVZP_COL_MASK_UNIQUE 6646
#define KVZP_COL_MASK_HASH 6647
#define KVZP_COL_LENGTH_MAX 6648
#define KVZP_COL_BINARY_SCALED 6649
/* Lookup provider and its data source. */
#define KVZP_OPR_LKP_OPERATOR 6672
#define KVZP_OPR_LDS_TABLE 6673
#define KVZP_OPR_LDS_LIBRARY 6674
#define KVZP_OPR_LKP_REPLACE 6675
#define KVZP_OPR_LKP_TRIM 6676
#define KVZP_OPR_LKP_SEED 6677
#define KVZP_OPR_LKP_LIMIT 6678
#define KVZP_OPR_LKP_FLAGS 6679
#define KVZP_OPR_LKP_HASHFLD 6680
#define KVZP_OPR_LKP_CACHE_TEMP_PATH 6681
#define KVZP_OPR_LKP_CACHESIZE 6682
#define KVZP_OPR_LKP_PRESERVE_NULL 6683
#define KVZP_OPR_LKP_PRESERVE_SPACES 6684
#define KVZP_OPR_LDS_USERNAME 6685
#define KVZP_OPR_LDS_PASSWORD 6686
#define KVZP_OPR_LDS_CONNECTION_STRING 6687
#define KVZP_OPR_LDS_SCHEMA 6688
#define KVZP_OPR_LKP_PRESERVE_ZEROLENGTH 6690
#define KVZP_OPR_LKP_NOTFOUND_PRESERVE 6691
#define KVZP_OPR_LKP_SINGLECOL_NULL 6692
#define KVZP_OPR_LKP_SINGLECOL_SPACES 6693
#define KVZP_OPR_LKP_SINGLECOL_ZEROLEN 6694
#define KVZP_OPR_LKP_MULTICOL_NULL 6695
#define KVZP_OPR_LKP_MULTICOL_SPACES 6696
#define KVZP_OPR_LKP_MULTICOL_ZEROLEN 6697
#define KVZP_OPR_LKP_MULTICOL_MIXED 6698
#define KVZP_OPR_LKP_USER_DATA 6798
/* HASH provider. */
#define KVZP_OPR_HASH_MAXVALUE 6716
#define KVZP_OPR_HASH_SEED_LITERAL 6717
#define KVZP_OPR_HASH_SEED_ENVVAR 6718
#define KVZP_OPR_HASH_SEED_RANDOM 6719
#define KVZP_OPR_HASH_SEED_FLDNAME 6720
#define KVZP_OPR_HASH_DSTFLD 6721
#define KVZP_OPR_HASH_TRIM 6722
#define KVZP_OPR_HASH_SEPARATOR 6723
#define KVZP_OPR_HASH_FLAGS 6724
#define KVZP_OPR_HASH_ALGORITHM 6725
#define KVZP_OPR_HASH_SINGLECOL_NULL 6726
#define KVZP_OPR_HASH_SINGLECOL_SPACES 6727
#define KVZP_OPR_HASH_SINGLECOL_ZEROLEN 6728
#define KVZP_OPR_HASH_MULTICOL_NULL 6729
#define KVZP_OPR_HASH_MULTICOL_SPACES 6730
#define KVZP_OPR_HASH_MULTICOL_ZEROLEN 6731
#define KVZP_OPR_HASH_MULTICOL_MIXED 6732
/* AGE provider. */
#define KVZP_OPR_AGE_YEAR 6756
#define KVZP_OPR_AGE_MONTH 6757
#define KVZP_OPR_AGE_WEEK 6758
#define KVZP_OPR_AGE_DAY 6759
#define KVZP_OPR_AGE_SPECIFIC_YEAR 6760
#define KVZP_OPR_AGE_PIVOT 6761
/* Swap providers. */
#define KVZP_OPR_DS_SWAP_COLS 6823
#define KVZP_OPR_DS_SWAP_FIELD 6824
#define KVZP_OPR_DS_SEED 6825
#define KVZP_OPR_DS_LOCKED 6826
#define KVZP_OPR_DS_RATE 6827
#define KVZP_OPR_DS_CONTROL 6828
#define KVZP_OPR_DS_CLASSIFIER 6829
#define KVZP_OPR_DS_SIZE 6831
/* Hash-module client: the seed or "HMAC" passed to mod_hash_init. */
#define KVZP_OPR_HASHLIB_SEED 6873

/* ---- String descriptors ---- */

typedef struct DP_WC_SS {
  KVZP_WCHAR* pWC;
} DP_WC_SS;

typedef struct DP_MC_SS {
  uint8_t dbmsType;
  int32_t codePage; /* KVZP_CODEPAGE_DEFAULT: the enclosing record's default */
  char* pMC;
} DP_MC_SS;

typedef DP_WC_SS DPPRM_NAME_WC_SS;
typedef DP_WC_SS DPPRM_VAL_WC_SS;
typedef DP_WC_SS DPFD_WC_SS;
typedef DP_MC_SS DPFD_MC_SS;

/* ---- Operands ---- */

typedef struct DP_INIT_OP_DEF {
  struct DP_INIT_OP_DEF* pNext;
  KVZP_HEADER hdr;
  uint16_t operandId;
  uint8_t nameForm; /* 'W' UTF-16 */
  int32_t nameBytes;
  DPPRM_NAME_WC_SS* pName;
  int32_t valueKind;
  int32_t valueBytes; /* kinds 2 and 3, without terminator */
  union {
    int32_t iValue;        /* kind 1 */
    DPPRM_VAL_WC_SS* pWC;  /* kind 2 */
    DP_MC_SS* pMC;         /* kind 3 */
    void* pOpaque;         /* other kinds */
    uint64_t raw;
  } value;
} DP_INIT_OP_DEF;

/* Framework copy of an operand; OPRX (for user-written code) has the same
 * layout and points at the texts of the OPRI it was made from. */
typedef struct OPRI {
  struct OPRI* pNext;
  KVZP_HEADER hdr;
  uint16_t operandId;
  void* pReserved1;
  void* pReserved2;
  uint8_t reserved3;
  int32_t reserved4;
  int32_t reserved5;
  int32_t valueKind;
  uint8_t reserved6;
  int32_t reserved7;
  int32_t mbBytes; /* terminator included; kind 3 */
  int32_t wcBytes; /* terminator included; kinds 2 and 3 */
  int32_t iValue;  /* kind 1 */
  KVZP_WCHAR* pWC; /* kinds 2 and 3 (kind 3: converted) */
  char* pMC;       /* kind 3, as given */
  void* pOpaque;   /* other kinds */
} OPRI;

typedef struct OPRX {
  struct OPRX* pNext;
  KVZP_HEADER hdr;
  uint16_t operandId;
  void* pReserved1;
  void* pReserved2;
  uint8_t reserved3;
  int32_t reserved4;
  int32_t reserved5;
  int32_t valueKind;
  uint8_t reserved6;
  int32_t reserved7;
  int32_t mbBytes;
  int32_t wcBytes;
  int32_t iValue;
  KVZP_WCHAR* pWC;
  char* pMC;
  void* pOpaque;
} OPRX;

/* ---- Field definitions ---- */

typedef struct DP_FIELD_DEF {
  struct DP_FIELD_DEF* pNext;
  KVZP_HEADER hdr;
  int16_t dataType;
  int32_t length; /* characters for the character types */
  int32_t precision;
  int16_t scale;
  uint32_t codePage;
  uint8_t dbmsType;
  int32_t nameBytes; /* without terminator */
  uint8_t nameEncoding; /* 'M' multibyte, else UTF-16 */
  void* pName; /* DPFD_WC_SS* or DPFD_MC_SS*; may be null */
} DP_FIELD_DEF;

/* Per-field work area of a built-in provider. The date-time conversions
 * read the parsed format and its item count. */
typedef struct ConvertBlock {
  void* pSlot[4];        /* the provider's own */
  void* pFormatItems;    /* FormatCodeItem list of the field's date-time format */
  int32_t iFormatItemCount;
  int32_t reserved;
} ConvertBlock;

typedef struct FLDI {
  struct FLDI* pNext;
  KVZP_HEADER hdr;
  int16_t dataType;
  int32_t length;
  int32_t precision;
  int16_t scale;
  uint32_t codePage;
  uint8_t dbmsType;
  ConvertBlock* pConvertBlock;
  KVZP_WCHAR* pWCName; /* owned; null when none */
  char* pMCName;       /* owned; only when given multibyte */
  int32_t wcNameBytes; /* terminator included */
  int32_t mcNameBytes; /* terminator included */
} FLDI;

/* The descriptor that the data conversions take: code page (0 UTF-8,
 * -1 the process default, else a CCSID), database type and, for date-time
 * values, the conversion block. A null descriptor counts as code page 0. */
typedef FLDI CodePageDesc;

typedef struct FLDX {
  struct FLDX* pNext;
  KVZP_HEADER hdr;
  int16_t dataType;
  int32_t length;
  int32_t precision;
  int16_t scale;
  uint32_t codePage;
  uint8_t dbmsType;
  KVZP_WCHAR* pWCName; /* points into the FLDI */
  char* pMCName;       /* points into the FLDI */
  int32_t wcNameBytes;
  int32_t mcNameBytes;
} FLDX;

/* ---- Framework parameters and service definitions ---- */

typedef struct DP_FRMW_PARAMS_DEF {
  KVZP_HEADER hdr;
  int16_t operandCount;
  uint8_t dbmsType;
  uint32_t codePage;
  DP_INIT_OP_DEF* pOperands;
} DP_FRMW_PARAMS_DEF;

typedef struct FRPI {
  KVZP_HEADER hdr;
  int16_t operandCount;
  uint8_t dbmsType;
  uint32_t codePage;
  OPRI* pOperands;
} FRPI;

typedef struct DP_SVC_DEF {
  KVZP_HEADER hdr;
  uint8_t reserved;
  uint8_t bCopyToDest;
  int16_t operandCount;
  int16_t fieldCount;
  uint8_t dbmsType;
  uint32_t codePage;
  DP_INIT_OP_DEF* pOperands;
  DP_FIELD_DEF* pFields;
} DP_SVC_DEF;

typedef struct SVCI {
  KVZP_HEADER hdr;
  uint8_t reserved;
  uint8_t bCopyToDest;
  int16_t operandCount;
  int16_t fieldCount;
  uint8_t dbmsType;
  uint32_t codePage;
  OPRI* pOperands;
  FLDI* pFields;
} SVCI;

typedef struct SVCX {
  KVZP_HEADER hdr;
  uint8_t reserved;
  uint8_t bCopyToDest;
  int16_t operandCount;
  int16_t fieldCount;
  uint8_t dbmsType;
  uint32_t codePage;
  OPRX* pOperands;
  FLDX* pFields;
} SVCX;

/* ---- Error entries ---- */

typedef struct ECBD_TOKEN {
  int32_t tokenId; /* 0: slot free */
  KVZP_WCHAR* pText; /* owned, terminated */
} ECBD_TOKEN;

typedef struct ECBD {
  struct ECBD* pNext;
  KVZP_HEADER hdr;
  int16_t tokenCount;
  uint8_t bKept;     /* set: the entry tells of a value that came back as it came */
  uint8_t reserved2;
  int32_t returnCode;
  int32_t rowNumber; /* 1-based; 0 for none */
  ECBD_TOKEN tokens[1]; /* max(tokenCount, 1) slots */
} ECBD;

#define KVZP_ECBD_SIZE(n) (32u + 16u * (uint32_t)((n) > 1 ? (n) : 1))

typedef struct ErrorMessageBlock {
  ECBD* pFirst; /* oldest */
  ECBD* pLast;  /* newest */
  int32_t count;
  uint32_t largestSize;
  uint32_t newestSize;
  int32_t keptCount; /* entries among count with bKept set */
} ErrorMessageBlock;

/* ---- Service control blocks ---- */

struct ProviderEntryPoints;
struct BLKX;

#define KVZP_SWITCH_LITERAL 4097
#define KVZP_SWITCH_COLINDEX 4099
#define KVZP_SWITCH_COLNAME 4100
#define KVZP_SWITCH_NONE 4101

typedef struct SWTI {
  KVZP_HEADER hdr;
  int16_t switchKind; /* 0 when none was named */
  uint8_t reserved[14];
  int32_t columnIndex;
  KVZP_WCHAR* pWCText;
  char* pRawText;
  uint64_t reserved2;
} SWTI;

typedef struct SRCI {
  struct SRCI* pNext;
  int16_t columnIndex; /* -1 until resolved */
  FLDI* pField;
} SRCI;

typedef struct BLKI {
  KVZP_HEADER hdr;
  uint8_t bCopyToDest;
  uint8_t bUserProvider;
  int16_t reserved;
  int16_t flags;
  int16_t method;
  int16_t traceMask;
  int16_t sourceCount;
  int16_t errorLimit;
  uint8_t dbmsType;  /* 0 */
  int32_t codePage;  /* -1 */
  uint32_t handle;   /* 0 until assigned */
  FLDI* pFields;
  struct ProviderEntryPoints* pEntryPoints;
  void* pProviderBlock;
  void* pReserved;
  ErrorMessageBlock* pErrors;
  SWTI switchPart;
  SRCI source;
  struct BLKX* pBlkx;
} BLKI;

typedef struct SRCX {
  struct SRCX* pNext;
  int16_t columnIndex;
  FLDX* pField;
} SRCX;

typedef struct BLKX {
  KVZP_HEADER hdr;
  uint8_t bCopyToDest;
  int16_t flags;
  int16_t method;
  int16_t traceMask;
  int16_t sourceCount;
  int16_t errorLimit;
  uint8_t dbmsType;
  int32_t codePage;
  uint32_t handle;
  FLDX* pFields;
  void* pReserved;
  void* pProviderBlock;
  SRCX source;
} BLKX;

/* ---- Row sets ---- */

typedef struct DP_FIELD_DATA_DEF {
  struct DP_FIELD_DATA_DEF* pNext;
  KVZP_HEADER hdr;
  uint8_t bSrcNull;
  uint8_t bDstNull;
  int32_t srcBytes;
  int32_t dstBufBytes;
  int32_t dstBytesWritten;
  int32_t status;
  void* pSrcBuf;
  void* pDstBuf;
} DP_FIELD_DATA_DEF;

typedef struct DP_ROW_DEF {
  struct DP_ROW_DEF* pNext;
  KVZP_HEADER hdr;
  uint8_t bProcessed;
  uint8_t bHasError;
  int16_t fieldCount;
  DP_FIELD_DATA_DEF* pFields;
} DP_ROW_DEF;

typedef struct DP_ROWSET_DEF {
  KVZP_HEADER hdr;
  int32_t rowCount;
  int32_t currentRow;
  DP_ROW_DEF* pRowDefine;
} DP_ROWSET_DEF;

/* ---- Provider details ---- */

#define KVZP_PRVI_NAME_BYTES 102
#define KVZP_PRVI_DESC_BYTES 514

typedef struct PRVI {
  struct PRVI* pNext;
  KVZP_HEADER hdr;
  uint8_t attr1;
  uint8_t attr2;
  uint16_t attr3;
  uint16_t attr4;
  int32_t nameBufBytes;
  int32_t descBufBytes;
  KVZP_WCHAR* pName;
  KVZP_WCHAR* pDescription;
} PRVI;

typedef struct DP_PROVIDER_INFO_BUFFERS {
  void* pName;
  void* pDescription;
} DP_PROVIDER_INFO_BUFFERS;

typedef struct DP_PROVIDER_INFO_DEF {
  struct DP_PROVIDER_INFO_DEF* pNext;
  uint8_t attr1;
  uint8_t attr2;
  uint16_t attr3;
  uint16_t attr4;
  int32_t nameBufBytes;
  int32_t descBufBytes;
  DP_PROVIDER_INFO_BUFFERS* pBuffers;
} DP_PROVIDER_INFO_DEF;

typedef struct DP_PROVIDER_LIST_DEF {
  KVZP_HEADER hdr;
  uint8_t outputForm; /* 'M' multibyte, else UTF-16 */
  uint8_t dbmsType;
  uint32_t codePage;
  DP_PROVIDER_INFO_DEF* pProviders;
} DP_PROVIDER_LIST_DEF;

/* ---- Formatted-message requests ---- */

#define KVZP_MSG_SOURCE_BYTES 1046
#define KVZP_MSG_TEXT_BYTES 2150
#define KVZP_MSG_BODY_BYTES 3174

typedef struct KVZP_MSG_BUFFERS_W {
  int32_t sourceBytes;
  int32_t textBytes;
  int32_t bodyBytes;
  KVZP_WCHAR* pSource;
  KVZP_WCHAR* pText;
  KVZP_WCHAR* pBody;
} KVZP_MSG_BUFFERS_W;

typedef struct KVZP_MSG_BUFFERS_M {
  uint8_t dbmsType;
  int32_t codePage;
  int32_t sourceBytes;
  int32_t textBytes;
  int32_t bodyBytes;
  char* pSource;
  char* pText;
  char* pBody;
} KVZP_MSG_BUFFERS_M;

typedef struct EMSG {
  KVZP_HEADER hdr;
  uint32_t returnCode; /* used when no entry is given */
  uint32_t reserved;
  ECBD* pEntry;
  uint8_t outputForm; /* 'M' multibyte, else UTF-16 */
  void* pBuffers;     /* KVZP_MSG_BUFFERS_M* or KVZP_MSG_BUFFERS_W* */
} EMSG;

/* ---- Timestamps ---- */

typedef struct KVZPTS {
  int16_t year;
  uint16_t month;
  uint16_t day;
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint32_t fraction;
} KVZPTS;

typedef struct KVZPDate {
  int16_t year;
  uint16_t month;
  uint16_t day;
} KVZPDate;

typedef struct KVZPTime {
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
} KVZPTime;

/* ---- Headers and chains ---- */

/* Fills a header with an eye-catcher and the current version. */
static inline void KvzpSetHeader(KVZP_HEADER* h, const char* eye) {
  h->eyeCatcher[0] = eye[0];
  h->eyeCatcher[1] = eye[1];
  h->eyeCatcher[2] = eye[2];
  h->eyeCatcher[3] = eye[3];
  h->version = KVZP_STRUCT_VERSION;
  h->reserved = 0;
}

/* 0 when a caller's record is of a version this release reads, else 96.
 * The eye-catcher is not checked. */
static inline int KvzpCheckVersion(const KVZP_HEADER* h) {
  return (h != NULL && h->version >= KVZP_MIN_STRUCT_VERSION) ? 0 : KVZP_RC_INVALID_VERSION;
}

#ifdef __cplusplus
}  /* extern "C" */

/* Walks exactly `count` elements of a caller chain: after an element comes
 * its next pointer, or, when that is null, the element that follows it in
 * memory (so a caller may pass linked nodes, an array, or a mix). The
 * visitor returns false to stop early. */
template <typename T, typename Visitor>
inline void KvzpWalkChain(T* first, long count, Visitor&& visit) {
  T* cur = first;
  for (long i = 0; i < count && cur != nullptr; ++i) {
    if (!visit(cur, i)) return;
    cur = (cur->pNext != nullptr) ? cur->pNext : cur + 1;
  }
}
#endif

/* ---- Layout checks (the records are a binary interface) ---- */

#ifdef __cplusplus
#define KVZP_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define KVZP_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

KVZP_STATIC_ASSERT(sizeof(KVZP_HEADER) == 8, "header");
KVZP_STATIC_ASSERT(sizeof(DP_MC_SS) == 16 && offsetof(DP_MC_SS, pMC) == 8, "DP_MC_SS");
KVZP_STATIC_ASSERT(offsetof(DP_INIT_OP_DEF, operandId) == 16 && offsetof(DP_INIT_OP_DEF, nameBytes) == 20 &&
                   offsetof(DP_INIT_OP_DEF, pName) == 24 && offsetof(DP_INIT_OP_DEF, valueKind) == 32 &&
                   offsetof(DP_INIT_OP_DEF, valueBytes) == 36 && offsetof(DP_INIT_OP_DEF, value) == 40 &&
                   sizeof(DP_INIT_OP_DEF) == 48, "DP_INIT_OP_DEF");
KVZP_STATIC_ASSERT(offsetof(OPRI, valueKind) == 52 && offsetof(OPRI, mbBytes) == 64 &&
                   offsetof(OPRI, wcBytes) == 68 && offsetof(OPRI, iValue) == 72 && offsetof(OPRI, pWC) == 80 &&
                   offsetof(OPRI, pMC) == 88 && offsetof(OPRI, pOpaque) == 96 && sizeof(OPRI) == 104, "OPRI");
KVZP_STATIC_ASSERT(sizeof(OPRX) == sizeof(OPRI) && offsetof(OPRX, pOpaque) == offsetof(OPRI, pOpaque), "OPRX");
KVZP_STATIC_ASSERT(offsetof(DP_FIELD_DEF, dataType) == 16 && offsetof(DP_FIELD_DEF, length) == 20 &&
                   offsetof(DP_FIELD_DEF, scale) == 28 && offsetof(DP_FIELD_DEF, codePage) == 32 &&
                   offsetof(DP_FIELD_DEF, dbmsType) == 36 && offsetof(DP_FIELD_DEF, nameBytes) == 40 &&
                   offsetof(DP_FIELD_DEF, nameEncoding) == 44 && offsetof(DP_FIELD_DEF, pName) == 48 &&
                   sizeof(DP_FIELD_DEF) == 56, "DP_FIELD_DEF");
KVZP_STATIC_ASSERT(sizeof(ConvertBlock) == 48 && offsetof(ConvertBlock, pFormatItems) == 32 &&
                   offsetof(ConvertBlock, iFormatItemCount) == 40, "ConvertBlock");
KVZP_STATIC_ASSERT(offsetof(FLDI, pConvertBlock) == 40 && offsetof(FLDI, pWCName) == 48 &&
                   offsetof(FLDI, pMCName) == 56 && offsetof(FLDI, wcNameBytes) == 64 &&
                   sizeof(FLDI) == 72, "FLDI");
KVZP_STATIC_ASSERT(offsetof(FLDX, pWCName) == 40 && offsetof(FLDX, mcNameBytes) == 60 && sizeof(FLDX) == 64, "FLDX");
KVZP_STATIC_ASSERT(offsetof(DP_FRMW_PARAMS_DEF, operandCount) == 8 && offsetof(DP_FRMW_PARAMS_DEF, dbmsType) == 10 &&
                   offsetof(DP_FRMW_PARAMS_DEF, codePage) == 12 && offsetof(DP_FRMW_PARAMS_DEF, pOperands) == 16 &&
                   sizeof(DP_FRMW_PARAMS_DEF) == 24 && sizeof(FRPI) == 24, "FRPA");
KVZP_STATIC_ASSERT(offsetof(DP_SVC_DEF, bCopyToDest) == 9 && offsetof(DP_SVC_DEF, operandCount) == 10 &&
                   offsetof(DP_SVC_DEF, fieldCount) == 12 && offsetof(DP_SVC_DEF, dbmsType) == 14 &&
                   offsetof(DP_SVC_DEF, codePage) == 16 && offsetof(DP_SVC_DEF, pOperands) == 24 &&
                   offsetof(DP_SVC_DEF, pFields) == 32 && sizeof(DP_SVC_DEF) == 40 && sizeof(SVCI) == 40 &&
                   sizeof(SVCX) == 40, "SVCA");
KVZP_STATIC_ASSERT(offsetof(ECBD, tokenCount) == 16 && offsetof(ECBD, bKept) == 18 && offsetof(ECBD, returnCode) == 20 &&
                   offsetof(ECBD, rowNumber) == 24 && offsetof(ECBD, tokens) == 32 && sizeof(ECBD_TOKEN) == 16 &&
                   sizeof(ECBD) == KVZP_ECBD_SIZE(1), "ECBD");
KVZP_STATIC_ASSERT(offsetof(ErrorMessageBlock, count) == 16 && offsetof(ErrorMessageBlock, newestSize) == 24 &&
                   offsetof(ErrorMessageBlock, keptCount) == 28 && sizeof(ErrorMessageBlock) == 32, "ErrorMessageBlock");
KVZP_STATIC_ASSERT(offsetof(SWTI, switchKind) == 8 && offsetof(SWTI, columnIndex) == 24 &&
                   offsetof(SWTI, pWCText) == 32 && offsetof(SWTI, pRawText) == 40 && sizeof(SWTI) == 56, "SWTI");
KVZP_STATIC_ASSERT(sizeof(SRCI) == 24 && offsetof(SRCI, columnIndex) == 8 && offsetof(SRCI, pField) == 16, "SRCI");
KVZP_STATIC_ASSERT(offsetof(BLKI, bCopyToDest) == 8 && offsetof(BLKI, bUserProvider) == 9 &&
                   offsetof(BLKI, flags) == 12 && offsetof(BLKI, method) == 14 && offsetof(BLKI, traceMask) == 16 &&
                   offsetof(BLKI, sourceCount) == 18 && offsetof(BLKI, errorLimit) == 20 &&
                   offsetof(BLKI, dbmsType) == 22 && offsetof(BLKI, codePage) == 24 && offsetof(BLKI, handle) == 28 &&
                   offsetof(BLKI, pFields) == 32 && offsetof(BLKI, pEntryPoints) == 40 &&
                   offsetof(BLKI, pProviderBlock) == 48 && offsetof(BLKI, pErrors) == 64 &&
                   offsetof(BLKI, switchPart) == 72 && offsetof(BLKI, source) == 128 &&
                   offsetof(BLKI, pBlkx) == 152 && sizeof(BLKI) == 160, "BLKI");
KVZP_STATIC_ASSERT(offsetof(BLKX, bCopyToDest) == 8 && offsetof(BLKX, flags) == 10 && offsetof(BLKX, errorLimit) == 18 &&
                   offsetof(BLKX, dbmsType) == 20 && offsetof(BLKX, codePage) == 24 && offsetof(BLKX, handle) == 28 &&
                   offsetof(BLKX, pFields) == 32 && offsetof(BLKX, pProviderBlock) == 48 &&
                   offsetof(BLKX, source) == 56 && sizeof(BLKX) == 80, "BLKX");
KVZP_STATIC_ASSERT(offsetof(DP_FIELD_DATA_DEF, bSrcNull) == 16 && offsetof(DP_FIELD_DATA_DEF, srcBytes) == 20 &&
                   offsetof(DP_FIELD_DATA_DEF, dstBufBytes) == 24 && offsetof(DP_FIELD_DATA_DEF, dstBytesWritten) == 28 &&
                   offsetof(DP_FIELD_DATA_DEF, status) == 32 && offsetof(DP_FIELD_DATA_DEF, pSrcBuf) == 40 &&
                   offsetof(DP_FIELD_DATA_DEF, pDstBuf) == 48 && sizeof(DP_FIELD_DATA_DEF) == 56, "DATA");
KVZP_STATIC_ASSERT(offsetof(DP_ROW_DEF, bProcessed) == 16 && offsetof(DP_ROW_DEF, fieldCount) == 18 &&
                   offsetof(DP_ROW_DEF, pFields) == 24 && sizeof(DP_ROW_DEF) == 32, "ROWD");
KVZP_STATIC_ASSERT(offsetof(DP_ROWSET_DEF, rowCount) == 8 && offsetof(DP_ROWSET_DEF, currentRow) == 12 &&
                   offsetof(DP_ROWSET_DEF, pRowDefine) == 16 && sizeof(DP_ROWSET_DEF) == 24, "RWST");
KVZP_STATIC_ASSERT(offsetof(PRVI, attr1) == 16 && offsetof(PRVI, attr3) == 18 && offsetof(PRVI, nameBufBytes) == 24 &&
                   offsetof(PRVI, pName) == 32 && sizeof(PRVI) == 48, "PRVI");
KVZP_STATIC_ASSERT(offsetof(DP_PROVIDER_INFO_DEF, nameBufBytes) == 16 && offsetof(DP_PROVIDER_INFO_DEF, pBuffers) == 24 &&
                   sizeof(DP_PROVIDER_INFO_DEF) == 32, "DP_PROVIDER_INFO_DEF");
KVZP_STATIC_ASSERT(offsetof(DP_PROVIDER_LIST_DEF, outputForm) == 8 && offsetof(DP_PROVIDER_LIST_DEF, codePage) == 12 &&
                   offsetof(DP_PROVIDER_LIST_DEF, pProviders) == 16, "DP_PROVIDER_LIST_DEF");
KVZP_STATIC_ASSERT(offsetof(EMSG, returnCode) == 8 && offsetof(EMSG, pEntry) == 16 && offsetof(EMSG, outputForm) == 24 &&
                   offsetof(EMSG, pBuffers) == 32 && sizeof(EMSG) == 40, "EMSG");
KVZP_STATIC_ASSERT(offsetof(KVZP_MSG_BUFFERS_W, pSource) == 16 && sizeof(KVZP_MSG_BUFFERS_W) == 40, "buffers W");
KVZP_STATIC_ASSERT(offsetof(KVZP_MSG_BUFFERS_M, codePage) == 4 && offsetof(KVZP_MSG_BUFFERS_M, sourceBytes) == 8 &&
                   offsetof(KVZP_MSG_BUFFERS_M, pSource) == 24 && sizeof(KVZP_MSG_BUFFERS_M) == 48, "buffers M");
KVZP_STATIC_ASSERT(sizeof(KVZPTS) == 16 && offsetof(KVZPTS, fraction) == 12, "KVZPTS");
KVZP_STATIC_ASSERT(sizeof(KVZPDate) == 6 && sizeof(KVZPTime) == 6, "date and time");

#endif
