// The Java binding's work that needs no virtual machine.
#include "jni_core.h"

#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kvzp_cnvbound.h"
#include "kvzp_codepage_text.h"
#include "kvzp_dataconv.h"
#include "kvzp_hostkit.h"
#include "kvzp_kvpair.h"
#include "kvzp_paramgen.h"
#include "kvzp_parser.h"
#include "kvzp_provider.h"
#include "kvzp_retcodes.h"
#include "kvzp_settle.h"
#include "kvzp_hidevalues.h"
#include "kvzp_types.h"

namespace kvzp_jni {

namespace {

// Started once per process and never stopped; a second start by a racing
// thread is counted by the library itself.
std::atomic<bool> g_parserStarted{false};
std::atomic<bool> g_paramgenStarted{false};

constexpr int kNoDescriptor = 7219;
constexpr int kNoEntryArray = 7220;
constexpr int kNoKeyBuffer = 7221;
constexpr int kNoValueBuffer = 7222;

// The parser's entries and descriptor, released on every return.
struct ParseScratch {
  DP_MC_SS* descriptor = nullptr;
  DP_KVPAIR_DEF* entries = nullptr;
  int32_t count = 0;
  ~ParseScratch() {
    for (int32_t i = 0; entries != nullptr && i < count; ++i) {
      free(entries[i].pKey);
      free(entries[i].pValue);
    }
    free(entries);
    free(descriptor);
  }
};

bool IsCharFamily(int16_t t) {
  return t == KVZP_DT_CHAR || t == KVZP_DT_VARCHAR || t == KVZP_DT_VARCHAR_SZ || t == KVZP_DT_DATETIME_SZ ||
         t == KVZP_DT_DATETIME_CHAR || t == KVZP_DT_DATETIME_VARCHAR;
}
bool IsWideFamily(int16_t t) {
  return t == KVZP_DT_WCHAR || t == KVZP_DT_WVARCHAR || t == KVZP_DT_WVARCHAR_SZ || t == KVZP_DT_DATETIME_WSZ ||
         t == KVZP_DT_DATETIME_WCHAR || t == KVZP_DT_DATETIME_WVARCHAR;
}
// The forms behind a 16-bit byte count.
bool IsPrefixed(int16_t t) {
  return t == KVZP_DT_VARCHAR || t == KVZP_DT_WVARCHAR || t == KVZP_DT_DATETIME_VARCHAR ||
         t == KVZP_DT_DATETIME_WVARCHAR;
}
// The forms ended by a zero unit.
bool IsTerminated(int16_t t) {
  return t == KVZP_DT_VARCHAR_SZ || t == KVZP_DT_WVARCHAR_SZ || t == KVZP_DT_DATETIME_SZ || t == KVZP_DT_DATETIME_WSZ;
}

// UTF-8 bytes (up to a zero byte) as UTF-16.
void Utf8ToJava(const char* bytes, int32_t n, std::u16string* out) {
  out->clear();
  if (n <= 0) return;
  int32_t units = 0;
  Convert8To16(nullptr, 0, bytes, n, &units);
  if (units <= 0) return;
  out->assign(static_cast<size_t>(units), u'\0');
  int32_t written = 0;
  Convert8To16(reinterpret_cast<KVZP_WCHAR*>(&(*out)[0]), units, bytes, n, &written);
  out->resize(static_cast<size_t>(written < units ? (written < 0 ? 0 : written) : units));
}

// UTF-16 units up to the first zero unit.
void WideToJava(const KVZP_WCHAR* units, int32_t n, std::u16string* out) {
  int32_t len = 0;
  while (len < n && units[len] != 0) ++len;
  out->assign(units, units + len);
}

// Reads and drops what the parser's and the generator's lists hold.
void DropParseEntries();

// Links the field definitions in order; the first one, or null.
DP_FIELD_DEF* LinkFields(std::vector<DP_FIELD_DEF>* fields) {
  for (size_t i = 0; i < fields->size(); ++i) (*fields)[i].pNext = i + 1 < fields->size() ? &(*fields)[i + 1] : nullptr;
  return fields->empty() ? nullptr : fields->data();
}

}  // namespace

int KVZPParseParameters(const char* text, int32_t length, uint32_t codePage, char dbmsType, DP_SVC_DEF* svc, char* code,
                        int32_t codeBytes, DebugLog log) {
  if (text == nullptr || length <= 0 || svc == nullptr || code == nullptr || codeBytes <= 0) return -1;
  Params params;
  memset(&params, 0, sizeof params);
  KvzpSetHeader(&params.hdr, KVZP_EYE_PRMA);
  if (!g_parserStarted.load()) {
    int rc = Parser_Init();
    if (log != nullptr) log("KVZPParseParameters: Parser_Init result is %d\n", rc);
    if (rc != 0) return rc;
    g_parserStarted.store(true);
  }
  // The entries of an earlier parse on this thread are not this one's.
  DropParseEntries();
  ParseScratch scratch;
  scratch.descriptor = static_cast<DP_MC_SS*>(calloc(1, sizeof(DP_MC_SS)));
  if (scratch.descriptor == nullptr) return kNoDescriptor;
  scratch.descriptor->dbmsType = static_cast<uint8_t>(dbmsType);
  scratch.descriptor->codePage = static_cast<int32_t>(codePage);
  scratch.descriptor->pMC = const_cast<char*>(text);
  params.cStringType = KVZP_ENC_MULTIBYTE;
  params.iStringBytes = length;
  params.PS = scratch.descriptor;
  int rc = Parser_Service(&params);
  if (log != nullptr) log("KVZPParseParameters: first Parser_Service result is %d\n", rc);
  if (rc != 0) return rc;

  const int32_t count = params.iKeyValueUsed;
  params.iKeyValueCount = count;
  scratch.entries =
      static_cast<DP_KVPAIR_DEF*>(calloc(count > 0 ? static_cast<size_t>(count) : 1, sizeof(DP_KVPAIR_DEF)));
  if (scratch.entries == nullptr) return kNoEntryArray;
  scratch.count = count;
  for (int32_t i = 0; i < count; ++i) {
    DP_KVPAIR_DEF& e = scratch.entries[i];
    KvzpSetHeader(&e.hdr, KVZP_EYE_KVPA);
    e.pKey =
        static_cast<KVZP_WCHAR*>(calloc(params.iMaxKeyBytes > 0 ? static_cast<size_t>(params.iMaxKeyBytes) : 1, 1));
    if (e.pKey == nullptr) return kNoKeyBuffer;
    e.iKeyBytes = params.iMaxKeyBytes;
    e.pValue =
        static_cast<KVZP_WCHAR*>(calloc(params.iMaxValueBytes > 0 ? static_cast<size_t>(params.iMaxValueBytes) : 1, 1));
    if (e.pValue == nullptr) return kNoValueBuffer;
    e.iValueBytes = params.iMaxValueBytes;
  }
  params.pKeyValueArr = scratch.entries;
  params.cCaller = KVZP_CALLER_JAVA;
  rc = Parser_Service(&params);
  if (log != nullptr) log("KVZPParseParameters: second Parser_Service result is %d\n", rc);
  if (rc != 0) return rc;

  if (!g_paramgenStarted.load()) {
    rc = ParmGen_Init();
    if (log != nullptr) log("KVZPParseParameters: ParmGen_Init result is %d\n", rc);
    if (rc != 0) return rc;
    g_paramgenStarted.store(true);
  }
  memset(svc, 0, sizeof *svc);
  memset(code, 0, static_cast<size_t>(codeBytes));
  int32_t codeLength = 0;
  ParmGenDef pgd;
  memset(&pgd, 0, sizeof pgd);
  KvzpSetHeader(&pgd.hdr, KVZP_EYE_PGDA);
  pgd.pParams = &params;
  pgd.pSvcDef = svc;
  pgd.pProviderCode = code;
  pgd.iProviderCodeBytes = codeBytes;
  pgd.piProviderCodeLen = &codeLength;
  rc = ParmGen_Service(&pgd);
  if (log != nullptr) log("KVZPParseParameters: ParmGen_Service result is %d\n", rc);
  if (rc != 0) {
    int clean = ParmGen_Clean(svc);
    if (log != nullptr) log("KVZPParseParameters: ParmGen_Clean result is %d\n", clean);
    return rc;
  }
  return 0;
}

// ---- Blocks ----

namespace {
// Releases operand and field chains through the generator, which made them.
void ReleaseChains(DP_INIT_OP_DEF* operands, DP_FIELD_DEF* fields) {
  DP_SVC_DEF chains;
  memset(&chains, 0, sizeof chains);
  chains.pOperands = operands;
  chains.pFields = fields;
  ParmGen_Clean(&chains);
}

// Single nodes, cut from any chain they were in.
void FreeNodes(DP_INIT_OP_DEF* op, DP_FIELD_DEF* field) {
  if (op != nullptr) op->pNext = nullptr;
  if (field != nullptr) field->pNext = nullptr;
  ReleaseChains(op, field);
}
}  // namespace

ServiceBlock* NewServiceBlock() {
  auto* block = static_cast<ServiceBlock*>(calloc(1, sizeof(ServiceBlock)));
  if (block != nullptr) KvzpSetHeader(&block->def.hdr, KVZP_EYE_SVCA);
  return block;
}

void FreeOwnedChains(ServiceBlock* block) {
  DP_INIT_OP_DEF* operands = nullptr;
  DP_FIELD_DEF* fields = nullptr;
  if (block->ownsOperands) {
    operands = block->def.pOperands;
    block->def.pOperands = nullptr;
  }
  if (block->ownsFields) {
    fields = block->def.pFields;
    block->def.pFields = nullptr;
  }
  block->ownsOperands = block->ownsFields = 0;
  ReleaseChains(operands, fields);
}

void FreeServiceBlock(ServiceBlock* block) {
  if (block == nullptr) return;
  FreeOwnedChains(block);
  free(block);
}

// One node is a chain of one for the generator's release.
void FreeOperand(DP_INIT_OP_DEF* op) { FreeNodes(op, nullptr); }
void FreeFieldDefinition(DP_FIELD_DEF* field) { FreeNodes(nullptr, field); }

KVZP_WCHAR* NewWideText(const char16_t* units, int32_t n) {
  if (n < 0) n = 0;
  auto* text = static_cast<KVZP_WCHAR*>(calloc(static_cast<size_t>(n) + 1, sizeof(KVZP_WCHAR)));
  if (text != nullptr && n > 0) memcpy(text, units, static_cast<size_t>(n) * sizeof(KVZP_WCHAR));
  return text;
}

namespace {
// A new descriptor holding a new wide text.
DP_WC_SS* NewWideDescriptor(const char16_t* units, int32_t n) {
  auto* desc = static_cast<DP_WC_SS*>(calloc(1, sizeof(DP_WC_SS)));
  if (desc == nullptr) return nullptr;
  desc->pWC = NewWideText(units, n);
  if (desc->pWC == nullptr) {
    free(desc);
    return nullptr;
  }
  return desc;
}

void FreeWideDescriptor(DP_WC_SS* desc) {
  if (desc == nullptr) return;
  free(desc->pWC);
  free(desc);
}

void FreeOperandValue(DP_INIT_OP_DEF* op) {
  if (op->valueKind == KVZP_OPVAL_WSTR) {
    FreeWideDescriptor(op->value.pWC);
  } else if (op->valueKind == KVZP_OPVAL_MBSTR && op->value.pMC != nullptr) {
    free(op->value.pMC->pMC);
    free(op->value.pMC);
  }
  op->value.raw = 0;
}
}  // namespace

bool SetOperandName(DP_INIT_OP_DEF* op, const char16_t* units, int32_t n) {
  DP_WC_SS* desc = NewWideDescriptor(units, n);
  if (desc == nullptr) return false;
  FreeWideDescriptor(op->pName);
  op->pName = desc;
  op->nameForm = KVZP_ENC_UTF16;
  op->nameBytes = 2 * n + 2;
  return true;
}

bool SetOperandValue(DP_INIT_OP_DEF* op, const char16_t* units, int32_t n, int32_t iValue) {
  if (units == nullptr) {
    FreeOperandValue(op);
    op->valueKind = KVZP_OPVAL_INT;
    op->value.iValue = iValue;
    return true;
  }
  DP_WC_SS* desc = NewWideDescriptor(units, n);
  if (desc == nullptr) return false;
  FreeOperandValue(op);
  op->valueKind = KVZP_OPVAL_WSTR;
  op->valueBytes = 2 * n + 2;
  op->value.pWC = desc;
  return true;
}

bool SetFieldName(DP_FIELD_DEF* field, const char16_t* units, int32_t n) {
  DP_WC_SS* desc = nullptr;
  if (units != nullptr) {
    desc = NewWideDescriptor(units, n);
    if (desc == nullptr) return false;
  }
  if (field->pName != nullptr) {
    if (field->nameEncoding == KVZP_ENC_MULTIBYTE) {
      free(static_cast<DPFD_MC_SS*>(field->pName)->pMC);
      free(field->pName);
    } else {
      FreeWideDescriptor(static_cast<DP_WC_SS*>(field->pName));
    }
  }
  field->pName = desc;
  field->nameEncoding = KVZP_ENC_UTF16;
  field->nameBytes = desc != nullptr ? 2 * n + 2 : 0;
  return true;
}

bool OperandName(const DP_INIT_OP_DEF* op, std::u16string* out) {
  if (op->nameBytes <= 0 || op->pName == nullptr || op->pName->pWC == nullptr) return false;
  if (op->nameForm == KVZP_ENC_UTF16) {
    WideToJava(op->pName->pWC, op->nameBytes / 2, out);
  } else {
    Utf8ToJava(reinterpret_cast<const char*>(op->pName->pWC), op->nameBytes, out);
  }
  return true;
}

bool OperandString(const DP_INIT_OP_DEF* op, std::u16string* out) {
  if (op->valueKind == KVZP_OPVAL_WSTR) {
    if (op->value.pWC == nullptr || op->value.pWC->pWC == nullptr) return false;
    WideToJava(op->value.pWC->pWC, op->valueBytes / 2, out);
    return true;
  }
  if (op->valueKind == KVZP_OPVAL_MBSTR) {
    if (op->value.pMC == nullptr || op->value.pMC->pMC == nullptr) return false;
    Utf8ToJava(op->value.pMC->pMC, op->valueBytes, out);
    return true;
  }
  return false;
}

bool FieldName(const DP_FIELD_DEF* field, std::u16string* out) {
  if (field->nameBytes <= 0 || field->pName == nullptr) return false;
  if (field->nameEncoding == KVZP_ENC_MULTIBYTE) {
    const char* text = static_cast<const DPFD_MC_SS*>(field->pName)->pMC;
    if (text == nullptr) return false;
    Utf8ToJava(text, field->nameBytes, out);
  } else {
    const KVZP_WCHAR* text = static_cast<const DPFD_WC_SS*>(field->pName)->pWC;
    if (text == nullptr) return false;
    WideToJava(text, field->nameBytes / 2, out);
  }
  return true;
}

// ---- Cells ----

CellBlock* NewCellBlock() {
  auto* block = static_cast<CellBlock*>(calloc(1, sizeof(CellBlock)));
  if (block != nullptr) KvzpSetHeader(&block->cell.hdr, KVZP_EYE_DATA);
  return block;
}

void FreeMessage(CellBlock* block) {
  free(block->message);
  block->message = nullptr;
}

namespace {
void FreeSpill(CellBlock* block) {
  if (block->spill != nullptr) memset(block->spill, 0, static_cast<size_t>(block->spillBytes));
  free(block->spill);
  block->spill = nullptr;
  block->spillBytes = 0;
}
}  // namespace

void FreeCellBlock(CellBlock* block) {
  if (block == nullptr) return;
  free(block->cell.pSrcBuf);
  free(block->cell.pDstBuf);
  free(block->paged);
  FreeSpill(block);
  FreeMessage(block);
  free(block);
}

namespace {
// A zeroed buffer of at least `size` bytes in *buffer (kept when large
// enough), its size in *capacity; false without memory.
bool Reserve(void** buffer, int32_t* capacity, int32_t size) {
  if (*buffer == nullptr || *capacity < size) {
    free(*buffer);
    *buffer = nullptr;
    *capacity = 0;
    if (size > 0) {
      *buffer = calloc(static_cast<size_t>(size), 1);
      if (*buffer == nullptr) return false;
      *capacity = size;
    }
  }
  if (*buffer != nullptr) memset(*buffer, 0, static_cast<size_t>(*capacity));
  return true;
}

// Where the text of a buffer of `size` bytes read by the field's data type
// starts and how many bytes it may take: `limit` bytes for the forms
// without a length prefix.
void TextSpan(const char* bytes, int32_t size, int32_t limit, int16_t dataType, int32_t* start, int32_t* length) {
  *start = 0;
  *length = limit < size ? limit : size;
  if (IsPrefixed(dataType)) {
    *length = 0;
    if (size < 2) return;
    int16_t prefix = 0;
    memcpy(&prefix, bytes, sizeof prefix);
    *start = 2;
    *length = prefix < 0 ? 0 : (prefix > size - 2 ? size - 2 : prefix);
  }
  if (*length < 0) *length = 0;
}

// The text of a buffer of `size` bytes read by the field's data type, up
// to its first zero unit and `limit` bytes for the forms without a length
// prefix.
bool ReadText(const char* bytes, int32_t size, int32_t limit, int16_t dataType, std::u16string* out) {
  int32_t start = 0, length = 0;
  TextSpan(bytes, size, limit, dataType, &start, &length);
  if (IsCharFamily(dataType)) {
    Utf8ToJava(bytes + start, length, out);
  } else {
    std::vector<KVZP_WCHAR> units(static_cast<size_t>(length / 2) + 1);
    memcpy(units.data(), bytes + start, static_cast<size_t>(length / 2) * 2);
    WideToJava(units.data(), length / 2, out);
  }
  return true;
}

// The single-byte text of a buffer (read as ReadText reads it) as it
// stands, up to its first zero byte: a stored UTF-8 value, which holds none.
std::string RawText(const char* bytes, int32_t size, int32_t limit, int16_t dataType) {
  int32_t start = 0, length = 0;
  TextSpan(bytes, size, limit, dataType, &start, &length);
  const char* text = bytes + start;
  return std::string(text, strnlen(text, static_cast<size_t>(length)));
}

// The text of a value in a code page as it stands: a terminated form up to
// its zero byte, a prefixed one its prefix's length, a fixed one without
// the zero bytes that pad it to its end, unless the page writes zero bytes
// inside text (SCSU, `zeroText`): then its bytes as written.
std::string PagedBytes(const char* bytes, int32_t size, int32_t limit, int16_t dataType, bool zeroText) {
  if (IsTerminated(dataType)) return RawText(bytes, size, limit, dataType);
  int32_t start = 0, length = 0;
  TextSpan(bytes, size, limit, dataType, &start, &length);
  const char* text = bytes + start;
  if (!IsPrefixed(dataType) && !zeroText)
    while (length > 0 && text[length - 1] == 0) --length;
  return std::string(text, static_cast<size_t>(length));
}

// Where the stored value is and the bytes it may span: the source buffer,
// or the spill of a value longer than it in UTF-8.
const char* StoredText(const CellBlock* block, int32_t* size) {
  if (block->spill != nullptr) {
    *size = block->spillBytes;
    return static_cast<const char*>(block->spill);
  }
  *size = block->cell.srcBytes < block->capacity ? block->cell.srcBytes : block->capacity;
  return static_cast<const char*>(block->cell.pSrcBuf);
}

kvzp_host::CodePage PageOf(const CellBlock* block) {
  kvzp_host::CodePage page;
  page.codePage = block->codePage;
  page.dbmsType = block->dbmsType;
  return page;
}

// Text of the cell's code page in a buffer, as UTF-16; false when the bytes
// are not text of the code page.
bool ReadPagedText(const CellBlock* block, const char* bytes, int32_t size, int32_t limit, int16_t dataType,
                   std::u16string* out) {
  std::string utf8, check;
  // In a page that writes zero bytes inside text, the padding of a fixed
  // form reads as zero characters at the text's end, which no value holds.
  const bool zeroText = KvzpCnvWritesZeroByte(block->codePage, block->dbmsType);
  if (!kvzp_host::FromCodePage(PageOf(block), PagedBytes(bytes, size, limit, dataType, zeroText), &utf8, out, &check))
    return false;
  if (zeroText && !IsPrefixed(dataType))
    while (!out->empty() && out->back() == 0) out->pop_back();
  return true;
}
}  // namespace

bool ReserveSource(CellBlock* block, int32_t size) {
  DP_FIELD_DATA_DEF& cell = block->cell;
  if (size < 0) size = 0;
  block->refused = 0;
  block->serviced = 0;
  FreeSpill(block);
  if (!Reserve(&cell.pSrcBuf, &block->capacity, size)) {
    cell.srcBytes = 0;
    return false;
  }
  cell.srcBytes = size;
  return true;
}

namespace {
const char16_t kTooLong[] = u"The value does not fit in the source size of the field";
// A swap's status for a value larger than its destination.
constexpr int32_t kSwapValueTooLarge = 7379;
const char16_t kZeroUnit[] = u"The value holds a zero character";
const char16_t kNotText[] = u"The value is not valid UTF-16";
const char16_t kNotPassable[] = u"The provider passed the value through as empty or blank, but it is neither";
const char16_t kTextless[] = u"The data type of the field carries no text";
const char16_t kNotString[] = u"The value is not a String";
const char16_t kOtherType[] = u"The data type of the value is not the data type of its field definition";

// Refuses the value: nothing of it stays in the buffer, and the cell holds
// the code and the text it fails with.
int Refuse(CellBlock* block, int rc, const char16_t* text) {
  if (block->cell.pSrcBuf != nullptr) memset(block->cell.pSrcBuf, 0, static_cast<size_t>(block->capacity));
  FreeSpill(block);
  block->refused = rc;
  FreeMessage(block);
  block->message = NewWideText(text, static_cast<int32_t>(std::char_traits<char16_t>::length(text)));
  return rc;
}
}  // namespace

namespace {
// A CHAR-family value that does not fit the source length in UTF-8: kept
// whole in a larger buffer and refused with 1609, which a column whose
// code page holds it in the source length undoes (ServiceRows).
int StoreLonger(CellBlock* block, int16_t dataType, const char16_t* units, int32_t n) {
  DP_FIELD_DATA_DEF& cell = block->cell;
  const int32_t head = IsPrefixed(dataType) ? 2 : 0;
  const int32_t tail = IsTerminated(dataType) ? 1 : 0;
  if (n > (INT32_MAX - 8) / 3) return Refuse(block, KVZP_RC_TRUNCATED, kTooLong);
  std::vector<char> utf8(static_cast<size_t>(n) * 3 + 1);
  int32_t written = 0;
  int rc = Convert16To8(utf8.data(), static_cast<int32_t>(utf8.size()), reinterpret_cast<const KVZP_WCHAR*>(units), n,
                        &written);
  if (rc != 0) return Refuse(block, rc, rc == KVZP_RC_TRUNCATED ? kTooLong : kNotText);
  if (written > INT16_MAX && head != 0) return Refuse(block, KVZP_RC_TRUNCATED, kTooLong);
  const int32_t span = head + written + tail;
  const int rc16 = Refuse(block, KVZP_RC_TRUNCATED, kTooLong);
  auto* bytes = static_cast<char*>(calloc(static_cast<size_t>(span), 1));
  if (bytes == nullptr) return rc16;
  memcpy(bytes + head, utf8.data(), static_cast<size_t>(written));
  if (head != 0) {
    const auto length = static_cast<int16_t>(written);
    memcpy(bytes, &length, sizeof length);
  }
  block->spill = bytes;
  block->spillBytes = span;
  block->givenStatus = cell.status;
  return rc16;
}
}  // namespace

int StoreValue(CellBlock* block, int16_t dataType, const char16_t* units, int32_t n) {
  DP_FIELD_DATA_DEF& cell = block->cell;
  block->dataType = dataType;
  if (units == nullptr || n <= 0 || (!IsCharFamily(dataType) && !IsWideFamily(dataType))) return 0;
  const bool prefixed = IsPrefixed(dataType);
  const int32_t head = prefixed ? 2 : 0;
  const int32_t room =
      cell.srcBytes - head - (IsTerminated(dataType) ? (IsWideFamily(dataType) ? 2 : 1) : 0);
  // A zero unit would end the text wherever it is read: refused, not cut.
  for (int32_t i = 0; i < n; ++i)
    if (units[i] == 0) return Refuse(block, KVZP_DCNV_RC_BAD_CHAR, kZeroUnit);
  if (IsCharFamily(dataType) && (cell.pSrcBuf == nullptr || room <= 0)) return StoreLonger(block, dataType, units, n);
  if (cell.pSrcBuf == nullptr || room <= 0) return Refuse(block, KVZP_RC_TRUNCATED, kTooLong);
  auto* bytes = static_cast<char*>(cell.pSrcBuf);
  int32_t written = 0;
  if (IsCharFamily(dataType)) {
    int rc = Convert16To8(bytes + head, room, reinterpret_cast<const KVZP_WCHAR*>(units), n, &written);
    if (rc == KVZP_RC_TRUNCATED) return StoreLonger(block, dataType, units, n);
    if (rc != 0) return Refuse(block, rc, kNotText);
  } else {
    if (n > room / 2) return Refuse(block, KVZP_RC_TRUNCATED, kTooLong);
    memcpy(bytes + head, units, static_cast<size_t>(n) * 2);
    written = n * 2;
  }
  if (prefixed) {
    if (written > INT16_MAX) return Refuse(block, KVZP_RC_TRUNCATED, kTooLong);
    const auto length = static_cast<int16_t>(written);
    memcpy(bytes, &length, sizeof length);
  }
  return 0;
}

int StoreSource(CellBlock* block, int16_t dataType, SourceKind kind, const char16_t* units, int32_t n) {
  block->dataType = dataType;
  // A NULL carries the null flag whatever its type: a provider that only
  // reads its column takes it as NULL (RefuseMismatchedCells refuses it
  // where the column is written).
  if (kind == SourceKind::kNull) return 0;
  // Stored as nothing, such a source would be masked (or swapped) as an empty value.
  if (!IsCharFamily(dataType) && !IsWideFamily(dataType)) return Refuse(block, KVZP_TYPES_RC_UNSUPPORTED, kTextless);
  if (kind == SourceKind::kOther) return Refuse(block, KVZP_TYPES_RC_UNSUPPORTED, kNotString);
  return StoreValue(block, dataType, units, n);
}

bool LoadValue(const CellBlock* block, int16_t dataType, std::u16string* out) {
  const DP_FIELD_DATA_DEF& cell = block->cell;
  if (cell.pSrcBuf == nullptr || (!IsCharFamily(dataType) && !IsWideFamily(dataType))) return false;
  int32_t size = 0;
  const char* text = StoredText(block, &size);
  return ReadText(text, size, size, dataType, out);
}

bool LoadResult(const CellBlock* block, int16_t dataType, std::u16string* out) {
  const DP_FIELD_DATA_DEF& cell = block->cell;
  if (cell.pDstBuf == nullptr || (!IsCharFamily(dataType) && !IsWideFamily(dataType))) return false;
  int32_t size = cell.dstBufBytes < block->dstCapacity ? cell.dstBufBytes : block->dstCapacity;
  int32_t written = cell.dstBytesWritten < 0 ? 0 : cell.dstBytesWritten;
  // The destination was zeroed: a terminated or prefixed form ends where
  // the provider ended it; a fixed form is the bytes the provider reported.
  const int32_t limit = IsTerminated(dataType) ? size : written;
  if (block->converts && IsCharFamily(dataType))
    return ReadPagedText(block, static_cast<const char*>(cell.pDstBuf), size, limit, dataType, out);
  return ReadText(static_cast<const char*>(cell.pDstBuf), size, limit, dataType, out);
}

// ---- A service call ----

namespace {
// Visits each cell of each row: visit(row, 1-based row number, cell position, cell).
template <typename Visit>
void EachCell(DP_ROWSET_DEF* rows, Visit&& visit) {
  DP_ROW_DEF* row = rows->pRowDefine;
  for (int32_t r = 0; row != nullptr && r < rows->rowCount; ++r, row = row->pNext) {
    DP_FIELD_DATA_DEF* cell = row->pFields;
    for (int32_t c = 0; cell != nullptr && c < row->fieldCount; ++c, cell = cell->pNext) visit(row, r + 1, c, cell);
  }
}

// The cell block of a cell that the binding made.
CellBlock* BlockOfCell(DP_FIELD_DATA_DEF* cell) { return reinterpret_cast<CellBlock*>(cell); }
}  // namespace

bool PrepareRows(DP_ROWSET_DEF* rows) {
  if (rows == nullptr) return false;
  bool ok = true;
  DP_ROW_DEF* row = rows->pRowDefine;
  for (int32_t r = 0; row != nullptr && r < rows->rowCount; ++r, row = row->pNext) {
    row->bProcessed = 0;
    row->bHasError = 0;  // a failure of an earlier call is not this call's
  }
  EachCell(rows, [&](DP_ROW_DEF*, int32_t, int32_t, DP_FIELD_DATA_DEF* cell) {
    CellBlock* block = BlockOfCell(cell);
    block->outcome = kCellFailed;
    block->serviced = 1;
    cell->bDstNull = 0;
    cell->dstBytesWritten = -1;
    int32_t size = cell->srcBytes > 0 ? cell->srcBytes : 0;
    if (!Reserve(&cell->pDstBuf, &block->dstCapacity, size)) {
      cell->dstBufBytes = 0;
      ok = false;
      return;
    }
    cell->dstBufBytes = size;
  });
  return ok;
}

CellOutcome SettleCell(const DP_ROW_DEF& row, const DP_FIELD_DATA_DEF& cell, int16_t dataType, uint8_t blank) {
  switch (KvzpSettle(row, cell, dataType, blank)) {
    case KVZP_SETTLED_VALUE:
      return kCellValue;
    case KVZP_SETTLED_NULL:
      return kCellNull;
    case KVZP_SETTLED_KEPT:
      return kCellKept;
    case KVZP_SETTLED_FAILED:
      break;
  }
  return kCellFailed;
}

// ---- Error entries and message texts ----

namespace {

struct Entry {
  std::unique_ptr<uint64_t[]> buffer;
  bool used = false;
  ECBD* Get() const { return reinterpret_cast<ECBD*>(buffer.get()); }
};

// One error list: the instance's, the parser's or the generator's.
struct ErrorList {
  std::function<int(int16_t*, uint32_t*)> count;
  std::function<int(ECBD*)> get;
  std::function<int(EMSG*)> format;
};

ErrorList InstanceList(int32_t handle) {
  return {[handle](int16_t* n, uint32_t* largest) { return Provider_GetErrorCount(handle, n, largest); },
          [handle](ECBD* e) { return Provider_GetError(handle, e); }, Provider_GetFormattedErrorMsg};
}
ErrorList ParserList() {
  return {[](int16_t* n, uint32_t* largest) {
            int32_t size = 0;
            int rc = Parser_GetErrorCount(n, &size);
            *largest = size > 0 ? static_cast<uint32_t>(size) : 0;
            return rc;
          },
          Parser_GetError, Parser_GetFormattedErrorMsg};
}
ErrorList GeneratorList() {
  return {[](int16_t* n, uint32_t* largest) {
            int32_t size = 0;
            int rc = ParmGen_GetErrorCount(n, &size);
            *largest = size > 0 ? static_cast<uint32_t>(size) : 0;
            return rc;
          },
          ParmGen_GetError, ParmGen_GetFormattedErrorMsg};
}

// Takes every entry off a list, oldest first: the list is read until it
// answers that it is empty, whatever count it reports (the count is 16-bit).
std::vector<Entry> TakeEntries(const ErrorList& list, DebugLog log) {
  std::vector<Entry> entries;
  int16_t count = 0;
  uint32_t largest = 0;
  if (list.count(&count, &largest) != 0 || largest == 0) return entries;
  size_t bytes = largest > KVZP_ECBD_SIZE(1) ? largest : KVZP_ECBD_SIZE(1);
  for (;;) {
    Entry e;
    e.buffer.reset(new (std::nothrow) uint64_t[(bytes + 7) / 8]());
    if (!e.buffer) break;
    KvzpSetHeader(&e.Get()->hdr, KVZP_EYE_ECBD);
    if (list.get(e.Get()) != 0) break;
    if (log != nullptr) {
      log("\nRow Number: %d\n", e.Get()->rowNumber);
      log("Error Code: %d\t", e.Get()->returnCode);
      log("Token Count: %d\t\n", e.Get()->tokenCount);
    }
    entries.push_back(std::move(e));
  }
  return entries;
}

void DropParseEntries() {
  TakeEntries(ParserList(), nullptr);
  TakeEntries(GeneratorList(), nullptr);
}

// The entries of each row, oldest first.
using EntriesByRow = std::unordered_map<int32_t, std::vector<Entry*>>;
EntriesByRow ByRow(std::vector<Entry>& entries) {
  EntriesByRow rows;
  for (Entry& e : entries) rows[e.Get()->rowNumber].push_back(&e);
  return rows;
}

// The entry of a failing cell: its row's entry with the cell's status as
// message number, else its row's next one.
Entry* EntryFor(const EntriesByRow& rows, int32_t row, int32_t status) {
  auto it = rows.find(row);
  if (it == rows.end()) return nullptr;
  Entry* fallback = nullptr;
  for (Entry* e : it->second) {
    if (e->used) continue;
    if (e->Get()->returnCode == status) return e;
    if (fallback == nullptr) fallback = e;
  }
  return fallback;
}

// The row's entry with the status as message number, told to a cell already.
Entry* TakenEntryFor(const EntriesByRow& rows, int32_t row, int32_t status) {
  auto it = rows.find(row);
  if (it == rows.end()) return nullptr;
  for (Entry* e : it->second)
    if (e->used && e->Get()->returnCode == status) return e;
  return nullptr;
}

const char16_t kHiddenValue[] = u"<value>";

// The text part of a formatted message (of an entry, or of the catalogue's
// message for the code when there is none). The tokens that carry a value
// of the data show as "<value>" unless the caller asked to see them.
std::u16string FormatText(const ErrorList& list, ECBD* entry, int code, bool showValues) {
  KvzpHiddenValues hidden(entry, showValues ? nullptr : kHiddenValue);
  KVZP_WCHAR source[KVZP_MSG_SOURCE_BYTES / 2] = {};
  KVZP_WCHAR text[KVZP_MSG_TEXT_BYTES / 2] = {};
  KVZP_WCHAR body[KVZP_MSG_BODY_BYTES / 2] = {};
  KVZP_MSG_BUFFERS_W buffers;
  memset(&buffers, 0, sizeof buffers);
  buffers.sourceBytes = KVZP_MSG_SOURCE_BYTES;
  buffers.textBytes = KVZP_MSG_TEXT_BYTES;
  buffers.bodyBytes = KVZP_MSG_BODY_BYTES;
  buffers.pSource = source;
  buffers.pText = text;
  buffers.pBody = body;
  EMSG msg;
  memset(&msg, 0, sizeof msg);
  KvzpSetHeader(&msg.hdr, KVZP_EYE_EMSG);
  msg.pEntry = entry;
  msg.returnCode = static_cast<uint32_t>(entry != nullptr ? entry->returnCode : code);
  msg.outputForm = KVZP_ENC_UTF16;
  msg.pBuffers = &buffers;
  if (list.format(&msg) != 0) return std::u16string();
  text[KVZP_MSG_TEXT_BYTES / 2 - 1] = 0;
  return std::u16string(reinterpret_cast<const char16_t*>(text));
}

KVZP_WCHAR* NewText(const std::u16string& text) {
  return NewWideText(text.data(), static_cast<int32_t>(text.size()));
}

// The columns the provider writes (0-based cell positions); false when it
// cannot tell.
bool OutputColumns(int32_t handle, std::vector<int16_t>* columns) {
  int32_t size = 0;
  if (Provider_GetInfo(handle, KVZP_INFO_DEST_FIELDS, nullptr, &size) != 0 || size < 2) return false;
  columns->assign(static_cast<size_t>(size / 2), -1);
  size = static_cast<int32_t>(columns->size() * 2);
  if (Provider_GetInfo(handle, KVZP_INFO_DEST_FIELDS, columns->data(), &size) != 0) return false;
  columns->resize(static_cast<size_t>(size / 2));
  return true;
}

const char16_t kNotProcessed[] = u"The provider did not process the row";
const char16_t kRowFailed[] = u"The row failed";
const char16_t kNotWritten[] = u"The provider wrote no value for the cell";
const char16_t kNotPageText[] = u"The provider wrote a value that is not text of the field's code page";

// The bytes a text takes in the cell as the provider reads and writes it:
// in the column's code page while the call lasts.
int32_t CarriedBytes(const CellBlock* block, const std::u16string& text) {
  if (!block->converts || !IsCharFamily(block->dataType)) return TextBytes(block->dataType, text);
  std::string utf8, bytes, why;
  std::u16string wide, check;
  kvzp_host::AppendUtf8(text.data(), text.size(), &utf8);
  if (!kvzp_host::ToCodePage(PageOf(block), utf8, &bytes, &wide, &check, &why)) return INT32_MAX;
  const int64_t n = static_cast<int64_t>(bytes.size()) + (IsPrefixed(block->dataType) ? 2 : 0) +
                    (IsTerminated(block->dataType) ? 1 : 0);
  return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
}
}  // namespace

void CheckForError(int32_t handle, DP_ROWSET_DEF* rows, DebugLog log, bool showValues,
                   const std::vector<int32_t>* rowNumbers, int serviceCode, std::u16string* failure) {
  if (rows == nullptr) return;
  std::vector<int16_t> columns;
  const bool told = OutputColumns(handle, &columns);
  const ErrorList list = InstanceList(handle);
  std::vector<Entry> entries = TakeEntries(list, log);
  if (failure != nullptr && serviceCode != 0 && serviceCode != -2) {
    // The entry that tells why the whole call failed, with its tokens.
    for (Entry& e : entries) {
      if (e.Get()->returnCode != serviceCode) continue;
      *failure = FormatText(list, e.Get(), 0, showValues);
      if (!failure->empty()) break;
    }
  }
  if (rowNumbers != nullptr) {
    for (Entry& e : entries) {
      int32_t& number = e.Get()->rowNumber;
      if (number >= 1 && static_cast<size_t>(number) <= rowNumbers->size())
        number = (*rowNumbers)[static_cast<size_t>(number - 1)];
    }
  }
  const EntriesByRow byRow = ByRow(entries);
  // A row holding a refused value fails whole, whatever the provider made of it.
  std::vector<uint8_t> refusedRow(rows->rowCount > 0 ? static_cast<size_t>(rows->rowCount) : 0, 0);
  EachCell(rows, [&](DP_ROW_DEF* row, int32_t number, int32_t, DP_FIELD_DATA_DEF* cell) {
    if (BlockOfCell(cell)->refused == 0) return;
    row->bHasError = 1;
    refusedRow[static_cast<size_t>(number - 1)] = 1;
  });
  auto output = [&](int32_t position) {
    if (!told) return true;
    for (int16_t c : columns)
      if (c == position) return true;
    return false;
  };
  EachCell(rows, [&](DP_ROW_DEF* row, int32_t number, int32_t position, DP_FIELD_DATA_DEF* cell) {
    CellBlock* block = BlockOfCell(cell);
    if (block->refused != 0) {
      // Whatever the provider made of the empty buffer is not the value's.
      block->outcome = kCellFailed;
      cell->status = block->refused;
      row->bHasError = 1;
      if (block->message == nullptr) block->message = NewText(kRowFailed);
      return;
    }
    if (!output(position)) {
      block->outcome = kCellUntouched;
      return;
    }
    // The source as the provider read it: in the column's code page while
    // the call lasts, else the UTF-8 that StoreValue wrote.
    block->outcome = SettleCell(*row, *cell, block->dataType, block->converts ? block->blank : KVZP_UTF8_BLANK);
    if (block->outcome != kCellFailed) return;
    const char16_t* fixed = nullptr;
    if (refusedRow[static_cast<size_t>(number - 1)] != 0) {
      fixed = kRowFailed;  // the row was left out of the call
    } else if (row->bProcessed == 0) {
      fixed = kNotProcessed;
    } else if (cell->status == 0 && row->bHasError == 0) {
      fixed = kNotWritten;
    } else if (row->bHasError == 0 && (KvzpIsEmptyCopiedCode(cell->status) || KvzpIsBlankCopiedCode(cell->status))) {
      fixed = kNotPassable;
    }
    if (fixed == nullptr && cell->status == kSwapValueTooLarge && cell->dstBufBytes > cell->srcBytes) {
      // The swap found the value larger than the room given past the cell:
      // it does not fit the cell, as a value caught below does not.
      cell->status = KVZP_RC_TRUNCATED;
      fixed = kTooLong;
    }
    if (cell->status == 0) {
      // A row failure without a cell status: the row's own entry.
      Entry* e = fixed == nullptr ? EntryFor(byRow, number, 0) : nullptr;
      cell->status = e != nullptr ? e->Get()->returnCode : -1;
      if (e == nullptr && fixed == nullptr) fixed = kRowFailed;
    }
    row->bHasError = 1;
    if (fixed != nullptr && block->message == nullptr) block->message = NewText(fixed);
  });
  // A value written in the column's code page must be text of it.
  EachCell(rows, [&](DP_ROW_DEF* row, int32_t, int32_t, DP_FIELD_DATA_DEF* cell) {
    CellBlock* block = BlockOfCell(cell);
    std::u16string value;
    if (block->outcome != kCellValue || !block->converts || LoadResult(block, block->dataType, &value)) return;
    block->outcome = kCellFailed;
    cell->status = KVZP_DCNV_RC_BAD_CHAR;
    row->bHasError = 1;
    FreeMessage(block);
    block->message = NewText(kNotPageText);
  });
  // A value that came into a destination wider than the cell (from a larger
  // cell of another row) must fit the cell whole, or the cell fails: a
  // value is never cut.
  std::vector<uint8_t> cutRow(refusedRow.size(), 0);
  EachCell(rows, [&](DP_ROW_DEF* row, int32_t number, int32_t, DP_FIELD_DATA_DEF* cell) {
    CellBlock* block = BlockOfCell(cell);
    if (block->outcome != kCellValue || cell->dstBufBytes <= cell->srcBytes) return;
    std::u16string value;
    if (!LoadResult(block, block->dataType, &value) || CarriedBytes(block, value) <= cell->srcBytes) return;
    block->outcome = kCellFailed;
    cell->status = KVZP_RC_TRUNCATED;
    row->bHasError = 1;
    cutRow[static_cast<size_t>(number - 1)] = 1;
    FreeMessage(block);
    block->message = NewText(kTooLong);
  });
  // Such a row fails whole, as a row the provider fails does: its other
  // written cells come back null with -1.
  EachCell(rows, [&](DP_ROW_DEF*, int32_t number, int32_t, DP_FIELD_DATA_DEF* cell) {
    CellBlock* block = BlockOfCell(cell);
    if (cutRow[static_cast<size_t>(number - 1)] == 0 || block->outcome == kCellUntouched ||
        block->outcome == kCellFailed)
      return;
    block->outcome = kCellFailed;
    cell->status = -1;
    FreeMessage(block);
    block->message = NewText(kRowFailed);
  });
  EachCell(rows, [&](DP_ROW_DEF*, int32_t number, int32_t, DP_FIELD_DATA_DEF* cell) {
    if (cell->status == 0) return;
    CellBlock* block = BlockOfCell(cell);
    Entry* e = EntryFor(byRow, number, cell->status);
    // A written cell failed by its row takes the row's entry's code; when
    // another cell of the row (the search key) took that entry, it shows
    // the same text.
    if (e == nullptr && block->outcome == kCellFailed && block->message == nullptr)
      e = TakenEntryFor(byRow, number, cell->status);
    if (e == nullptr) {
      // A value kept as asked without an entry of its own: the catalogue's
      // text of its status, as the command-line host gives it.
      if (block->outcome == kCellKept && block->message == nullptr) {
        std::u16string text = CatalogueText(cell->status);
        if (!text.empty()) block->message = NewText(text);
      }
      return;
    }
    e->used = true;
    if (block->message != nullptr) {
      if (log != nullptr) log("checkForError: the cell of row %d already holds a message\n", number);
      return;
    }
    std::u16string text = FormatText(list, e->Get(), 0, showValues);
    if (!text.empty()) block->message = NewText(text);
  });
}

int TextlessOutput(int32_t handle, const DP_SVC_DEF* svc, std::u16string* name) {
  if (svc == nullptr) return -1;
  std::vector<int16_t> columns;
  const bool told = OutputColumns(handle, &columns);
  int32_t position = 0;
  for (const DP_FIELD_DEF* f = svc->pFields; f != nullptr && position < svc->fieldCount; f = f->pNext, ++position) {
    if (IsCharFamily(f->dataType) || IsWideFamily(f->dataType)) continue;
    bool written = !told;
    for (int16_t c : columns) written = written || c == position;
    if (!written) continue;
    if (name != nullptr && !FieldName(f, name)) name->clear();
    return position;
  }
  return -1;
}

std::u16string EntryText(ECBD* entry, bool showValues) {
  return FormatText({nullptr, nullptr, Provider_GetFormattedErrorMsg}, entry, 0, showValues);
}

std::u16string CatalogueText(int code) {
  return FormatText({nullptr, nullptr, Provider_GetFormattedErrorMsg}, nullptr, code, false);
}

int32_t TextBytes(int16_t dataType, const std::u16string& text) {
  if (!IsCharFamily(dataType) && !IsWideFamily(dataType)) return -1;
  int64_t bytes = 0;
  if (IsWideFamily(dataType)) {
    bytes = 2 * static_cast<int64_t>(text.size());
  } else {
    for (size_t i = 0; i < text.size(); ++i) {
      const char16_t u = text[i];
      if (u < 0x80) {
        bytes += 1;
      } else if (u < 0x800) {
        bytes += 2;
      } else if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        bytes += 4;
        ++i;
      } else {
        bytes += 3;
      }
    }
  }
  if (IsPrefixed(dataType)) bytes += 2;
  if (IsTerminated(dataType)) bytes += IsWideFamily(dataType) ? 2 : 1;
  return bytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes);
}

bool MovesValuesBetweenRows(const std::u16string& serviceId) {
  std::u16string code;
  for (char16_t u : serviceId) code.push_back(u >= u'a' && u <= u'z' ? static_cast<char16_t>(u - u'a' + u'A') : u);
  return code == u"DSWAP" || code == u"DDSWAP" || code == u"CDSWAP" || code == u"DS" || code == u"DDS" ||
         code == u"CDS";
}

namespace {
// Room past the cell's own size in a widened destination: a whole
// character of any form (4 UTF-8 bytes, 2 UTF-16 units), so that a value
// longer than the cell shows at least one character more than fits.
constexpr int32_t kSpareBytes = 4;

// Widens the destination of each cell (with `all` false, of each cell in a
// code page) past its source length. false without memory.
bool WidenDestinations(const std::vector<DP_ROW_DEF*>& rows, bool all) {
  for (DP_ROW_DEF* row : rows) {
    DP_FIELD_DATA_DEF* cell = row->pFields;
    for (int32_t c = 0; cell != nullptr && c < row->fieldCount; ++c, cell = cell->pNext) {
      if (cell->srcBytes < 0 || cell->srcBytes > INT32_MAX - kSpareBytes) continue;
      const int32_t size = cell->srcBytes + kSpareBytes;
      CellBlock* block = BlockOfCell(cell);
      if (!all && !block->converts) continue;
      if (!Reserve(&cell->pDstBuf, &block->dstCapacity, size)) {
        cell->dstBufBytes = 0;
        return false;
      }
      cell->dstBufBytes = size;
    }
  }
  return true;
}

const char16_t kNotInPage[] = u"The value holds a character that the field's code page cannot hold";

// Sets which cells belong to a column of single-byte text in a code page
// other than UTF-8, and puts each such value, in that code page, in a
// buffer of the cell's source size that the cell points at for the call
// (its UTF-8 source waits in `held`). A value the code page cannot hold, or
// that does not fit the source size in it, is refused. false without memory.
bool PageSources(const DP_SVC_DEF* svc, DP_ROWSET_DEF* rows) {
  struct Column {
    bool converts = false;
    uint8_t blank = 0;
    kvzp_host::CodePage page;
  };
  std::vector<Column> columns;
  for (const DP_FIELD_DEF* f = svc != nullptr ? svc->pFields : nullptr;
       f != nullptr && static_cast<int32_t>(columns.size()) < svc->fieldCount; f = f->pNext) {
    Column c;
    c.converts = kvzp_host::ConvertsText(f->dataType, f->codePage);
    c.page = kvzp_host::FieldCodePage(*f);
    if (c.converts) c.blank = KvzpCodePageBlank(f->codePage, f->dbmsType);
    columns.push_back(c);
  }
  bool ok = true;
  std::string bytes, why;
  std::u16string wide, check;
  EachCell(rows, [&](DP_ROW_DEF*, int32_t, int32_t position, DP_FIELD_DATA_DEF* cell) {
    CellBlock* block = BlockOfCell(cell);
    const Column column =
        static_cast<size_t>(position) < columns.size() ? columns[static_cast<size_t>(position)] : Column();
    block->converts = column.converts ? 1 : 0;
    block->blank = column.blank;
    block->codePage = column.page.codePage;
    block->dbmsType = column.page.dbmsType;
    block->held = nullptr;
    if (!ok || !block->converts || !IsCharFamily(block->dataType) || cell->bSrcNull != 0 || block->refused != 0 ||
        cell->pSrcBuf == nullptr)
      return;
    const int32_t size = cell->srcBytes < block->capacity ? cell->srcBytes : block->capacity;
    int32_t stored = 0;
    const char* source = StoredText(block, &stored);
    const std::string text = RawText(source, stored, stored, block->dataType);
    if (!kvzp_host::ToCodePage(column.page, text, &bytes, &wide, &check, &why)) {
      Refuse(block, KVZP_DCNV_RC_BAD_CHAR, kNotInPage);
      return;
    }
    const int32_t head = IsPrefixed(block->dataType) ? 2 : 0;
    const int64_t need = head + static_cast<int64_t>(bytes.size()) + (IsTerminated(block->dataType) ? 1 : 0);
    if (need > size || bytes.size() > INT16_MAX) {
      Refuse(block, KVZP_RC_TRUNCATED, kTooLong);
      return;
    }
    if (!Reserve(&block->paged, &block->pagedCapacity, size)) {
      ok = false;
      return;
    }
    auto* out = static_cast<char*>(block->paged);
    if (head != 0) {
      const auto length = static_cast<int16_t>(bytes.size());
      memcpy(out, &length, sizeof length);
    }
    if (!bytes.empty()) memcpy(out + head, bytes.data(), bytes.size());
    block->held = cell->pSrcBuf;
    cell->pSrcBuf = block->paged;
  });
  return ok;
}

// A value refused for not fitting its source length in UTF-8 is measured
// in the code page of its column, where it is read: one that fits there is
// taken after all; one the page cannot hold is refused with 22. Nothing of
// a value that stays refused is left in its buffer.
void MeasureInCodePages(const DP_SVC_DEF* svc, DP_ROWSET_DEF* rows) {
  std::vector<const DP_FIELD_DEF*> fields;
  for (const DP_FIELD_DEF* f = svc != nullptr ? svc->pFields : nullptr;
       f != nullptr && static_cast<int32_t>(fields.size()) < svc->fieldCount; f = f->pNext)
    fields.push_back(f);
  std::string bytes, why;
  std::u16string wide, check;
  EachCell(rows, [&](DP_ROW_DEF*, int32_t, int32_t position, DP_FIELD_DATA_DEF* cell) {
    CellBlock* block = BlockOfCell(cell);
    if (block->spill == nullptr) return;
    if (block->refused != KVZP_RC_TRUNCATED) {
      FreeSpill(block);
      return;
    }
    const DP_FIELD_DEF* f =
        static_cast<size_t>(position) < fields.size() ? fields[static_cast<size_t>(position)] : nullptr;
    if (f != nullptr && f->dataType == block->dataType && kvzp_host::ConvertsText(f->dataType, f->codePage) &&
        cell->bSrcNull == 0 && cell->pSrcBuf != nullptr) {
      int32_t stored = 0;
      const char* source = StoredText(block, &stored);
      const std::string text = RawText(source, stored, stored, block->dataType);
      if (!kvzp_host::ToCodePage(kvzp_host::FieldCodePage(*f), text, &bytes, &wide, &check, &why)) {
        Refuse(block, KVZP_DCNV_RC_BAD_CHAR, kNotInPage);
        cell->status = KVZP_DCNV_RC_BAD_CHAR;
        return;
      }
      const int64_t need = (IsPrefixed(block->dataType) ? 2 : 0) + static_cast<int64_t>(bytes.size()) +
                           (IsTerminated(block->dataType) ? 1 : 0);
      if (need <= cell->srcBytes && need <= block->capacity) {
        block->refused = 0;
        FreeMessage(block);
        cell->status = block->givenStatus;
        return;
      }
    }
    FreeSpill(block);
  });
}

// Points each cell that PageSources paged at its UTF-8 source again.
void RestoreSources(DP_ROWSET_DEF* rows) {
  EachCell(rows, [](DP_ROW_DEF*, int32_t, int32_t, DP_FIELD_DATA_DEF* cell) {
    CellBlock* block = BlockOfCell(cell);
    if (block->held == nullptr) return;
    cell->pSrcBuf = block->held;
    block->held = nullptr;
  });
}

// Holds the value refused in a cell of the row.
bool HoldsRefusedValue(const DP_ROW_DEF* row) {
  const DP_FIELD_DATA_DEF* cell = row->pFields;
  for (int32_t c = 0; cell != nullptr && c < row->fieldCount; ++c, cell = cell->pNext)
    if (reinterpret_cast<const CellBlock*>(cell)->refused != 0) return true;
  return false;
}
}  // namespace

InstanceBlock* NewInstanceBlock(const DP_SVC_DEF* svc, bool movesValues) {
  auto* block = new (std::nothrow) InstanceBlock();
  if (block == nullptr) return nullptr;
  memset(&block->def, 0, sizeof block->def);
  block->movesValues = movesValues;
  if (svc != nullptr) {
    block->def = *svc;
    block->def.pOperands = nullptr;
    block->def.operandCount = 0;
    block->def.pFields = nullptr;
    try {
      for (const DP_FIELD_DEF* f = svc->pFields;
           f != nullptr && static_cast<int32_t>(block->fields.size()) < svc->fieldCount; f = f->pNext) {
        DP_FIELD_DEF copy = *f;
        copy.pName = nullptr;
        copy.nameBytes = 0;
        block->fields.push_back(copy);
      }
    } catch (const std::bad_alloc&) {
      delete block;
      return nullptr;
    }
    block->def.fieldCount = static_cast<int16_t>(block->fields.size());
    block->def.pFields = LinkFields(&block->fields);
  }
  return block;
}

void FreeInstanceBlock(InstanceBlock* block) { delete block; }

void RefuseMismatchedCells(int32_t handle, const DP_SVC_DEF* svc, DP_ROWSET_DEF* rows, bool movesValues) {
  if (svc == nullptr || rows == nullptr) return;
  std::vector<int16_t> types;
  for (const DP_FIELD_DEF* f = svc->pFields; f != nullptr && static_cast<int32_t>(types.size()) < svc->fieldCount;
       f = f->pNext)
    types.push_back(f->dataType);
  int told = -1;  // whether the provider tells its written columns: asked once, when needed
  std::vector<int16_t> columns;
  EachCell(rows, [&](DP_ROW_DEF*, int32_t, int32_t position, DP_FIELD_DATA_DEF* cell) {
    CellBlock* block = BlockOfCell(cell);
    if (block->refused != 0 || static_cast<size_t>(position) >= types.size()) return;
    if (block->dataType != types[static_cast<size_t>(position)]) {
      Refuse(block, KVZP_TYPES_RC_UNSUPPORTED, kOtherType);
      return;
    }
    if (cell->bSrcNull == 0 || IsCharFamily(block->dataType) || IsWideFamily(block->dataType)) return;
    bool written = movesValues;
    if (!written) {
      if (told < 0) told = OutputColumns(handle, &columns) ? 1 : 0;
      written = told == 0;
      for (int16_t c : columns) written = written || c == position;
    }
    if (written) Refuse(block, KVZP_TYPES_RC_UNSUPPORTED, kTextless);
  });
}

int ServiceRows(int32_t handle, DP_SVC_DEF* svc, DP_ROWSET_DEF* rows, DebugLog log, bool showValues,
                bool movesValues, std::u16string* failure) {
  if (!PrepareRows(rows)) return kRowsNotReady;
  MeasureInCodePages(svc, rows);
  RefuseMismatchedCells(handle, svc, rows, movesValues);
  // The provider reads single-byte text in its field's code page; every
  // return below gives the cells their UTF-8 sources back.
  struct Restore {
    DP_ROWSET_DEF* rows;
    ~Restore() { RestoreSources(rows); }
  } restore{rows};
  if (!PageSources(svc, rows)) return kRowsNotReady;
  // A row holding a refused value is left out of the provider's row set
  // (a swap would otherwise move a value into it or give it to another
  // row), as the command-line host does.
  std::vector<DP_ROW_DEF*> all, taken;
  std::vector<int32_t> numbers;
  DP_ROW_DEF* row = rows->pRowDefine;
  for (int32_t r = 0; row != nullptr && r < rows->rowCount; ++r, row = row->pNext) {
    all.push_back(row);
    if (HoldsRefusedValue(row)) continue;
    taken.push_back(row);
    numbers.push_back(r + 1);
  }
  // Every destination of a swap, and each one written in a code page (whose
  // conversion may cut a longer value at the buffer's end), has room past
  // the cell: a value longer than the cell shows and fails it.
  if (!WidenDestinations(taken, movesValues)) return kRowsNotReady;
  const bool leftOut = taken.size() < all.size();
  int rc = 0;
  if (!leftOut) {
    rc = Provider_Service(handle, KVZP_METHOD_DEFAULT, svc, rows);
  } else if (!taken.empty()) {
    // The rows taken part, linked for this call only.
    std::vector<DP_ROW_DEF*> next(all.size());
    for (size_t i = 0; i < all.size(); ++i) next[i] = all[i]->pNext;
    for (size_t i = 0; i < taken.size(); ++i) taken[i]->pNext = i + 1 < taken.size() ? taken[i + 1] : nullptr;
    DP_ROWSET_DEF part = *rows;
    part.pRowDefine = taken.front();
    part.rowCount = static_cast<int32_t>(taken.size());
    rc = Provider_Service(handle, KVZP_METHOD_DEFAULT, svc, &part);
    for (size_t i = 0; i < all.size(); ++i) all[i]->pNext = next[i];
  }
  if (log != nullptr) log("serviceProvider0: Result is %d\n", rc);
  CheckForError(handle, rows, log, showValues, leftOut ? &numbers : nullptr, rc, failure);
  return rc;
}

std::u16string FailureText(ErrorSource source, int code, int32_t handle, bool showValues) {
  // A failed start leaves its entries with the calling thread (handle 0).
  std::vector<ErrorList> lists;
  if (source == ErrorSource::kParse) {
    lists = {ParserList(), GeneratorList()};
  } else {
    lists = {InstanceList(handle)};
  }
  std::u16string text;
  for (const ErrorList& list : lists) {
    for (Entry& e : TakeEntries(list, nullptr)) {
      std::u16string one = FormatText(list, e.Get(), 0, showValues);
      if (one.empty() || text.find(one) != std::u16string::npos) continue;
      text += (text.empty() ? u"" : u"; ") + one;
    }
  }
  if (text.empty() && code > 0)
    text = FormatText({nullptr, nullptr, Provider_GetFormattedErrorMsg}, nullptr, code, showValues);
  return text;
}

}  // namespace kvzp_jni
