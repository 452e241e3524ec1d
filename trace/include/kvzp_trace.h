/* Diagnostic trace (KVZPTraceLib.9.1.so): one UTF-8 CSV file per start,
 * one line per traced event, written under one process-wide lock.
 *
 * A line is built in three steps: KVZPTraceStart creates a record with the
 * fixed columns, KVZPTraceTokenCapture adds each message token as NAME=value,
 * KVZPTraceEnd writes the line and frees the record. Compiles as C and C++. */
#ifndef KVZP_TRACE_H
#define KVZP_TRACE_H

#include <stdint.h>
#include <stdio.h>
#include "kvzp_ctrlblk.h"
#include "kvzp_export.h"

KVZP_BEGIN_C

enum {
  KVZP_TRC_RC_RECORD_NO_MEMORY = 6912, /* no memory for a trace record */
  KVZP_TRC_RC_TEMP_PATH = 6913,        /* the temporary directory cannot be had */
  KVZP_TRC_RC_DIR_CONVERT = 6914,      /* the UTF-16 directory does not convert */
  KVZP_TRC_RC_CREATE_FILE = 6915,      /* the file cannot be created */
  KVZP_TRC_RC_FILE_PROPERTIES = 6916,  /* a trace file's time cannot be read */
  KVZP_TRC_RC_PATH_NO_MEMORY = 6917,   /* no memory for the path */
  KVZP_TRC_RC_DIR_LENGTH = 6918,       /* a directory length of 0 or below */
  KVZP_TRC_RC_NAME_LENGTH = 6919,      /* a file name length of 0 or below */
  KVZP_TRC_RC_NAME_CONVERT = 6920      /* the UTF-16 file name does not convert */
};

/* Answers of KVZPTraceTokenCapture besides 0 and -1. */
#define KVZP_TRC_TOKEN_BAD_ID 1   /* token id outside 1..80 */
#define KVZP_TRC_TOKEN_NO_SLOT 2  /* every declared slot is taken */
#define KVZP_TRC_TOKEN_BAD_TYPE 3 /* a data type without a text form */

/* Message types. */
#define KVZP_TRC_ERROR 1
#define KVZP_TRC_WARNING 2
#define KVZP_TRC_INFO 4
#define KVZP_TRC_INFO_ALWAYS 8 /* written regardless of a caller's trace mask */

/* Highest generated file number when the caller gives 0. */
#define KVZP_TRC_DEFAULT_MAX_FILE_NUMBER 99

/* The library's process-wide state; callers read the first two fields. */
typedef struct TraceAnchorBlock {
  FILE* pTraceFile;          /* the open trace file, null when none */
  char* pszTracePath;        /* full path of the trace file, terminated */
  int32_t iPathBufferSize;   /* bytes of the path buffer */
  int32_t iMaxFileNumber;    /* highest number of a generated name */
  uint8_t bStarted;          /* what KVZPIsTraceInitialized answers */
} TraceAnchorBlock;

/* One pending line; owned by the caller until KVZPTraceEnd. */
typedef struct TraceRecord TraceRecord;

/* Opens the trace file and writes its header. Each pair is a text and its
 * length in bytes; a null text is not given. The name is the first given of
 * the single-byte name, the UTF-16 name, KVZPTRCNAME, else the generated
 * "KVZP<pid>_<n>.trc" (n cycling 1..maximum, 0 meaning 99); the directory
 * likewise of the single-byte directory, the UTF-16 directory, KVZPTRCL,
 * else the temporary directory. A file is created with mode 0600; an
 * existing one is reused only when it is a regular file of this user that
 * has no other link, and is then truncated. */
KVZP_EXPORT int KVZPTraceInit(const KVZP_WCHAR* pwszDirectory, int32_t iWDirectoryBytes,
                              const char* pszDirectory, int32_t iDirectoryBytes,
                              const KVZP_WCHAR* pwszFileName, int32_t iWFileNameBytes,
                              const char* pszFileName, int32_t iFileNameBytes,
                              int32_t iMaxFileNumber);
/* Closes the file and ends the started state; answers the lock's destruction. */
KVZP_EXPORT int KVZPTraceTerm(void);
/* Creates a record with max(token count, 1) slots; *ppRecord is null on
 * failure. Texts are borrowed and must stay valid until KVZPTraceEnd. */
KVZP_EXPORT int KVZPTraceStart(int32_t iRow, int16_t sMessageType, int32_t iMessageCode,
                               int32_t iServiceToken, int16_t sTokenCount,
                               const char* pszComponent, const char* pszFunction,
                               const char* pszUserText, TraceRecord** ppRecord);
/* Adds one token, rendered by data type (iLength: bytes of CHAR and WCHAR
 * values). The values of KVZP_TOKID_SEED and KVZP_TOKID_ENV_VALUE are never
 * written; they show as <HIDDEN>. */
KVZP_EXPORT int KVZPTraceTokenCapture(TraceRecord* pRecord, const void* pValue, int16_t sDataType,
                                      int32_t iTokenId, int32_t iLength);
/* Writes the record as one line and frees it (also when the line fails).
 * A null record answers 0; with no trace started the answer is -1. */
KVZP_EXPORT int KVZPTraceEnd(TraceRecord* pRecord);
KVZP_EXPORT uint8_t KVZPIsTraceInitialized(void);
KVZP_EXPORT TraceAnchorBlock* GetTraceAncBlk(void);

KVZP_END_C

#endif
