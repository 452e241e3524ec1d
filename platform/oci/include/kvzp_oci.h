/* The Oracle Call Interface as our Oracle pieces use it: types, handles,
 * constants and calls under their documented OCI names and signatures.
 * Built with KVZP_REAL_OCI the client's own headers are used instead;
 * otherwise these declarations are served by KVZPOCISim (over SQLite). */
#ifndef KVZP_OCI_H
#define KVZP_OCI_H

#ifdef KVZP_REAL_OCI
#include <oci.h>
#include <ociextp.h>
#else

#include <stddef.h>

#include "kvzp_export.h"

/* The simulator defines every function below inside extern "C" blocks, so these declarations sit
   between KVZP_BEGIN_C and KVZP_END_C and must keep C linkage to match those definitions. */
KVZP_BEGIN_C

typedef unsigned char ub1;
/* The widths here assume an 8-bit char, a 16-bit short and a 32-bit int. The simulator's attribute
   reader picks ub1, ub2 or ub4 by a size of 1, 2 or 4 bytes, so it relies on these widths. */
typedef signed char sb1;
typedef unsigned short ub2;
typedef signed short sb2;
typedef unsigned int ub4;
typedef signed int sb4;
typedef int sword;
typedef unsigned int uword;
/* Text is passed as bytes in both spellings. Under a UTF-16 character set, each code unit is a
   pair of these bytes and a terminator takes two zero bytes. */
typedef unsigned char OraText;
typedef unsigned char oratext;
typedef void dvoid;

/* Handles and descriptors: opaque. */
typedef struct OCIEnv OCIEnv;
/* Callers hold only pointers. The simulator begins each handle with a header carrying a magic
   value and the handle type, and every entry point checks both before using the handle. */
typedef struct OCIError OCIError;
typedef struct OCISvcCtx OCISvcCtx;
typedef struct OCIServer OCIServer;
typedef struct OCISession OCISession;
typedef struct OCIStmt OCIStmt;
typedef struct OCIBind OCIBind;
typedef struct OCIDefine OCIDefine;
typedef struct OCIDescribe OCIDescribe;
typedef struct OCIParam OCIParam;
typedef struct OCISnapshot OCISnapshot;
typedef struct OCIDateTime OCIDateTime;
/* Defined by the simulator's external-procedure code with its own magic value. It does not share
   the common handle header. */
typedef struct OCIExtProcContext OCIExtProcContext;

/* An Oracle NUMBER: a length byte, the exponent byte and base-100 digits. */
#define OCI_NUMBER_SIZE 22
typedef struct OCINumber {
  /* A plain fixed byte array, so an OCINumber can be copied and used as a buffer of
     sizeof(OCINumber) bytes. */
  ub1 OCINumberPart[OCI_NUMBER_SIZE];
} OCINumber;

/* Status codes. */
#define OCI_SUCCESS 0
/* The simulator answers OCI_INVALID_HANDLE for a bad or mistyped handle, or a null output pointer,
   without writing an error record. OCI_ERROR always comes with an ORA record in the error handle
   when one was given. OCIErrorGet answers OCI_NO_DATA when there is no record. */
#define OCI_SUCCESS_WITH_INFO 1
#define OCI_NO_DATA 100
#define OCI_ERROR (-1)
#define OCI_INVALID_HANDLE (-2)

/* Modes. */
#define OCI_DEFAULT 0x00000000
/* OCIEnvNlsCreate ignores its mode, and the simulator locks its environment's registries whatever
   mode is passed. */
#define OCI_THREADED 0x00000001
/* OCI_CRED_RDBMS is the only credential type OCISessionBegin accepts; any other value fails as a
   denied logon. */
#define OCI_CRED_RDBMS 1
#define OCI_NTV_SYNTAX 1
#define OCI_FETCH_NEXT 0x02

/* Handle types. */
#define OCI_HTYPE_ENV 1
/* These values are the type tags stored in each handle. OCIHandleAlloc makes error,
   service-context, statement, describe, server and session handles. OCIHandleFree refuses bind and
   define handles, because the statement owns them. */
#define OCI_HTYPE_ERROR 2
#define OCI_HTYPE_SVCCTX 3
#define OCI_HTYPE_STMT 4
#define OCI_HTYPE_BIND 5
#define OCI_HTYPE_DEFINE 6
#define OCI_HTYPE_DESCRIBE 7
#define OCI_HTYPE_SERVER 8
#define OCI_HTYPE_SESSION 9

/* Descriptor types. */
#define OCI_DTYPE_PARAM 53
/* OCIDescriptorAlloc makes only the three timestamp kinds. Parameter descriptors come from
   OCIAttrGet and OCIParamGet, and OCI_DTYPE_PARAM is also the type passed when reading their
   attributes. */
#define OCI_DTYPE_TIMESTAMP 68
#define OCI_DTYPE_TIMESTAMP_TZ 69
#define OCI_DTYPE_TIMESTAMP_LTZ 70

/* Attributes (their meaning depends on the handle type). */
#define OCI_ATTR_DATA_SIZE 1
#define OCI_ATTR_DATA_TYPE 2
#define OCI_ATTR_NAME 4
#define OCI_ATTR_PRECISION 5
#define OCI_ATTR_SCALE 6
#define OCI_ATTR_IS_NULL 7
/* Attribute numbers repeat across handle types: OCI_ATTR_SERVER equals OCI_ATTR_SCALE (6) and
   OCI_ATTR_SESSION equals OCI_ATTR_IS_NULL (7). OCIAttrSet and OCIAttrGet switch on the handle
   type first, so the overlap never collides. */
#define OCI_ATTR_SERVER 6
#define OCI_ATTR_SESSION 7
#define OCI_ATTR_USERNAME 22
#define OCI_ATTR_PASSWORD 23
#define OCI_ATTR_CHARSET_ID 31
#define OCI_ATTR_CHARSET_FORM 32
/* On a table parameter, NUM_COLS yields the column count as a ub2. LIST_COLUMNS yields a new
   column-list parameter, which OCIParamGet indexes from 1. */
#define OCI_ATTR_NUM_COLS 102
#define OCI_ATTR_LIST_COLUMNS 103
/* Read from a describe handle after OCIDescribeAny. Each read allocates a fresh table parameter. */
#define OCI_ATTR_PARAM 124
#define OCI_ATTR_CHAR_USED 285
#define OCI_ATTR_CHAR_SIZE 286

/* Describe. */
#define OCI_OTYPE_NAME 1
#define OCI_PTYPE_TABLE 1

/* Character-set forms. */
#define SQLCS_IMPLICIT 1
/* A bind or define accepts only these two forms through OCIAttrSet; any other value fails with
   ORA-12704. */
#define SQLCS_NCHAR 2

/* External data types. */
#define SQLT_CHR 1
/* Codes for the external type of a bind or define buffer. Column descriptions also report a
   column's type through OCI_ATTR_DATA_TYPE as a ub2. */
#define SQLT_NUM 2
#define SQLT_INT 3
#define SQLT_FLT 4
#define SQLT_STR 5
#define SQLT_VNU 6
#define SQLT_DAT 12
#define SQLT_BFLOAT 21
#define SQLT_BDOUBLE 22
#define SQLT_AFC 96
#define SQLT_IBFLOAT 100
#define SQLT_IBDOUBLE 101
#define SQLT_TIMESTAMP 187
#define SQLT_TIMESTAMP_TZ 188
#define SQLT_INTERVAL_YM 189
#define SQLT_INTERVAL_DS 190
#define SQLT_TIMESTAMP_LTZ 232

/* OCINumber integer flags. */
#define OCI_NUMBER_UNSIGNED 0
/* Tells OCINumberToInt and OCINumberFromInt whether the native integer's bits are read or written
   as signed or unsigned. */
#define OCI_NUMBER_SIGNED 2

/* External-procedure answers. */
#define OCIEXTPROC_SUCCESS 0
/* ociepmsg returns these values as its size_t result. */
#define OCIEXTPROC_ERROR 1

/* Environment, handles, descriptors. */
KVZP_EXPORT sword OCIEnvNlsCreate(OCIEnv** envhpp, ub4 mode, dvoid* ctxp,
                                  dvoid* (*malocfp)(dvoid* ctxp, size_t size),
                                  dvoid* (*ralocfp)(dvoid* ctxp, dvoid* memptr, size_t newsize),
                                  void (*mfreefp)(dvoid* ctxp, dvoid* memptr), size_t xtramemsz,
                                  dvoid** usrmempp, ub2 charset, ub2 ncharset);
/* The parent must be an environment handle, and xtramem_sz must be 0; usrmempp, if given, is set
   to null. */
KVZP_EXPORT sword OCIHandleAlloc(const dvoid* parenth, dvoid** hndlpp, ub4 type, size_t xtramem_sz,
                                 dvoid** usrmempp);
/* Freeing the environment also frees every handle, parameter and date-time still registered under
   it. */
KVZP_EXPORT sword OCIHandleFree(dvoid* hndlp, ub4 type);
KVZP_EXPORT sword OCIDescriptorAlloc(const dvoid* parenth, dvoid** descpp, ub4 type, size_t xtramem_sz,
                                     dvoid** usrmempp);
KVZP_EXPORT sword OCIDescriptorFree(dvoid* descp, ub4 type);
KVZP_EXPORT sword OCIAttrSet(dvoid* trgthndlp, ub4 trghndltyp, dvoid* attributep, ub4 size, ub4 attrtype,
                             OCIError* errhp);
KVZP_EXPORT sword OCIAttrGet(const dvoid* trgthndlp, ub4 trghndltyp, dvoid* attributep, ub4* sizep,
                             ub4 attrtype, OCIError* errhp);
/* Only record 1 exists. The text is written in the environment's character set and truncated to
   fit bufsiz with its terminator. */
KVZP_EXPORT sword OCIErrorGet(dvoid* hndlp, ub4 recordno, OraText* sqlstate, sb4* errcodep, OraText* bufp,
                              ub4 bufsiz, ub4 type);
/* Writes the name only for a fixed set of ids; an unknown id, or a buffer too small for the name
   and its zero, answers OCI_ERROR. */
KVZP_EXPORT sword OCINlsCharSetIdToName(dvoid* envhp, oratext* buf, size_t buflen, ub2 id);

/* Connection. */
KVZP_EXPORT sword OCIServerAttach(OCIServer* srvhp, OCIError* errhp, const OraText* dblink, sb4 dblink_len,
                                  ub4 mode);
/* Needs a service context whose server is attached and a session holding a non-empty user name and
   password. */
KVZP_EXPORT sword OCISessionBegin(OCISvcCtx* svchp, OCIError* errhp, OCISession* usrhp, ub4 credt,
                                  ub4 mode);
KVZP_EXPORT sword OCISessionEnd(OCISvcCtx* svchp, OCIError* errhp, OCISession* usrhp, ub4 mode);

/* Statements. */
KVZP_EXPORT sword OCIStmtPrepare2(OCISvcCtx* svchp, OCIStmt** stmtp, OCIError* errhp, const OraText* stmt,
                                  ub4 stmt_len, const OraText* key, ub4 keylen, ub4 language, ub4 mode);
KVZP_EXPORT sword OCIBindByPos(OCIStmt* stmtp, OCIBind** bindp, OCIError* errhp, ub4 position,
                               dvoid* valuep, sb4 value_sz, ub2 dty, dvoid* indp, ub2* alenp, ub2* rcodep,
                               ub4 maxarr_len, ub4* curelep, ub4 mode);
KVZP_EXPORT sword OCIDefineByPos(OCIStmt* stmtp, OCIDefine** defnp, OCIError* errhp, ub4 position,
                                 dvoid* valuep, sb4 value_sz, ub2 dty, dvoid* indp, ub2* rlenp,
                                 ub2* rcodep, ub4 mode);
KVZP_EXPORT sword OCIStmtExecute(OCISvcCtx* svchp, OCIStmt* stmtp, OCIError* errhp, ub4 iters,
                                 ub4 rowoff, const OCISnapshot* snap_in, OCISnapshot* snap_out,
                                 ub4 mode);
KVZP_EXPORT sword OCIStmtFetch2(OCIStmt* stmtp, OCIError* errhp, ub4 nrows, ub2 orientation,
                                sb4 fetchOffset, ub4 mode);

/* Description. */
KVZP_EXPORT sword OCIDescribeAny(OCISvcCtx* svchp, OCIError* errhp, dvoid* objptr, ub4 objnm_len,
                                 ub1 objptr_typ, ub1 info_level, ub1 objtyp, OCIDescribe* dschp);
KVZP_EXPORT sword OCIParamGet(const dvoid* hndlp, ub4 htype, OCIError* errhp, dvoid** parmdpp, ub4 pos);

/* Date-time descriptors. */
KVZP_EXPORT sword OCIDateTimeConstruct(dvoid* hndl, OCIError* err, OCIDateTime* datetime, sb2 year,
                                       ub1 month, ub1 day, ub1 hour, ub1 min, ub1 sec, ub4 fsec,
                                       OraText* timezone, size_t timezone_length);
KVZP_EXPORT sword OCIDateTimeGetDate(dvoid* hndl, OCIError* err, const OCIDateTime* date, sb2* year,
                                     ub1* month, ub1* day);
KVZP_EXPORT sword OCIDateTimeGetTime(dvoid* hndl, OCIError* err, OCIDateTime* datetime, ub1* hour,
                                     ub1* min, ub1* sec, ub4* fsec);

/* Numbers. */
KVZP_EXPORT sword OCINumberToInt(OCIError* err, const OCINumber* number, uword rsl_length, uword rsl_flag,
                                 dvoid* rsl);
KVZP_EXPORT sword OCINumberFromInt(OCIError* err, const dvoid* inum, uword inum_length, uword inum_s_flag,
                                   OCINumber* number);
KVZP_EXPORT sword OCINumberToReal(OCIError* err, const OCINumber* number, uword rsl_length, dvoid* rsl);
KVZP_EXPORT sword OCINumberFromReal(OCIError* err, const dvoid* rnum, uword rnum_length, OCINumber* number);
KVZP_EXPORT sword OCINumberToText(OCIError* err, const OCINumber* number, const OraText* fmt,
                                  ub4 fmt_length, const OraText* nls_params, ub4 nls_p_length,
                                  ub4* buf_size, OraText* buf);
KVZP_EXPORT sword OCINumberFromText(OCIError* err, const OraText* str, ub4 str_length, const OraText* fmt,
                                    ub4 fmt_length, const OraText* nls_params, ub4 nls_p_length,
                                    OCINumber* number);

/* External-procedure context (OCIExtProcGetEnv, OCIExtProcRaiseExcpWithMsg,
 * OCIExtProcAllocCallMemory). */
KVZP_EXPORT sword ociepgoe(OCIExtProcContext* with_context, OCIEnv** envh, OCISvcCtx** svch,
                           OCIError** errh);
KVZP_EXPORT size_t ociepmsg(OCIExtProcContext* with_context, int error_number, oratext* error_message,
                            size_t len);
KVZP_EXPORT dvoid* ociepacm(OCIExtProcContext* with_context, size_t amount);

/* Code that uses the documented names calls the short exported symbols through these macros. */
#define OCIExtProcGetEnv ociepgoe
#define OCIExtProcRaiseExcpWithMsg ociepmsg
#define OCIExtProcAllocCallMemory ociepacm

/* Closes the C-linkage bracket opened above. */
KVZP_END_C

#endif /* KVZP_REAL_OCI */
#endif
