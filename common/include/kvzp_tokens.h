/* Message token ids and their names. Message texts name a token as
 * %KVZP_TOKID_...%; the formatters look the name up by id in the table
 * below, the trace writes it without the "KVZP_TOKID_" prefix.
 * Compiles as C and as C++. */
#ifndef KVZP_TOKENS_H
#define KVZP_TOKENS_H

#include "kvzp_ctrlblk.h"

#define KVZP_TOKID_UNUSED 0 /* a free token slot */
#define KVZP_TOKID_DATATYPE                 1
#define KVZP_TOKID_PROVIDER                 2
#define KVZP_TOKID_METHOD                   3
#define KVZP_TOKID_COLNAME                  4
#define KVZP_TOKID_SRCDATA                  5
#define KVZP_TOKID_ROW_COUNT                6
#define KVZP_TOKID_ROWS_LIST                7
#define KVZP_TOKID_COLINDEX                 8
#define KVZP_TOKID_ROWDEFINE_COUNT          9
#define KVZP_TOKID_MASK                     10
#define KVZP_TOKID_YEAR                     11
#define KVZP_TOKID_MONTH                    12
#define KVZP_TOKID_DAY                      13
#define KVZP_TOKID_WEEK                     14
#define KVZP_TOKID_CENTURY                  15
#define KVZP_TOKID_DSTDATA                  16
#define KVZP_TOKID_SRC_DATATYPE             17
#define KVZP_TOKID_DST_DATATYPE             18
#define KVZP_TOKID_SRCFORMAT                19
#define KVZP_TOKID_OPERAND_LIST             20
#define KVZP_TOKID_OPERAND_COUNT            21
#define KVZP_TOKID_COL_LIST                 22
#define KVZP_TOKID_COL_COUNT                23
#define KVZP_TOKID_SRC_COLTYPE              24
#define KVZP_TOKID_SRC_COLLIST              25
#define KVZP_TOKID_FLAG                     26
#define KVZP_TOKID_INFO_REQUEST             27
#define KVZP_TOKID_BUFFER_SIZE              28
#define KVZP_TOKID_LIB_NAME                 29
#define KVZP_TOKID_PROC_NAME                30
#define KVZP_TOKID_ENV_VARIABLE             31
#define KVZP_TOKID_ENV_VALUE                32
#define KVZP_TOKID_TRIMCHAR                 33
#define KVZP_TOKID_SEED                     34
#define KVZP_TOKID_SRCLEN                   35
#define KVZP_TOKID_EXPSRCLEN                36
#define KVZP_TOKID_COUNTRY                  37
#define KVZP_TOKID_SEP                      38
#define KVZP_TOKID_NAME1_COLINDEX           39
#define KVZP_TOKID_NAME2_COLINDEX           40
#define KVZP_TOKID_USERPRFX_LEN             41
#define KVZP_TOKID_DOMAIN_LEN               42
#define KVZP_TOKID_HASHSEED_LEN             43
#define KVZP_TOKID_TIMESTAMP                44
#define KVZP_TOKID_SRCDST                   45
#define KVZP_TOKID_PATH                     46
#define KVZP_TOKID_SQLSTATE                 47
#define KVZP_TOKID_SQLCODE                  48
#define KVZP_TOKID_SQLMESSAGE               49
#define KVZP_TOKID_BUF_EXPECTED_LEN         50
#define KVZP_TOKID_ERR_CODE                 51
#define KVZP_TOKID_CHAR_POS                 52
#define KVZP_TOKID_PARMVALUE                53
#define KVZP_TOKID_PARMKEY                  54
#define KVZP_TOKID_ERR_FILE                 56
#define KVZP_TOKID_TRC_FILE                 57
#define KVZP_TOKID_MAX_TRC_FILE_NUM         58
#define KVZP_TOKID_ICU_DIR                  59
#define KVZP_TOKID_ICU_CNV_NAME             60
#define KVZP_TOKID_ICU_CODEPAGE             61
#define KVZP_TOKID_ICU_NEAREST_CODEPAGE     62
#define KVZP_TOKID_ICU_MB_MINBYTES          63
#define KVZP_TOKID_ICU_MB_MAXBYTES          64
#define KVZP_TOKID_ICU_MB_TYPE              65
#define KVZP_TOKID_ICU_MB_AorE              66
#define KVZP_TOKID_ICU_DBMSCODE             67
#define KVZP_TOKID_ICU_ALIAS                68
#define KVZP_TOKID_SP_FILE                  69
#define KVZP_TOKID_ERRMSG                   70
#define KVZP_TOKID_MSG_ID                   71
#define KVZP_TOKID_MSG_SRC                  72
#define KVZP_TOKID_MSG_TEXT                 73
#define KVZP_TOKID_MSG_BODY                 74
#define KVZP_TOKID_ALGO                     75
#define KVZP_TOKID_SERVICE_TOKEN            76
#define KVZP_TOKID_ORA_CHARSET              77
#define KVZP_TOKID_ORA_NCHARSET             78
#define KVZP_TOKID_TABLENAME                79
#define KVZP_TOKID_CODEPAGE                 80
#define KVZP_TOKID_NUMBER_OF_TOKENS 81 /* upper bound of the table */

#define KVZP_TOKID_FIRST 1
#define KVZP_TOKID_LAST 80
#define KVZP_TOKID_TABLE_ROWS 82
#define KVZP_TOKID_PREFIX "KVZP_TOKID_"
#define KVZP_TOKID_PREFIX_LEN 11

/* Names by id. Row 0 and row 81 are the table's bounds; id 55 has no name
 * (empty text), so nothing in a message can name it. */
static const KVZP_WCHAR* const KvzpTokenNames[KVZP_TOKID_TABLE_ROWS] = {
    u"Unused token node", /* 0 */
    u"KVZP_TOKID_DATATYPE", /* 1 */
    u"KVZP_TOKID_PROVIDER", /* 2 */
    u"KVZP_TOKID_METHOD", /* 3 */
    u"KVZP_TOKID_COLNAME", /* 4 */
    u"KVZP_TOKID_SRCDATA", /* 5 */
    u"KVZP_TOKID_ROW_COUNT", /* 6 */
    u"KVZP_TOKID_ROWS_LIST", /* 7 */
    u"KVZP_TOKID_COLINDEX", /* 8 */
    u"KVZP_TOKID_ROWDEFINE_COUNT", /* 9 */
    u"KVZP_TOKID_MASK", /* 10 */
    u"KVZP_TOKID_YEAR", /* 11 */
    u"KVZP_TOKID_MONTH", /* 12 */
    u"KVZP_TOKID_DAY", /* 13 */
    u"KVZP_TOKID_WEEK", /* 14 */
    u"KVZP_TOKID_CENTURY", /* 15 */
    u"KVZP_TOKID_DSTDATA", /* 16 */
    u"KVZP_TOKID_SRC_DATATYPE", /* 17 */
    u"KVZP_TOKID_DST_DATATYPE", /* 18 */
    u"KVZP_TOKID_SRCFORMAT", /* 19 */
    u"KVZP_TOKID_OPERAND_LIST", /* 20 */
    u"KVZP_TOKID_OPERAND_COUNT", /* 21 */
    u"KVZP_TOKID_COL_LIST", /* 22 */
    u"KVZP_TOKID_COL_COUNT", /* 23 */
    u"KVZP_TOKID_SRC_COLTYPE", /* 24 */
    u"KVZP_TOKID_SRC_COLLIST", /* 25 */
    u"KVZP_TOKID_FLAG", /* 26 */
    u"KVZP_TOKID_INFO_REQUEST", /* 27 */
    u"KVZP_TOKID_BUFFER_SIZE", /* 28 */
    u"KVZP_TOKID_LIB_NAME", /* 29 */
    u"KVZP_TOKID_PROC_NAME", /* 30 */
    u"KVZP_TOKID_ENV_VARIABLE", /* 31 */
    u"KVZP_TOKID_ENV_VALUE", /* 32 */
    u"KVZP_TOKID_TRIMCHAR", /* 33 */
    u"KVZP_TOKID_SEED", /* 34 */
    u"KVZP_TOKID_SRCLEN", /* 35 */
    u"KVZP_TOKID_EXPSRCLEN", /* 36 */
    u"KVZP_TOKID_COUNTRY", /* 37 */
    u"KVZP_TOKID_SEP", /* 38 */
    u"KVZP_TOKID_NAME1_COLINDEX", /* 39 */
    u"KVZP_TOKID_NAME2_COLINDEX", /* 40 */
    u"KVZP_TOKID_USERPRFX_LEN", /* 41 */
    u"KVZP_TOKID_DOMAIN_LEN", /* 42 */
    u"KVZP_TOKID_HASHSEED_LEN", /* 43 */
    u"KVZP_TOKID_TIMESTAMP", /* 44 */
    u"KVZP_TOKID_SRCDST", /* 45 */
    u"KVZP_TOKID_PATH", /* 46 */
    u"KVZP_TOKID_SQLSTATE", /* 47 */
    u"KVZP_TOKID_SQLCODE", /* 48 */
    u"KVZP_TOKID_SQLMESSAGE", /* 49 */
    u"KVZP_TOKID_BUF_EXPECTED_LEN", /* 50 */
    u"KVZP_TOKID_ERR_CODE", /* 51 */
    u"KVZP_TOKID_CHAR_POS", /* 52 */
    u"KVZP_TOKID_PARMVALUE", /* 53 */
    u"KVZP_TOKID_PARMKEY", /* 54 */
    u"", /* 55: no name */
    u"KVZP_TOKID_ERR_FILE", /* 56 */
    u"KVZP_TOKID_TRC_FILE", /* 57 */
    u"KVZP_TOKID_MAX_TRC_FILE_NUM", /* 58 */
    u"KVZP_TOKID_ICU_DIR", /* 59 */
    u"KVZP_TOKID_ICU_CNV_NAME", /* 60 */
    u"KVZP_TOKID_ICU_CODEPAGE", /* 61 */
    u"KVZP_TOKID_ICU_NEAREST_CODEPAGE", /* 62 */
    u"KVZP_TOKID_ICU_MB_MINBYTES", /* 63 */
    u"KVZP_TOKID_ICU_MB_MAXBYTES", /* 64 */
    u"KVZP_TOKID_ICU_MB_TYPE", /* 65 */
    u"KVZP_TOKID_ICU_MB_AorE", /* 66 */
    u"KVZP_TOKID_ICU_DBMSCODE", /* 67 */
    u"KVZP_TOKID_ICU_ALIAS", /* 68 */
    u"KVZP_TOKID_SP_FILE", /* 69 */
    u"KVZP_TOKID_ERRMSG", /* 70 */
    u"KVZP_TOKID_MSG_ID", /* 71 */
    u"KVZP_TOKID_MSG_SRC", /* 72 */
    u"KVZP_TOKID_MSG_TEXT", /* 73 */
    u"KVZP_TOKID_MSG_BODY", /* 74 */
    u"KVZP_TOKID_ALGO", /* 75 */
    u"KVZP_TOKID_SERVICE_TOKEN", /* 76 */
    u"KVZP_TOKID_ORA_CHARSET", /* 77 */
    u"KVZP_TOKID_ORA_NCHARSET", /* 78 */
    u"KVZP_TOKID_TABLENAME", /* 79 */
    u"KVZP_TOKID_CODEPAGE", /* 80 */
    u"Number of tokens" /* 81 */
};

/* The name of a valid token id, or NULL when the id is outside 1..80 or
 * has no name. */
static inline const KVZP_WCHAR* KvzpTokenName(int32_t tokenId) {
  if (tokenId < KVZP_TOKID_FIRST || tokenId > KVZP_TOKID_LAST) return NULL;
  return KvzpTokenNames[tokenId][0] != 0 ? KvzpTokenNames[tokenId] : NULL;
}

/* Whether a token's text is a value of the data being masked (a source
 * value, a value derived from it, a masked value): hosts show such tokens
 * only when asked to. KVZP_TOKID_SRCDST names which side ("Source") and is
 * no value; SEED and ENV_VALUE are hidden when the entry is made. */
static inline int KvzpTokenCarriesValue(int32_t tokenId) {
  return tokenId == KVZP_TOKID_SRCDATA || tokenId == KVZP_TOKID_DSTDATA || tokenId == KVZP_TOKID_TIMESTAMP;
}

#endif
