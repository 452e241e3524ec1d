// Error lists of threads and instances, and messages from the message file.
#include <string.h>

#include <mutex>
#include <string>
#include <unordered_map>

#include "frmw_internal.h"
#include "kvzp_dataconv.h"
#include "kvzp_env.h"
#include "kvzp_errentry.h"
#include "kvzp_tokens.h"
#include "kvzp_xmlreader.h"

namespace kvzp {
namespace {

// The largest entry size each list has reported to its reader: a pop never
// copies more than the caller was told to make room for.
std::mutex gReportedMutex;
std::unordered_map<const ErrorMessageBlock*, uint32_t>& Reported() {
  static auto* m = new std::unordered_map<const ErrorMessageBlock*, uint32_t>;
  return *m;
}

void Remember(const ErrorMessageBlock* list, uint32_t size) {
  std::lock_guard<std::mutex> g(gReportedMutex);
  try {
    Reported()[list] = size;
  } catch (...) {
  }
}

uint32_t ReportedSize(const ErrorMessageBlock* list) {
  std::lock_guard<std::mutex> g(gReportedMutex);
  auto it = Reported().find(list);
  return it == Reported().end() ? 0 : it->second;
}

const char16_t* const kElementNames[8] = {u"msgPrefix", u"msgNumber", u"msgSuffix", u"msgText",
                                          u"msgSrc", u"msgExplanation", u"msgSystemAction",
                                          u"msgUserResponse"};

// Finds the list a handle names: an instance's above 0x10000000, else the
// calling thread's.
int FindList(int32_t handle, ErrorMessageBlock** list, BLKI** block) {
  *list = nullptr;
  if (block) *block = nullptr;
  if (static_cast<uint32_t>(handle) > 0x10000000u && handle > 0) {
    InstanceNode* inst = FindNode(handle, nullptr, nullptr, nullptr);
    if (inst == nullptr) return RC_NO_INSTANCE;
    *list = inst->block->pErrors;
    if (block) *block = inst->block;
    return 0;
  }
  ThreadBlock* tb = nullptr;
  int rc = KVZPEnvGetThreadBlock(&tb);
  if (rc != 0) {
    TraceLine(nullptr, true, 2, rc, 0, "Provider_GetErrorCount", "Get Thread Block Failed");
    return rc;
  }
  *list = tb->pFrmwErrors;
  return 0;
}

// Appends at most what the budget leaves; the budget counts characters.
void Append(std::u16string* out, size_t budget, const char16_t* text, size_t len) {
  if (out->size() >= budget) return;
  size_t room = budget - out->size();
  out->append(text, len < room ? len : room);
}
void Append(std::u16string* out, size_t budget, const char16_t* text) {
  Append(out, budget, text, std::char_traits<char16_t>::length(text));
}

bool StartsWithTokenPrefix(const char16_t* s, size_t len) {
  static const char kPrefix[] = "KVZP_TOKID_";
  if (len < 11) return false;
  for (size_t i = 0; i < 11; ++i) {
    char16_t c = s[i];
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    if (c != static_cast<char16_t>(kPrefix[i])) return false;
  }
  return true;
}

bool EqualsIgnoreCase(const char16_t* a, size_t len, const KVZP_WCHAR* name) {
  if (name == nullptr) return false;
  size_t i = 0;
  for (; i < len; ++i) {
    char16_t x = a[i], y = name[i];
    if (y == 0) return false;
    if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
    if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
    if (x != y) return false;
  }
  return name[i] == 0;
}

// The message text with its %KVZP_TOKID_x% placeholders filled.
void FillTokens(std::u16string* out, size_t budget, const char16_t* text, const ECBD* entry) {
  const char16_t* p = text;
  while (*p != 0) {
    if (*p == u'%') {
      ++p;
      continue;
    }
    const char16_t* end = p;
    while (*end != 0 && *end != u'%') ++end;
    size_t len = static_cast<size_t>(end - p);
    if (StartsWithTokenPrefix(p, len)) {
      const KVZP_WCHAR* value = nullptr;
      int n = entry->tokenCount > 0 ? entry->tokenCount : 0;
      for (int i = 0; i < n && value == nullptr; ++i) {
        const ECBD_TOKEN& t = entry->tokens[i];
        if (t.tokenId > 0 && t.tokenId < 82 && EqualsIgnoreCase(p, len, KvzpTokenName(t.tokenId)))
          value = t.pText != nullptr ? t.pText : u"";
      }
      Append(out, budget, value != nullptr ? value : u"[UNKNOWN TOKEN]");
    } else {
      Append(out, budget, p, len);
    }
    p = end;
  }
}

int GetXMLErrMessage(int32_t returnCode, KVZP_XML_FETCH_ELEMENT* elements, int32_t count) {
  if (KVZPXmlSetFetchElements(elements, count) != 0) return KVZP_XML_RC_FETCH_ELEMENTS;
  if (KVZPXmlSetReturnCode(returnCode) != 0) return KVZP_XML_RC_RETURN_CODE;
  if (KVZPXmlRead() != 0) return KVZP_XML_RC_READ;
  return 0;
}

// Builds the three parts of one message; budgets are in characters.
int FormatMessage(const ECBD* entry, std::u16string* source, size_t sourceBudget, std::u16string* text,
                  size_t textBudget, std::u16string* body, size_t bodyBudget) {
  KVZP_XML_FETCH_ELEMENT el[8];
  memset(el, 0, sizeof el);
  for (int i = 0; i < 8; ++i) {
    size_t n = std::char_traits<char16_t>::length(kElementNames[i]);
    memcpy(el[i].szName, kElementNames[i], n * 2);
  }
  FrameworkState& f = Frmw();
  int rc = KVZPLockMutex(&f.hMutexErrMsg, 0);
  if (rc != 0) return rc;
  rc = GetXMLErrMessage(entry->returnCode, el, 8);
  if (rc != 0) {
    KVZPUnlockMutex(&f.hMutexErrMsg);
    return rc;
  }
  try {
    Append(text, textBudget, el[0].szValue);
    Append(text, textBudget, el[1].szValue);
    Append(text, textBudget, el[2].szValue);
    Append(text, textBudget, u": ");
    FillTokens(text, textBudget, el[3].szValue, entry);
    Append(source, sourceBudget, el[4].szValue);
    Append(body, bodyBudget, el[5].szValue);
    Append(body, bodyBudget, u"\n");
    Append(body, bodyBudget, el[6].szValue);
    Append(body, bodyBudget, u"\n");
    Append(body, bodyBudget, el[7].szValue);
  } catch (...) {
    KVZPUnlockMutex(&f.hMutexErrMsg);
    return RC_NO_ERRORS;
  }
  KVZPUnlockMutex(&f.hMutexErrMsg);
  return 0;
}

// Copies a part into a caller's UTF-16 buffer of `bytes` bytes, cut and
// terminated; never more than the part holds.
void CopyPart(const std::u16string& part, KVZP_WCHAR* buffer, int32_t bytes) {
  if (buffer == nullptr || bytes < 2) return;
  size_t room = static_cast<size_t>(bytes / 2) - 1;
  size_t n = part.size() < room ? part.size() : room;
  memcpy(buffer, part.data(), n * 2);
  buffer[n] = 0;
}

}  // namespace

void ForgetReportedSize(const ErrorMessageBlock* list) {
  std::lock_guard<std::mutex> g(gReportedMutex);
  Reported().erase(list);
}

int InitXMLErrModule(const KVZP_WCHAR* path) {
  if (KVZPXmlCreate() != 0) return KVZP_XML_RC_CREATE;
  int rc = 0;
  if (KVZPXmlSetFileName(path) != 0) rc = KVZP_XML_RC_FILE_NAME;
  else if (KVZPXmlSetSearchElement(u"retCode") != 0) rc = KVZP_XML_RC_SEARCH_ELEMENT;
  else if (KVZPXmlInit() != 0) rc = KVZP_XML_RC_INIT;
  if (rc != 0) KVZPXmlTerm();
  return rc;
}

int TermXMLErrModule() { return KVZPXmlTerm() != 0 ? KVZP_XML_RC_TERM : 0; }

}  // namespace kvzp

using namespace kvzp;

extern "C" int Provider_GetErrorCount(int32_t handle, int16_t* pCount, uint32_t* pLargest) {
  ErrorMessageBlock* list = nullptr;
  int rc = FindList(handle, &list, nullptr);
  if (rc != 0) return rc;
  if (list == nullptr) return RC_NO_ERRORS;
  if (pCount) *pCount = static_cast<int16_t>(list->count & 0xFFFF);
  if (pLargest) *pLargest = list->largestSize;
  Remember(list, list->largestSize);
  return 0;
}

extern "C" int Provider_GetError(int32_t handle, ECBD* buffer) {
  ErrorMessageBlock* list = nullptr;
  int rc = FindList(handle, &list, nullptr);
  if (rc != 0) return rc;
  if (list == nullptr || list->pFirst == nullptr) return RC_NO_ERRORS;
  ECBD* head = list->pFirst;
  int slots = head->tokenCount > 1 ? head->tokenCount : 1;
  size_t need = 32 + 16 * static_cast<size_t>(head->tokenCount > 0 ? head->tokenCount : 0);
  for (int i = 0; i < slots; ++i)
    if (head->tokens[i].pText != nullptr)
      need += (std::char_traits<char16_t>::length(head->tokens[i].pText) + 1) * 2;
  // The caller made room for the largest size it was told.
  if (buffer == nullptr || need > ReportedSize(list)) return RC_BUFFER_SMALL;
  size_t fixed = 32 + 16 * static_cast<size_t>(head->tokenCount > 0 ? head->tokenCount : 0);
  memcpy(buffer, head, fixed);
  buffer->pNext = nullptr;
  char* free_ = reinterpret_cast<char*>(buffer) + fixed;
  for (int i = 0; i < head->tokenCount; ++i) {
    KVZP_WCHAR* t = head->tokens[i].pText;
    if (t == nullptr) {
      buffer->tokens[i].pText = nullptr;
      continue;
    }
    size_t bytes = (std::char_traits<char16_t>::length(t) + 1) * 2;
    memcpy(free_, t, bytes);
    buffer->tokens[i].pText = reinterpret_cast<KVZP_WCHAR*>(free_);
    free_ += bytes;
  }
  list->pFirst = head->pNext;
  if (list->pFirst == nullptr) list->pLast = nullptr;
  --list->count;
  for (int i = 0; i < slots; ++i) free(head->tokens[i].pText);
  free(head);
  return 0;
}

extern "C" int Provider_TermErrors(int32_t handle) {
  if (handle < 0x10000000) return RC_BAD_HANDLE;
  InstanceNode* inst = FindNode(handle, nullptr, nullptr, nullptr);
  if (inst == nullptr) return RC_NO_INSTANCE;
  ForgetReportedSize(inst->block->pErrors);
  FreeErrorMessageBlock(inst->block->pErrors);
  inst->block->pErrors = nullptr;
  return 0;
}

extern "C" int Provider_GetFormattedErrorMsg(EMSG* req) {
  if (req == nullptr || KvzpCheckVersion(&req->hdr) != 0) return RC_BAD_VERSION;
  ECBD empty{};
  const ECBD* entry = req->pEntry;
  if (entry == nullptr) {
    empty.returnCode = static_cast<int32_t>(req->returnCode);
    entry = &empty;
  }
  std::u16string source, text, body;
  int rc = FormatMessage(entry, &source, KVZP_MSG_SOURCE_BYTES / 2 - 1, &text, KVZP_MSG_TEXT_BYTES / 2 - 1,
                         &body, KVZP_MSG_BODY_BYTES / 2 - 1);
  if (rc != 0) {
    TraceLine(nullptr, true, 1, rc, 0, "Provider_GetFormattedErrorMsg", nullptr,
              {{KVZP_DT_WCHAR, KVZP_TOKID_ERRMSG, text.data(), static_cast<int32_t>(text.size() * 2)},
               {KVZP_DT_WCHAR, KVZP_TOKID_ERRMSG, source.data(), static_cast<int32_t>(source.size() * 2)}});
    return rc;
  }
  if (req->pBuffers == nullptr) return 0;
  if (req->outputForm != 'M') {
    auto* b = static_cast<KVZP_MSG_BUFFERS_W*>(req->pBuffers);
    CopyPart(source, b->pSource, b->sourceBytes);
    CopyPart(text, b->pText, b->textBytes);
    CopyPart(body, b->pBody, b->bodyBytes);
    return 0;
  }
  auto* b = static_cast<KVZP_MSG_BUFFERS_M*>(req->pBuffers);
  CodePageDesc cpd{};
  cpd.codePage = static_cast<uint32_t>(b->codePage);
  cpd.dbmsType = b->dbmsType;
  struct Part {
    const std::u16string* text;
    char* buffer;
    int32_t bytes;
    const char* failText;
  } parts[3] = {{&source, b->pSource, b->sourceBytes, "ErrSrc Cnv Fail"},
                {&text, b->pText, b->textBytes, "ErrText Cnv Fail"},
                {&body, b->pBody, b->bodyBytes, "ErrBody Cnv Fail"}};
  for (const Part& p : parts) {
    // Cut to the caller's buffer and always terminated: convert into all but
    // the last byte; a cut text (1609) is what the caller asked for.
    if (p.bytes < 1) continue;
    if (p.buffer == nullptr) return -1;
    memset(p.buffer, 0, static_cast<size_t>(p.bytes));
    int32_t outLen = 0;
    rc = KVZPCnvWVarcharSzToVarcharSz(p.text->c_str(), nullptr, p.buffer, p.bytes - 1, &outLen, &cpd);
    if (rc == 1609) rc = 0;
    if (rc != 0) {
      TraceLine(nullptr, true, 1, rc, 0, "Provider_GetFormattedErrorMsg", p.failText);
      return rc;
    }
  }
  return 0;
}
