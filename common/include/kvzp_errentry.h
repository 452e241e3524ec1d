/* Error entries (ECBD) and error lists (ErrorMessageBlock): appending an
 * entry, attaching its message tokens, freeing a list. Compiles as C and
 * as C++. */
#ifndef KVZP_ERRENTRY_H
#define KVZP_ERRENTRY_H

#include "kvzp_ctrlblk.h"
#include "kvzp_tokens.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Results of the token functions besides 0 and -1. */
#define KVZP_TOKEN_RC_BAD_ID 1      /* token id above 80 */
#define KVZP_TOKEN_RC_NO_SLOT 2     /* every declared slot is taken */
#define KVZP_TOKEN_RC_BAD_TYPE 3    /* a data type that has no text form */

/* Room of the rendered texts, in bytes. */
#define KVZP_TOKEN_INT_BYTES 24
#define KVZP_TOKEN_SMALLINT_BYTES 14
#define KVZP_TOKEN_TS_BYTES 100
#define KVZP_TOKEN_NULL_BYTES 14
#define KVZP_TOKEN_HIDDEN_BYTES 18 /* "<HIDDEN>", the text of a seed or its variable's value */

/* Appends an entry with `tokenCount` token slots to the list (the
 * instance's list for AddErrorEntry). 0, or -1 for a null list or no
 * memory. */
int AddErrorEntry(BLKI* blk, int32_t rowNumber, int32_t messageNumber, int16_t tokenCount);
int AddErrorEntryToBlock(ErrorMessageBlock* list, int32_t rowNumber, int32_t messageNumber, int16_t tokenCount);

/* Attaches one token to the newest entry, its value rendered as UTF-16 text
 * by data type. `valueLength` is read only by CHAR, WCHAR and their
 * date-time twins (bytes). 0; -1 null list, no memory, or no value for a
 * non-character type; 1 token id above 80; 2 no free slot; 3 a type that
 * has no text form. The values of KVZP_TOKID_SEED and KVZP_TOKID_ENV_VALUE
 * are never kept: their text is "<HIDDEN>". */
int AddErrorToken(BLKI* blk, const void* value, int16_t dataType, int32_t tokenId, int32_t valueLength);
int AddErrorTokenToBlock(ErrorMessageBlock* list, const void* value, int16_t dataType, int32_t tokenId,
                         int32_t valueLength);

/* Marks the entries appended after `mark` (every entry when `mark` is
 * null) as telling of a value that came back as it came (kept as asked, or
 * copied through): they keep their message and tokens but are not errors,
 * and CountedErrorEntries leaves them out. Null list: no-op. */
void KeepErrorEntriesAfter(ErrorMessageBlock* list, const ECBD* mark);

/* The entries of the list that are errors: all but the kept ones (0 for a
 * null list). */
int32_t CountedErrorEntries(const ErrorMessageBlock* list);

/* Frees every entry with its token texts, then the list. Null: no-op. */
int FreeErrorMessageBlock(ErrorMessageBlock* list);

#ifdef __cplusplus
}
#endif

#endif
