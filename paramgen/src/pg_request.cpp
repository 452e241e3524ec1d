// Operand nodes, text values, error records and the chain release shared by
// the request walk, the item mapping and the defaults.
#include <climits>
#include <cstdlib>
#include <cstring>

#include "kvzp_dcnv_number.h"
#include "kvzp_errentry.h"
#include "pg_internal.h"

namespace {

// Six units, the count passed with it when a failed value has no text of its own.
const KVZP_WCHAR kNullToken[] = u"<Null>";

// Releases a node and all it owns: a string value's text buffer goes before its descriptor, which
// holds the only pointer to it; other value kinds own no memory.
void FreeOperand(DP_INIT_OP_DEF* op) {
  switch (op->valueKind) {
    case KVZP_OPVAL_WSTR:
      if (op->value.pWC != nullptr) {
        free(op->value.pWC->pWC);
        free(op->value.pWC);
      }
      break;
    case KVZP_OPVAL_MBSTR:
      if (op->value.pMC != nullptr) {
        free(op->value.pMC->pMC);
        free(op->value.pMC);
      }
      break;
    default:
      break;
  }
  if (op->pName != nullptr) {
    free(op->pName->pWC);
    free(op->pName);
  }
  free(op);
}

// The name is freed through the descriptor type that nameEncoding selects, multibyte or wide.
void FreeField(DP_FIELD_DEF* field) {
  if (field->pName != nullptr) {
    if (field->nameEncoding == KVZP_ENC_MULTIBYTE)
      free(static_cast<DPFD_MC_SS*>(field->pName)->pMC);
    else
      free(static_cast<DPFD_WC_SS*>(field->pName)->pWC);
    free(field->pName);
  }
  free(field);
}

}  // namespace

void PgRequestStart(PgRequest* req, DP_SVC_DEF* svc, ErrorMessageBlock* errors, int32_t providerType,
                    bool userProvider) {
  // Zeroes every member, so chain tail, spare node, counts and marks all start empty.
  memset(req, 0, sizeof *req);
  req->svc = svc;
  req->errors = errors;
  req->providerType = providerType;
  req->userProvider = userProvider;
}

// Makes an empty node, links it at the chain's tail and parks it as the spare; key, when given,
// names the item in the out-of-memory error.
int PgAppendSpare(PgRequest* req, const PgItem* key) {
  auto* node = static_cast<DP_INIT_OP_DEF*>(PgAlloc(KVZP_PG_OPERAND_BYTES));
  if (node == nullptr) {
    if (key != nullptr)
      PgRecordText(req->errors, KVZP_PG_RC_OPERAND_NOMEM, KVZP_TOKID_PARMKEY, key->key, key->keyUnits);
    else
      PgRecord(req->errors, KVZP_PG_RC_OPERAND_NOMEM);
    return KVZP_PG_RC_OPERAND_NOMEM;
  }
  KvzpSetHeader(&node->hdr, KVZP_EYE_OPRA);
  // With no tail yet the node becomes the head of the service's operand chain.
  if (req->last == nullptr)
    req->svc->pOperands = node;
  else
    req->last->pNext = node;
  req->last = node;
  req->spare = node;
  return 0;
}

// Hands out the spare node and counts it, making a new spare first if the last was taken; the node
// is already linked, so the caller only fills it.
int PgTakeNode(PgRequest* req, const PgItem* key, DP_INIT_OP_DEF** node) {
  // The service definition counts its operands in 16 bits.
  if (req->operandCount >= INT16_MAX) {
    if (key != nullptr)
      PgRecordText(req->errors, KVZP_PG_RC_OPERAND_NOMEM, KVZP_TOKID_PARMKEY, key->key, key->keyUnits);
    else
      PgRecord(req->errors, KVZP_PG_RC_OPERAND_NOMEM);
    return KVZP_PG_RC_OPERAND_NOMEM;
  }
  if (req->spare == nullptr) {
    int rc = PgAppendSpare(req, key);
    if (rc != 0) return rc;
  }
  *node = req->spare;
  // Cleared so the next take appends a new node instead of reusing this one.
  req->spare = nullptr;
  ++req->operandCount;
  return 0;
}

// The buffer is the larger of bufBytes and room for units plus a terminator: units 4 with bufBytes
// 16 give 16 bytes, units 9 give 20. valueBytes is set to countBytes, not to the bytes copied.
int PgSetText(PgRequest* req, DP_INIT_OP_DEF* node, uint16_t id, const KVZP_WCHAR* text, int32_t units,
              int32_t bufBytes, int32_t countBytes, const KVZP_WCHAR* tokenText, int32_t tokenUnits) {
  node->operandId = id;
  auto* desc = static_cast<DPPRM_VAL_WC_SS*>(PgAlloc(sizeof(DPPRM_VAL_WC_SS)));
  if (desc == nullptr) {
    if (tokenText != nullptr)
      PgRecordText(req->errors, KVZP_PG_RC_VALUE_DESC_NOMEM, KVZP_TOKID_PARMVALUE, tokenText, tokenUnits);
    else
      PgRecord(req->errors, KVZP_PG_RC_VALUE_DESC_NOMEM);
    return KVZP_PG_RC_VALUE_DESC_NOMEM;
  }
  node->valueKind = KVZP_OPVAL_WSTR;
  // Attached before the buffer is allocated, so a failed buffer leaves a node FreeOperand can
  // still release.
  node->value.pWC = desc;
  int64_t minBytes = (static_cast<int64_t>(units) + 1) * 2;
  size_t bytes = static_cast<size_t>(bufBytes > minBytes ? bufBytes : minBytes);
  auto* buffer = static_cast<KVZP_WCHAR*>(PgAlloc(bytes));
  if (buffer == nullptr) {
    if (tokenText != nullptr)
      PgRecordText(req->errors, KVZP_PG_RC_VALUE_BUF_NOMEM, KVZP_TOKID_PARMVALUE, tokenText, tokenUnits);
    else
      PgRecordText(req->errors, KVZP_PG_RC_VALUE_BUF_NOMEM, KVZP_TOKID_PARMVALUE, kNullToken, 6);
    return KVZP_PG_RC_VALUE_BUF_NOMEM;
  }
  if (units > 0) memcpy(buffer, text, static_cast<size_t>(units) * sizeof(KVZP_WCHAR));
  desc->pWC = buffer;
  node->valueBytes = countBytes;
  return 0;
}

// Unlinks each head before freeing it and leaves both chains empty, so a second call does nothing.
void PgFreeChains(DP_SVC_DEF* svc) {
  while (svc->pOperands != nullptr) {
    DP_INIT_OP_DEF* op = svc->pOperands;
    svc->pOperands = op->pNext;
    FreeOperand(op);
  }
  while (svc->pFields != nullptr) {
    DP_FIELD_DEF* field = svc->pFields;
    svc->pFields = field->pNext;
    FreeField(field);
  }
}

void PgRecord(ErrorMessageBlock* errors, int32_t number) { AddErrorEntryToBlock(errors, 0, number, 0); }

// The token is added only once the entry is in; its length is units times two, negative units
// counting as 0, capped at INT32_MAX - 2.
void PgRecordText(ErrorMessageBlock* errors, int32_t number, int32_t tokenId, const KVZP_WCHAR* text,
                  int32_t units) {
  if (AddErrorEntryToBlock(errors, 0, number, 1) != 0) return;
  int64_t bytes = static_cast<int64_t>(units > 0 ? units : 0) * 2;
  AddErrorTokenToBlock(errors, text != nullptr ? text : u"", KVZP_DT_WCHAR, tokenId,
                       static_cast<int32_t>(bytes > INT32_MAX - 2 ? INT32_MAX - 2 : bytes));
}

// maxUnits of zero or less sets no limit. At least one digit is required, so "-" alone fails
// without being converted.
int PgTextToInt(const KVZP_WCHAR* text, int32_t units, int32_t maxUnits, int32_t* value) {
  // An empty text or a lone sign is no number; neither is a longer text
  // than the option reads.
  if (text == nullptr || units <= 0 || (maxUnits > 0 && units > maxUnits)) return KVZP_PG_RC_NOT_INTEGER;
  bool digit = false;
  for (int32_t i = 0; i < units; ++i) digit = digit || (text[i] >= u'0' && text[i] <= u'9');
  if (!digit) return KVZP_PG_RC_NOT_INTEGER;
  int v = 0;
  if (KVZPCnvWVarcharSzToInt(text, &v, 0, units) != 0) return KVZP_PG_RC_NOT_INTEGER;
  *value = v;
  return 0;
}
