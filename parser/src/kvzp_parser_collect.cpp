// The key/value collector that the grammar actions call, and the value
// types the actions pass for value tokens.
#include <climits>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "kvzp_ctrlblk.h"
#include "kvzp_env.h"
#include "kvzp_errentry.h"
#include "kvzp_kvpair.h"
#include "kvzp_parser_internal.h"
#include "kvzp_tokens.h"
#include "kvzp_wtext.h"

// The generated headers define the token names (single letters among them)
// as macros: they come after every other header.
#include "KVZPParser.h"

namespace {

constexpr KVZP_WCHAR kQuote = u'"';
constexpr KVZP_WCHAR kBackslash = u'\\';

using Text = KvzpTextSpan;

// A token's characters, in place in the parsed text: for the string stream
// the start and stop indexes are the addresses of its first and last byte.
Text TokenText(pANTLR3_COMMON_TOKEN token) {
  if (token == nullptr) return {nullptr, 0};
  const ANTLR3_MARKER start = token->getStartIndex(token);
  const ANTLR3_MARKER stop = token->getStopIndex(token);
  if (start == 0 || stop < start) return {nullptr, 0};
  return {reinterpret_cast<const KVZP_WCHAR*>(start), static_cast<int64_t>((stop - start + 1) / 2)};
}

int64_t PrefixLength(const KVZP_WCHAR* prefix) {
  int64_t n = 0;
  if (prefix != nullptr)
    while (n < KVZP_PREFIX_UNITS && prefix[n] != 0) ++n;
  return n;
}

bool DropsQuotes(int32_t valueType) {
  return valueType == KVZP_PARSER_STRING_WITH_QUOTES || valueType == KVZP_PARSER_SEED_LITERAL;
}

// Bytes a text of `units` characters needs with its terminator, capped at
// the largest i32.
int32_t BytesFor(int64_t units) {
  const int64_t bytes = units * 2 + 2;
  return bytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes);
}

// Characters that fit a caller buffer with its terminator; 0 for a buffer
// that cannot even hold the terminator (or none).
int64_t RoomOf(const KVZP_WCHAR* buffer, int32_t bytes) {
  if (buffer == nullptr || bytes < 2) return 0;
  return bytes / 2 - 1;
}

// The value text as stored: without the surrounding quotes and with each
// backslash-quote pair reduced to the quote, for the quoted value types.
class ValueReader {
 public:
  ValueReader(Text text, bool unquote) : units_(text.units), end_(text.length), pos_(0), unquote_(unquote) {
    if (unquote_) {
      pos_ = text.length >= 1 ? 1 : 0;
      end_ = text.length >= 2 ? text.length - 1 : pos_;
    }
  }

  bool Next(KVZP_WCHAR* out) {
    if (pos_ >= end_) return false;
    if (unquote_ && units_[pos_] == kBackslash && pos_ + 1 < end_ && units_[pos_ + 1] == kQuote) {
      *out = kQuote;
      pos_ += 2;
      return true;
    }
    *out = units_[pos_++];
    return true;
  }

 private:
  const KVZP_WCHAR* units_;
  int64_t end_;
  int64_t pos_;
  bool unquote_;
};

int64_t StoredLength(Text text, bool unquote) {
  ValueReader reader(text, unquote);
  int64_t n = 0;
  KVZP_WCHAR c;
  while (reader.Next(&c)) ++n;
  return n;
}

void CountItem(Params* prm, Text key, const KVZP_WCHAR* prefix, Text value) {
  const int32_t keyBytes = BytesFor(PrefixLength(prefix) + key.length);
  const int32_t valueBytes = BytesFor(value.length);
  if (keyBytes > prm->iMaxKeyBytes) prm->iMaxKeyBytes = keyBytes;
  if (valueBytes > prm->iMaxValueBytes) prm->iMaxValueBytes = valueBytes;
  if (prm->iKeyValueUsed < INT32_MAX) ++prm->iKeyValueUsed;
}

// Writes prefix and keyword; true when the key was cut.
bool WriteKey(DP_KVPAIR_DEF* item, const KVZP_WCHAR* prefix, Text key) {
  const int64_t prefixLength = PrefixLength(prefix);
  item->iKeyOutBytes = BytesFor(prefixLength + key.length);
  const int64_t room = RoomOf(item->pKey, item->iKeyBytes);
  if (item->pKey == nullptr || item->iKeyBytes < 2) return true;  // no room for anything, not even the terminator
  int64_t n = 0;
  for (int64_t i = 0; i < prefixLength && n < room; ++i) item->pKey[n++] = prefix[i];
  for (int64_t i = 0; i < key.length && n < room; ++i) item->pKey[n++] = key.units[i];
  item->pKey[n] = 0;
  return n < prefixLength + key.length;
}

// Writes the stored value text; true when the value was cut. The size
// reported is always that of the whole stored value.
bool WriteValue(DP_KVPAIR_DEF* item, Text value, bool unquote) {
  const int64_t length = StoredLength(value, unquote);
  item->iValueOutBytes = BytesFor(length);
  const int64_t room = RoomOf(item->pValue, item->iValueBytes);
  if (item->pValue == nullptr || item->iValueBytes < 2) return true;
  ValueReader reader(value, unquote);
  int64_t n = 0;
  KVZP_WCHAR c;
  while (n < room && reader.Next(&c)) item->pValue[n++] = c;
  item->pValue[n] = 0;
  return n < length;
}

bool AlwaysStored(int32_t keyId) {
  return (keyId >= KVZP_PARSER_PARAM_FLDDEF_CODEPAGE && keyId <= KVZP_PARSER_PARAM_FLDDEF_SCALE) ||
         keyId == KVZP_PARSER_USER_PROVIDER_KEY;
}

// The options that name the columns masked or written: given a second time
// with other columns, those columns would go out unmasked. HASH_LKP's key
// list too: its order picks the row, as HASH's sources make the hash.
// HASH_LKP's HASHFLD names the table's sequence column: a second one keeps
// the first, as any other option does.
bool NamesColumns(int32_t provider, int32_t keyId) {
  if (keyId == KVZP_PARSER_LKP_PARM_SEARCH) return provider == KVZP_PARSER_PROVIDER_HASHLOOKUP;
  return keyId == KVZP_PARSER_CMN_PARM_SOURCE || keyId == KVZP_PARSER_CMN_PARM_REPLACE ||
         keyId == KVZP_PARSER_CMN_PARM_DSTFLD || keyId == KVZP_PARSER_DS_PARM_SWAP_FIELD;
}

// The names of a list as the providers take them: blanks around a name
// dropped, in capitals unless quoted. False when the list cannot be read.
bool ListNames(const std::u16string& list, std::vector<std::u16string>* names) {
  std::vector<KVZP_WCHAR> token(list.size() + 2, 0);
  for (int32_t start = 0; start >= 0;) {
    int32_t length = 0;
    const int32_t next =
        WideTokenize(list.c_str(), token.data(), &length, u',', static_cast<int32_t>(token.size() * 2), start);
    if (next == KVZP_TOKEN_NONE) break;
    if (next < KVZP_TOKEN_LAST) return false;
    names->emplace_back(token.data(), static_cast<size_t>(length));
    start = next == KVZP_TOKEN_LAST ? -1 : next;
  }
  return true;
}

// How the provider reads an option's list: in order (HASH joins its sources
// in the order given, so another order is another hash, and HASH_LKP's
// keys so pick another row; DSTFLD is one name), or as a set of columns
// where the order and a name written twice change nothing (the one-column
// providers' source, the lookups' replacement columns, the swap columns).
bool ReadInOrder(int32_t provider, int32_t keyId) {
  if (keyId == KVZP_PARSER_CMN_PARM_DSTFLD || keyId == KVZP_PARSER_LKP_PARM_SEARCH) return true;
  return keyId == KVZP_PARSER_CMN_PARM_SOURCE && provider == KVZP_PARSER_PROVIDER_HASH;
}

// A name as the swaps match it to a field: without its quotes.
std::u16string Unquoted(const std::u16string& name) {
  if (name.size() >= 2 && name.front() == kQuote && name.back() == kQuote) return name.substr(1, name.size() - 2);
  return name;
}

// A name as the provider matches it: the swaps and the lookups compare
// names without regard to the case of a-z, the swaps quoted or not.
std::u16string MatchedName(int32_t keyId, const std::u16string& name) {
  std::u16string n = keyId == KVZP_PARSER_DS_PARM_SWAP_FIELD ? Unquoted(name) : name;
  if (keyId == KVZP_PARSER_DS_PARM_SWAP_FIELD || keyId == KVZP_PARSER_CMN_PARM_REPLACE)
    for (KVZP_WCHAR& c : n) c = AsciiUpperW(c);
  return n;
}

bool SameColumns(int32_t provider, int32_t keyId, const std::u16string& a, const std::u16string& b) {
  std::vector<std::u16string> na, nb;
  if (!ListNames(a, &na) || !ListNames(b, &nb)) return a == b;
  if (ReadInOrder(provider, keyId)) return na == nb;
  std::set<std::u16string> sa, sb;
  for (const std::u16string& n : na) sa.insert(MatchedName(keyId, n));
  for (const std::u16string& n : nb) sb.insert(MatchedName(keyId, n));
  return sa == sb;
}

// A column-naming option given again: the same columns are the option given
// once; other columns are refused (7164) naming both values.
void CheckRepeatedColumns(Params* prm, int32_t provider, const DP_KVPAIR_DEF& first, Text key, Text value,
                          bool unquote) {
  if (first.iStatus != KVZP_KV_STATUS_OK || first.pValue == nullptr) return;  // a cut item fails the parse
  std::u16string earlier;
  for (int32_t i = 0; i < first.iValueBytes / 2 && first.pValue[i] != 0; ++i) earlier.push_back(first.pValue[i]);
  std::u16string later;
  ValueReader reader(value, unquote);
  KVZP_WCHAR c;
  while (reader.Next(&c)) later.push_back(c);
  if (SameColumns(provider, first.iKeyId, earlier, later)) return;

  ThreadBlock* tb = nullptr;
  if (KVZPEnvGetThreadBlock(&tb) == 0 && tb != nullptr && tb->pParserErrors != nullptr) {
    const std::u16string keyText(key.units != nullptr ? key.units : u"", static_cast<size_t>(key.length));
    const std::u16string both = earlier + u" and " + later;
    if (AddErrorEntryToBlock(tb->pParserErrors, 0, KVZP_PRS_RC_COLUMNS_TWICE, 2) == 0) {
      AddErrorTokenToBlock(tb->pParserErrors, keyText.c_str(), KVZP_DT_WCHAR, KVZP_TOKID_PARMKEY,
                           static_cast<int32_t>(keyText.size() * 2));
      AddErrorTokenToBlock(tb->pParserErrors, both.c_str(), KVZP_DT_WCHAR, KVZP_TOKID_COL_LIST,
                           static_cast<int32_t>(both.size() * 2));
    }
  }
  prm->bHasError = 1;
}

}  // namespace

extern "C" {

int32_t Parser_FindKey(const Params* prm, int32_t keyId) {
  if (prm == nullptr || prm->pKeyValueArr == nullptr) return -1;
  int32_t used = prm->iKeyValueUsed;
  if (used > prm->iKeyValueCount) used = prm->iKeyValueCount;
  for (int32_t i = 0; i < used; ++i)
    if (prm->pKeyValueArr[i].iKeyId == keyId) return i;
  return -1;
}

void Parser_UnescapeQuotes(KVZP_WCHAR* text, int32_t* byteCount) {
  if (text == nullptr || byteCount == nullptr) return;
  const int32_t limit = *byteCount / 2 - 1;
  int32_t in = 0;
  int32_t out = 0;
  bool replaced = false;
  while (in < limit && text[in] != 0) {
    if (text[in] == kBackslash && in + 1 < limit && text[in + 1] == kQuote) {
      text[out++] = kQuote;
      in += 2;
      replaced = true;
    } else {
      text[out++] = text[in++];
    }
  }
  if (replaced) {
    text[out] = 0;
    *byteCount = (out + 1) * 2;
  }
}

int32_t Parser_AddKeyValue(Params* prm, pANTLR3_COMMON_TOKEN key, int32_t keyId, pANTLR3_COMMON_TOKEN value,
                           int32_t valueType, const KVZP_WCHAR* prefix) {
  const Text keyText = TokenText(key);
  const Text valueText = TokenText(value);
  KvzpParseLogItem(keyText, keyId, valueText, valueType, prefix);
  return Parser_AddKeyValueText(prm, keyText, keyId, valueText, valueType, prefix);
}

int32_t Parser_AddKeyValueText(Params* prm, KvzpTextSpan keyText, int32_t keyId, KvzpTextSpan valueText,
                               int32_t valueType, const KVZP_WCHAR* prefix) {
  if (prm->pKeyValueArr == nullptr) {
    CountItem(prm, keyText, prefix, valueText);
    return 0;
  }

  if (prm->iKeyValueUsed < 0 || prm->iKeyValueUsed >= prm->iKeyValueCount) return KVZP_PRS_RC_ARRAY_OVERFLOW;

  DP_KVPAIR_DEF* item = &prm->pKeyValueArr[prm->iKeyValueUsed];
  if (item->iKeyId == keyId && item->iStatus == 0) {
    // Filled by an earlier pass over the same array.
    ++prm->iKeyValueUsed;
    return 0;
  }
  const int32_t earlier = AlwaysStored(keyId) ? -1 : Parser_FindKey(prm, keyId);
  if (earlier >= 0) {  // the first occurrence of an option wins
    // The provider's item comes first in every group.
    const int32_t at = Parser_FindKey(prm, KVZP_PARSER_PROVIDER);
    const int32_t provider = at >= 0 ? prm->pKeyValueArr[at].iValueType : 0;
    if (NamesColumns(provider, keyId))
      CheckRepeatedColumns(prm, provider, prm->pKeyValueArr[earlier], keyText, valueText, DropsQuotes(valueType));
    return 0;
  }

  const bool keyCut = WriteKey(item, prefix, keyText);
  item->iKeyId = keyId;
  const bool valueCut = WriteValue(item, valueText, DropsQuotes(valueType));
  item->iValueType = valueType;

  int32_t status = KVZP_KV_STATUS_OK;
  if (keyCut && valueCut)
    status = KVZP_KV_STATUS_BOTH_CUT;
  else if (keyCut)
    status = KVZP_KV_STATUS_KEY_CUT;
  else if (valueCut)
    status = KVZP_KV_STATUS_VALUE_CUT;
  item->iStatus = status;
  if (status != KVZP_KV_STATUS_OK) Parser_RecordSyntaxError(prm, KVZP_PRS_RC_TRUNCATED, nullptr);

  ++prm->iKeyValueUsed;
  return status;
}

void KvzpSetGroupPrefix(KVZP_WCHAR* prefix, pANTLR3_COMMON_TOKEN keyword) {
  const Text text = TokenText(keyword);
  int64_t n = 0;
  for (; n < text.length && n < KVZP_PREFIX_UNITS - 2; ++n) prefix[n] = text.units[n];
  prefix[n++] = u':';
  prefix[n] = 0;
}

int32_t KvzpDataTypeCode(ANTLR3_UINT32 tokenType) {
  switch (tokenType) {
    case KVZP_PARSER_DATATYPE_CHAR:
      return KVZP_DT_CHAR;
    case KVZP_PARSER_DATATYPE_VARCHAR:
      return KVZP_DT_VARCHAR;
    case KVZP_PARSER_DATATYPE_VARCHAR_SZ:
      return KVZP_DT_VARCHAR_SZ;
    case KVZP_PARSER_DATATYPE_WCHAR:
      return KVZP_DT_WCHAR;
    case KVZP_PARSER_DATATYPE_WVARCHAR:
      return KVZP_DT_WVARCHAR;
    case KVZP_PARSER_DATATYPE_WVARCHAR_SZ:
      return KVZP_DT_WVARCHAR_SZ;
    case KVZP_PARSER_DATATYPE_LONG_LONG:
      return KVZP_DT_LONG_LONG;
    case KVZP_PARSER_DATATYPE_U_LONG_LONG:
      return KVZP_DT_U_LONG_LONG;
    case KVZP_PARSER_DATATYPE_INTEGER:
      return KVZP_DT_INTEGER;
    case KVZP_PARSER_DATATYPE_U_INTEGER:
      return KVZP_DT_U_INTEGER;
    case KVZP_PARSER_DATATYPE_DECIMAL_PKD:
      return KVZP_DT_DECIMAL_PKD;
    case KVZP_PARSER_DATATYPE_ODBC_DATE:
      return KVZP_DT_ODBC_DATE;
    case KVZP_PARSER_DATATYPE_ODBC_TIME:
      return KVZP_DT_ODBC_TIME;
    case KVZP_PARSER_DATATYPE_ODBC_TIMESTAMP:
      return KVZP_DT_ODBC_TIMESTAMP;
    case KVZP_PARSER_DATATYPE_DATETIME_SZ:
      return KVZP_DT_DATETIME_SZ;
    case KVZP_PARSER_DATATYPE_DATETIME_WSZ:
      return KVZP_DT_DATETIME_WSZ;
    case KVZP_PARSER_DATATYPE_DOUBLE:
      return KVZP_DT_DOUBLE;
    case KVZP_PARSER_DATATYPE_FLOAT:
      return KVZP_DT_FLOAT;
    case KVZP_PARSER_DATATYPE_SMALLINT:
      return KVZP_DT_SMALLINT;
    case KVZP_PARSER_DATATYPE_U_SMALLINT:
      return KVZP_DT_USMALLINT;
    case KVZP_PARSER_DATATYPE_TINYINT:
      return KVZP_DT_TINYINT;
    case KVZP_PARSER_DATATYPE_U_TINYINT:
      return KVZP_DT_UTINYINT;
    case KVZP_PARSER_DATATYPE_DATETIME_CHAR:
      return KVZP_DT_DATETIME_CHAR;
    case KVZP_PARSER_DATATYPE_DATETIME_VARCHAR:
      return KVZP_DT_DATETIME_VARCHAR;
    case KVZP_PARSER_DATATYPE_DATETIME_WCHAR:
      return KVZP_DT_DATETIME_WCHAR;
    case KVZP_PARSER_DATATYPE_DATETIME_WVARCHAR:
      return KVZP_DT_DATETIME_WVARCHAR;
    case KVZP_PARSER_DATATYPE_ORA_VARNUM:
      return KVZP_DT_ORA_VARNUM;
    default:
      return 0;
  }
}

int32_t KvzpDbmsValueType(ANTLR3_UINT32 tokenType) {
  switch (tokenType) {
    case KVZP_PARSER_TOKEN_RDQ:
    case KVZP_PARSER_TOKEN_RDQLUW:
      return KVZP_PARSER_DBMSTYPE_RDQLUW;
    case KVZP_PARSER_TOKEN_RDQXVK:
    case KVZP_PARSER_TOKEN_RQX:
      return KVZP_PARSER_DBMSTYPE_RDQXVK;
    case KVZP_PARSER_TOKEN_ORACLE:
    case KVZP_PARSER_TOKEN_ORA:
      return KVZP_PARSER_DBMSTYPE_ORACLE;
    default:
      return static_cast<int32_t>(tokenType);  // the DBMSTYPE keywords stand for themselves
  }
}

int32_t KvzpMethodValueType(ANTLR3_UINT32 tokenType) {
  switch (tokenType) {
    case KVZP_PARSER_TOKEN_HASH:
      return KVZP_PARSER_METHOD_HASH;
    case KVZP_PARSER_TOKEN_RAN:
    case KVZP_PARSER_TOKEN_RANDOM:
      return KVZP_PARSER_METHOD_RANDOM;
    default:
      return KVZP_PARSER_METHOD_MASK;  // REP, REPEATABLE
  }
}

int32_t KvzpSeedValueType(ANTLR3_UINT32 tokenType) {
  switch (tokenType) {
    case KVZP_PARSER_ENV_VAR:
      return KVZP_PARSER_SEED_ENVVAR;
    case KVZP_PARSER_SEED_FLDNAME:
      return KVZP_PARSER_SEED_FLDNAME;
    case KVZP_PARSER_TOKEN_HMAC:
      return KVZP_PARSER_SEED_HMAC;
    case KVZP_PARSER_TOKEN_RAN:
    case KVZP_PARSER_TOKEN_RANDOM:
      return KVZP_PARSER_SEED_RANDOM;
    default:
      return KVZP_PARSER_SEED_LITERAL;  // a quoted text
  }
}

int32_t KvzpRuleValueType(ANTLR3_UINT32 tokenType) {
  switch (tokenType) {
    case KVZP_PARSER_TOKEN_BIN:
    case KVZP_PARSER_TOKEN_BINARY:
      return KVZP_PARSER_COL_PARM_COLBIN;
    case KVZP_PARSER_TOKEN_NUM:
    case KVZP_PARSER_TOKEN_NUMERIC:
      return KVZP_PARSER_COL_PARM_COLNUM;
    default:
      return KVZP_PARSER_COLBIN_SCALED;  // SCA, SCALED
  }
}

int32_t KvzpCacheValueType(ANTLR3_UINT32 tokenType) {
  switch (tokenType) {
    case KVZP_PARSER_PARAMVAL_NO:
      return KVZP_PARSER_PARAMVAL_NO;
    case KVZP_PARSER_TOKEN_MEMFILE:
      return KVZP_PARSER_LKP_CACHE_MEMFILE;
    default:
      return KVZP_PARSER_LKP_CACHE_MEMORY;  // MEM, MEMORY
  }
}

int32_t KvzpLdsLibraryValueType(ANTLR3_UINT32 tokenType) {
  switch (tokenType) {
    case KVZP_PARSER_TOKEN_RDQLUW:
      return KVZP_PARSER_LDS_LIB_RDQLUW;
    case KVZP_PARSER_TOKEN_RDQXVK:
      return KVZP_PARSER_LDS_LIB_RDQXVK;
    case KVZP_PARSER_TOKEN_ORACLE:
      return KVZP_PARSER_LDS_LIB_ORACLE;
    default:
      return KVZP_PARSER_STRING_WITHOUT_QUOTES;
  }
}

}  // extern "C"
