/* Copies of control blocks between the caller's forms (A), the framework's
 * own forms (I, which own their texts, all in UTF-16) and the forms handed
 * to user-written code (X, which share the texts of their I form), and
 * their release. Each Fill/Copy function fills a record the caller has
 * allocated, zeroed and given its header, unless said otherwise. 0 on
 * success; -1 for a null record argument; else the code listed.
 * Compiles as C and as C++. */
#ifndef KVZP_CTLCOPY_H
#define KVZP_CTLCOPY_H

#include "kvzp_ctrlblk.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KVZP_RC_PARM_LEN_NEGATIVE 82   /* "Parameter value buffer length is less then zero" */
#define KVZP_RC_PARM_WC_NOMEM 78       /* no memory for the UTF-16 value of an operand */
#define KVZP_RC_PARM_MB_NOMEM 89       /* no memory for the multibyte value of an operand */
#define KVZP_RC_FLDNAME_LEN_BAD 83     /* "Field name buffer length is equal to or less then zero" */
#define KVZP_RC_FLDNAME_WC_NOMEM 84    /* no memory for a UTF-16 column name */
#define KVZP_RC_FLDNAME_MB_NOMEM 85    /* no memory for a multibyte column name */
#define KVZP_RC_FLDX_NOMEM 99          /* no memory for a field definition block */
#define KVZP_RC_SRCX_NOMEM 100         /* no memory for a source field node */
#define KVZP_RC_OPRX_NOMEM 102         /* no memory for a parameter block */

/* Caller operand to internal operand; texts are copied, multibyte texts
 * converted to UTF-16 in their code page (0x80000000: the defaults given).
 * 82, 78, 89 or a conversion code. On failure the OPRI keeps the texts
 * already attached; its owner frees pWC and pMC. */
int FillOperandI(const DP_INIT_OP_DEF* src, OPRI* dst, int32_t defaultCodePage, uint8_t defaultDbmsType);

/* Caller field definition to internal field. 83, 84, 85 or a conversion
 * code. On failure the FLDI keeps the names already attached. */
int FillFieldI(const DP_FIELD_DEF* src, FLDI* dst, int32_t defaultCodePage, uint8_t defaultDbmsType);

/* Deep copy of an internal field (names copied; next cleared; the
 * conversion block pointer copied as it is). -1, 84, 85. */
int CopyFieldI(FLDI* dst, const FLDI* src);

/* A provider's details into the caller's entry: names converted to
 * multibyte for form 'M', else copied as UTF-16. Both texts are always
 * terminated within their buffers. -1 or a conversion code. */
int FillProviderDetails(DP_PROVIDER_INFO_DEF* entry, const PRVI* prvi, int32_t codePage, uint8_t dbmsType,
                        uint8_t form);

/* Service control block to its X form; the BLKX must arrive zeroed.
 * -1, 99, 100; on failure both chains of the BLKX are left empty. */
int KVZPCnvCtrlBlkFromIToX(const BLKI* blki, BLKX* blkx);

/* Internal field / operand to the X form; texts are shared, not copied. */
int FillFieldX(const FLDI* fldi, FLDX* fldx);
int FillOperandX(const OPRI* opri, OPRX* oprx);

/* Service definition to its X form: the field chain is the BLKX's (may be
 * null), the operands are new OPRX nodes. -1, 102. */
int FillServiceX(const BLKX* blkx, const SVCI* svci, SVCX* svcx);

/* Free an X control block with its FLDX chain and source nodes / an SVCX
 * with its OPRX chain (both themselves heap records). Texts are left to
 * their I forms. Always 0. */
int FreeCtrlBlkX(BLKX* blkx);
int FreeServiceX(SVCX* svcx);

/* Frees a chain of nodes whose first field is the next pointer. */
int FreeList(void* first);

#ifdef __cplusplus
}
#endif

#endif
