// ParmGen_Service: the walk over the parser's items, the provider code, the
// operands a specification may leave out and the release of the chains.
#include <climits>
#include <cstdlib>
#include <cstring>

#include "kvzp_dataconv.h"
#include "kvzp_env.h"
#include "kvzp_errentry.h"
#include "kvzp_wchar.h"
#include "kvzp_wtext.h"
#include "pg_internal.h"

namespace {

// Longest text an item may hand over: its byte sizes must stay i32.
constexpr int32_t kMaxUnits = INT32_MAX / 4;

// Short code of a built-in provider type; the three lookup types share "LKP", and any other type
// gets nullptr, which leaves the caller's code buffer untouched.
const char* BuiltInCode(int32_t providerType) {
  switch (providerType) {
    case KVZP_PARSER_PROVIDER_AGE: return "AGE";
    case KVZP_PARSER_PROVIDER_CCN: return "CCN";
    case KVZP_PARSER_PROVIDER_CDSWAP: return "CDSWAP";
    case KVZP_PARSER_PROVIDER_COL: return "COL";
    case KVZP_PARSER_PROVIDER_DDSWAP: return "DDSWAP";
    case KVZP_PARSER_PROVIDER_DSWAP: return "DSWAP";
    case KVZP_PARSER_PROVIDER_EML: return "EML";
    case KVZP_PARSER_PROVIDER_HASH: return "HASH";
    case KVZP_PARSER_PROVIDER_HASHLOOKUP:
    case KVZP_PARSER_PROVIDER_LOOKUP:
    case KVZP_PARSER_PROVIDER_RANDOMLOOKUP: return "LKP";
    case KVZP_PARSER_PROVIDER_NID: return "NID";
    default: return nullptr;
  }
}

// Units of an item text up to its terminator, never past its buffer: a cut
// text says more bytes than its buffer holds.
int32_t TextUnits(const KVZP_WCHAR* text, int32_t bufferBytes, int32_t outBytes) {
  if (text == nullptr) return 0;
  int64_t cap = kMaxUnits;
  // The smaller positive size bounds the scan: bufferBytes 10 with outBytes 40 gives 5 units,
  // outBytes 40 alone gives 20, and neither leaves kMaxUnits.
  if (bufferBytes > 0 && (outBytes <= 0 || bufferBytes < outBytes))
    cap = bufferBytes / 2;
  else if (outBytes > 0)
    cap = outBytes / 2;
  return static_cast<int32_t>(KvzpWideLengthN(text, static_cast<size_t>(cap)));
}

// Points into the parser item without copying its texts; a null key or value becomes an empty
// literal with 0 units.
PgItem ItemOf(const DP_KVPAIR_DEF* kv) {
  PgItem item;
  item.keyId = kv->iKeyId;
  item.key = kv->pKey != nullptr ? kv->pKey : u"";
  item.keyUnits = TextUnits(kv->pKey, kv->iKeyBytes, kv->iKeyOutBytes);
  item.valueType = kv->iValueType;
  item.value = kv->pValue != nullptr ? kv->pValue : u"";
  item.valueUnits = TextUnits(kv->pValue, kv->iValueBytes, kv->iValueOutBytes);
  return item;
}

// Relies on the field definition keys forming one contiguous range from the code page key to the
// scale key.
bool IsFieldKey(int32_t key) {
  return key >= KVZP_PARSER_PARAM_FLDDEF_CODEPAGE && key <= KVZP_PARSER_PARAM_FLDDEF_SCALE;
}

// The provider code of the first item, and the request's provider type.
int ProviderCode(PgRequest* req, ParmGenDef* pgd, const PgItem* first) {
  // With no items the request keeps provider type 0 and no code is written.
  if (first == nullptr) return 0;
  if (first->keyId == KVZP_PARSER_PROVIDER) {
    // Types outside the provider range leave providerType at 0 but still reach BuiltInCode.
    if (first->valueType >= KVZP_PARSER_PROVIDER_AGE && first->valueType <= KVZP_PARSER_PROVIDER_RANDOMLOOKUP)
      req->providerType = first->valueType;
    const char* code = BuiltInCode(first->valueType);
    if (code == nullptr) return 0;
    int32_t length = static_cast<int32_t>(strlen(code));
    // The buffer must hold the code and its terminator: "CDSWAP" needs 7 bytes, so
    // iProviderCodeBytes 6 returns KVZP_RC_TRUNCATED with nothing copied.
    if (pgd->iProviderCodeBytes <= length) return KVZP_RC_TRUNCATED;
    memcpy(pgd->pProviderCode, code, static_cast<size_t>(length) + 1);
    if (pgd->piProviderCodeLen != nullptr) *pgd->piProviderCodeLen = length;
    return 0;
  }
  // Any other first key leaves the provider code alone and is no error.
  if (first->keyId != KVZP_PARSER_USER_PROVIDER_LIB) return 0;

  req->userProvider = true;
  // Converted in full first, so that a name too long for the caller's
  // buffer is refused rather than cut.
  size_t units = static_cast<size_t>(first->valueUnits);
  // The name gets a terminated copy for the converter; the multibyte buffer allows six bytes a
  // unit plus one.
  auto* name = static_cast<KVZP_WCHAR*>(PgAlloc((units + 1) * 2));
  auto* text = static_cast<char*>(PgAlloc((units + 1) * 6 + 1));
  if (name == nullptr || text == nullptr) {
    free(name);
    free(text);
    PgRecordText(req->errors, KVZP_PG_RC_VALUE_BUF_NOMEM, KVZP_TOKID_PARMVALUE, u"<Null>", 6);
    return KVZP_PG_RC_VALUE_BUF_NOMEM;
  }
  if (units > 0) memcpy(name, first->value, units * 2);
  CodePageDesc cp;
  memset(&cp, 0, sizeof cp);
  cp.codePage = 0xFFFFFFFFu;
  int32_t sourceLength = 0;
  int32_t written = 0;
  int rc = KVZPCnvWVarcharSzToVarcharSz(name, &sourceLength, text, static_cast<int32_t>((units + 1) * 6), &written,
                                        &cp);
  if (rc == 0) {
    // The converted bytes and their terminator must both fit, otherwise nothing is copied.
    if (written < 0 || written >= pgd->iProviderCodeBytes) {
      rc = KVZP_RC_TRUNCATED;
    } else {
      memcpy(pgd->pProviderCode, text, static_cast<size_t>(written));
      pgd->pProviderCode[written] = 0;
    }
  }
  free(name);
  free(text);
  return rc;
}

// Adds an integer operand for a value the items left out; out, when given, receives the node so a
// later step can change it.
int IntDefault(PgRequest* req, uint16_t id, int32_t value, DP_INIT_OP_DEF** out = nullptr) {
  DP_INIT_OP_DEF* node = nullptr;
  int rc = PgTakeNode(req, nullptr, &node);
  if (rc != 0) return rc;
  node->operandId = id;
  node->valueKind = KVZP_OPVAL_INT;
  node->value.iValue = value;
  if (out != nullptr) *out = node;
  return 0;
}

// Appends backslash and a letter to the affinity removal operand, or makes
// the operand "()" with them.
int AffinityOption(PgRequest* req, char16_t letter, int32_t newBufferBytes) {
  // A removal operand already made is extended in its own buffer.
  DP_INIT_OP_DEF* op = req->remembered.colTrim;
  if (op != nullptr) {
    KVZP_WCHAR* text = op->value.pWC->pWC;
    int32_t units = op->valueBytes / 2 - 1;
    text[units] = u'\\';
    text[units + 1] = letter;
    text[units + 2] = 0;
    op->valueBytes += 4;
    return 0;
  }
  DP_INIT_OP_DEF* node = nullptr;
  int rc = PgTakeNode(req, nullptr, &node);
  if (rc != 0) return rc;
  // Four units and a terminator give countBytes 10; newBufferBytes decides how much a later append
  // can add.
  const KVZP_WCHAR text[] = {u'(', u')', u'\\', letter, 0};
  rc = PgSetText(req, node, KVZP_OPR_COL_TRIM, text, 4, newBufferBytes, 10, nullptr, 0);
  // Remembered so a second option appends to this operand instead of making another.
  if (rc == 0) req->remembered.colTrim = node;
  return rc;
}

// A field's name as UTF-16: its own text, or a multibyte name converted
// into *scratch (grown as needed). Units 0: no name.
int FieldName(const DP_FIELD_DEF* field, KVZP_WCHAR** scratch, size_t* scratchUnits, const KVZP_WCHAR** text,
              int32_t* units) {
  *text = nullptr;
  *units = 0;
  // Units 0 tells the caller to skip the field.
  if (field->pName == nullptr) return 0;
  if (field->nameEncoding != KVZP_ENC_MULTIBYTE) {
    const KVZP_WCHAR* name = static_cast<const DPFD_WC_SS*>(field->pName)->pWC;
    if (name == nullptr) return 0;
    *text = name;
    *units = static_cast<int32_t>(KvzpWideLength(name));
    return 0;
  }
  const DPFD_MC_SS* mc = static_cast<const DPFD_MC_SS*>(field->pName);
  if (mc->pMC == nullptr || mc->pMC[0] == 0 || field->nameBytes <= 0) return 0;
  // Two units a byte at most, and the terminator.
  size_t need = static_cast<size_t>(field->nameBytes) * 2 + 1;
  // The scratch buffer only grows and is reused for every field: nameBytes 5 needs 11 units, so a
  // 20-unit buffer is kept while an 8-unit one is replaced.
  if (need > *scratchUnits) {
    free(*scratch);
    *scratchUnits = 0;
    *scratch = static_cast<KVZP_WCHAR*>(PgAlloc(need * 2));
    // *scratch is then null and *scratchUnits 0, so the caller's final free gets a null pointer.
    if (*scratch == nullptr) return KVZP_PG_RC_VALUE_BUF_NOMEM;
    *scratchUnits = need;
  }
  CodePageDesc cp;
  memset(&cp, 0, sizeof cp);
  cp.codePage = static_cast<uint32_t>(mc->codePage);
  cp.dbmsType = mc->dbmsType;
  int32_t sourceLength = 0;
  int32_t written = 0;
  memset(*scratch, 0, *scratchUnits * 2);
  int rc = KVZPCnvVarcharSzToWVarcharSz(mc->pMC, &sourceLength, *scratch, static_cast<int32_t>(*scratchUnits * 2),
                                        &written, &cp);
  if (rc != 0) return rc;
  // The result is cut to the last unit of the scratch buffer so the terminator always fits.
  if (written < 0 || static_cast<size_t>(written) >= *scratchUnits) written = static_cast<int32_t>(*scratchUnits - 1);
  (*scratch)[written] = 0;
  *text = *scratch;
  *units = written;
  return 0;
}

// True only when op holds a wide-string value equal to name ignoring case; an absent seed or
// destination operand excludes nothing.
bool Excluded(const KVZP_WCHAR* name, const DP_INIT_OP_DEF* op) {
  if (op == nullptr || op->valueKind != KVZP_OPVAL_WSTR || op->value.pWC == nullptr || op->value.pWC->pWC == nullptr)
    return false;
  return CompareNoCaseW(name, op->value.pWC->pWC) == 0;
}

// The HASH source list: every named field but the seed field and the
// destination field, joined by ",". Sized from the UTF-16 names.
int HashSourceList(PgRequest* req, KVZP_WCHAR** scratch, size_t* scratchUnits) {
  // First pass sizes the list from every named field, excluded ones too, each name plus one unit
  // for its comma or the terminator; names "A" and "BC" give 4 + 6 = 10 bytes.
  int64_t bytes = 0;
  const KVZP_WCHAR* name = nullptr;
  int32_t units = 0;
  for (const DP_FIELD_DEF* f = req->svc->pFields; f != nullptr; f = f->pNext) {
    int rc = FieldName(f, scratch, scratchUnits, &name, &units);
    if (rc == KVZP_PG_RC_VALUE_BUF_NOMEM)
      PgRecordText(req->errors, KVZP_PG_RC_VALUE_BUF_NOMEM, KVZP_TOKID_PARMVALUE, u"<Null>", 6);
    if (rc != 0) return rc;
    if (units > 0) bytes += static_cast<int64_t>(units) * 2 + 2;
  }
  // No field has a name, so there is nothing to hash.
  if (bytes == 0) {
    PgRecord(req->errors, KVZP_PG_RC_NO_HASH_FIELDS);
    return KVZP_PG_RC_NO_HASH_FIELDS;
  }
  if (bytes > INT32_MAX) {
    PgRecordText(req->errors, KVZP_PG_RC_VALUE_BUF_NOMEM, KVZP_TOKID_PARMVALUE, u"<Null>", 6);
    return KVZP_PG_RC_VALUE_BUF_NOMEM;
  }
  DP_INIT_OP_DEF* node = nullptr;
  int rc = PgTakeNode(req, nullptr, &node);
  // No text is copied here; the second pass fills the buffer of bytes.
  if (rc == 0)
    rc = PgSetText(req, node, KVZP_OPR_SOURCE_COLS, nullptr, 0, static_cast<int32_t>(bytes),
                   static_cast<int32_t>(bytes), nullptr, 0);
  if (rc != 0) return rc;

  KVZP_WCHAR* list = node->value.pWC->pWC;
  int64_t at = 0;
  // Second pass converts the names again and appends each one not naming the seed or destination
  // field, followed by a comma.
  for (const DP_FIELD_DEF* f = req->svc->pFields; f != nullptr; f = f->pNext) {
    rc = FieldName(f, scratch, scratchUnits, &name, &units);
    if (rc != 0) return rc;
    if (units == 0 || Excluded(name, req->remembered.hashSeedFld) || Excluded(name, req->remembered.hashDstFld))
      continue;
    // The names convert the same way twice; the bound only guards the buffer.
    if (at + units + 1 > bytes / 2) break;
    memcpy(list + at, name, static_cast<size_t>(units) * 2);
    at += units;
    list[at++] = u',';
  }
  // Every named field was excluded.
  if (at == 0) {
    PgRecord(req->errors, KVZP_PG_RC_NO_HASH_FIELDS);
    return KVZP_PG_RC_NO_HASH_FIELDS;
  }
  // The last comma becomes the terminator: "A,BC," ends as "A,BC".
  list[at - 1] = 0;
  return 0;
}

}  // namespace

// Runs after the walk, when marks and remembered nodes are final, and adds the operands the items
// did not supply.
int PgAddDefaults(PgRequest* req) {
  const int32_t p = req->providerType;
  const PgMarks& marks = req->marks;
  int rc = 0;
  // A user provider gets only the switch, method and source defaults; the built-in defaults below
  // do not apply.
  if (req->userProvider) {
    if (!marks.switchGiven) rc = IntDefault(req, KVZP_OPR_SWITCH_NA, 0);
    if (rc == 0 && !marks.methodGiven) rc = IntDefault(req, KVZP_OPR_METHOD, KVZP_METHOD_MASK);
    if (rc == 0 && !marks.sourceGiven) rc = IntDefault(req, KVZP_OPR_SOURCE_COLINDEX, 0);
    return rc;
  }

  if (!marks.switchGiven) rc = IntDefault(req, KVZP_OPR_SWITCH_NA, 0);
  // The random lookup defaults to the random method, every other provider to masking.
  if (rc == 0 && !marks.methodGiven)
    rc = IntDefault(req, KVZP_OPR_METHOD,
                    p == KVZP_PARSER_PROVIDER_RANDOMLOOKUP ? KVZP_METHOD_RANDOM : KVZP_METHOD_MASK);
  // The hash lookup always reads the lookup flags with its hash bit.
  if (rc == 0 && p == KVZP_PARSER_PROVIDER_HASHLOOKUP) {
    // Sets the bit on a flags operand an item already made, or creates one and remembers it.
    if (req->remembered.lkpFlags != nullptr)
      req->remembered.lkpFlags->value.iValue |= KVZP_FLAG_LOOKUP_HASH;
    else
      rc = IntDefault(req, KVZP_OPR_LKP_FLAGS, KVZP_FLAG_LOOKUP_HASH, &req->remembered.lkpFlags);
  }
  if (rc == 0 && !marks.sourceGiven) {
    // Providers AGE through EML, a contiguous range, and NID default to source column index 0.
    if ((p >= KVZP_PARSER_PROVIDER_AGE && p <= KVZP_PARSER_PROVIDER_EML) || p == KVZP_PARSER_PROVIDER_NID) {
      rc = IntDefault(req, KVZP_OPR_SOURCE_COLINDEX, 0);
    } else if (p == KVZP_PARSER_PROVIDER_HASH) {
      KVZP_WCHAR* scratch = nullptr;
      size_t scratchUnits = 0;
      rc = HashSourceList(req, &scratch, &scratchUnits);
      // Freed whether or not the list was built.
      free(scratch);
    }
    // The lookups (and a request without a provider) get no source default.
  }
  if (p == KVZP_PARSER_PROVIDER_COL) {
    if (rc == 0 && marks.colUpper) rc = AffinityOption(req, u'u', 16);
    if (rc == 0 && marks.colRightTrim) rc = AffinityOption(req, u'r', 10);
    // COL also gets the unique mask unless an item gave one.
    if (rc == 0 && !marks.colMaskGiven) rc = IntDefault(req, KVZP_OPR_COL_MASK, KVZP_COL_MASK_UNIQUE);
  }
  return rc;
}

extern "C" {

// Builds the service definition from the parser's items: provider code from the first, fields and
// operands from the rest, then defaults. On failure both chains are freed and the error number
// returned, with details in the thread's error block.
KVZP_EXPORT int ParmGen_Service(ParmGenDef* pRequest) {
  if (pRequest == nullptr || pRequest->pParams == nullptr || pRequest->pSvcDef == nullptr ||
      pRequest->pProviderCode == nullptr)
    return KVZP_PG_RC_MISSING_ARGUMENT;
  Params* params = pRequest->pParams;
  DP_SVC_DEF* svc = pRequest->pSvcDef;
  int32_t itemCount = params->iKeyValueUsed;
  // When iKeyValueCount is set, the smaller count wins: used 5 and count 3 read 3 items.
  if (params->iKeyValueCount > 0 && params->iKeyValueCount < itemCount) itemCount = params->iKeyValueCount;
  if (itemCount < 0) itemCount = 0;
  if (itemCount > 0 && params->pKeyValueArr == nullptr) return KVZP_PG_RC_MISSING_ARGUMENT;

  // A new error list for this call on this thread.
  ThreadBlock* thread = nullptr;
  int rc = KVZPEnvGetThreadBlock(&thread);
  if (rc != 0) return rc;
  // The previous call's list is freed first, so the block holds only this call's errors.
  rc = FreeErrorMessageBlock(thread->pParmGenErrors);
  if (rc != 0) return rc;
  thread->pParmGenErrors = nullptr;
  auto* errors = static_cast<ErrorMessageBlock*>(PgAlloc(KVZP_PG_ERRLIST_BYTES));
  if (errors == nullptr) return KVZP_PG_RC_ERRLIST_NOMEM;
  thread->pParmGenErrors = errors;

  // Heads start empty so PgAppendSpare makes the first node the head of the chain.
  KvzpSetHeader(&svc->hdr, KVZP_EYE_SVCA);
  svc->bCopyToDest = 1;
  svc->pOperands = nullptr;
  svc->pFields = nullptr;

  PgRequest req;
  // Provider type starts at 0 until ProviderCode reads the first item.
  PgRequestStart(&req, svc, errors, 0, false);
  req.stringType = params->cStringType;
  if (params->cStringType == KVZP_ENC_MULTIBYTE && params->PS != nullptr) {
    const DP_MC_SS* mc = static_cast<const DP_MC_SS*>(params->PS);
    // Multibyte requests keep the code page and DBMS type of the parameter string.
    req.mcCodePage = static_cast<uint32_t>(mc->codePage);
    req.mcDbmsType = mc->dbmsType;
  }

  const DP_KVPAIR_DEF* kv = params->pKeyValueArr;
  PgItem first{};
  bool haveFirst = itemCount > 0;
  // The loop starts at index 1, so the first item is read only for the provider code.
  if (haveFirst) first = ItemOf(kv);
  rc = ProviderCode(&req, pRequest, haveFirst ? &first : nullptr);
  // The first spare exists before any item is mapped, so the walk always has a node to fill.
  if (rc == 0) rc = PgAppendSpare(&req, haveFirst ? &first : nullptr);

  for (int32_t i = 1; rc == 0 && i < itemCount; ++i) {
    // Follows pNext where set, otherwise the next element of the array.
    kv = kv->pNext != nullptr ? kv->pNext : kv + 1;
    PgItem item = ItemOf(kv);
    if (IsFieldKey(item.keyId)) {
      // Field items build the field chain and take no operand node, so no new spare is needed.
      rc = PgFieldItem(&req, &item);
      continue;
    }
    int16_t added = 0;
    rc = PgMapItem(&req, &item, &added);
    // After an item that wrote operands a new empty node waits for the next.
    if (rc == 0 && added > 0) rc = PgAppendSpare(&req, nullptr);
  }

  if (rc == 0) {
    svc->fieldCount = static_cast<int16_t>(req.fieldCount);
    rc = PgAddDefaults(&req);
  }

  // Both chains are freed on failure; operandCount still reports how many operands were counted.
  if (rc != 0) {
    PgFreeChains(svc);
    svc->operandCount = static_cast<int16_t>(req.operandCount);
    return rc;
  }

  // An empty node left at the end is no operand: the chain holds exactly
  // the counted operands.
  if (req.spare != nullptr) {
    // The spare is always the tail, since PgAppendSpare sets it and last together and PgTakeNode
    // clears it; the walk finds the link that points to it.
    DP_INIT_OP_DEF** link = &svc->pOperands;
    while (*link != req.spare) link = &(*link)->pNext;
    *link = nullptr;
    free(req.spare);
  }
  // PgTakeNode stops at INT16_MAX, so the count fits the 16-bit field.
  svc->operandCount = static_cast<int16_t>(req.operandCount);
  return 0;
}

// Frees both chains of a service definition; null is ignored and the result is always 0.
KVZP_EXPORT int ParmGen_Clean(DP_SVC_DEF* pSvcDef) {
  if (pSvcDef != nullptr) PgFreeChains(pSvcDef);
  return 0;
}

}  // extern "C"
