/* Error handler (KVZPErrorHandler.9.1.so): reads the error lists that its
 * callers keep and formats catalogue messages. No start or end call; the
 * only state is the constant catalogue. Compiles as C and as C++. */
#ifndef KVZP_ERRHANDLER_H
#define KVZP_ERRHANDLER_H

#include <stdint.h>

#include "kvzp_ctrlblk.h"
#include "kvzp_export.h"

KVZP_BEGIN_C

/* Answers besides 0. Conversion codes of the data conversion library pass
 * through in the 'M' form. */
#define KVZP_ERRH_RC_MISSING_ARGUMENT (-1) /* a required pointer is null */
#define KVZP_ERRH_RC_BUFFER_SMALL 64       /* the oldest entry needs more than the largest size told */
/* Shared codes (kvzp_retcodes.h): KVZP_RC_NO_ERRORS for no list or an empty
 * one, KVZP_RC_INVALID_VERSION for an EMSG of version 20 or below,
 * KVZP_RC_MSG_NOT_FOUND for a code without a catalogue record. The names
 * below are the same codes, kept for existing callers. */
#define KVZP_ERRH_RC_NO_ERRORS KVZP_RC_NO_ERRORS
#define KVZP_ERRH_RC_BAD_VERSION KVZP_RC_INVALID_VERSION
#define KVZP_ERRH_RC_NOT_FOUND KVZP_RC_MSG_NOT_FOUND

/* Count (low 16 bits) and largest entry size of a list. 0; 72 for no list.
 * Null out pointers are skipped. */
KVZP_EXPORT int GetErrorCount(ErrorMessageBlock* pList, int16_t* pCount, uint32_t* pLargestSize);

/* Moves the oldest entry into the buffer (sized from the largest entry
 * size): header and slots, then the token texts, slot pointers into the
 * buffer. 0; 72 for no list or an empty one; -1 for no buffer; 64 when the
 * entry needs more than the largest size the list reports. The buffer is
 * written only on 0. */
KVZP_EXPORT int GetError(ErrorMessageBlock* pList, ECBD* pBuffer);

/* Formats an entry into three terminated UTF-16 parts, each cut to
 * (bytes / 2 - 1) characters; a buffer below 2 bytes gets nothing. 0; 7189
 * when the catalogue has no record (nothing written); -1 for no entry or a
 * null buffer of 2 bytes or more. */
KVZP_EXPORT int GetErrorMsg(const ECBD* pEntry, int32_t iReserved, KVZP_WCHAR* pSource, int32_t iSourceBytes,
                            KVZP_WCHAR* pText, int32_t iTextBytes, KVZP_WCHAR* pBody, int32_t iBodyBytes);

/* The EMSG front end of GetErrorMsg: UTF-16 buffers (KVZP_MSG_BUFFERS_W),
 * or multibyte with output form 'M' (KVZP_MSG_BUFFERS_M). 0; 96; 7189
 * (buffers untouched); -1 for no buffer record or a missing buffer; or a
 * conversion code. */
KVZP_EXPORT int GetFormattedErrorMsg(EMSG* pRequest);

KVZP_END_C

#endif
