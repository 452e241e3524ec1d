/*
 * Copies caller-given operand and field definitions into internal records, turning multibyte texts
 * into terminated copies plus UTF-16 conversions that the record then owns. Builds the FLDX, SRCX
 * and OPRX chains handed to user-written code from the internal block and service records, and
 * copies provider texts into caller buffers. The X records share name and value pointers with the
 * internal records instead of duplicating them, so the X chains must be freed (FreeCtrlBlkX,
 * FreeServiceX) while the internal records still own those texts. An SVCX borrows the field chain
 * of its BLKX, so it is unusable once that BLKX is freed.
 */
#include "kvzp_ctlcopy.h"

#include "kvzp_dataconv.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Code page and database type of a multibyte text: the descriptor's own,
// or the enclosing record's defaults when it carries 0x80000000.
void MakeDesc(CodePageDesc* desc, const DP_MC_SS* mc, int32_t defaultCodePage, uint8_t defaultDbmsType) {
  // Zeroed first so that every descriptor field other than the code page and database type is 0
  // for the conversion.
  memset(desc, 0, sizeof *desc);
  if (mc->codePage == KVZP_CODEPAGE_DEFAULT) {
    desc->codePage = static_cast<uint32_t>(defaultCodePage);
    desc->dbmsType = defaultDbmsType;
  } else {
    desc->codePage = static_cast<uint32_t>(mc->codePage);
    desc->dbmsType = mc->dbmsType;
  }
}

// Terminated copy of `bytes` bytes of UTF-16 text. The buffer is rounded up
// to whole units so that the terminator is a full zero unit. Null when
// there is no memory.
KVZP_WCHAR* NewWideCopy(const KVZP_WCHAR* src, size_t bytes, int32_t* bufBytes) {
  // The pad byte keeps the terminator unit-aligned: 5 bytes give 8 (one zero pad byte, then a zero
  // unit at bytes 6-7), and 6 bytes also give 8.
  size_t alloc = bytes + 2 + (bytes & 1);
  // The size is handed back as an int32 byte count, so anything larger is refused like a failed
  // allocation.
  if (alloc > static_cast<size_t>(INT32_MAX)) return nullptr;
  // calloc leaves the pad byte and the terminator zero, so only the text itself has to be copied.
  KVZP_WCHAR* copy = static_cast<KVZP_WCHAR*>(calloc(alloc, 1));
  if (copy == nullptr) return nullptr;
  memcpy(copy, src, bytes);
  *bufBytes = static_cast<int32_t>(alloc);
  return copy;
}

// A multibyte text converted to a new UTF-16 text: the terminated copy of
// the bytes goes to *mb (mbNoMem when it cannot be allocated), the UTF-16
// text to *wc (wcNoMem). The pointers are set as soon as each buffer
// exists, so that the caller's record owns them even on failure.
int ConvertMultibyte(const char* text, int32_t bytes, const DP_MC_SS* mc, int32_t defaultCodePage,
                     uint8_t defaultDbmsType, char** mb, int32_t* mbBytes, KVZP_WCHAR** wc, int32_t* wcBytes,
                     int mbNoMem, int wcNoMem) {
  size_t n = static_cast<size_t>(bytes);
  if (n + 1 > static_cast<size_t>(INT32_MAX)) return mbNoMem;  // its size must fit the byte count
  char* copy = static_cast<char*>(calloc(n + 1, 1));
  if (copy == nullptr) return mbNoMem;
  memcpy(copy, text, n);
  *mb = copy;
  *mbBytes = bytes + 1;

  // A UTF-16 unit per byte at most, and a terminator.
  if (n + 1 > static_cast<size_t>(INT32_MAX) / sizeof(KVZP_WCHAR)) return wcNoMem;
  KVZP_WCHAR* wide = static_cast<KVZP_WCHAR*>(calloc(n + 1, sizeof(KVZP_WCHAR)));
  if (wide == nullptr) return wcNoMem;
  *wc = wide;

  CodePageDesc desc;
  MakeDesc(&desc, mc, defaultCodePage, defaultDbmsType);
  int32_t chars = 0;
  int32_t sourceLength = bytes;
  // The capacity is the wide buffer's full size in bytes; sourceLength is passed by address and
  // may be changed by the conversion, which is why a local copy of the count is used.
  int rc = KVZPCnvCharToWVarcharSz(copy, &sourceLength, wide, static_cast<int32_t>((n + 1) * sizeof(KVZP_WCHAR)),
                                   &chars, &desc);
  // A failed conversion returns with both buffers already stored in the caller's record, which
  // must free them; *wcBytes is left as it was.
  if (rc != 0) return rc;
  // The count is clamped to the n units before the terminator, so *wcBytes never claims more than
  // the buffer: with n 10, a reported 12 becomes 10 and *wcBytes 22, the allocation's size.
  if (chars < 0 || static_cast<size_t>(chars) > n) chars = static_cast<int32_t>(n);
  *wcBytes = (chars + 1) * static_cast<int32_t>(sizeof(KVZP_WCHAR));
  return 0;
}

// Units of a UTF-16 text up to its terminator, at most `max`.
size_t BoundedLength(const KVZP_WCHAR* text, size_t max) {
  size_t n = 0;
  // A null text has length 0, so CopyProviderText writes an empty, zero-filled result.
  if (text == nullptr) return 0;
  while (n < max && text[n] != 0) ++n;
  return n;
}

// One provider text into the caller's buffer of `dstBytes` bytes, always
// terminated there. `src` lies in a PRVI buffer of `srcBytes` bytes.
int CopyProviderText(const KVZP_WCHAR* src, int32_t srcBytes, void* dst, int32_t dstBytes, uint8_t form,
                     int32_t codePage, uint8_t dbmsType) {
  // With nothing to write into, the call succeeds without touching anything.
  if (dst == nullptr || dstBytes <= 0) return 0;
  // Bytes are halved to units, so 7 bytes allow at most 3 units; a count of 0 or below gives an
  // empty text.
  size_t srcUnits = BoundedLength(src, srcBytes > 0 ? static_cast<size_t>(srcBytes) / 2 : 0);

  if (form == KVZP_ENC_MULTIBYTE) {
    // A terminated copy, so that the conversion never reads past the PRVI.
    KVZP_WCHAR* text = static_cast<KVZP_WCHAR*>(calloc(srcUnits + 1, sizeof(KVZP_WCHAR)));
    if (text == nullptr) return -1;
    if (srcUnits > 0) memcpy(text, src, srcUnits * sizeof(KVZP_WCHAR));
    CodePageDesc desc;
    memset(&desc, 0, sizeof desc);
    desc.codePage = static_cast<uint32_t>(codePage);
    desc.dbmsType = dbmsType;
    char* out = static_cast<char*>(dst);
    int32_t written = 0;
    // One byte is kept for the terminator: a text that fills the capacity
    // is not terminated by the conversion.
    int32_t sourceLength = srcBytes;
    int rc = KVZPCnvWVarcharSzToVarcharSz(text, &sourceLength, out, dstBytes - 1, &written, &desc);
    // The last byte is zeroed whatever the conversion answered, so even a failed conversion leaves
    // a terminated buffer.
    out[dstBytes - 1] = 0;
    free(text);
    return rc;
  }

  KVZP_WCHAR* out = static_cast<KVZP_WCHAR*>(dst);
  // Units the destination holds; an odd byte count leaves its last byte unused (7 bytes give 3
  // units).
  size_t span = static_cast<size_t>(dstBytes) / 2;
  if (span == 0) return 0;
  // One unit is kept for the terminator: 10 source units into 4 units of room copy 3.
  size_t n = srcUnits < span - 1 ? srcUnits : span - 1;
  for (size_t i = 0; i < n; ++i) out[i] = src[i];
  // The whole rest of the buffer is zeroed, not just one terminator unit.
  for (size_t i = n; i < span; ++i) out[i] = 0;
  return 0;
}

// The FLDX at a 0-based index; the first for an index of 0 or below, null
// past the end of the chain.
FLDX* FldxAt(FLDX* first, int16_t index) {
  FLDX* cur = first;
  // Stops at a null link, so an index past the chain yields null; the loop does not run for an
  // index of 0 or below.
  for (int16_t i = 0; i < index && cur != nullptr; ++i) cur = cur->pNext;
  return cur;
}

// Frees only the heap SRCX nodes; callers pass the link after the node embedded in the BLKX.
void FreeSourceNodes(SRCX* first) {
  while (first != nullptr) {
    SRCX* next = first->pNext;
    free(first);
    first = next;
  }
}

// Frees the nodes only; their name pointers belong to the FLDI records they were filled from.
void FreeFldxChain(FLDX* first) {
  while (first != nullptr) {
    FLDX* next = first->pNext;
    free(first);
    first = next;
  }
}

}  // namespace

extern "C" {

// The value is taken by its kind: an integer is copied, a wide text is duplicated with a
// terminator, a multibyte text gets a terminated copy and a UTF-16 conversion, and any other kind
// shares the caller's pointer.
int FillOperandI(const DP_INIT_OP_DEF* src, OPRI* dst, int32_t defaultCodePage, uint8_t defaultDbmsType) {
  if (src == nullptr || dst == nullptr) return -1;
  dst->operandId = src->operandId;
  dst->valueKind = src->valueKind;

  switch (src->valueKind) {
    case KVZP_OPVAL_NONE:
      return 0;
    case KVZP_OPVAL_INT:
      dst->iValue = src->value.iValue;
      return 0;
    case KVZP_OPVAL_WSTR: {
      // A negative count returns before the record's text fields are reset.
      if (src->valueBytes < 0) return KVZP_RC_PARM_LEN_NEGATIVE;
      const DPPRM_VAL_WC_SS* desc = src->value.pWC;
      dst->wcBytes = 0;
      dst->pWC = nullptr;
      // Fields are reset first, so an absent or empty value leaves a null text with 0 bytes and
      // still succeeds.
      if (desc == nullptr || desc->pWC == nullptr || src->valueBytes == 0) return 0;
      int32_t bytes = 0;
      // wcBytes becomes the allocated size with terminator and pad, so a value of 6 bytes records
      // 8.
      KVZP_WCHAR* copy = NewWideCopy(desc->pWC, static_cast<size_t>(src->valueBytes), &bytes);
      if (copy == nullptr) return KVZP_RC_PARM_WC_NOMEM;
      dst->pWC = copy;
      dst->wcBytes = bytes;
      return 0;
    }
    case KVZP_OPVAL_MBSTR: {
      if (src->valueBytes < 0) return KVZP_RC_PARM_LEN_NEGATIVE;
      const DP_MC_SS* mc = src->value.pMC;
      dst->mbBytes = 0;
      dst->wcBytes = 0;
      dst->pMC = nullptr;
      dst->pWC = nullptr;
      if (mc == nullptr || mc->pMC == nullptr || src->valueBytes == 0) return 0;
      // On failure any buffer already allocated stays in the record for its owner to free.
      return ConvertMultibyte(mc->pMC, src->valueBytes, mc, defaultCodePage, defaultDbmsType, &dst->pMC,
                              &dst->mbBytes, &dst->pWC, &dst->wcBytes, KVZP_RC_PARM_MB_NOMEM, KVZP_RC_PARM_WC_NOMEM);
    }
    default:
      // The pointer is shared, not copied; the caller's object must outlive the record.
      dst->pOpaque = src->value.pOpaque;
      return 0;
  }
}

// The scalar attributes are always copied, even when the name then fails.
int FillFieldI(const DP_FIELD_DEF* src, FLDI* dst, int32_t defaultCodePage, uint8_t defaultDbmsType) {
  if (src == nullptr || dst == nullptr) return -1;
  dst->dataType = src->dataType;
  dst->length = src->length;
  dst->precision = src->precision;
  dst->scale = src->scale;
  dst->codePage = src->codePage;
  dst->dbmsType = src->dbmsType;

  if (src->nameEncoding == KVZP_ENC_MULTIBYTE) {
    const DPFD_MC_SS* mc = static_cast<const DPFD_MC_SS*>(src->pName);
    if (mc == nullptr || mc->pMC == nullptr) return 0;
    // A multibyte name needs a positive count, since its conversion works from the byte count
    // alone.
    if (src->nameBytes <= 0) return KVZP_RC_FLDNAME_LEN_BAD;
    return ConvertMultibyte(mc->pMC, src->nameBytes, mc, defaultCodePage, defaultDbmsType, &dst->pMCName,
                            &dst->mcNameBytes, &dst->pWCName, &dst->wcNameBytes, KVZP_RC_FLDNAME_MB_NOMEM,
                            KVZP_RC_FLDNAME_WC_NOMEM);
  }

  const DPFD_WC_SS* wc = static_cast<const DPFD_WC_SS*>(src->pName);
  // A missing name succeeds with the record's name pointers untouched.
  if (wc == nullptr || wc->pWC == nullptr) return 0;
  // A byte count of 0 is an empty name; a negative one is refused as the
  // multibyte form refuses it.
  if (src->nameBytes < 0) return KVZP_RC_FLDNAME_LEN_BAD;
  int32_t bytes = 0;
  // A count of 0 still allocates 2 bytes, giving an empty terminated name with wcNameBytes 2.
  KVZP_WCHAR* copy = NewWideCopy(wc->pWC, static_cast<size_t>(src->nameBytes), &bytes);
  if (copy == nullptr) return KVZP_RC_FLDNAME_WC_NOMEM;
  dst->pWCName = copy;
  dst->wcNameBytes = bytes;
  return 0;
}

int CopyFieldI(FLDI* dst, const FLDI* src) {
  if (dst == nullptr || src == nullptr) return -1;
  *dst = *src;
  // The link and both name pointers are cleared before any allocation, so a failed copy never
  // leaves the destination pointing at the source's buffers.
  dst->pNext = nullptr;
  dst->pWCName = nullptr;
  dst->pMCName = nullptr;

  char* mb = nullptr;
  KVZP_WCHAR* wc = nullptr;
  int rc = 0;
  // A name with a pointer but a count of 0 stays null in the copy.
  if (src->pMCName != nullptr && src->mcNameBytes > 0) {
    mb = static_cast<char*>(calloc(static_cast<size_t>(src->mcNameBytes), 1));
    if (mb == nullptr)
      rc = KVZP_RC_FLDNAME_MB_NOMEM;
    else
      memcpy(mb, src->pMCName, static_cast<size_t>(src->mcNameBytes));
  }
  // Skipped after a multibyte failure, so at most one allocation has to be undone.
  if (rc == 0 && src->pWCName != nullptr && src->wcNameBytes > 0) {
    wc = static_cast<KVZP_WCHAR*>(calloc(static_cast<size_t>(src->wcNameBytes), 1));
    if (wc == nullptr)
      rc = KVZP_RC_FLDNAME_WC_NOMEM;
    else
      memcpy(wc, src->pWCName, static_cast<size_t>(src->wcNameBytes));
  }
  // On failure the destination keeps the scalar copy with both names null.
  if (rc != 0) {
    free(mb);
    free(wc);
    return rc;
  }
  dst->pMCName = mb;
  dst->pWCName = wc;
  return 0;
}

int FillProviderDetails(DP_PROVIDER_INFO_DEF* entry, const PRVI* prvi, int32_t codePage, uint8_t dbmsType,
                        uint8_t form) {
  if (entry == nullptr || prvi == nullptr) return -1;
  // The attributes are copied before the buffers are checked, so they are set even when -1 is
  // returned.
  entry->attr1 = prvi->attr1;
  entry->attr2 = prvi->attr2;
  entry->attr3 = prvi->attr3;
  entry->attr4 = prvi->attr4;
  if (entry->pBuffers == nullptr) return -1;

  // A failing name conversion returns at once, leaving the description buffer unwritten.
  int rc = CopyProviderText(prvi->pName, prvi->nameBufBytes, entry->pBuffers->pName, entry->nameBufBytes, form,
                            codePage, dbmsType);
  if (rc != 0) return rc;
  return CopyProviderText(prvi->pDescription, prvi->descBufBytes, entry->pBuffers->pDescription,
                          entry->descBufBytes, form, codePage, dbmsType);
}

int FillFieldX(const FLDI* fldi, FLDX* fldx) {
  if (fldi == nullptr || fldx == nullptr) return -1;
  // The name pointers and byte counts are shared with the FLDI, not duplicated; pNext is cleared
  // for the caller to link.
  KvzpSetHeader(&fldx->hdr, KVZP_EYE_FLDX);
  fldx->dataType = fldi->dataType;
  fldx->length = fldi->length;
  fldx->precision = fldi->precision;
  fldx->scale = fldi->scale;
  fldx->codePage = fldi->codePage;
  fldx->dbmsType = fldi->dbmsType;
  fldx->pWCName = fldi->pWCName;
  fldx->pMCName = fldi->pMCName;
  fldx->wcNameBytes = fldi->wcNameBytes;
  fldx->mcNameBytes = fldi->mcNameBytes;
  fldx->pNext = nullptr;
  return 0;
}

int FillOperandX(const OPRI* opri, OPRX* oprx) {
  if (opri == nullptr || oprx == nullptr) return -1;
  // Shares the operand's value pointers with the OPRI; the OPRX owns none of them.
  KvzpSetHeader(&oprx->hdr, KVZP_EYE_OPRX);
  oprx->operandId = opri->operandId;
  oprx->pReserved1 = opri->pReserved1;
  oprx->pReserved2 = opri->pReserved2;
  oprx->reserved3 = opri->reserved3;
  oprx->reserved4 = opri->reserved4;
  oprx->reserved5 = opri->reserved5;
  oprx->valueKind = opri->valueKind;
  oprx->reserved6 = opri->reserved6;
  oprx->reserved7 = opri->reserved7;
  oprx->mbBytes = opri->mbBytes;
  oprx->wcBytes = opri->wcBytes;
  oprx->iValue = opri->iValue;
  oprx->pWC = opri->pWC;
  oprx->pMC = opri->pMC;
  oprx->pOpaque = opri->pOpaque;
  return 0;
}

// Builds the field chain first, then mirrors the source list, because each source's pField must
// point into the new chain.
int KVZPCnvCtrlBlkFromIToX(const BLKI* blki, BLKX* blkx) {
  if (blki == nullptr || blkx == nullptr) return -1;
  KvzpSetHeader(&blkx->hdr, KVZP_EYE_BLKX);
  blkx->bCopyToDest = blki->bCopyToDest;
  blkx->flags = blki->flags;
  blkx->method = blki->method;
  blkx->traceMask = blki->traceMask;
  blkx->sourceCount = blki->sourceCount;
  blkx->errorLimit = blki->errorLimit;
  blkx->dbmsType = blki->dbmsType;
  blkx->codePage = blki->codePage;
  blkx->handle = blki->handle;
  blkx->pProviderBlock = blki->pReserved;

  int rc = 0;
  FLDX* tail = nullptr;
  // Appending at the tail keeps the order, so FLDX index i is FLDI index i, which FldxAt relies
  // on.
  for (const FLDI* f = blki->pFields; f != nullptr; f = f->pNext) {
    FLDX* x = static_cast<FLDX*>(calloc(1, sizeof(FLDX)));
    if (x == nullptr) {
      rc = KVZP_RC_FLDX_NOMEM;
      break;
    }
    FillFieldX(f, x);
    if (tail == nullptr)
      blkx->pFields = x;
    else
      tail->pNext = x;
    tail = x;
  }

  if (rc == 0) {
    SRCX* cur = &blkx->source;
    // The first SRCI maps to the SRCX embedded in the BLKX; each later one reuses a node already
    // linked there, or allocates one.
    for (const SRCI* s = &blki->source; s != nullptr; s = s->pNext) {
      if (s != &blki->source) {
        if (cur->pNext == nullptr) {
          cur->pNext = static_cast<SRCX*>(calloc(1, sizeof(SRCX)));
          if (cur->pNext == nullptr) {
            rc = KVZP_RC_SRCX_NOMEM;
            break;
          }
        }
        cur = cur->pNext;
      }
      cur->columnIndex = s->columnIndex;
      // An index past the chain gives a null field: with 3 fields, index 5 yields null, while
      // index -1 yields the first.
      cur->pField = FldxAt(blkx->pFields, s->columnIndex);
    }
  }

  // On failure the field chain and the heap source nodes are freed and the embedded source zeroed;
  // the header and scalar fields stay set.
  if (rc != 0) {
    FreeSourceNodes(blkx->source.pNext);
    FreeFldxChain(blkx->pFields);
    blkx->pFields = nullptr;
    memset(&blkx->source, 0, sizeof blkx->source);
  }
  return rc;
}

int FillServiceX(const BLKX* blkx, const SVCI* svci, SVCX* svcx) {
  if (svci == nullptr || svcx == nullptr) return -1;
  KvzpSetHeader(&svcx->hdr, KVZP_EYE_SVCX);
  svcx->reserved = svci->reserved;
  svcx->bCopyToDest = svci->bCopyToDest;
  svcx->operandCount = svci->operandCount;
  svcx->fieldCount = svci->fieldCount;
  svcx->dbmsType = svci->dbmsType;
  svcx->codePage = svci->codePage;
  // The field chain is borrowed from the BLKX, not copied, so FreeServiceX leaves it alone.
  svcx->pFields = blkx != nullptr ? blkx->pFields : nullptr;
  svcx->pOperands = nullptr;

  OPRX* tail = nullptr;
  for (const OPRI* o = svci->pOperands; o != nullptr; o = o->pNext) {
    OPRX* x = static_cast<OPRX*>(calloc(1, sizeof(OPRX)));
    if (x == nullptr) {
      // A failed allocation frees the operands built so far and leaves pOperands null; the scalar
      // fields stay set.
      FreeList(svcx->pOperands);
      svcx->pOperands = nullptr;
      return KVZP_RC_OPRX_NOMEM;
    }
    FillOperandX(o, x);
    if (tail == nullptr)
      svcx->pOperands = x;
    else
      tail->pNext = x;
    tail = x;
  }
  return 0;
}

int FreeCtrlBlkX(BLKX* blkx) {
  if (blkx == nullptr) return 0;
  // Only the nodes and the block are freed; names, values and the provider block belong to the
  // internal records.
  FreeFldxChain(blkx->pFields);
  FreeSourceNodes(blkx->source.pNext);
  free(blkx);
  return 0;
}

int FreeServiceX(SVCX* svcx) {
  if (svcx == nullptr) return 0;
  // pFields is not freed here because it is the BLKX's chain.
  FreeList(svcx->pOperands);
  free(svcx);
  return 0;
}

// Each node's first pointer-sized bytes are taken as its link, so the list's node type must have
// its link as its first member.
int FreeList(void* first) {
  void* node = first;
  while (node != nullptr) {
    void* next;
    // memcpy reads the link without a cast to a pointer type, which makes no assumption about the
    // node's type; a null list answers 0 at once.
    memcpy(&next, node, sizeof next);
    free(node);
    node = next;
  }
  return 0;
}

}  // extern "C"
