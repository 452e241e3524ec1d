/* Writing a destination cell whole: a value that does not fit its room,
 * a terminated form's terminator included, fails its cell with nothing
 * written, never cut or left unterminated with success. */
#ifndef KVZP_PRVWRITE_H
#define KVZP_PRVWRITE_H

#include <stdint.h>

#include "kvzp_ctrlblk.h"
#include "kvzp_dataconv.h"

/* The bytes of a terminated form's terminator: 1 for VARCHAR_SZ and
 * DATETIME_SZ, 2 for WVARCHAR_SZ and DATETIME_WSZ, 0 for other types. */
int32_t KvzpPrvTerminatorBytes(int16_t dataType);

/* The from-text conversions of the terminated forms as a destination cell
 * takes them: those of the data conversion library
 * (KVZPCnvWVarcharSzToVarcharSz, KVZPCnvWVarcharSzToWVarcharSzOut,
 * KVZPCnvKVZPTSToVarcharSz, KVZPCnvKVZPTSToWVarcharSzOut; output lengths in
 * bytes, terminator excluded), except that a result leaving no room for its
 * terminator did not fit (KVZP_RC_TRUNCATED) and that a failure answers
 * *outputLength 0. */
int KvzpPrvWVarcharSzToVarcharSz(const void* source, int32_t* sourceLength, void* destination,
                                 int32_t destinationSize, int32_t* outputLength, const CodePageDesc* desc);
int KvzpPrvWVarcharSzToWVarcharSzOut(const void* source, int32_t* sourceLength, void* destination,
                                     int32_t destinationSize, int32_t* outputLength, const CodePageDesc* desc);
int KvzpPrvTSToVarcharSz(const void* source, int32_t* sourceLength, void* destination, int32_t destinationSize,
                         int32_t* outputLength, const CodePageDesc* desc);
int KvzpPrvTSToWVarcharSzOut(const void* source, int32_t* sourceLength, void* destination, int32_t destinationSize,
                             int32_t* outputLength, const CodePageDesc* desc);

/* A result of `bytes` bytes (terminator excluded) written with answer `rc`
 * into `room` bytes of a destination of the data type: KVZP_RC_TRUNCATED
 * where the answer is 0 but a terminated form has no room left for its
 * terminator, else `rc`. */
int KvzpPrvWholeAnswer(int16_t dataType, int rc, int32_t bytes, int32_t room);

/* The end of a cell whose write failed: no byte counted as written and,
 * with bCopyToDest, its destination buffer cleared, so that nothing in it
 * reads as a value. */
void KvzpPrvClearFailedWrite(const BLKI* block, DP_FIELD_DATA_DEF* cell);

/* Copies a cell's source value, as it came, whole into its destination
 * (bCopyToDest set): the value's bytes in the field's form (a terminated
 * form up to and with its terminator, a prefixed form with its prefix, a
 * fixed form its srcBytes, of which the zero padding may stay out). 0 with
 * dstBytesWritten the bytes copied; KVZP_RC_TRUNCATED when the value does
 * not fit the destination: nothing copied, dstBytesWritten 0, the buffer
 * cleared. 0 and nothing done without bCopyToDest, a source or a
 * destination. */
int KvzpPrvCopySourceWhole(const BLKI* block, int16_t dataType, DP_FIELD_DATA_DEF* cell);

#endif
