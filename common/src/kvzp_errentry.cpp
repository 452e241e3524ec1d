#include "kvzp_errentry.h"
#include "kvzp_types.h"
#include "kvzp_wchar.h"

#include "kvzp_dataconv.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Allocates a zeroed text buffer of at least `bytes` bytes, rounded up to
// whole UTF-16 units and never less than one unit.
KVZP_WCHAR* NewText(size_t bytes, size_t* units) {
  size_t n = (bytes + 1) / 2;
  if (n == 0) n = 1;
  *units = n;
  return static_cast<KVZP_WCHAR*>(calloc(n, sizeof(KVZP_WCHAR)));
}

KVZP_WCHAR* NewLiteral(const char16_t* literal, size_t bytes, size_t* units) {
  KVZP_WCHAR* text = NewText(bytes, units);
  if (text == nullptr) return nullptr;
  for (size_t i = 0; i + 1 < *units && literal[i] != 0; ++i) text[i] = literal[i];
  return text;
}

using TextConversion = int (*)(const void*, int32_t*, void*, int32_t, int32_t*, const CodePageDesc*);

// Runs a conversion into a new text buffer of `bytes` bytes (without a
// code-page descriptor). A failing conversion leaves the text empty.
KVZP_WCHAR* ConvertInto(TextConversion convert, const void* value, int32_t* sourceLength, size_t bytes,
                        size_t* units) {
  if (bytes > static_cast<size_t>(INT32_MAX)) return nullptr;
  KVZP_WCHAR* text = NewText(bytes, units);
  if (text == nullptr || convert == nullptr) return text;
  int32_t written = 0;
  if (convert(value, sourceLength, text, static_cast<int32_t>(*units * sizeof(KVZP_WCHAR)), &written, nullptr) != 0)
    text[0] = 0;
  return text;
}

// Integers read "0" for zero (the formatters give an empty text there).
template <typename T>
KVZP_WCHAR* RenderNumber(const void* value, TextConversion convert, size_t bytes, size_t* units) {
  T v;
  memcpy(&v, value, sizeof v);
  if (v == 0) return NewLiteral(u"0", bytes, units);
  return ConvertInto(convert, &v, nullptr, bytes, units);
}

// Dates and timestamps in the fixed day/month/year text. A date value is
// the 6-byte record only; the rest of its slot is not read.
KVZP_WCHAR* RenderTimestamp(const void* value, size_t recordBytes, size_t* units) {
  KVZPTS ts;
  memset(&ts, 0, sizeof ts);
  memcpy(&ts, value, recordBytes);
  KVZP_WCHAR* text = NewText(KVZP_TOKEN_TS_BYTES, units);
  if (text == nullptr) return nullptr;
  int32_t written = 0;
  if (KVZPGetStringFromTS(&ts, text, static_cast<int32_t>(*units), &written) != 0) text[0] = 0;
  return text;
}

// Seeds and the values of the variables that hold them are secrets: an
// error list never carries them.
bool IsSecretToken(int32_t tokenId) { return tokenId == KVZP_TOKID_SEED || tokenId == KVZP_TOKID_ENV_VALUE; }

// Renders a token value; 0 with the new text, -1 no memory (or no value
// for a type that is not a text), 3 a type without a text form. A failing
// conversion leaves an empty text; a secret value reads "<HIDDEN>".
int RenderToken(const void* value, int16_t dataType, int32_t valueLength, bool secret, KVZP_WCHAR** out) {
  *out = nullptr;
  size_t units = 0;
  if (value == nullptr) {
    if (!KvzpIsCharacterType(dataType)) return -1;  // a missing character value reads "<NULL>"
    *out = NewLiteral(u"<NULL>", KVZP_TOKEN_NULL_BYTES, &units);
    return *out != nullptr ? 0 : -1;
  }

  KVZP_WCHAR* text = nullptr;
  switch (dataType) {
    case KVZP_DT_CHAR:
    case KVZP_DT_DATETIME_CHAR:
    case KVZP_DT_VARCHAR:
    case KVZP_DT_DATETIME_VARCHAR:
    case KVZP_DT_VARCHAR_SZ:
    case KVZP_DT_DATETIME_SZ: {
      // A positive length bounds the read (a cell's byte count), whatever
      // the value's prefix or terminator says.
      size_t offset = 0, bytes = 0;
      KvzpTokenTextSpan(dataType, value, valueLength, &offset, &bytes);
      if (bytes > static_cast<size_t>(INT32_MAX / 2 - 1)) return -1;
      int32_t length = static_cast<int32_t>(bytes);
      text = ConvertInto(length > 0 ? KVZPCnvCharToWVarcharSz : nullptr, static_cast<const char*>(value) + offset,
                         &length, 2 * bytes + 2, &units);
      break;
    }
    case KVZP_DT_WCHAR:
    case KVZP_DT_DATETIME_WCHAR: {
      int32_t length = valueLength > 0 ? valueLength : 0;
      text = ConvertInto(length / 2 > 0 ? KVZPCnvWCharToWVarcharSz : nullptr, value, &length,
                         static_cast<size_t>(length) + 2, &units);
      break;
    }
    case KVZP_DT_WVARCHAR:
    case KVZP_DT_DATETIME_WVARCHAR:
    case KVZP_DT_WVARCHAR_SZ:
    case KVZP_DT_DATETIME_WSZ: {
      size_t offset = 0, bytes = 0;
      KvzpTokenTextSpan(dataType, value, valueLength, &offset, &bytes);
      text = NewText(bytes + 2, &units);
      if (text != nullptr) memcpy(text, static_cast<const char*>(value) + offset, bytes);
      break;
    }
    case KVZP_DT_INTEGER:
      text = RenderNumber<int32_t>(value, KVZPCnvIntToWVarcharSz1, KVZP_TOKEN_INT_BYTES, &units);
      break;
    case KVZP_DT_U_INTEGER:
      text = RenderNumber<uint32_t>(value, KVZPCnvUIntToWVarcharSz, KVZP_TOKEN_INT_BYTES, &units);
      break;
    case KVZP_DT_SMALLINT:
      text = RenderNumber<int16_t>(value, KVZPCnvSmallIntToWVarcharSz, KVZP_TOKEN_SMALLINT_BYTES, &units);
      break;
    case KVZP_DT_USMALLINT:
      text = RenderNumber<uint16_t>(value, KVZPCnvSmallUIntToWVarcharSz, KVZP_TOKEN_SMALLINT_BYTES, &units);
      break;
    case KVZP_DT_ODBC_DATE:
      text = RenderTimestamp(value, sizeof(KVZPDate), &units);
      break;
    case KVZP_DT_ODBC_TIMESTAMP:
      text = RenderTimestamp(value, sizeof(KVZPTS), &units);
      break;
    default:  // ODBC_TIME included: a time record is not a timestamp
      return KVZP_TOKEN_RC_BAD_TYPE;
  }
  if (text == nullptr) return -1;
  if (secret) {
    free(text);
    text = NewLiteral(u"<HIDDEN>", KVZP_TOKEN_HIDDEN_BYTES, &units);
    if (text == nullptr) return -1;
  }
  text[units - 1] = 0;  // whatever a conversion did, the text ends in its buffer
  *out = text;
  return 0;
}

}  // namespace

extern "C" {

int AddErrorEntryToBlock(ErrorMessageBlock* list, int32_t rowNumber, int32_t messageNumber, int16_t tokenCount) {
  if (list == nullptr) return -1;
  // A negative count would make a reader copy a negative number of bytes.
  if (tokenCount < 0) tokenCount = 0;
  uint32_t size = KVZP_ECBD_SIZE(tokenCount);

  ECBD* entry = static_cast<ECBD*>(calloc(1, size));
  if (entry == nullptr) return -1;  // sizes untouched: they describe the newest entry
  KvzpSetHeader(&entry->hdr, KVZP_EYE_ECBD);
  entry->tokenCount = tokenCount;
  entry->returnCode = messageNumber;
  entry->rowNumber = rowNumber;

  if (list->pFirst == nullptr) {
    list->pFirst = entry;
  } else {
    ECBD* tail = list->pLast;
    if (tail == nullptr)
      for (tail = list->pFirst; tail->pNext != nullptr; tail = tail->pNext) {
      }
    tail->pNext = entry;
  }
  list->pLast = entry;
  list->count += 1;

  list->newestSize = size + 4u * static_cast<uint32_t>(tokenCount);
  if (list->newestSize > list->largestSize) list->largestSize = list->newestSize;
  return 0;
}

int AddErrorEntry(BLKI* blk, int32_t rowNumber, int32_t messageNumber, int16_t tokenCount) {
  return AddErrorEntryToBlock(blk != nullptr ? blk->pErrors : nullptr, rowNumber, messageNumber, tokenCount);
}

int AddErrorTokenToBlock(ErrorMessageBlock* list, const void* value, int16_t dataType, int32_t tokenId,
                         int32_t valueLength) {
  if (list == nullptr) return -1;
  if (tokenId > KVZP_TOKID_LAST) return KVZP_TOKEN_RC_BAD_ID;

  // No entry yet (or none left): no slot to take the token.
  ECBD* entry = list->pFirst != nullptr ? list->pLast : nullptr;
  if (entry == nullptr) return KVZP_TOKEN_RC_NO_SLOT;
  // A slot is free while it has neither an id nor a text (an id-0 token
  // keeps its text, so the slot is not handed out twice).
  ECBD_TOKEN* slots = entry->tokens;  // the entry holds tokenCount of them
  ECBD_TOKEN* slot = nullptr;
  for (int16_t i = 0; i < entry->tokenCount; ++i) {
    if (slots[i].tokenId == 0 && slots[i].pText == nullptr) {
      slot = &slots[i];
      break;
    }
  }
  if (slot == nullptr) return KVZP_TOKEN_RC_NO_SLOT;
  slot->tokenId = tokenId;

  KVZP_WCHAR* text = nullptr;
  int rc = RenderToken(value, dataType, valueLength, IsSecretToken(tokenId), &text);
  if (rc != 0) return rc;
  slot->pText = text;

  list->newestSize += 2u * static_cast<uint32_t>(KvzpWideLength(text)) + 2u;
  if (list->newestSize > list->largestSize) list->largestSize = list->newestSize;
  return 0;
}

int AddErrorToken(BLKI* blk, const void* value, int16_t dataType, int32_t tokenId, int32_t valueLength) {
  if (tokenId > KVZP_TOKID_LAST) return KVZP_TOKEN_RC_BAD_ID;
  return AddErrorTokenToBlock(blk != nullptr ? blk->pErrors : nullptr, value, dataType, tokenId, valueLength);
}

void KeepErrorEntriesAfter(ErrorMessageBlock* list, const ECBD* mark) {
  if (list == nullptr) return;
  for (ECBD* e = mark != nullptr ? mark->pNext : list->pFirst; e != nullptr; e = e->pNext) {
    if (e->bKept != 0) continue;
    e->bKept = 1;
    list->keptCount += 1;
  }
}

int32_t CountedErrorEntries(const ErrorMessageBlock* list) {
  if (list == nullptr) return 0;
  const int32_t kept = list->keptCount > 0 && list->keptCount <= list->count ? list->keptCount : 0;
  return list->count - kept;
}

int FreeErrorMessageBlock(ErrorMessageBlock* list) {
  if (list == nullptr) return 0;
  ECBD* entry = list->pFirst;
  while (entry != nullptr) {
    ECBD* next = entry->pNext;
    ECBD_TOKEN* slots = entry->tokens;
    for (int16_t i = 0; i < entry->tokenCount; ++i) free(slots[i].pText);
    free(entry);
    entry = next;
  }
  list->pFirst = nullptr;
  list->pLast = nullptr;
  list->count = 0;
  list->keptCount = 0;
  list->largestSize = 0;
  list->newestSize = 0;
  free(list);
  return 0;
}

}  // extern "C"
