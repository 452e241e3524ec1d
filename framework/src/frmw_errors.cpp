// Error lists of threads and instances, and messages from the message file.
#include <string.h>

#include <mutex>
#include <unordered_map>

#include "frmw_internal.h"
#include "kvzp_dataconv.h"
#include "kvzp_env.h"
#include "kvzp_errentry.h"
#include "kvzp_errlist.h"
#include "kvzp_tokens.h"
#include "kvzp_wchar.h"
#include "kvzp_xmlreader.h"

namespace kvzp {
namespace {

// The largest entry size each list has reported to its reader: a pop never
// copies more than the caller was told to make room for.
std::mutex gReportedMutex;
// The map is created once and never deleted, so it stays usable while the process exits.
std::unordered_map<const ErrorMessageBlock*, uint32_t>& Reported() {
  static auto* m = new std::unordered_map<const ErrorMessageBlock*, uint32_t>;
  return *m;
}

void Remember(const ErrorMessageBlock* list, uint32_t size) {
  std::lock_guard<std::mutex> g(gReportedMutex);
  // An allocation failure is dropped: that list then has no remembered size.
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

// Holds a user-written provider's instance's error list against the
// framework's other reads and writes of it, which may run beside. (No other
// call runs beside an error-list call on a built-in instance; the thread's
// list is the thread's own.)
class ListGuard {
 public:
  explicit ListGuard(const InstanceRef& inst)
      : lock_(inst && inst->block->bUserProvider == 1 ? &inst->errorsLock : nullptr) {
    if (lock_ != nullptr) lock_->lock();
  }
  ~ListGuard() {
    if (lock_ != nullptr) lock_->unlock();
  }
  ListGuard(const ListGuard&) = delete;
  ListGuard& operator=(const ListGuard&) = delete;

 private:
  std::mutex* lock_;
};

// Finds the list a handle names: an instance's above 0x10000000 (the
// instance held in `inst` meanwhile), else the calling thread's.
int FindList(int32_t handle, ErrorMessageBlock** list, InstanceRef* inst) {
  *list = nullptr;
  // Both tests are needed: a negative handle such as -1 is above 0x10000000 as unsigned but falls
  // to the thread's list.
  if (static_cast<uint32_t>(handle) > 0x10000000u && handle > 0) {
    if (!inst->Acquire(handle)) return inst->Refusal();
    *list = (*inst)->block->pErrors;
    return 0;
  }
  ThreadBlock* tb = nullptr;
  int rc = KVZPEnvGetThreadBlock(&tb);
  if (rc != 0) {
    // The trace names Provider_GetErrorCount even when Provider_GetError is the caller.
    TraceLine(nullptr, true, 2, rc, 0, "Provider_GetErrorCount", "Get Thread Block Failed");
    return rc;
  }
  *list = tb->pFrmwErrors;
  return 0;
}

int GetXMLErrMessage(int32_t returnCode, KVZP_XML_FETCH_ELEMENT* elements, int32_t count) {
  // Steps run in order, and each failure answers its own code without the later steps.
  if (KVZPXmlSetFetchElements(elements, count) != 0) return KVZP_XML_RC_FETCH_ELEMENTS;
  if (KVZPXmlSetReturnCode(returnCode) != 0) return KVZP_XML_RC_RETURN_CODE;
  if (KVZPXmlRead() != 0) return KVZP_XML_RC_READ;
  return 0;
}

// Builds the three parts of one message.
int FormatMessage(const ECBD* entry, KvzpMessageText* parts) {
  KvzpTextPart source(parts->source, KVZP_MSG_SOURCE_BYTES);
  KvzpTextPart text(parts->text, KVZP_MSG_TEXT_BYTES);
  KvzpTextPart body(parts->body, KVZP_MSG_BODY_BYTES);
  KVZP_XML_FETCH_ELEMENT el[8];
  memset(el, 0, sizeof el);
  for (int i = 0; i < 8; ++i) memcpy(el[i].szName, kElementNames[i], KvzpWideLength(kElementNames[i]) * 2);
  FrameworkState& f = Frmw();
  // The XML reader is shared, so one message is read at a time, and the fetched values are used
  // before the lock is released.
  int rc = KVZPLockMutex(&f.hMutexErrMsg, 0);
  if (rc != 0) return rc;
  rc = GetXMLErrMessage(entry->returnCode, el, 8);
  if (rc == 0) {
    // The text is prefix, number and suffix, then ": " and the message text with the entry's
    // tokens filled in.
    text.Append(el[0].szValue);
    text.Append(el[1].szValue);
    text.Append(el[2].szValue);
    text.Append(u": ");
    KvzpFillMessageTokens(&text, el[3].szValue, entry);
    source.Append(el[4].szValue);
    body.Append(el[5].szValue);
    body.Append(u"\n");
    body.Append(el[6].szValue);
    body.Append(u"\n");
    body.Append(el[7].szValue);
  }
  KVZPUnlockMutex(&f.hMutexErrMsg);
  return rc;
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
  // After a failed step the created reader is ended, so a failed start leaves none behind.
  if (rc != 0) KVZPXmlTerm();
  return rc;
}

int TermXMLErrModule() { return KVZPXmlTerm() != 0 ? KVZP_XML_RC_TERM : 0; }

}  // namespace kvzp

using namespace kvzp;

extern "C" int Provider_GetErrorCount(int32_t handle, int16_t* pCount, uint32_t* pLargest) {
  ErrorMessageBlock* list = nullptr;
  InstanceRef inst(InstanceUse::kErrors);
  int rc = FindList(handle, &list, &inst);
  if (rc != 0) return rc;
  ListGuard guard(inst);
  // The list is read again under its lock because another thread may have freed it between
  // FindList and the guard.
  if (inst) list = inst->block->pErrors;  // read again under the list's lock
  if (list == nullptr) return RC_NO_ERRORS;
  if (pCount) *pCount = static_cast<int16_t>(list->count & 0xFFFF);
  if (pLargest) *pLargest = list->largestSize;
  // The size told to the caller is remembered as the most that Provider_GetError will copy for
  // this list.
  Remember(list, list->largestSize);
  return 0;
}

extern "C" int Provider_GetError(int32_t handle, ECBD* buffer) {
  ErrorMessageBlock* list = nullptr;
  InstanceRef inst(InstanceUse::kErrors);
  int rc = FindList(handle, &list, &inst);
  if (rc != 0) return rc;
  ListGuard guard(inst);
  if (inst) list = inst->block->pErrors;
  if (list == nullptr || list->pFirst == nullptr) return RC_NO_ERRORS;
  // The caller made room for the largest size it was told.
  if (buffer == nullptr) return RC_BUFFER_SMALL;
  static_assert(KVZP_ERRLIST_RC_TOO_BIG == RC_BUFFER_SMALL, "one code for an entry too big");
  return KvzpPopErrorEntry(list, buffer, ReportedSize(list));
}

extern "C" int Provider_TermErrors(int32_t handle) {
  if (handle < 0x10000000) return RC_BAD_HANDLE;
  InstanceRef inst(handle, InstanceUse::kErrors);
  if (!inst) return inst.Refusal();
  ListGuard guard(inst);
  // The size is forgotten before the free so that a later list at the same address does not
  // inherit it.
  ForgetReportedSize(inst->block->pErrors);
  FreeErrorMessageBlock(inst->block->pErrors);
  inst->block->pErrors = nullptr;
  return 0;
}

extern "C" int Provider_GetFormattedErrorMsg(EMSG* req) {
  if (req == nullptr || KvzpCheckVersion(&req->hdr) != 0) return RC_BAD_VERSION;
  ECBD bare;
  const ECBD* entry = KvzpRequestEntry(req, &bare);
  KvzpMessageText parts;
  int rc = FormatMessage(entry, &parts);
  if (rc != 0) {
    TraceLine(nullptr, true, 1, rc, 0, "Provider_GetFormattedErrorMsg", nullptr,
              {{KVZP_DT_WCHAR, KVZP_TOKID_ERRMSG, parts.text, 0}, {KVZP_DT_WCHAR, KVZP_TOKID_ERRMSG, parts.source, 0}});
    return rc;
  }
  // Without buffers, only the formatting's result is answered.
  if (req->pBuffers == nullptr) return 0;
  if (req->outputForm != 'M') {
    KvzpCopyMessageParts(&parts, static_cast<const KVZP_MSG_BUFFERS_W*>(req->pBuffers));
    return 0;
  }
  static const char* const kFailTexts[3] = {"ErrSrc Cnv Fail", "ErrText Cnv Fail", "ErrBody Cnv Fail"};
  int failed = -1;
  // failed tells which of the three parts' conversion stopped, and it picks the trace text.
  rc = KvzpConvertMessageParts(&parts, static_cast<const KVZP_MSG_BUFFERS_M*>(req->pBuffers), &failed);
  if (rc != 0 && failed >= 0) TraceLine(nullptr, true, 1, rc, 0, "Provider_GetFormattedErrorMsg", kFailTexts[failed]);
  return rc;
}
