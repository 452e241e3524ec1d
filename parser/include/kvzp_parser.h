/* Parser library (KVZPParser.9.1.so): turns a masking specification into
 * key/value items in two passes over a Params block (count and measure,
 * then fill; see kvzp_kvpair.h) and keeps each thread's syntax errors.
 * Compiles as C and as C++. */
#ifndef KVZP_PARSER_H
#define KVZP_PARSER_H

#include <stdint.h>

#include "kvzp_ctrlblk.h"
#include "kvzp_export.h"
#include "kvzp_kvpair.h"

KVZP_BEGIN_C

/* Answers and error records of the parser. */
#define KVZP_PRS_RC_NO_TEXT_MEMORY 7089  /* no memory for the converted text */
#define KVZP_PRS_RC_BAD_LENGTH 7090      /* iStringBytes 0 or less */
#define KVZP_PRS_RC_NO_TEXT 7091         /* no Params, no descriptor or no text */
#define KVZP_PRS_RC_BAD_STRING_TYPE 7092 /* cStringType not 'M', 'W' or 0 */
#define KVZP_PRS_RC_ARRAY_OVERFLOW 7093  /* item dropped: the array is full */
#define KVZP_PRS_RC_CONVERSION 7095      /* code-page conversion failed */
#define KVZP_PRS_RC_AT_END 7099          /* syntax error at the end of the text */
#define KVZP_PRS_RC_TRUNCATED 7103       /* an item was cut */
#define KVZP_PRS_RC_SYNTAX 7139          /* syntax error at a character position */
#define KVZP_PRS_RC_BAD_SEPARATOR 7140   /* options not separated by a comma */
#define KVZP_PRS_RC_NO_ERROR_LIST 7143   /* no memory for the error list */
#define KVZP_PRS_RC_PARSE_ERROR 7148     /* the parse queued error records */
#define KVZP_PRS_RC_COLUMNS_TWICE 7164   /* a column-naming option given again with other columns */
/* The thread has no parser error list: KVZP_RC_NO_ERRORS (kvzp_retcodes.h);
 * the name below is kept for existing callers. */
#define KVZP_PRS_RC_NO_ERRORS KVZP_RC_NO_ERRORS

/* Counted start and stop of the library. */
KVZP_EXPORT int Parser_Init(void);
KVZP_EXPORT int Parser_Term(void);

/* Parses one specification: counting pass when pKeyValueArr is null,
 * filling pass otherwise. 0; 7148 when error records were queued; or a
 * code of the table above, 96 or the environment library's. */
KVZP_EXPORT int Parser_Service(Params* pParams);

/* The calling thread's error records (of its latest Parser_Service). */
KVZP_EXPORT int Parser_GetErrorCount(int16_t* piCount, int32_t* piLargestBytes);
KVZP_EXPORT int Parser_GetError(ECBD* pBuffer);
KVZP_EXPORT int Parser_GetFormattedErrorMsg(EMSG* pRequest);

KVZP_END_C

#endif
