// Formatting catalogue messages: message id, text with tokens filled,
// source and body; UTF-16 or converted to a code page.
#include <cstring>

#include "kvzp_catalogue.h"
#include "kvzp_dataconv.h"
#include "kvzp_errhandler.h"
#include "kvzp_tokens.h"

namespace {

const KVZP_WCHAR kUnknownToken[] = u"[UNKNOWN TOKEN]";
const KVZP_WCHAR kIdSeparator[] = u": ";
const KVZP_WCHAR kLineFeed[] = u"\n";
constexpr size_t kIdDigits = 4;

size_t WideLength(const KVZP_WCHAR* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// A terminated UTF-16 buffer filled up to a budget of (bytes / 2 - 1)
// characters; a buffer below 2 bytes (or none) takes nothing.
class Part {
 public:
  Part(KVZP_WCHAR* buffer, int32_t bytes)
      : buffer_(bytes >= 2 ? buffer : nullptr), budget_(bytes >= 2 ? static_cast<size_t>(bytes / 2 - 1) : 0) {
    if (buffer_ != nullptr) buffer_[0] = 0;
  }

  bool Full() const { return used_ >= budget_; }

  // Appends what the budget leaves of `len` characters.
  void Append(const KVZP_WCHAR* text, size_t len) {
    if (buffer_ == nullptr || Full()) return;
    size_t room = budget_ - used_;
    size_t n = len < room ? len : room;
    std::memcpy(buffer_ + used_, text, n * sizeof(KVZP_WCHAR));
    used_ += n;
    buffer_[used_] = 0;
  }
  void Append(const KVZP_WCHAR* text) { Append(text, WideLength(text)); }

  // ASCII text of the catalogue (source, number text).
  void AppendAscii(const char* text, size_t len) {
    for (size_t i = 0; i < len && !Full(); ++i) {
      KVZP_WCHAR c = static_cast<unsigned char>(text[i]);
      Append(&c, 1);
    }
  }
  void AppendAscii(const char* text) { AppendAscii(text, std::strlen(text)); }

 private:
  KVZP_WCHAR* buffer_;
  size_t budget_;
  size_t used_ = 0;
};

KVZP_WCHAR AsciiUpper(KVZP_WCHAR c) { return (c >= u'a' && c <= u'z') ? static_cast<KVZP_WCHAR>(c - 32) : c; }

bool HasTokenPrefix(const KVZP_WCHAR* segment, size_t len) {
  if (len < KVZP_TOKID_PREFIX_LEN) return false;
  for (size_t i = 0; i < KVZP_TOKID_PREFIX_LEN; ++i) {
    if (AsciiUpper(segment[i]) != static_cast<KVZP_WCHAR>(KVZP_TOKID_PREFIX[i])) return false;
  }
  return true;
}

bool EqualsName(const KVZP_WCHAR* segment, size_t len, const KVZP_WCHAR* name) {
  if (name == nullptr) return false;
  for (size_t i = 0; i < len; ++i) {
    if (name[i] == 0 || AsciiUpper(segment[i]) != AsciiUpper(name[i])) return false;
  }
  return name[len] == 0;
}

// The text of the entry's first slot whose token is named by the segment.
const KVZP_WCHAR* FindToken(const ECBD* entry, const KVZP_WCHAR* segment, size_t len) {
  const ECBD_TOKEN* slots = entry->tokens;
  for (int i = 0; i < entry->tokenCount; ++i) {
    if (EqualsName(segment, len, KvzpTokenName(slots[i].tokenId))) {
      return slots[i].pText != nullptr ? slots[i].pText : u"";
    }
  }
  return nullptr;
}

// The message text split at every '%': token names are replaced by the
// entry's token texts, other segments copied; '%' itself is dropped.
void FillTokens(Part* out, const KVZP_WCHAR* text, const ECBD* entry) {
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
      const KVZP_WCHAR* value = FindToken(entry, p, len);
      out->Append(value != nullptr ? value : kUnknownToken);
    } else {
      out->Append(p, len);
    }
    p = end;
  }
}

void FormatRecord(const KVZP_CATALOGUE_RECORD* rec, const ECBD* entry, Part* source, Part* text, Part* body) {
  text->AppendAscii(KVZP_CATALOGUE_PREFIX);
  const size_t digits = std::strlen(rec->numberText);
  for (size_t i = digits; i < kIdDigits; ++i) text->AppendAscii("0");
  text->AppendAscii(rec->numberText, digits);
  text->AppendAscii(&rec->severity, 1);
  text->Append(kIdSeparator);
  FillTokens(text, rec->text, entry);

  source->AppendAscii(rec->source);

  body->Append(rec->explanation);
  body->Append(kLineFeed);
  body->Append(rec->systemAction);
  body->Append(kLineFeed);
  body->Append(rec->userResponse);
}

bool MissingBuffer(const void* buffer, int32_t bytes) { return buffer == nullptr && bytes >= 2; }

// Internal parts of GetFormattedErrorMsg, in characters with terminator.
constexpr size_t kSourceUnits = KVZP_MSG_SOURCE_BYTES / 2;
constexpr size_t kTextUnits = KVZP_MSG_TEXT_BYTES / 2;
constexpr size_t kBodyUnits = KVZP_MSG_BODY_BYTES / 2;

// Copies a part into a caller's UTF-16 buffer cut to (bytes / 2 - 1)
// characters and terminated; never reads past the part's text.
void CopyPart(const KVZP_WCHAR* part, KVZP_WCHAR* buffer, int32_t bytes) {
  if (buffer == nullptr || bytes < 2) return;
  const size_t room = static_cast<size_t>(bytes / 2 - 1);
  const size_t len = WideLength(part);
  const size_t n = len < room ? len : room;
  std::memcpy(buffer, part, n * sizeof(KVZP_WCHAR));
  buffer[n] = 0;
}

}  // namespace

extern "C" {

KVZP_EXPORT int GetErrorMsg(const ECBD* pEntry, int32_t iReserved, KVZP_WCHAR* pSource, int32_t iSourceBytes,
                            KVZP_WCHAR* pText, int32_t iTextBytes, KVZP_WCHAR* pBody, int32_t iBodyBytes) {
  if (pEntry == nullptr || MissingBuffer(pSource, iSourceBytes) || MissingBuffer(pText, iTextBytes) ||
      MissingBuffer(pBody, iBodyBytes)) {
    return KVZP_ERRH_RC_MISSING_ARGUMENT;
  }
  const KVZP_CATALOGUE_RECORD* rec = KVZPCatalogueFind(pEntry->returnCode);
  if (rec == nullptr) return KVZP_ERRH_RC_NOT_FOUND;
  Part source(pSource, iSourceBytes);
  Part text(pText, iTextBytes);
  Part body(pBody, iBodyBytes);
  FormatRecord(rec, pEntry, &source, &text, &body);
  return 0;
}

KVZP_EXPORT int GetFormattedErrorMsg(EMSG* pRequest) {
  if (pRequest == nullptr || KvzpCheckVersion(&pRequest->hdr) != 0) return KVZP_ERRH_RC_BAD_VERSION;
  if (pRequest->pBuffers == nullptr) return KVZP_ERRH_RC_MISSING_ARGUMENT;
  const bool multibyte = pRequest->outputForm == 'M';
  if (!multibyte) {
    const auto* b = static_cast<const KVZP_MSG_BUFFERS_W*>(pRequest->pBuffers);
    if (MissingBuffer(b->pSource, b->sourceBytes) || MissingBuffer(b->pText, b->textBytes) ||
        MissingBuffer(b->pBody, b->bodyBytes)) {
      return KVZP_ERRH_RC_MISSING_ARGUMENT;
    }
  }

  ECBD bare;
  std::memset(&bare, 0, sizeof bare);
  const ECBD* entry = pRequest->pEntry;
  if (entry == nullptr) {
    bare.returnCode = static_cast<int32_t>(pRequest->returnCode);
    entry = &bare;
  }

  KVZP_WCHAR source[kSourceUnits] = {};
  KVZP_WCHAR text[kTextUnits] = {};
  KVZP_WCHAR body[kBodyUnits] = {};
  int rc = GetErrorMsg(entry, 0, source, KVZP_MSG_SOURCE_BYTES, text, KVZP_MSG_TEXT_BYTES, body,
                       KVZP_MSG_BODY_BYTES);
  if (rc != 0) return rc;

  if (!multibyte) {
    auto* b = static_cast<KVZP_MSG_BUFFERS_W*>(pRequest->pBuffers);
    CopyPart(source, b->pSource, b->sourceBytes);
    CopyPart(text, b->pText, b->textBytes);
    CopyPart(body, b->pBody, b->bodyBytes);
    return 0;
  }

  auto* b = static_cast<KVZP_MSG_BUFFERS_M*>(pRequest->pBuffers);
  CodePageDesc desc;
  std::memset(&desc, 0, sizeof desc);
  desc.codePage = static_cast<uint32_t>(b->codePage);
  desc.dbmsType = b->dbmsType;
  const struct {
    const KVZP_WCHAR* part;
    char* buffer;
    int32_t bytes;
  } parts[] = {{source, b->pSource, b->sourceBytes}, {text, b->pText, b->textBytes}, {body, b->pBody, b->bodyBytes}};
  for (const auto& p : parts) {
    // Each part is cut to the caller's buffer and always terminated: convert
    // into all but the last byte; a cut text (1609) is what the caller asked for.
    if (p.bytes < 1) continue;
    if (p.buffer == nullptr) return -1;
    memset(p.buffer, 0, static_cast<size_t>(p.bytes));
    int32_t written = 0;
    rc = KVZPCnvWVarcharSzToVarcharSz(p.part, nullptr, p.buffer, p.bytes - 1, &written, &desc);
    if (rc == 1609) rc = 0;
    if (rc != 0) return rc;
  }
  return 0;
}

}  // extern "C"
