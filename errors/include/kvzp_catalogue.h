/* The compiled message catalogue: one constant record per message number,
 * sorted ascending by return code. The table itself is generated at build
 * time from the catalogue data file. Compiles as C and as C++. */
#ifndef KVZP_CATALOGUE_H
#define KVZP_CATALOGUE_H

#include <stdint.h>

#include "kvzp_ctrlblk.h" /* KVZP_WCHAR */

#ifdef __cplusplus
extern "C" {
#endif

/* Product-family prefix of every message id. */
#define KVZP_CATALOGUE_PREFIX "UJX"
/* The error handler's answer for a return code without a record is
 * KVZP_RC_MSG_NOT_FOUND (kvzp_retcodes.h). */
/* Longest message text of a record, in UTF-16 units. */
#define KVZP_CATALOGUE_MAX_TEXT 1075

typedef struct KVZP_CATALOGUE_RECORD {
  int32_t returnCode;             /* the message number; unique */
  const char* numberText;         /* digits of the message id (at least four) */
  char severity;                  /* 'E', 'W' or 'I' */
  const char* source;             /* name of the reporting component (ASCII) */
  const KVZP_WCHAR* text;         /* may hold %KVZP_TOKID_name% placeholders */
  const KVZP_WCHAR* explanation;  /* never null; may be empty */
  const KVZP_WCHAR* systemAction; /* never null; may be empty */
  const KVZP_WCHAR* userResponse; /* never null; may be empty */
} KVZP_CATALOGUE_RECORD;

/* The records, ascending by return code, and their number. */
extern const KVZP_CATALOGUE_RECORD kvzpCatalogueRecords[];
extern const int32_t kvzpCatalogueCount;

/* Binary search by return code; null when the catalogue has no record. */
const KVZP_CATALOGUE_RECORD* KVZPCatalogueFind(int32_t returnCode);

#ifdef __cplusplus
}
#endif

#endif /* KVZP_CATALOGUE_H */
