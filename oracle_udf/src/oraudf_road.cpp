// The masking road every Oracle procedure shares: OCI handles of the call
// context, the one-time starts, the instance cache, preparing an instance,
// values into cells, serving the row and the error exit.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <strings.h>

#include "CKvzpMutex.h"
#include "kvzp_cnvbound.h"
#include "kvzp_dataconv.h"
#include "kvzp_hostkit.h"
#include "kvzp_instmgr.h"
#include "kvzp_kvpair.h"
#include "kvzp_paramgen.h"
#include "kvzp_parser.h"
#include "kvzp_provider.h"
#include "kvzp_types.h"
#include "kvzp_wtext.h"
#include "oraudf_internal.h"

namespace oraudf {

namespace {

thread_local OracleHandles t_handles = {};

CKvzpMutex g_lock;  // the library's own lock, around the framework start
std::atomic<bool> g_frameworkStarted{false};

// Written only under the instance manager's lock.
bool g_parserStarted = false;
bool g_generatorStarted = false;

constexpr uint16_t kMethodDefault = 5128;
constexpr uint16_t kInfoDestination = 3586;
constexpr uint16_t kInfoSources = 3585;
constexpr int32_t kProviderCodeBytes = 1025;

void SetHeader(KVZP_HEADER* h, const char* eye) {
  std::memcpy(h->eyeCatcher, eye, 4);
  h->version = 21;
}

bool IsCharType(int16_t t) { return t == KVZP_DT_CHAR || t == KVZP_DT_DATETIME_CHAR; }
bool IsWideType(int16_t t) { return t == KVZP_DT_WCHAR || t == KVZP_DT_DATETIME_WCHAR; }

// Whether the conversions have a converter for the code page.
bool HasConverter(const kvzp_host::CodePage& page) {
  CodePageDesc desc{};
  desc.codePage = page.codePage;
  desc.dbmsType = page.dbmsType;
  char16_t wide[2] = {};
  int32_t length = 1, units = 0;
  return KVZPCnvCharToWVarcharSz("A", &length, wide, sizeof wide, &units, &desc) != KVZP_DCNV_RC_NO_CONVERTER;
}

// Buffer bytes of a cell by the field's data type; -1 refused.
int32_t CellBytes(const DP_FIELD_DEF* f) {
  switch (f->dataType) {
    case KVZP_DT_CHAR: case KVZP_DT_VARCHAR: case KVZP_DT_VARCHAR_SZ:
    case KVZP_DT_DATETIME_SZ: case KVZP_DT_DATETIME_CHAR: case KVZP_DT_DATETIME_VARCHAR:
      return f->length > 0 ? f->length : 0;
    case KVZP_DT_WCHAR: case KVZP_DT_WVARCHAR: case KVZP_DT_WVARCHAR_SZ:
    case KVZP_DT_DATETIME_WSZ: case KVZP_DT_DATETIME_WCHAR: case KVZP_DT_DATETIME_WVARCHAR:
      return f->length > 0 ? 2 * f->length : 0;
    case KVZP_DT_DECIMAL_PKD:
      return PackedFieldBytes(f);
    default: {
      // The numbers, dates and times: their type's width.
      const int32_t fixed = KvzpFixedCellBytes(f->dataType);
      return fixed > 0 ? fixed : -1;
    }
  }
}

// A zeroed buffer of at least `need` bytes in *buffer, whose size *bytes follows.
bool Grow(void** buffer, int32_t* bytes, int32_t need) {
  if (need <= *bytes && *buffer != nullptr) return true;
  void* fresh = std::calloc(static_cast<size_t>(need > 0 ? need : 1), 1);
  if (fresh == nullptr) return false;
  std::free(*buffer);
  *buffer = fresh;
  *bytes = need;
  return true;
}

void ClearSourceCells(DP_ROW_DEF* row) {
  for (int i = 0; i < row->fieldCount; ++i) {
    DP_FIELD_DATA_DEF* c = &row->pFields[i];
    std::free(c->pSrcBuf);
    c->pSrcBuf = nullptr;
    c->srcBytes = 0;
    c->status = 0;
    c->dstBytesWritten = 0;
  }
  row->bProcessed = 0;
  row->bHasError = 0;
}

void ClearDestinationCells(DP_ROW_DEF* row) {
  for (int i = 0; i < row->fieldCount; ++i) {
    DP_FIELD_DATA_DEF* c = &row->pFields[i];
    std::free(c->pDstBuf);
    c->pDstBuf = nullptr;
    c->dstBufBytes = 0;
  }
}

void ReleaseRowSetCells(DP_ROWSET_DEF* rowSet) {
  if (rowSet == nullptr || rowSet->pRowDefine == nullptr || rowSet->pRowDefine->pFields == nullptr) return;
  DP_ROW_DEF* row = rowSet->pRowDefine;
  ClearSourceCells(row);
  ClearDestinationCells(row);
  std::free(row->pFields);
  row->pFields = nullptr;
}

void FreeNodes(MaskCall* call) {
  std::free(call->destinationNode);
  call->destinationNode = nullptr;
  for (CellNode* n = call->sourceNodes; n != nullptr;) {
    CellNode* next = n->next;
    std::free(n);
    n = next;
  }
  call->sourceNodes = nullptr;
  std::free(call->sourceFields);
  call->sourceFields = nullptr;
}

void DestroyMaskInstance(MaskCall* call) {
  ReleaseRowSetCells(call->rowSet);
  FreeNodes(call);
  Provider_Term(static_cast<int32_t>(call->handle));
  ParmGen_Clean(call->serviceRequest);
}

void FreeCachedInstance(void* instance) {
  if (instance == nullptr) return;
  MaskInstance* m = static_cast<MaskInstance*>(instance);
  delete m->callLock;
  std::free(m);
}

void WriteFallback(char* buffer, int32_t size, int code) {
  if (buffer != nullptr && size > 0) std::snprintf(buffer, static_cast<size_t>(size), "VrennMask returned error code %d", code);
}

// A swap moves values between the rows of a set; a call carries one row.
// Provider codes compare without regard to case, as the framework's do.
bool IsSwapProvider(const char* code) {
  for (const char* swap : {"DSWAP", "DDSWAP", "CDSWAP", "DS", "DDS", "CDS"})
    if (strcasecmp(code, swap) == 0) return true;
  return false;
}

int ParseMaskSpecification(const char* text, int32_t bytes, int32_t codePage, char dbmsType, DP_SVC_DEF* svc,
                           char* code, int32_t codeBytes) {
  Params params;
  std::memset(&params, 0, sizeof params);
  SetHeader(&params.hdr, KVZP_EYE_PRMA);
  int rc = Parser_Init();
  if (rc != 0) return rc;
  g_parserStarted = true;
  DP_MC_SS* record = static_cast<DP_MC_SS*>(std::calloc(1, sizeof(DP_MC_SS)));
  if (record == nullptr) return kRcNoTextRecord;
  record->dbmsType = static_cast<uint8_t>(dbmsType);
  record->codePage = codePage;
  record->pMC = const_cast<char*>(text);
  params.cStringType = KVZP_ENC_MULTIBYTE;
  params.iStringBytes = bytes;
  params.PS = record;
  DP_KVPAIR_DEF* items = nullptr;
  int32_t count = 0;
  rc = Parser_Service(&params);
  if (rc == 0) {
    count = params.iKeyValueUsed;
    params.iKeyValueCount = count;
    items = static_cast<DP_KVPAIR_DEF*>(std::calloc(static_cast<size_t>(count > 0 ? count : 1), sizeof(DP_KVPAIR_DEF)));
    if (items == nullptr) rc = kRcNoEntryArray;
    for (int32_t i = 0; rc == 0 && i < count; ++i) {
      SetHeader(&items[i].hdr, KVZP_EYE_KVPA);
      items[i].pKey = static_cast<KVZP_WCHAR*>(std::calloc(static_cast<size_t>(params.iMaxKeyBytes) + 2, 1));
      if (items[i].pKey == nullptr) {
        rc = kRcNoKeyBuffer;
        break;
      }
      items[i].iKeyBytes = params.iMaxKeyBytes;
      items[i].pValue = static_cast<KVZP_WCHAR*>(std::calloc(static_cast<size_t>(params.iMaxValueBytes) + 2, 1));
      if (items[i].pValue == nullptr) {
        rc = kRcNoValueBuffer;
        break;
      }
      items[i].iValueBytes = params.iMaxValueBytes;
    }
  }
  if (rc == 0) {
    params.pKeyValueArr = items;
    params.cCaller = KVZP_CALLER_ORACLE;
    rc = Parser_Service(&params);
    if (rc == 0 && params.bHasError != 0) rc = KVZP_PRS_RC_PARSE_ERROR;
  }
  if (rc == 0) rc = ParmGen_Init();
  if (rc == 0) {
    g_generatorStarted = true;
    std::memset(svc, 0, sizeof *svc);
    std::memset(code, 0, static_cast<size_t>(codeBytes));
    int32_t codeLength = 0;
    ParmGenDef request;
    std::memset(&request, 0, sizeof request);
    SetHeader(&request.hdr, KVZP_EYE_PGDA);
    request.pParams = &params;
    request.pSvcDef = svc;
    request.pProviderCode = code;
    request.iProviderCodeBytes = codeBytes;
    request.piProviderCodeLen = &codeLength;
    rc = ParmGen_Service(&request);
    if (rc != 0) ParmGen_Clean(svc);
  }
  if (items != nullptr) {
    for (int32_t i = 0; i < count; ++i) {
      std::free(items[i].pKey);
      std::free(items[i].pValue);
    }
    std::free(items);
  }
  std::free(record);
  return rc;
}

// A field's name for a message: its text, else its position from 1.
std::string FieldName(const DP_FIELD_DEF& f, int position) {
  std::string name;
  if (f.pName != nullptr && f.nameEncoding == KVZP_ENC_MULTIBYTE) {
    const char* text = static_cast<const DPFD_MC_SS*>(f.pName)->pMC;
    if (text != nullptr) name = text;
  } else if (f.pName != nullptr) {
    name = kvzp_host::Utf8(kvzp_host::U16z(static_cast<const DPFD_WC_SS*>(f.pName)->pWC));
  }
  return name.empty() ? std::to_string(position + 1) : name;
}

// A DECIMAL_PKD field of more digits than an Oracle NUMBER holds is
// refused: none of its values could come back. 0, or the code with its
// message ready.
int RefuseLongPrecision(DP_SVC_DEF* svc, MaskCall* call) {
  int position = 0;
  for (const DP_FIELD_DEF* f = svc->pFields; f != nullptr && position < svc->fieldCount; f = f->pNext, ++position) {
    if (f->dataType != KVZP_DT_DECIMAL_PKD || f->precision <= kNumberDigits) continue;
    std::snprintf(call->errorBuffer, static_cast<size_t>(call->errorBufferBytes),
                  "KVZP0000: field %s: DECIMAL_PKD with PRECISION=%d: an Oracle NUMBER holds at most %d digits",
                  FieldName(*f, position).c_str(), static_cast<int>(f->precision),
                  static_cast<int>(kNumberDigits));
    call->messageReady = 1;
    return kRcSettled;
  }
  return 0;
}

int PrepareMaskInstance(MaskCall* call) {
  DP_ROWSET_DEF* rowSet = call->rowSet;
  DP_ROW_DEF* row = call->row;
  std::memset(rowSet, 0, sizeof *rowSet);
  SetHeader(&rowSet->hdr, "RWST");
  std::memset(row, 0, sizeof *row);
  SetHeader(&row->hdr, "ROWD");
  DP_SVC_DEF* svc = call->serviceRequest;
  char code[kProviderCodeBytes];
  uint16_t* indexes = nullptr;
  bool initDone = false;
  int rc = ParseMaskSpecification(call->specText, call->specBytes, call->codePage, call->dbmsType, svc, code,
                                  kProviderCodeBytes);
  // A specification in a character set these functions do not know is named.
  if (rc != 0 && call->dbmsType == KVZP_DBMS_ORACLE && call->codePage != 0 &&
      !HasConverter(kvzp_host::CodePage{static_cast<uint32_t>(call->codePage), KVZP_DBMS_ORACLE}))
    rc = UnknownCharset(call, call->codePage, "the specification");
  if (rc == 0 && IsSwapProvider(code)) {
    std::snprintf(call->errorBuffer, static_cast<size_t>(call->errorBufferBytes),
                  "KVZP0000: Provider %s swaps values between the rows of a set of rows, and each call of an Oracle "
                  "function carries one row: a swap provider cannot be used here",
                  code);
    call->messageReady = 1;
    rc = kRcSettled;
  }
  std::string unfit;
  if (rc == 0 && kvzp_host::UnfitTextField(svc->pFields, svc->fieldCount, &unfit) >= 0) {
    // Single-byte text goes to the provider in its field's code page.
    std::snprintf(call->errorBuffer, static_cast<size_t>(call->errorBufferBytes), "KVZP0000: %s", unfit.c_str());
    call->messageReady = 1;
    rc = kRcSettled;
  }
  if (rc == 0) rc = RefuseLongPrecision(svc, call);
  if (rc == 0) {
    call->lookup = strcasecmp(code, "LKP") == 0;
    // Each cell holds one fixed-length value.
    DP_FIELD_DEF* f = svc->pFields;
    for (int i = 0; i < svc->fieldCount && f != nullptr; ++i, f = f->pNext) {
      switch (f->dataType) {
        case KVZP_DT_VARCHAR: case KVZP_DT_VARCHAR_SZ: f->dataType = KVZP_DT_CHAR; break;
        case KVZP_DT_WVARCHAR: case KVZP_DT_WVARCHAR_SZ: f->dataType = KVZP_DT_WCHAR; break;
        case KVZP_DT_DATETIME_SZ: case KVZP_DT_DATETIME_VARCHAR: f->dataType = KVZP_DT_DATETIME_CHAR; break;
        case KVZP_DT_DATETIME_WSZ: case KVZP_DT_DATETIME_WVARCHAR: f->dataType = KVZP_DT_DATETIME_WCHAR; break;
        default: break;
      }
    }
    int32_t handle = 0;
    rc = Provider_Init(&handle, code, static_cast<int32_t>(std::strlen(code)), svc, 1);
    call->handle = static_cast<uint32_t>(handle);
    initDone = rc == 0;
  }
  if (rc == 0) {
    rowSet->rowCount = 1;
    rowSet->pRowDefine = row;
    DP_FIELD_DATA_DEF* cells = static_cast<DP_FIELD_DATA_DEF*>(
        std::calloc(static_cast<size_t>(svc->fieldCount > 0 ? svc->fieldCount : 1), sizeof(DP_FIELD_DATA_DEF)));
    if (cells == nullptr) {
      rc = kRcNoCellArray;
    } else {
      for (int i = 0; i < svc->fieldCount; ++i) SetHeader(&cells[i].hdr, "DATA");
      row->pFields = cells;
      row->fieldCount = svc->fieldCount;
    }
  }
  if (rc == 0) {
    int16_t index = 0;
    int32_t size = 2;
    rc = Provider_GetInfo(static_cast<int32_t>(call->handle), kInfoDestination, &index, &size);
    if (rc == 0 && (index < 0 || index >= svc->fieldCount)) rc = 7230;  // invalid source field index
    if (rc == 0) {
      call->destinationField = FieldAt(svc, index);
      call->destinationNode = static_cast<CellNode*>(std::calloc(1, sizeof(CellNode)));
      if (call->destinationNode == nullptr) rc = kRcNoDestNode;
    }
    if (rc == 0) {
      DP_FIELD_DATA_DEF* cell = &row->pFields[index];
      call->destinationNode->cell = cell;
      int32_t bytes = CellBytes(call->destinationField);
      if (bytes < 0) {
        rc = kRcInvalidType;
      } else if (bytes > 0) {
        if (!Grow(&cell->pDstBuf, &call->destinationNode->bytes, bytes)) rc = kRcNoDestBuffer;
        cell->dstBufBytes = call->destinationNode->bytes;
        call->destinationNode->fieldBytes = cell->dstBufBytes;
      }
    }
  }
  if (rc == 0) {
    int32_t size = 0;
    rc = Provider_GetInfo(static_cast<int32_t>(call->handle), kInfoSources, nullptr, &size);
    // A provider may read no field at all (a random lookup).
    if (rc == 0 && (size < 0 || size % 2 != 0)) rc = kRcBadIndexLength;
    if (rc == 0 && size > 0) {
      indexes = static_cast<uint16_t*>(std::calloc(static_cast<size_t>(size), 1));
      if (indexes == nullptr) rc = kRcNoIndexBuffer;
      if (rc == 0) rc = Provider_GetInfo(static_cast<int32_t>(call->handle), kInfoSources, indexes, &size);
    }
    int32_t count = size / 2;
    if (rc == 0 && count > 0) {
      call->sourceFields = static_cast<DP_FIELD_DEF**>(std::calloc(static_cast<size_t>(count), sizeof(DP_FIELD_DEF*)));
      if (call->sourceFields == nullptr) rc = kRcNoSourceNode;
    }
    CellNode** tail = &call->sourceNodes;
    for (int32_t k = 0; rc == 0 && k < count; ++k) {
      int16_t index = static_cast<int16_t>(indexes[k]);
      if (index < 0 || index >= svc->fieldCount) {
        rc = 7230;
        break;
      }
      CellNode* node = static_cast<CellNode*>(std::calloc(1, sizeof(CellNode)));
      if (node == nullptr) {
        rc = kRcNoSourceNode;
        break;
      }
      *tail = node;
      tail = &node->next;
      node->cell = &row->pFields[index];
      call->sourceFields[k] = FieldAt(svc, index);
      call->sourceFieldCount = k + 1;
      int32_t bytes = CellBytes(call->sourceFields[k]);
      if (bytes < 0) {
        rc = kRcInvalidType;
      } else if (bytes > 0) {
        if (!Grow(&node->cell->pSrcBuf, &node->bytes, bytes)) rc = kRcNoSourceBuffer;
        node->cell->srcBytes = node->bytes;
      }
    }
  }
  std::free(indexes);
  if (rc == 0) return 0;

  if (call->messageReady == 0 &&
      FormatMaskError(initDone ? call->handle : 0, rc, call->errorBuffer, call->errorBufferBytes, call->codePage,
                      nullptr) != 0) {
    WriteFallback(call->errorBuffer, call->errorBufferBytes, rc);
  }
  call->messageReady = 1;
  ReleaseRowSetCells(rowSet);
  FreeNodes(call);
  if (g_parserStarted) {
    Parser_Term();
    g_parserStarted = false;
  }
  if (g_generatorStarted) {
    ParmGen_Term();
    g_generatorStarted = false;
  }
  if (initDone) Provider_Term(static_cast<int32_t>(call->handle));
  ParmGen_Clean(svc);
  return rc;
}

// Step 1 of putting a value: the call's reset of the row and of the cell.
void ResetForPut(CellNode* node, MaskCall* call) {
  call->rowSet->currentRow = 0;
  call->row->bProcessed = 0;
  call->row->bHasError = 0;
  call->messageReady = 0;
  DP_FIELD_DATA_DEF* cell = node->cell;
  cell->status = 0;
  cell->bDstNull = 0;  // a provider may rely on it being clear
  if (cell->pSrcBuf != nullptr) std::memset(cell->pSrcBuf, 0, static_cast<size_t>(node->bytes));
  CellNode* dst = call->destinationNode;
  if (dst != nullptr && dst->cell->pDstBuf != nullptr) std::memset(dst->cell->pDstBuf, 0, static_cast<size_t>(dst->bytes));
}

// The destination's room for this call: at least `need` bytes, whatever an
// earlier call grew its buffer to.
int GrowDestination(MaskCall* call, int32_t need) {
  CellNode* dst = call->destinationNode;
  if (dst->bytes < need && !Grow(&dst->cell->pDstBuf, &dst->bytes, need)) return kRcNoDestBuffer;
  if (dst->cell->dstBufBytes < need) dst->cell->dstBufBytes = need;
  return 0;
}

bool IsIntegerType(int16_t t) {
  return t == KVZP_DT_LONG_LONG || t == KVZP_DT_U_LONG_LONG || t == KVZP_DT_INTEGER || t == KVZP_DT_U_INTEGER ||
         t == KVZP_DT_SMALLINT || t == KVZP_DT_USMALLINT || t == KVZP_DT_TINYINT || t == KVZP_DT_UTINYINT;
}

}  // namespace

const OracleHandles& Handles() { return t_handles; }

bool IsUtf8Charset(int32_t charsetId) { return charsetId == 873 || charsetId == 871; }

char SpecDbmsType(int32_t charsetId) {
  const kvzp_host::CodePage page = ValuePage(charsetId);
  return page.codePage == KVZP_CP_UTF8 ? KVZP_DBMS_ORACLE : static_cast<char>(page.dbmsType);
}

int GetOracleEnvironment(OCIExtProcContext* ctx) {
  // The handles of this call's own context: a descriptor handed back lives
  // in the caller's environment, and no two sessions share an error handle.
  OracleHandles h = {};
  if (ociepgoe(ctx, &h.env, &h.svc, &h.err) != OCI_SUCCESS) {
    t_handles = OracleHandles{};
    return kRcNoEnvironment;
  }
  t_handles = h;
  return 0;
}

int StartOracleMasking(bool startInstanceManager) {
  if (g_frameworkStarted.load()) return 0;
  int rc = g_lock.Lock();
  if (rc != 0) return rc;
  if (g_frameworkStarted.load()) return g_lock.Unlock() != 0 ? kRcUnlockFailed : 0;
  bool held = true;
  rc = Provider_FrmwInit(nullptr);
  if (rc == 0) {
    g_frameworkStarted.store(true);
    held = false;
    rc = g_lock.Unlock();
  }
  if (rc == 0 && startInstanceManager) rc = KVZPInstInit();
  if (rc == 0) return 0;
  if (held) g_lock.Unlock();
  Provider_FrmwTerm();
  g_frameworkStarted.store(false);
  return rc;
}

int GetMaskInstance(const void* text, int32_t bytes, uint8_t kind, char dbmsType, int32_t codePage, MaskCall* call,
                    void** user) {
  int rc = KVZPInstLock();
  if (rc != 0) return rc;
  InstanceKey key;
  std::memset(&key, 0, sizeof key);
  key.keyLength = bytes;
  key.keyText = text;
  rc = KVZPInstFind(&key);
  if (rc == 0) {
    MaskInstance* m = static_cast<MaskInstance*>(key.instance);
    if (m == nullptr) {
      KVZPInstUnlock();
      return kRcNoUserData;
    }
    call->handle = key.instanceHandle;
    call->sourceFieldCount = m->sourceFieldCount;
    call->errorBuffer = m->errorBuffer;
    call->errorBufferBytes = m->errorBufferBytes;
    call->serviceRequest = m->serviceRequest;
    call->rowSet = m->rowSet;
    call->row = m->rowSet->pRowDefine;
    call->destinationField = m->destinationField;
    call->destinationNode = m->destinationNode;
    call->sourceFields = m->sourceFields;
    call->sourceNodes = m->sourceNodes;
    call->lookup = m->lookup;
    if (user != nullptr) *user = m->user;
    rc = KVZPInstUnlock();
    if (rc != 0) return rc;
    // One call at a time works on the instance's row.
    m->callLock->lock();
    call->instance = m;
    DP_FIELD_DATA_DEF* dst = m->destinationNode->cell;
    dst->bSrcNull = 0;
    dst->bDstNull = 0;
    dst->status = 0;
    dst->dstBytesWritten = -1;
    return 0;
  }
  if (rc != KVZP_INSTMGR_NOT_FOUND) {
    KVZPInstUnlock();
    return rc;
  }

  // A miss: prepare the instance under the manager's lock.
  char* wideCopy = nullptr;
  char* converted = nullptr;
  MaskInstance* m = nullptr;
  bool prepared = false, inserted = false, released = false;
  call->serviceRequest = static_cast<DP_SVC_DEF*>(std::calloc(1, sizeof(DP_SVC_DEF)));
  if (call->serviceRequest == nullptr) rc = kRcNoServiceDef;
  if (rc == KVZP_INSTMGR_NOT_FOUND) {
    call->rowSet = static_cast<DP_ROWSET_DEF*>(std::calloc(1, sizeof(DP_ROWSET_DEF)));
    rc = call->rowSet == nullptr ? kRcNoRowSet : KVZP_INSTMGR_NOT_FOUND;
  }
  if (rc == KVZP_INSTMGR_NOT_FOUND) {
    call->row = static_cast<DP_ROW_DEF*>(std::calloc(1, sizeof(DP_ROW_DEF)));
    rc = call->row == nullptr ? kRcNoRow : 0;
  }
  if (rc == 0) {
    if (kind == kKindUtf16) {
      // Parsed as UTF-8; cached under the bytes as they came.
      int32_t units = bytes / 2;
      wideCopy = static_cast<char*>(std::calloc(static_cast<size_t>(bytes) + 2, 1));
      converted = static_cast<char*>(std::calloc((static_cast<size_t>(units) + 1) * 6, 1));
      if (wideCopy == nullptr || converted == nullptr) {
        rc = kRcNoWideCopy;
      } else {
        std::memcpy(wideCopy, text, static_cast<size_t>(bytes));
        if (!IsBigEndian()) ByteSwapString16N(reinterpret_cast<KVZP_WCHAR*>(wideCopy), bytes);
        int32_t written = 0;
        if (Convert16To8(converted, (units + 1) * 6, reinterpret_cast<const KVZP_WCHAR*>(wideCopy), units,
                         &written) != 0) {
          rc = kRcWideConversion;
        }
        call->specText = converted;
        call->specBytes = static_cast<int32_t>(std::strlen(converted));
      }
    } else {
      call->specText = static_cast<const char*>(text);
      call->specBytes = bytes;
    }
  }
  if (rc == 0) {
    call->dbmsType = dbmsType;
    call->codePage = codePage;
    call->errorBufferBytes = kErrorBufferBytes;
    call->errorBuffer = static_cast<char*>(std::calloc(kErrorBufferBytes, 1));
    if (call->errorBuffer == nullptr) rc = kRcNoErrorBuffer;
    call->ownsErrorBuffer = call->errorBuffer != nullptr;
  }
  if (rc == 0) {
    rc = PrepareMaskInstance(call);
    prepared = rc == 0;
  }
  std::free(wideCopy);
  std::free(converted);
  wideCopy = converted = nullptr;
  call->specText = nullptr;
  if (rc == 0) {
    m = static_cast<MaskInstance*>(std::calloc(1, sizeof(MaskInstance)));
    if (m != nullptr) m->callLock = new (std::nothrow) std::mutex();
    if (m == nullptr || m->callLock == nullptr) rc = kRcNoInstance;
  }
  if (rc == 0) {
    m->sourceFieldCount = call->sourceFieldCount;
    m->errorBufferBytes = call->errorBufferBytes;
    m->errorBuffer = call->errorBuffer;
    m->serviceRequest = call->serviceRequest;
    m->rowSet = call->rowSet;
    m->destinationField = call->destinationField;
    m->destinationNode = call->destinationNode;
    m->sourceFields = call->sourceFields;
    m->sourceNodes = call->sourceNodes;
    m->lookup = call->lookup;
    m->user = user != nullptr ? *user : nullptr;
    key.instanceHandle = call->handle;
    key.keyLength = bytes;
    key.keyText = text;
    key.instance = m;
    rc = KVZPInstInsert(&key, FreeCachedInstance);
    inserted = rc == 0;
  }
  if (rc == 0) {
    call->ownsErrorBuffer = false;  // the instance's now
    m->callLock->lock();            // nobody else can find it before the unlock
    call->instance = m;
    rc = KVZPInstUnlock();
    if (rc != 0) {
      m->callLock->unlock();
      call->instance = nullptr;
    }
    return rc;
  }

  // Failure: nothing half-built stays in the cache.
  if (inserted) {
    KVZPInstRemove(&key);  // runs FreeCachedInstance
    released = true;
  }
  KVZPInstUnlock();
  if (!released) FreeCachedInstance(m);
  if (prepared) DestroyMaskInstance(call);
  std::free(call->row);
  std::free(call->rowSet);
  std::free(call->serviceRequest);
  call->row = nullptr;
  call->rowSet = nullptr;
  call->serviceRequest = nullptr;
  call->handle = 0;
  return rc;
}

void EndMaskCall(MaskCall* call) {
  if (call->instance != nullptr) {
    call->instance->callLock->unlock();
    call->instance = nullptr;
  }
  if (call->ownsErrorBuffer) {
    std::free(call->errorBuffer);
    call->errorBuffer = nullptr;
    call->ownsErrorBuffer = false;
  }
}

void ResetRow(MaskCall* call) {
  // The destination's room comes from this call's values alone.
  if (call->destinationNode != nullptr && call->destinationNode->cell != nullptr)
    call->destinationNode->cell->dstBufBytes = call->destinationNode->fieldBytes;
  // A source cell that this call does not feed holds no value of an earlier call.
  CellNode* node = call->sourceNodes;
  for (int32_t k = 0; k < call->sourceFieldCount && node != nullptr; ++k, node = node->next) {
    ResetForPut(node, call);
    node->cell->bSrcNull = 1;
    node->cell->srcBytes = 0;
  }
}

namespace {
// A text holding a zero character (CHR(0)) is refused: read as text it
// would end at the zero and only its start would be masked.
int RefuseZeroCharacter(MaskCall* call) {
  if (call->errorBuffer != nullptr && call->errorBufferBytes > 0) {
    std::snprintf(call->errorBuffer, static_cast<size_t>(call->errorBufferBytes),
                  "KVZP0000: Error %d: the value holds a zero character (CHR(0))", KVZP_DCNV_RC_BAD_CHAR);
    call->messageReady = 1;
  }
  return KVZP_DCNV_RC_BAD_CHAR;
}

// AL16UTF16 text of an odd number of bytes is refused: a stray byte would
// be dropped and the rest masked as if it were the whole value.
int RefuseOddWideLength(MaskCall* call, int32_t bytes) {
  if (bytes <= 0 || bytes % 2 == 0) return 0;
  if (call->errorBuffer != nullptr && call->errorBufferBytes > 0) {
    std::snprintf(call->errorBuffer, static_cast<size_t>(call->errorBufferBytes),
                  "KVZP0000: Error %d: the value could not be converted: it is not valid text in its character set "
                  "(AL16UTF16 text of an odd number of bytes: %d)",
                  KVZP_DCNV_RC_FAILED, static_cast<int>(bytes));
    call->messageReady = 1;
  }
  return KVZP_DCNV_RC_FAILED;
}
}  // namespace

int RefuseZeroInUnread(MaskCall* call, const void* value, int32_t bytes, bool wide) {
  if (value == nullptr || bytes <= 0) return 0;
  const unsigned char* in = static_cast<const unsigned char*>(value);
  if (!wide) return std::memchr(in, 0, static_cast<size_t>(bytes)) != nullptr ? RefuseZeroCharacter(call) : 0;
  if (int rc = RefuseOddWideLength(call, bytes)) return rc;
  for (int32_t i = 0; i + 1 < bytes; i += 2)
    if (in[i] == 0 && in[i + 1] == 0) return RefuseZeroCharacter(call);
  return 0;
}

bool IsTextField(const DP_FIELD_DEF* field) { return IsCharType(field->dataType) || IsWideType(field->dataType); }

int RefuseEmptyKey(MaskCall* call, bool isNull, int32_t bytes) {
  if (!call->lookup || isNull || bytes > 0) return 0;
  return KVZP_DCNV_RC_EMPTY_SOURCE;
}

bool IsNullKeyMiss(MaskCall* call, int rc) {
  if (!call->lookup || rc != kRcNoRowMatches || call->sourceFieldCount <= 0) return false;
  CellNode* node = call->sourceNodes;
  for (int32_t k = 0; k < call->sourceFieldCount && node != nullptr; ++k, node = node->next)
    if (node->cell->bSrcNull == 0) return false;
  return true;
}

int PutValueInCell(DP_FIELD_DEF* field, CellNode* node, const void* value, bool isNull, int32_t bytes,
                   MaskCall* call, uint8_t kind) {
  ResetForPut(node, call);
  DP_FIELD_DATA_DEF* cell = node->cell;
  int32_t need = 0;
  if (isNull) {
    cell->bSrcNull = 1;
    cell->srcBytes = 0;
    return GrowDestination(call, 2);
  }
  cell->bSrcNull = 0;
  int16_t type = field->dataType;
  if (IsCharType(type)) {
    // The length Oracle passes: 0 is an empty text (nothing is read past it).
    const int32_t len = bytes > 0 && value != nullptr ? bytes : 0;
    // A zero character of the caller's text is refused; a zero byte of text
    // converted into the field's code page is part of it (SCSU).
    if (kind != kKindPaged && len > 0 && std::memchr(value, 0, static_cast<size_t>(len)) != nullptr)
      return RefuseZeroCharacter(call);
    if (len > 0) {
      if (!Grow(&cell->pSrcBuf, &node->bytes, len)) return kRcNoSourceBuffer;
      std::memcpy(cell->pSrcBuf, value, static_cast<size_t>(len));
    }
    cell->srcBytes = len;
    need = len + 2;
  } else if (IsWideType(type)) {
    // Only UTF-16 text fills a wide cell.
    if (kind != kKindUtf16) return kRcNeedsWide;
    // The length Oracle gives: 0 is an empty text (nothing is read past it).
    const unsigned char* in = static_cast<const unsigned char*>(value);
    int32_t len = bytes > 0 && in != nullptr ? bytes : 0;
    if (int rc = RefuseOddWideLength(call, len)) return rc;
    int32_t units = 0;
    if (len > 0) {
      if (!Grow(&cell->pSrcBuf, &node->bytes, len)) return kRcNoSourceBuffer;
      // Copied first: Oracle's own buffer is not touched.
      KVZP_WCHAR* out = static_cast<KVZP_WCHAR*>(cell->pSrcBuf);
      std::memcpy(out, in, static_cast<size_t>(len));
      if (!IsBigEndian()) {
        for (int32_t i = 0; i < len / 2; ++i) out[i] = ByteSwap16(out[i]);
      }
      while (units < len / 2 && out[units] != 0) ++units;
      if (units < len / 2) {
        std::memset(out, 0, static_cast<size_t>(node->bytes));
        cell->srcBytes = 0;
        return RefuseZeroCharacter(call);
      }
      std::memset(out + units, 0, static_cast<size_t>(node->bytes - 2 * units));
    }
    cell->srcBytes = 2 * units;
    need = len + 2;
  } else if (type == KVZP_DT_DECIMAL_PKD) {
    // Right-aligned in the field: leading zero digits, the sign last. Only
    // a packed number fills it (a date does not).
    if (bytes <= 0) return kRcTypeMismatch;
    if (cell->pSrcBuf == nullptr || bytes > node->bytes) return kRcNumberConversion;
    std::memcpy(static_cast<unsigned char*>(cell->pSrcBuf) + (node->bytes - bytes), value,
                static_cast<size_t>(bytes));
    cell->srcBytes = node->bytes;
    return 0;
  } else {
    if (cell->pSrcBuf != nullptr) std::memcpy(cell->pSrcBuf, value, static_cast<size_t>(node->bytes));
    cell->srcBytes = node->bytes;
    return 0;
  }
  return GrowDestination(call, need);
}

int PutNativeNumber(DP_FIELD_DEF* field, CellNode* node, int16_t valueType, const void* value, bool isNull,
                    MaskCall* call) {
  if (isNull) return PutValueInCell(field, node, value, true, 0, call, kKind8Bit);
  ResetForPut(node, call);
  DP_FIELD_DATA_DEF* cell = node->cell;
  cell->bSrcNull = 0;
  // The value is read at its own size and stored at the field's.
  bool isInt = IsIntegerType(valueType);
  __int128 i = 0;
  double d = 0;
  switch (valueType) {
    case KVZP_DT_TINYINT: { int8_t v; std::memcpy(&v, value, 1); i = v; break; }
    case KVZP_DT_UTINYINT: { uint8_t v; std::memcpy(&v, value, 1); i = v; break; }
    case KVZP_DT_SMALLINT: { int16_t v; std::memcpy(&v, value, 2); i = v; break; }
    case KVZP_DT_USMALLINT: { uint16_t v; std::memcpy(&v, value, 2); i = v; break; }
    case KVZP_DT_INTEGER: { int32_t v; std::memcpy(&v, value, 4); i = v; break; }
    case KVZP_DT_U_INTEGER: { uint32_t v; std::memcpy(&v, value, 4); i = v; break; }
    case KVZP_DT_LONG_LONG: { int64_t v; std::memcpy(&v, value, 8); i = v; break; }
    case KVZP_DT_U_LONG_LONG: { uint64_t v; std::memcpy(&v, value, 8); i = v; break; }
    case KVZP_DT_FLOAT: { float v; std::memcpy(&v, value, 4); d = v; break; }
    case KVZP_DT_DOUBLE: std::memcpy(&d, value, 8); break;
    default: return kRcUnsupportedType;
  }
  int16_t type = field->dataType;
  if (cell->pSrcBuf == nullptr) return kRcUnsupportedType;
  cell->srcBytes = node->bytes;
  if (type == KVZP_DT_DOUBLE || type == KVZP_DT_FLOAT) {
    double v = isInt ? static_cast<double>(i) : d;
    if (type == KVZP_DT_DOUBLE) {
      std::memcpy(cell->pSrcBuf, &v, 8);
    } else {
      float f = static_cast<float>(v);
      std::memcpy(cell->pSrcBuf, &f, 4);
    }
    return 0;
  }
  if (!IsIntegerType(type)) return kRcUnsupportedType;
  if (!isInt) {
    if (!(d >= -9.3e18 && d <= 1.8e19) || d != static_cast<double>(static_cast<__int128>(d))) return kRcUnsupportedType;
    i = static_cast<__int128>(d);
  }
  __int128 lo = 0, hi = 0;
  int32_t size = CellBytes(field);
  bool sign = type == KVZP_DT_TINYINT || type == KVZP_DT_SMALLINT || type == KVZP_DT_INTEGER || type == KVZP_DT_LONG_LONG;
  if (sign) {
    lo = -(static_cast<__int128>(1) << (size * 8 - 1));
    hi = (static_cast<__int128>(1) << (size * 8 - 1)) - 1;
  } else {
    hi = (static_cast<__int128>(1) << (size * 8)) - 1;
  }
  if (i < lo || i > hi) return kRcUnsupportedType;
  uint64_t u = static_cast<uint64_t>(i);
  switch (size) {
    case 1: { uint8_t v = static_cast<uint8_t>(u); std::memcpy(cell->pSrcBuf, &v, 1); break; }
    case 2: { uint16_t v = static_cast<uint16_t>(u); std::memcpy(cell->pSrcBuf, &v, 2); break; }
    case 4: { uint32_t v = static_cast<uint32_t>(u); std::memcpy(cell->pSrcBuf, &v, 4); break; }
    default: std::memcpy(cell->pSrcBuf, &u, 8); break;
  }
  return 0;
}

namespace {

// The single-byte Oracle character sets these functions convert, by the
// code page of the same characters.
struct OracleCharset {
  int32_t id;
  uint32_t codePage;
};
constexpr OracleCharset kOracleCharsets[] = {
    {1, 367},     // US7ASCII: US-ASCII
    {31, 819},    // WE8ISO8859P1: ISO-8859-1
    {46, 923},    // WE8ISO8859P15: ISO-8859-15
    {178, 5348},  // WE8MSWIN1252: Windows-1252
};

}  // namespace

kvzp_host::CodePage ValuePage(int32_t charsetId) {
  kvzp_host::CodePage page;
  if (IsUtf8Charset(charsetId)) return page;
  for (const OracleCharset& c : kOracleCharsets) {
    if (c.id == charsetId) {
      page.codePage = c.codePage;
      return page;
    }
  }
  page.codePage = static_cast<uint32_t>(charsetId);
  page.dbmsType = KVZP_DBMS_ORACLE;
  return page;
}

namespace {

// A code page of 0 is UTF-8 whatever its database type.
kvzp_host::CodePage Normal(kvzp_host::CodePage page) {
  if (page.codePage == KVZP_CP_UTF8) page.dbmsType = 0;
  return page;
}

// Whether text of a field in its code page and text in the code page of the
// call's values differ: a field without a code page holds UTF-8, so a value
// of another character set is converted into it and back.
bool Converts(const kvzp_host::CodePage& field, const kvzp_host::CodePage& value) {
  const kvzp_host::CodePage f = Normal(field), v = Normal(value);
  return f.codePage != v.codePage || f.dbmsType != v.dbmsType;
}

// Room past a destination in a code page: a whole character of any form.
constexpr int32_t kPagedSpareBytes = 4;

// Whether a field's code page writes zero bytes inside text (SCSU).
bool ZeroText(const kvzp_host::CodePage& page) {
  return page.codePage != KVZP_CP_UTF8 && KvzpCnvWritesZeroByte(page.codePage, page.dbmsType);
}

// The bytes of a fixed-length text without the zero bytes that pad it; in
// a page that writes zero bytes inside text, its bytes as written.
int32_t UnpaddedBytes(const char* bytes, int32_t n, bool zeroText) {
  if (zeroText) return n;
  while (n > 0 && bytes[n - 1] == 0) --n;
  return n;
}

// A text of such a page read with the padding of its fixed-length field:
// zero characters at its end, which no value holds.
template <typename Text>
void DropPadding(Text* text) {
  while (!text->empty() && text->back() == 0) text->pop_back();
}

// A failure of this library with its message ready.
int TextFailure(MaskCall* call, int code, const std::string& text) {
  if (call->errorBuffer != nullptr && call->errorBufferBytes > 0) {
    std::snprintf(call->errorBuffer, static_cast<size_t>(call->errorBufferBytes), "KVZP0000: Error %d: %s", code,
                  text.c_str());
    call->messageReady = 1;
  }
  return code;
}

}  // namespace

int UnknownCharset(MaskCall* call, int32_t charsetId, const char* what) {
  return TextFailure(call, KVZP_DCNV_RC_NO_CONVERTER,
                     std::string(what) + " could not be converted: Oracle character set " + std::to_string(charsetId) +
                         " is not one these functions convert (US7ASCII, WE8ISO8859P1, WE8ISO8859P15, "
                         "WE8MSWIN1252, UTF8, AL32UTF8; AL16UTF16 for national text)");
}

namespace {

// Text in one code page as text in another: 0, or the code with its
// message ready (`what` names the text).
int Repage(const kvzp_host::CodePage& from, const kvzp_host::CodePage& to, const std::string& text, std::string* out,
           MaskCall* call, const char* what) {
  std::string utf8, check, why;
  std::u16string wide, wideCheck;
  if (!kvzp_host::FromCodePage(from, text, &utf8, &wide, &check)) {
    // An id of no character set these functions know, whose converter no
    // package gives, is named.
    if (from.dbmsType == KVZP_DBMS_ORACLE && !HasConverter(from))
      return UnknownCharset(call, static_cast<int32_t>(from.codePage), what);
    return TextFailure(call, KVZP_DCNV_RC_FAILED,
                       std::string(what) + " could not be converted: it is not valid text in its character set");
  }
  if (to.codePage == KVZP_CP_UTF8) {
    *out = utf8;
    return 0;
  }
  if (!kvzp_host::ToCodePage(to, utf8, out, &wide, &wideCheck, &why))
    return TextFailure(call, KVZP_DCNV_RC_BAD_CHAR, std::string(what) + " could not be converted: " + why);
  return 0;
}

}  // namespace

int PutTextInCell(DP_FIELD_DEF* field, CellNode* node, const void* value, bool isNull, int32_t bytes, MaskCall* call,
                  int32_t charsetId) {
  const kvzp_host::CodePage page = ValuePage(charsetId);
  const uint8_t rank = node->cell == call->destinationNode->cell ? 2 : 1;
  if (rank > call->resultRank) {
    call->resultRank = rank;
    call->resultCharset = charsetId;
  }
  const kvzp_host::CodePage fieldPage = kvzp_host::FieldCodePage(*field);
  if (isNull || !IsCharType(field->dataType) || !Converts(fieldPage, page))
    return PutValueInCell(field, node, value, isNull, bytes, call, kKind8Bit);
  // The length Oracle passes: 0 is an empty text (nothing is read past it).
  const int32_t len = bytes > 0 && value != nullptr ? bytes : 0;
  if (len > 0 && std::memchr(value, 0, static_cast<size_t>(len)) != nullptr) return RefuseZeroCharacter(call);
  std::string converted;
  if (len > 0) {
    int rc = Repage(page, fieldPage, std::string(static_cast<const char*>(value), static_cast<size_t>(len)),
                    &converted, call, "the value");
    if (rc != 0) return rc;
  }
  return PutValueInCell(field, node, converted.data(), false, static_cast<int32_t>(converted.size()), call, kKindPaged);
}

int32_t CallerCharset(const MaskCall* call) { return call->resultRank > 0 ? call->resultCharset : call->specCharset; }

int TextResultBytes(MaskCall* call, int32_t charsetId, std::string* out) {
  out->clear();
  const DP_FIELD_DATA_DEF* dst = call->destinationNode->cell;
  const DP_FIELD_DEF* field = call->destinationField;
  const bool wideField = IsWideType(field->dataType);
  if (!wideField && !IsCharType(field->dataType)) return kRcUnsupportedType;
  // What the provider wrote, within what the cell holds, without the zero
  // bytes that pad a fixed-length value to its end (a zero byte inside is
  // text in some code pages: SCSU).
  int32_t n = dst->dstBytesWritten < call->destinationNode->bytes ? dst->dstBytesWritten : call->destinationNode->bytes;
  const char* bytes = static_cast<const char*>(dst->pDstBuf);
  if (bytes == nullptr || n < 0) n = 0;
  const kvzp_host::CodePage page = Normal(kvzp_host::FieldCodePage(*field));
  std::u16string wide;
  std::string narrow;
  if (wideField) {
    for (int32_t i = 0; i + 1 < n; i += 2) {
      char16_t unit;
      std::memcpy(&unit, bytes + i, 2);
      if (unit == 0) break;
      wide += unit;
    }
  } else {
    if (bytes != nullptr) narrow.assign(bytes, static_cast<size_t>(UnpaddedBytes(bytes, n, ZeroText(page))));
  }
  const bool padded = !wideField && ZeroText(page);
  if (charsetId == kAl16Utf16) {
    if (!wideField) {
      std::string utf8, check;
      if (!kvzp_host::FromCodePage(page, narrow, &utf8, &wide, &check))
        return TextFailure(call, KVZP_DCNV_RC_FAILED,
                           "the masked value could not be converted: it is not valid text in its code page");
      if (padded) DropPadding(&wide);
    }
    // AL16UTF16 is big-endian.
    out->reserve(2 * wide.size());
    for (char16_t unit : wide) {
      out->push_back(static_cast<char>(unit >> 8));
      out->push_back(static_cast<char>(unit & 0xFF));
    }
    return 0;
  }
  const kvzp_host::CodePage target = ValuePage(charsetId);
  if (!wideField) {
    if (!Converts(page, target)) {
      *out = narrow;
      return 0;
    }
    const int rc = Repage(page, target, narrow, out, call, "the masked value");
    if (rc == 0 && padded) DropPadding(out);
    return rc;
  }
  std::string utf8;
  std::u16string back;
  kvzp_host::AppendUtf8(wide.data(), wide.size(), &utf8);
  if (!kvzp_host::AppendUtf16(utf8.data(), utf8.size(), &back) || back != wide)
    return TextFailure(call, KVZP_DCNV_RC_FAILED,
                       "the masked value could not be converted: it is not valid UTF-16 text");
  return Repage(kvzp_host::CodePage{}, target, utf8, out, call, "the masked value");
}

int ServeRow(MaskCall* call) {
  // Nothing of an earlier call counts: the row is masked again and the
  // destination holds only what this call writes.
  DP_ROW_DEF* row = call->row;
  call->rowSet->currentRow = 0;
  row->bProcessed = 0;
  row->bHasError = 0;
  DP_FIELD_DATA_DEF* dst = call->destinationNode->cell;
  dst->status = 0;
  dst->bDstNull = 0;
  dst->dstBytesWritten = -1;
  // A destination in a code page has room past what the cell holds: its
  // conversion may cut a longer value at the buffer's end, which must show.
  const DP_FIELD_DEF* field = call->destinationField;
  const bool paged = IsCharType(field->dataType) && field->codePage != KVZP_CP_UTF8;
  const int32_t holds = dst->dstBufBytes;
  if (paged && holds >= 0 && holds < INT32_MAX - kPagedSpareBytes) {
    int grown = GrowDestination(call, holds + kPagedSpareBytes);
    if (grown != 0) return grown;
    dst->dstBufBytes = holds + kPagedSpareBytes;
  }
  if (dst->pDstBuf != nullptr) std::memset(dst->pDstBuf, 0, static_cast<size_t>(call->destinationNode->bytes));
  int rc = Provider_Service(static_cast<int32_t>(call->handle), kMethodDefault, call->serviceRequest, call->rowSet);
  rc = SettleRow(call, rc);
  if (!paged) return rc;
  dst->dstBufBytes = holds;
  if (rc == 0 && dst->bDstNull == 0 && dst->pDstBuf != nullptr && dst->dstBytesWritten > 0 &&
      UnpaddedBytes(static_cast<const char*>(dst->pDstBuf), std::min(dst->dstBytesWritten, call->destinationNode->bytes),
                    ZeroText(kvzp_host::FieldCodePage(*field))) > holds)
    return TextFailure(call, KVZP_RC_TRUNCATED, "the masked value does not fit its field");
  return rc;
}

void RaiseFixedText(OCIExtProcContext* ctx, const char* text, size_t bytes) {
  ociepmsg(ctx, kOracleError, reinterpret_cast<oratext*>(const_cast<char*>(text)), bytes);
}

void RaiseMaskError(OCIExtProcContext* ctx, MaskCall* call, int code) {
  char* buffer = call->errorBuffer;
  int32_t size = call->errorBufferBytes;
  if (buffer == nullptr) {
    size = kErrorBufferBytes;
    buffer = static_cast<char*>(ociepacm(ctx, static_cast<size_t>(size)));
    if (buffer == nullptr) {
      static const char kNoMemory[] = "KVZP0000: Failed to allocate memory for error message";
      RaiseFixedText(ctx, kNoMemory, sizeof kNoMemory);
      return;
    }
    std::memset(buffer, 0, static_cast<size_t>(size));
  }
  if (call->messageReady == 0 &&
      FormatMaskError(call->handle, code, buffer, size, call->codePage, nullptr) != 0) {
    WriteFallback(buffer, size, code);
  }
  ociepmsg(ctx, kOracleError, reinterpret_cast<oratext*>(buffer), static_cast<size_t>(size));
  // The buffer of a failed preparation has served its purpose.
  if (call->ownsErrorBuffer) {
    std::free(call->errorBuffer);
    call->errorBuffer = nullptr;
    call->ownsErrorBuffer = false;
  }
}

}  // namespace oraudf
