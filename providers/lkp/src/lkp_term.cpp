// Lookup provider Terminate and GetInfo.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "kvzp_errentry.h"
#include "kvzp_prvwrite.h"
#include "kvzp_trace.h"
#include "kvzp_types.h"
#include "lkp_internal.h"

namespace {

// Returns the lookup control block stored in the block's provider slot. It reports only when a
// block is given but holds no control block; a null block returns null without a report.
LookupControlBlock* Block(BLKI* block, const char* function) {
  LookupControlBlock* c = block != nullptr ? static_cast<LookupControlBlock*>(block->pProviderBlock) : nullptr;
  if (c == nullptr && block != nullptr)
    LkpReport(block, 0, LKP_RC_BLOCK_NOT_FOUND, function, "Could not find lookup control block");
  return c;
}

// The range tests depend on the numeric order of the KVZP_DT constants, so a new type placed
// between the bounds joins the group.
bool IsTextGroup(int16_t t) {
  return (t >= KVZP_DT_CHAR && t <= KVZP_DT_WVARCHAR_SZ) || t == KVZP_DT_DATETIME_SZ || t == KVZP_DT_DATETIME_WSZ ||
         (t >= KVZP_DT_DATETIME_CHAR && t <= KVZP_DT_DATETIME_WVARCHAR);
}
bool IsNumberGroup(int16_t t) {
  return (t >= KVZP_DT_LONG_LONG && t <= KVZP_DT_U_INTEGER) || t == KVZP_DT_DECIMAL_PKD ||
         (t >= KVZP_DT_DOUBLE && t <= KVZP_DT_UTINYINT) || t == KVZP_DT_ORA_VARNUM;
}
bool IsOdbcDateTime(int16_t t) { return t >= KVZP_DT_ODBC_DATE && t <= KVZP_DT_ODBC_TIMESTAMP; }

// Bytes of a text form's length prefix or terminator.
int32_t FormBytes(int16_t t) {
  // The varying forms take a 2-byte length prefix. Every other form takes what
  // KvzpPrvTerminatorBytes gives, which may be zero.
  const bool prefixed = t == KVZP_DT_VARCHAR || t == KVZP_DT_WVARCHAR || t == KVZP_DT_DATETIME_VARCHAR ||
                        t == KVZP_DT_DATETIME_WVARCHAR;
  return prefixed ? 2 : KvzpPrvTerminatorBytes(t);
}

// Bytes a destination buffer needs for the column: the field's storage
// bytes when it has them; otherwise, for a text field, what the column's
// longest declared value takes in the field's form (six bytes a character
// single-byte, two UTF-16 units of two bytes wide), its display width or
// its date-time text; then the form's length prefix or terminator, so that
// the answer holds the value whole.
int32_t DestinationBytes(const LookupControlBlock* c, const LFLI* f) {
  const int16_t ft = f->pField->dataType;
  const int16_t ct = f->pColumn->dataType;
  const bool wide = IsWideCharType(ft) == 0;
  int64_t bytes = 0;
  // Storage bytes, when set, decide the size: a positive value is used as it is, and a negative
  // one counts as 0 before the form bytes are added.
  if (f->iFieldStorageBytes != 0) {
    bytes = f->iFieldStorageBytes > 0 ? f->iFieldStorageBytes : 0;
  } else if (!wide && IsSingleByteCharType(ft) != 0) {
    return f->iColumnBytes;
  } else if (IsTextGroup(ct)) {
    bytes = (wide ? 4 : 6) * static_cast<int64_t>(std::max<int32_t>(f->pColumn->length, 0));
  } else if (IsNumberGroup(ct)) {
    int32_t width = 0;
    if (DataTypeDisplayWidth(f->pColumn, &width) == 0 && width > 0) bytes = (wide ? 2 : 1) * static_cast<int64_t>(width);
  } else if (IsOdbcDateTime(ct)) {
    bytes = wide ? 2 * (static_cast<int64_t>(c->iTimestampFormatChars) + 50)
                 : 6 * static_cast<int64_t>(c->iTimestampFormatChars) + 50;
  } else {
    bytes = f->iColumnBytes > 0 ? f->iColumnBytes : 0;
  }
  // The sum is formed in 64 bits and capped at INT32_MAX, so a large column length times 6 cannot
  // wrap. For example, 12 storage bytes in a VARCHAR field give 12 + 2 = 14.
  return static_cast<int32_t>(std::min<int64_t>(bytes + FormBytes(ft), INT32_MAX));
}

// These checks pin the record layout, so stepping the output by kDescriptionBytes lands on each
// record. The offsets of fieldIndex and name are part of what callers read.
static_assert(sizeof(DP_DEST_FIELD_DESC) == 40 && offsetof(DP_DEST_FIELD_DESC, fieldIndex) == 8 &&
                  offsetof(DP_DEST_FIELD_DESC, name) == 32,
              "field description");
constexpr int32_t kDescriptionBytes = 40;

}  // namespace

int LkpTerminate(BLKI* block) {
  LookupControlBlock* c = Block(block, "Terminate");
  if (c == nullptr) return LKP_RC_BLOCK_NOT_FOUND;
  // Closing the fetch comes first. If it fails, the control block is neither released nor
  // detached, so a later Terminate can try again.
  if (LkpLds(c).CloseFetch(static_cast<int32_t>(c->iConnection)) != 0) {
    LkpReport(block, 0, LKP_RC_CLOSE_FETCH, "Terminate", nullptr);
    return LKP_RC_CLOSE_FETCH;
  }
  LkpRelease(c, block);
  // Clearing the slot makes any later call on this block report that the block is not found,
  // instead of using freed memory.
  block->pProviderBlock = nullptr;
  return 0;
}

// Each request works in two calls: a null buffer returns the needed size in *size, and a second
// call fills a buffer of at least that size.
int LkpGetInfo(BLKI* block, uint16_t request, void* buffer, int32_t* size) {
  LookupControlBlock* c = Block(block, "GetInfo");
  if (c == nullptr) return LKP_RC_BLOCK_NOT_FOUND;
  if (size == nullptr) return KVZP_INFO_RC_BUFFER_SMALL;
  if (request == KVZP_INFO_SOURCE_FIELDS || request == KVZP_INFO_DEST_FIELDS) {
    bool source = request == KVZP_INFO_SOURCE_FIELDS;
    int32_t count = source ? c->iSearchCount : c->iReplaceCount;
    if (buffer == nullptr) {
      *size = 2 * count;
      return 0;
    }
    // Each field index takes 2 bytes, so 3 search fields need 6. Afterwards *size holds the bytes
    // written, which is less when the list is shorter than the count.
    if (*size < 2 * count) return KVZP_INFO_RC_BUFFER_SMALL;
    int16_t* out = static_cast<int16_t*>(buffer);
    int32_t n = 0;
    for (const LFLI* f = source ? c->pSearchFields : c->pReplaceFields; f != nullptr && n < count; f = f->pNext)
      out[n++] = static_cast<int16_t>(f->iFieldIndex);
    *size = 2 * n;
    return 0;
  }
  if (request == KVZP_INFO_DEST_FIELD_DESC) {
    // Each replacement field takes one 40-byte record, so 2 fields need 80 bytes.
    int32_t need = kDescriptionBytes * c->iReplaceCount;
    if (buffer == nullptr) {
      *size = need;
      return 0;
    }
    if (*size < need) return KVZP_INFO_RC_BUFFER_SMALL;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    for (const LFLI* f = c->pReplaceFields; f != nullptr; f = f->pNext, out += kDescriptionBytes) {
      DP_DEST_FIELD_DESC d{};
      d.dbmsType = f->pField->dbmsType;
      d.dataType = f->pField->dataType;
      d.scale = f->pField->scale;
      d.fieldIndex = f->iFieldIndex;
      d.destinationBytes = DestinationBytes(c, f);
      d.length = f->pField->length;
      d.precision = f->pField->precision;
      d.codePage = static_cast<int32_t>(f->pField->codePage);
      // The name length is counted in 16-bit units up to the terminator; a null name counts as 0
      // bytes.
      int32_t units = 0;
      while (f->pField->pWCName != nullptr && f->pField->pWCName[units] != 0) ++units;
      d.nameBytes = 2 * units;
      d.name = f->pField->pWCName;
      // The record is copied byte by byte because the output position need not be aligned for the
      // struct.
      memcpy(out, &d, sizeof d);
    }
    return 0;
  }
  int16_t value = static_cast<int16_t>(request);
  // The unsupported request number goes into the report as a trace token before the not-supported
  // code is returned.
  KvzpTraceToken t{&value, KVZP_DT_SMALLINT, KVZP_TOKID_INFO_REQUEST, 0};
  LkpReport(block, 0, KVZP_INFO_RC_NOT_SUPPORTED, "GetInfo", "Requested Info not supported", &t, 1, true,
            KVZP_TRC_INFO);
  return KVZP_INFO_RC_NOT_SUPPORTED;
}
