// Formatting catalogue messages: message id, text with tokens filled,
// source and body; UTF-16 or converted to a code page.
#include <cstring>

#include "kvzp_catalogue.h"
#include "kvzp_errhandler.h"
#include "kvzp_errlist.h"

namespace {

// The separator placed between the message id and the filled text, and the line feed that joins
// the three parts of the body.
const KVZP_WCHAR kIdSeparator[] = u": ";
const KVZP_WCHAR kLineFeed[] = u"\n";
// The message number is padded on the left with zeros up to this many digits. A longer number text
// is kept whole, because the padding loop runs only while the digit count is below four.
constexpr size_t kIdDigits = 4;

// Fills all three parts from one record. The text gets the prefix, the padded number, the severity
// letter, the separator, and then the record text with its tokens filled from the entry. The
// source gets the component name. The body gets the explanation, system action and user response,
// joined by line feeds. Each part is written through the KvzpTextPart built over the caller's byte
// count.
void FormatRecord(const KVZP_CATALOGUE_RECORD* rec, const ECBD* entry, KvzpTextPart* source, KvzpTextPart* text,
                  KvzpTextPart* body) {
  text->AppendAscii(KVZP_CATALOGUE_PREFIX);
  const size_t digits = std::strlen(rec->numberText);
  // Example: number text "46" with severity 'E' gets two zeros here, so the id becomes "UJX0046E".
  for (size_t i = digits; i < kIdDigits; ++i) text->AppendAscii("0");
  text->AppendAscii(rec->numberText, digits);
  text->AppendAscii(&rec->severity, 1);
  text->Append(kIdSeparator);
  KvzpFillMessageTokens(text, rec->text, entry);

  source->AppendAscii(rec->source);

  body->Append(rec->explanation);
  body->Append(kLineFeed);
  body->Append(rec->systemAction);
  body->Append(kLineFeed);
  body->Append(rec->userResponse);
}

// A null buffer counts as missing only when two bytes or more are claimed for it. A null buffer
// with 0 or 1 bytes means that part is simply not wanted.
bool MissingBuffer(const void* buffer, int32_t bytes) { return buffer == nullptr && bytes >= 2; }

}  // namespace

extern "C" {

KVZP_EXPORT int GetErrorMsg(const ECBD* pEntry, int32_t iReserved, KVZP_WCHAR* pSource, int32_t iSourceBytes,
                            KVZP_WCHAR* pText, int32_t iTextBytes, KVZP_WCHAR* pBody, int32_t iBodyBytes) {
  // Every argument is checked before the lookup, so a missing buffer gives -1 even for a code
  // without a record.
  if (pEntry == nullptr || MissingBuffer(pSource, iSourceBytes) || MissingBuffer(pText, iTextBytes) ||
      MissingBuffer(pBody, iBodyBytes)) {
    return KVZP_ERRH_RC_MISSING_ARGUMENT;
  }
  const KVZP_CATALOGUE_RECORD* rec = KVZPCatalogueFind(pEntry->returnCode);
  // The parts are built only after the record is found, so a code without a record leaves every
  // buffer unwritten.
  if (rec == nullptr) return KVZP_ERRH_RC_NOT_FOUND;
  KvzpTextPart source(pSource, iSourceBytes);
  KvzpTextPart text(pText, iTextBytes);
  KvzpTextPart body(pBody, iBodyBytes);
  FormatRecord(rec, pEntry, &source, &text, &body);
  return 0;
}

KVZP_EXPORT int GetFormattedErrorMsg(EMSG* pRequest) {
  // A null request is answered with the version code, not with -1.
  if (pRequest == nullptr || KvzpCheckVersion(&pRequest->hdr) != 0) return KVZP_ERRH_RC_BAD_VERSION;
  if (pRequest->pBuffers == nullptr) return KVZP_ERRH_RC_MISSING_ARGUMENT;
  // Any form other than 'M' treats pBuffers as the UTF-16 record and checks its three buffers
  // here. The multibyte record is passed on to KvzpConvertMessageParts unchecked.
  const bool multibyte = pRequest->outputForm == 'M';
  if (!multibyte) {
    const auto* b = static_cast<const KVZP_MSG_BUFFERS_W*>(pRequest->pBuffers);
    if (MissingBuffer(b->pSource, b->sourceBytes) || MissingBuffer(b->pText, b->textBytes) ||
        MissingBuffer(b->pBody, b->bodyBytes)) {
      return KVZP_ERRH_RC_MISSING_ARGUMENT;
    }
  }

  ECBD bare;
  // KvzpRequestEntry picks the entry to format and is given local storage in bare. The pointer it
  // returns is used only within this call.
  const ECBD* entry = KvzpRequestEntry(pRequest, &bare);

  KvzpMessageText parts;
  // Formatting first goes into full-size local UTF-16 parts. A failed lookup therefore returns
  // before the caller's buffers are touched, and copying or conversion is a separate second step.
  int rc = GetErrorMsg(entry, 0, parts.source, KVZP_MSG_SOURCE_BYTES, parts.text, KVZP_MSG_TEXT_BYTES, parts.body,
                       KVZP_MSG_BODY_BYTES);
  if (rc != 0) return rc;

  if (!multibyte) {
    KvzpCopyMessageParts(&parts, static_cast<const KVZP_MSG_BUFFERS_W*>(pRequest->pBuffers));
    return 0;
  }
  return KvzpConvertMessageParts(&parts, static_cast<const KVZP_MSG_BUFFERS_M*>(pRequest->pBuffers), nullptr);
}

}  // extern "C"
