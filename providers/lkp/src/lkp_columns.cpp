// The lookup column lists: search columns from the source columns,
// replacement columns from their list, preserve flags and the values a
// caller supplies for rows the lookup does not find.
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "kvzp_dataconv.h"
#include "kvzp_errentry.h"
#include "kvzp_types.h"
#include "kvzp_wtext.h"
#include "lkp_internal.h"

namespace {

int32_t NameUnits(const KVZP_WCHAR* text, int32_t bytes) {
  int32_t n = 0, limit = bytes > 0 ? bytes / 2 : 0;
  while (text != nullptr && n < limit && text[n] != 0) ++n;
  return n;
}

// An LFLI tied to a field of the control block, with its column description.
int NewField(BLKI* block, FLDI* field, int32_t index, bool replacement, LFLI** out) {
  *out = nullptr;
  LFLI* f = static_cast<LFLI*>(calloc(1, sizeof(LFLI)));
  if (f == nullptr) {
    LkpReport(block, 0, LKP_RC_LFLI_MEMORY, "Init", nullptr);
    return LKP_RC_LFLI_MEMORY;
  }
  KvzpSetHeader(&f->hdr, KVZP_EYE_LFLI);
  f->pField = field;
  f->iFieldIndex = index;
  f->pColumn = static_cast<FLDI*>(calloc(1, sizeof(FLDI)));
  if (f->pColumn == nullptr) {
    free(f);
    LkpReport(block, 0, LKP_RC_LDS_FIELD_MEMORY, "Init", nullptr);
    return LKP_RC_LDS_FIELD_MEMORY;
  }
  KvzpSetHeader(&f->pColumn->hdr, KVZP_EYE_FLDI);
  f->pColumn->pWCName = field->pWCName;
  f->pColumn->wcNameBytes = field->wcNameBytes;
  f->pColumn->pMCName = field->pMCName;
  f->pColumn->mcNameBytes = field->mcNameBytes;
  // The table's text is in the data source's form, not in the field's code
  // page: UTF-8 unless the data source names its own (Oracle does). The
  // column conversions carry a value between the two.
  f->pColumn->codePage = KVZP_CP_UTF8;
  f->pColumn->dbmsType = 0;
  f->pColumn->pConvertBlock = static_cast<ConvertBlock*>(calloc(1, sizeof(ConvertBlock)));
  if (f->pColumn->pConvertBlock == nullptr) {
    free(f->pColumn);
    free(f);
    int16_t pos = static_cast<int16_t>(index);
    KvzpTraceToken t[2] = {{&pos, KVZP_DT_SMALLINT, KVZP_TOKID_COLINDEX, 0},
                           LkpTextToken(KVZP_TOKID_COLNAME, field->pWCName)};
    LkpReport(block, 0, LKP_RC_CONVERT_MEMORY, "Init", nullptr, replacement ? t : t + 1, replacement ? 2 : 1);
    return LKP_RC_CONVERT_MEMORY;
  }
  int32_t size = 0;
  if (DataTypeStorageSize(field, &size) == 0) {
    f->iFieldStorageBytes = size;
  } else {
    KvzpTraceToken t = LkpTextToken(KVZP_TOKID_COLNAME, field->pWCName);
    LkpReport(block, 0, LKP_RC_STORAGE_SIZE, "Init", nullptr, &t, 1);  // a warning; Init goes on
  }
  *out = f;
  return 0;
}

// Byte count of a caller's replacement value by the field's data type;
// 0 for a type outside the table.
int32_t UserValueBytes(const DP_FIELD_DATA_DEF* cell, int16_t dataType, int32_t* prefix) {
  *prefix = -1;
  switch (dataType) {
    case KVZP_DT_CHAR: case KVZP_DT_WCHAR: case KVZP_DT_DATETIME_CHAR: case KVZP_DT_DATETIME_WCHAR:
      return cell->srcBytes;
    case KVZP_DT_VARCHAR: case KVZP_DT_DATETIME_VARCHAR: case KVZP_DT_WVARCHAR: case KVZP_DT_DATETIME_WVARCHAR: {
      int16_t l = 0;
      if (cell->srcBytes > 0)
        l = static_cast<int16_t>(cell->srcBytes - 2);
      else
        memcpy(&l, cell->pSrcBuf, 2);
      if (l < 0) return -1;  // the length rule never gives a negative count
      *prefix = l;
      return l + 2;
    }
    case KVZP_DT_VARCHAR_SZ: case KVZP_DT_DATETIME_SZ:
      return cell->srcBytes > 0 ? cell->srcBytes + 1 : static_cast<int32_t>(strlen(static_cast<const char*>(cell->pSrcBuf))) + 1;
    case KVZP_DT_WVARCHAR_SZ: case KVZP_DT_DATETIME_WSZ: {
      if (cell->srcBytes > 0) return cell->srcBytes + 2;
      const KVZP_WCHAR* w = static_cast<const KVZP_WCHAR*>(cell->pSrcBuf);
      int32_t n = 0;
      while (w[n] != 0) ++n;
      return 2 * n + 2;
    }
    case KVZP_DT_LONG_LONG: case KVZP_DT_U_LONG_LONG: case KVZP_DT_DOUBLE: return 8;
    case KVZP_DT_INTEGER: case KVZP_DT_U_INTEGER: case KVZP_DT_FLOAT: return 4;
    case KVZP_DT_DECIMAL_PKD: return 41;
    case KVZP_DT_ODBC_DATE: case KVZP_DT_ODBC_TIME: return 16;
    case KVZP_DT_ODBC_TIMESTAMP: return 24;
    case KVZP_DT_SMALLINT: case KVZP_DT_USMALLINT: return 2;
    case KVZP_DT_TINYINT: case KVZP_DT_UTINYINT: return 1;
    case KVZP_DT_ORA_VARNUM: return 50;
    default: return 0;
  }
}

int CopyUserValue(BLKI* block, LookupDataField* data, const FLDI* field, const DP_FIELD_DATA_DEF* cell) {
  if (cell->pSrcBuf == nullptr) {
    LkpReport(block, 0, LKP_RC_USER_BUFFER, "Init", "User supllied replacement data buffer is empty");
    return LKP_RC_USER_BUFFER;
  }
  int32_t prefix = -1;
  int32_t bytes = UserValueBytes(cell, field->dataType, &prefix);
  if (bytes == 0 && !(field->dataType == KVZP_DT_CHAR || field->dataType == KVZP_DT_WCHAR ||
                      field->dataType == KVZP_DT_DATETIME_CHAR || field->dataType == KVZP_DT_DATETIME_WCHAR)) {
    LkpReport(block, 0, LKP_RC_FIELD_TYPE, "Init", "User supplied replacement Data type not supported");
    return LKP_RC_FIELD_TYPE;
  }
  if (bytes <= 0) {
    LkpReport(block, 0, -1, "Init", "User supplied replacement data buffer length is zero");
    return -1;
  }
  data->pData = calloc(1, static_cast<size_t>(bytes));
  if (data->pData == nullptr) {
    LkpReport(block, 0, LKP_RC_USER_COPY_MEMORY, "Init", nullptr);
    return LKP_RC_USER_COPY_MEMORY;
  }
  data->iDataBytes = bytes;
  const uint8_t* src = static_cast<const uint8_t*>(cell->pSrcBuf);
  uint8_t* dst = static_cast<uint8_t*>(data->pData);
  if (prefix >= 0) {
    int16_t l = static_cast<int16_t>(prefix);
    memcpy(dst, &l, 2);
    memcpy(dst + 2, src + 2, static_cast<size_t>(prefix));
  } else {
    // A terminated text shorter than its count is copied up to the terminator.
    size_t n = static_cast<size_t>(bytes);
    if (field->dataType == KVZP_DT_VARCHAR_SZ || field->dataType == KVZP_DT_DATETIME_SZ)
      n = strnlen(reinterpret_cast<const char*>(src), n - 1);
    else if (field->dataType == KVZP_DT_WVARCHAR_SZ || field->dataType == KVZP_DT_DATETIME_WSZ)
      n = static_cast<size_t>(bytes) - 2;
    memcpy(dst, src, n);
  }
  return 0;
}

// Tokens of a comma-separated list; false on a tokenizer error.
bool Tokens(const KVZP_WCHAR* list, int32_t bytes, std::vector<std::u16string>* out) {
  int32_t units = NameUnits(list, bytes > 0 ? bytes : 0x7FFFFFF0);
  std::u16string text(list, static_cast<size_t>(units));
  std::vector<KVZP_WCHAR> token(text.size() + 2, 0);
  for (int32_t start = 0; start >= 0;) {
    int32_t length = 0;
    int32_t next = WideTokenize(text.c_str(), token.data(), &length, u',', static_cast<int32_t>(token.size() * 2), start);
    if (next == KVZP_TOKEN_NONE) break;
    if (next < KVZP_TOKEN_LAST) return false;
    out->emplace_back(token.data(), static_cast<size_t>(length));
    start = next == KVZP_TOKEN_LAST ? -1 : next;
  }
  return true;
}

bool SameName(const std::u16string& token, const FLDI* field) {
  return field != nullptr && field->pWCName != nullptr &&
         EqualsNoCaseNW(token.c_str(), static_cast<int32_t>(token.size()), field->pWCName) == 1;
}

}  // namespace

int LkpBuildColumns(LookupControlBlock* c, BLKI* block, SVCI* svc, const KVZP_WCHAR* replaceList,
                    int32_t replaceBytes, const KVZP_WCHAR* const preserve[3], const int32_t preserveBytes[3]) {
  int rc = 0;
  if (block->method != KVZP_METHOD_RANDOM) {
    LFLI** tail = &c->pSearchFields;
    LookupDataField** dataTail = &c->pSearchData;
    for (SRCI* s = &block->source; s != nullptr && s->pField != nullptr; s = s->pNext) {
      rc = NewField(block, s->pField, s->columnIndex, false, tail);
      if (rc != 0) return rc;
      tail = &(*tail)->pNext;
      *dataTail = static_cast<LookupDataField*>(calloc(1, sizeof(LookupDataField)));
      if (*dataTail == nullptr) {
        KvzpTraceToken t = LkpTextToken(KVZP_TOKID_COLNAME, s->pField->pWCName);
        LkpReport(block, 0, LKP_RC_SEARCH_DATA_MEMORY, "Init", nullptr, &t, 1);
        return LKP_RC_SEARCH_DATA_MEMORY;
      }
      dataTail = &(*dataTail)->pNext;
      ++c->iSearchCount;
    }
  }
  c->pReplaceRow = static_cast<ReplacementRow*>(calloc(1, sizeof(ReplacementRow)));
  if (c->pReplaceRow == nullptr) {
    LkpReport(block, 0, LKP_RC_ROW_MEMORY, "Init", nullptr);
    return LKP_RC_ROW_MEMORY;
  }
  c->iReplaceRows = 1;
  bool userValues = c->bNotFoundPreserve && c->bUserData;
  DP_ROW_DEF* userRow = static_cast<DP_ROW_DEF*>(c->pUserData);
  if (userValues && (userRow == nullptr || userRow->pFields == nullptr || userRow->fieldCount < 1)) {
    LkpReport(block, 0, LKP_RC_NO_USER_ROW, "Init", nullptr);
    return LKP_RC_NO_USER_ROW;
  }

  std::vector<std::u16string> names;
  if (!Tokens(replaceList, replaceBytes, &names)) {
    KvzpTraceToken t = LkpTextToken(KVZP_TOKID_COL_LIST, replaceList);
    LkpReport(block, 0, LKP_RC_REPLACE_LIST, "Init", nullptr, &t, 1);
    return LKP_RC_REPLACE_LIST;
  }
  LFLI** tail = &c->pReplaceFields;
  LookupDataField** dataTail = &c->pReplaceRow->pFields;
  DP_FIELD_DATA_DEF* cell = userValues ? userRow->pFields : nullptr;
  int32_t cellsLeft = userValues ? userRow->fieldCount : 0;
  // The list names a set of columns: a name written again is the column it
  // named first, in that place. Each name as written keeps its place in the
  // caller's row of values and in the preserve lists' pass.
  std::vector<std::pair<LFLI*, LookupDataField*>> written;
  for (const std::u16string& name : names) {
    FLDI* field = nullptr;
    int32_t index = -1;
    KvzpWalkChain(block->pFields, svc->fieldCount, [&](FLDI* f, long i) {
      if (!SameName(name, f)) return true;
      field = f;
      index = static_cast<int32_t>(i);
      return false;
    });
    if (field == nullptr) {
      KvzpTraceToken t = LkpTextToken(KVZP_TOKID_COLNAME, name.c_str());
      LkpReport(block, 0, LKP_RC_FIELD_NOT_FOUND, "Init", nullptr, &t, 1);
      return LKP_RC_FIELD_NOT_FOUND;
    }
    // LKP finds its row by the search values: a searched column replaced
    // would get its own value back. HASH_LKP finds it by a hash.
    if ((c->iFlags & KVZP_FLAG_LOOKUP_HASH) == 0)
      for (const LFLI* s = c->pSearchFields; s != nullptr; s = s->pNext)
        if (s->iFieldIndex == index) {
          KvzpTraceToken t = LkpTextToken(KVZP_TOKID_COLNAME, field->pWCName);
          LkpReport(block, 0, LKP_RC_SEARCH_REPLACED, "Init", nullptr, &t, 1);
          return LKP_RC_SEARCH_REPLACED;
        }
    LFLI* f = nullptr;
    LookupDataField* data = nullptr;
    for (const auto& w : written)
      if (w.first->iFieldIndex == index) {
        f = w.first;
        data = w.second;
        break;
      }
    const bool again = f != nullptr;
    if (!again) {
      rc = NewField(block, field, index, true, tail);
      if (rc != 0) return rc;
      f = *tail;
      tail = &(*tail)->pNext;
      data = static_cast<LookupDataField*>(calloc(1, sizeof(LookupDataField)));
      if (data == nullptr) {
        KvzpTraceToken t = LkpTextToken(KVZP_TOKID_COLNAME, name.c_str());
        LkpReport(block, 0, LKP_RC_REPLACE_DATA_MEMORY, "Init", nullptr, &t, 1);
        return LKP_RC_REPLACE_DATA_MEMORY;
      }
      *dataTail = data;
      dataTail = &data->pNext;
    }
    written.emplace_back(f, data);
    if (userValues) {
      if (cellsLeft-- <= 0 || cell == nullptr) {  // fewer cells than names in the list
        LkpReport(block, 0, LKP_RC_NO_USER_ROW, "Init", nullptr);
        return LKP_RC_NO_USER_ROW;
      }
      // A column named again takes the value of its later cell, as the
      // later name's write over the earlier one gave it.
      LookupDataField value{};
      rc = CopyUserValue(block, again ? &value : data, field, cell);
      if (rc != 0) return rc;
      if (again) {
        free(data->pData);
        data->pData = value.pData;
        data->iDataBytes = value.iDataBytes;
      }
      cell = cell->pNext != nullptr ? cell->pNext : cell + 1;
    }
    if (again) continue;
    ++c->pReplaceRow->iCount;
    ++c->iReplaceCount;
  }

  if (c->iReplaceCount == 0) {  // a list of blanks and commas names nothing
    LkpReport(block, 0, LKP_RC_NO_REPLACE, "Init", nullptr);
    return LKP_RC_NO_REPLACE;
  }

  static const int kListCodes[3] = {LKP_RC_PRESERVE_NULL_LIST, LKP_RC_PRESERVE_BLANK_LIST, LKP_RC_PRESERVE_ZERO_LIST};
  for (int k = 0; k < 3; ++k) {
    if (preserve[k] == nullptr) continue;
    std::vector<std::u16string> tokens;
    if (!Tokens(preserve[k], preserveBytes[k], &tokens)) {
      KvzpTraceToken t = LkpTextToken(KVZP_TOKID_COL_LIST, preserve[k]);
      LkpReport(block, 0, kListCodes[k], "Init", nullptr, &t, 1);
      return kListCodes[k];
    }
    // One forward pass over the list as written: each name is sought from
    // the place the last one matched.
    size_t from = 0;
    for (const std::u16string& token : tokens) {
      size_t at = from;
      while (at < written.size() && !SameName(token, written[at].first->pField)) ++at;
      if (at == written.size()) break;
      written[at].first->iPreserveFlags |= 1u << k;
      from = at;
    }
  }
  return 0;
}
