#include "kvzp_errlist.h"

#include <cstdlib>
#include <cstring>

#include "kvzp_dataconv.h"
#include "kvzp_tokens.h"
#include "kvzp_wchar.h"
#include "kvzp_wtext.h"

namespace {

const KVZP_WCHAR kUnknownToken[] = u"[UNKNOWN TOKEN]";

// Bytes of an entry's header and of each token slot as a copy carries them.
constexpr size_t kEntryHeaderBytes = 32;
constexpr size_t kSlotBytes = 16;

// Slots the entry was allocated with, and slots a copy carries.
int AllocatedSlots(const ECBD* entry) { return entry->tokenCount > 1 ? entry->tokenCount : 1; }
int CopiedSlots(const ECBD* entry) { return entry->tokenCount > 0 ? entry->tokenCount : 0; }

size_t TextBytes(const KVZP_WCHAR* text) { return (KvzpWideLength(text) + 1) * sizeof(KVZP_WCHAR); }

bool HasTokenPrefix(const KVZP_WCHAR* segment, size_t len) {
  if (len < KVZP_TOKID_PREFIX_LEN) return false;
  for (size_t i = 0; i < KVZP_TOKID_PREFIX_LEN; ++i) {
    if (AsciiUpperW(segment[i]) != static_cast<KVZP_WCHAR>(KVZP_TOKID_PREFIX[i])) return false;
  }
  return true;
}

// The text of the entry's slot named by the segment: the place-th one of
// that name (0-based), or the first when there are fewer.
const KVZP_WCHAR* FindToken(const ECBD* entry, const KVZP_WCHAR* segment, size_t len, int place) {
  const ECBD_TOKEN* slots = entry->tokens;
  const ECBD_TOKEN* first = nullptr;
  int seen = 0;
  for (int i = 0; i < entry->tokenCount; ++i) {
    if (EqualsNoCaseNW(segment, static_cast<int32_t>(len), KvzpTokenName(slots[i].tokenId)) == 0) continue;
    if (first == nullptr) first = &slots[i];
    if (seen++ == place) {
      first = &slots[i];
      break;
    }
  }
  if (first == nullptr) return nullptr;
  return first->pText != nullptr ? first->pText : u"";
}

// Two token names alike, without regard to ASCII case.
bool SameName(const KVZP_WCHAR* a, const KVZP_WCHAR* b, size_t len) {
  for (size_t i = 0; i < len; ++i) {
    KVZP_WCHAR x = a[i], y = b[i];
    if (x >= u'a' && x <= u'z') x = static_cast<KVZP_WCHAR>(x - 32);
    if (y >= u'a' && y <= u'z') y = static_cast<KVZP_WCHAR>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// Copies a part into a caller's UTF-16 buffer cut to (bytes / 2 - 1)
// units and terminated; never reads past the part's text.
void CopyPart(const KVZP_WCHAR* part, KVZP_WCHAR* buffer, int32_t bytes) {
  if (buffer == nullptr || bytes < 2) return;
  const size_t room = static_cast<size_t>(bytes / 2 - 1);
  const size_t len = KvzpWideLength(part);
  const size_t n = len < room ? len : room;
  std::memcpy(buffer, part, n * sizeof(KVZP_WCHAR));
  buffer[n] = 0;
}

}  // namespace

int KvzpPopErrorEntry(ErrorMessageBlock* list, ECBD* buffer, uint32_t limit) {
  ECBD* head = list->pFirst;
  const ECBD_TOKEN* slots = head->tokens;  // max(token count, 1) of them
  const int copied = CopiedSlots(head);
  const size_t fixed = kEntryHeaderBytes + kSlotBytes * static_cast<size_t>(copied);

  // The caller sized the buffer from the largest entry size it was told;
  // never write beyond it, whatever the entry holds.
  size_t need = fixed;
  for (int i = 0; i < copied; ++i) {
    if (slots[i].pText != nullptr) need += TextBytes(slots[i].pText);
  }
  if (need > limit) return KVZP_ERRLIST_RC_TOO_BIG;

  std::memcpy(buffer, head, fixed);
  buffer->pNext = nullptr;
  ECBD_TOKEN* copies = buffer->tokens;
  char* next = reinterpret_cast<char*>(buffer) + fixed;
  for (int i = 0; i < copied; ++i) {
    const KVZP_WCHAR* text = slots[i].pText;
    if (text == nullptr) continue;
    const size_t bytes = TextBytes(text);
    std::memcpy(next, text, bytes);
    copies[i].pText = reinterpret_cast<KVZP_WCHAR*>(next);
    next += bytes;
  }

  list->pFirst = head->pNext;
  if (list->pFirst == nullptr) list->pLast = nullptr;
  list->count -= 1;
  if (head->bKept != 0 && list->keptCount > 0) list->keptCount -= 1;
  const int allocated = AllocatedSlots(head);
  for (int i = 0; i < allocated; ++i) std::free(slots[i].pText);
  std::free(head);
  return 0;
}

KvzpTextPart::KvzpTextPart(KVZP_WCHAR* buffer, int32_t bytes)
    : buffer_(bytes >= 2 ? buffer : nullptr), budget_(bytes >= 2 ? static_cast<size_t>(bytes / 2 - 1) : 0) {
  if (buffer_ != nullptr) buffer_[0] = 0;
}

void KvzpTextPart::Append(const KVZP_WCHAR* text, size_t len) {
  if (buffer_ == nullptr || Full()) return;
  const size_t room = budget_ - used_;
  const size_t n = len < room ? len : room;
  std::memcpy(buffer_ + used_, text, n * sizeof(KVZP_WCHAR));
  used_ += n;
  buffer_[used_] = 0;
}

void KvzpTextPart::Append(const KVZP_WCHAR* text) { Append(text, KvzpWideLength(text)); }

void KvzpTextPart::AppendAscii(const char* text, size_t len) {
  for (size_t i = 0; i < len && !Full(); ++i) {
    const KVZP_WCHAR c = static_cast<unsigned char>(text[i]);
    Append(&c, 1);
  }
}

void KvzpTextPart::AppendAscii(const char* text) { AppendAscii(text, std::strlen(text)); }

void KvzpFillMessageTokens(KvzpTextPart* out, const KVZP_WCHAR* text, const ECBD* entry) {
  // Token names met so far: a name met again takes the next slot of it.
  struct Seen {
    const KVZP_WCHAR* name;
    size_t len;
  } seen[16];
  int seenCount = 0;
  const KVZP_WCHAR* p = text;
  while (*p != 0 && !out->Full()) {
    if (*p == u'%') {
      ++p;
      continue;
    }
    const KVZP_WCHAR* end = p;
    while (*end != 0 && *end != u'%') ++end;
    const size_t len = static_cast<size_t>(end - p);
    if (HasTokenPrefix(p, len)) {
      int place = 0;
      for (int i = 0; i < seenCount; ++i)
        if (seen[i].len == len && SameName(seen[i].name, p, len)) ++place;
      if (seenCount < 16) seen[seenCount++] = {p, len};
      const KVZP_WCHAR* value = FindToken(entry, p, len, place);
      out->Append(value != nullptr ? value : kUnknownToken);
    } else {
      out->Append(p, len);
    }
    p = end;
  }
}

const ECBD* KvzpRequestEntry(const EMSG* request, ECBD* bare) {
  if (request->pEntry != nullptr) return request->pEntry;
  std::memset(bare, 0, sizeof *bare);
  bare->returnCode = static_cast<int32_t>(request->returnCode);
  return bare;
}

void KvzpCopyMessageParts(const KvzpMessageText* parts, const KVZP_MSG_BUFFERS_W* buffers) {
  CopyPart(parts->source, buffers->pSource, buffers->sourceBytes);
  CopyPart(parts->text, buffers->pText, buffers->textBytes);
  CopyPart(parts->body, buffers->pBody, buffers->bodyBytes);
}

int KvzpConvertMessageParts(const KvzpMessageText* parts, const KVZP_MSG_BUFFERS_M* buffers, int* failedPart) {
  CodePageDesc desc;
  std::memset(&desc, 0, sizeof desc);
  desc.codePage = static_cast<uint32_t>(buffers->codePage);
  desc.dbmsType = buffers->dbmsType;
  const struct {
    const KVZP_WCHAR* part;
    char* buffer;
    int32_t bytes;
  } list[] = {{parts->source, buffers->pSource, buffers->sourceBytes},
              {parts->text, buffers->pText, buffers->textBytes},
              {parts->body, buffers->pBody, buffers->bodyBytes}};
  for (int i = 0; i < 3; ++i) {
    // Each part is cut to the caller's buffer and always terminated: convert
    // into all but the last byte; a cut text (1609) is what the caller asked for.
    if (list[i].bytes < 1) continue;
    if (list[i].buffer == nullptr) return -1;
    std::memset(list[i].buffer, 0, static_cast<size_t>(list[i].bytes));
    int32_t written = 0;
    int rc = KVZPCnvWVarcharSzToVarcharSz(list[i].part, nullptr, list[i].buffer, list[i].bytes - 1, &written, &desc);
    if (rc == KVZP_DCNV_RC_TRUNCATED) rc = 0;
    if (rc != 0) {
      if (failedPart != nullptr) *failedPart = i;
      return rc;
    }
  }
  return 0;
}
