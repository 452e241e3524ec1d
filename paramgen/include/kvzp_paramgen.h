/* Parameter generator (KVZPAdapter.9.1.so): turns the key/value items of a
 * parsed masking specification into the framework's service request (the
 * operand and field chains of a DP_SVC_DEF) and names the provider.
 * Compiles as C and as C++. */
#ifndef KVZP_PARAMGEN_H
#define KVZP_PARAMGEN_H

#include <stdint.h>

#include "kvzp_ctrlblk.h"
#include "kvzp_export.h"
#include "kvzp_kvpair.h"

KVZP_BEGIN_C

/* Message numbers of the parameter generator. */
#define KVZP_PG_RC_FIELD_NOMEM 7039       /* field definition not allocated (token: key) */
#define KVZP_PG_RC_FLDNAME_DESC_NOMEM 7040 /* UTF-16 name descriptor (token: name) */
#define KVZP_PG_RC_VALUE_DESC_NOMEM 7041  /* operand text descriptor (token: value) */
#define KVZP_PG_RC_VALUE_BUF_NOMEM 7042   /* operand text buffer (token: value or "<Null>") */
#define KVZP_PG_RC_OPERAND_NOMEM 7043     /* operand node (token: key, if any) */
#define KVZP_PG_RC_FLDNAME_BUF_NOMEM 7044 /* UTF-16 name buffer (token: name) */
#define KVZP_PG_RC_PARTS_NO_CLOSE 7045    /* PARTS: "(" without ")" (token: value) */
#define KVZP_PG_RC_BAD_VALUE 7046         /* PARTS without "(", for another provider, or a bad part */
#define KVZP_PG_RC_BAD_INDEX 7047         /* more field definitions than the request can count */
#define KVZP_PG_RC_ERRLIST_NOMEM 7048     /* the error list itself (no record) */
#define KVZP_PG_RC_NO_HASH_FIELDS 7049    /* HASH without source and without a named field */
#define KVZP_PG_RC_NOT_INTEGER 7050       /* a value or FLDDEF number is not an integer */
#define KVZP_PG_RC_NID_FORMAT 7051        /* reserved: an undecodable national-identifier format */
#define KVZP_PG_RC_MC_DESC_NOMEM 7052     /* multibyte name descriptor (token: name) */
#define KVZP_PG_RC_MC_BUF_NOMEM 7053      /* multibyte name buffer (token: name) */
#define KVZP_PG_RC_MC_CONVERT 7054        /* name not convertible (tokens: name, code page) */
#define KVZP_PG_RC_NAMED_TWICE 7055       /* a field definition given a second, other name (tokens: FLDDEFn, names) */

/* Answers besides the message numbers. */
#define KVZP_PG_RC_MISSING_ARGUMENT (-1)  /* a null request, Params or service definition */
/* Shared codes (kvzp_retcodes.h): KVZP_RC_NO_ERRORS when the calling thread
 * has no error list, KVZP_RC_TRUNCATED when the provider code does not fit
 * its buffer. The names below are the same codes, kept for existing callers. */
#define KVZP_PG_RC_NO_LIST KVZP_RC_NO_ERRORS
#define KVZP_PG_RC_CODE_TOO_LONG KVZP_RC_TRUNCATED

/* Counted start: the first also creates the library lock and starts the
 * environment library. 0 or the failing call's code; a failed first start
 * undoes only the steps that succeeded. */
KVZP_EXPORT int ParmGen_Init(void);

/* Counted stop: the last frees every thread's error list and ends the
 * environment library. A stop without an outstanding start is refused with
 * the OS services' code for a missing mutex (1305) and changes nothing. */
KVZP_EXPORT int ParmGen_Term(void);

/* Fills the caller's zeroed DP_SVC_DEF from the items of pRequest->pParams
 * and writes the provider code. 0 or a message number; on failure the
 * chains are freed (both heads null) and the records stay on the calling
 * thread's error list. */
KVZP_EXPORT int ParmGen_Service(ParmGenDef* pRequest);

/* Frees the operand and field chains of a service definition that
 * ParmGen_Service filled; both heads end null, the counts are kept.
 * Always 0 (also for null). */
KVZP_EXPORT int ParmGen_Clean(DP_SVC_DEF* pSvcDef);

/* The calling thread's error list, as the error handler reads it: 72 when
 * the thread has none, the environment library's code when its thread block
 * cannot be had. */
KVZP_EXPORT int ParmGen_GetErrorCount(int16_t* pCount, int32_t* pLargestSize);
KVZP_EXPORT int ParmGen_GetError(ECBD* pBuffer);
/* Formats a message from the error handler's catalogue (no list involved). */
KVZP_EXPORT int ParmGen_GetFormattedErrorMsg(EMSG* pRequest);

KVZP_END_C

#endif
