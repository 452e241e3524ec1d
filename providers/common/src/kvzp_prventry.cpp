// The shared provider entry points and the providers' trace rule.
#include "kvzp_prventry.h"

#include "kvzp_errentry.h"
#include "kvzp_trace.h"

namespace {

// Copies a terminated text into a buffer of `bytes` (0: no size given),
// cutting it so that the terminator always fits.
void CopyText(KVZP_WCHAR* out, int32_t bytes, const KVZP_WCHAR* text) {
  // A null buffer receives nothing, whatever its size.
  if (out == nullptr) return;
  // Room is counted in UTF-16 units, and -1 means no limit when no byte size is given. For
  // example, 7 bytes give a room of 3: two characters and then the terminator.
  int32_t room = bytes > 0 ? bytes / 2 : -1;
  // A one-byte buffer cannot hold even a terminator, so nothing is written to it.
  if (room == 0) return;
  int32_t i = 0;
  // Copying stops at the text's terminator or when one unit is left for the terminator. A null
  // text leaves an empty string.
  for (; text != nullptr && text[i] != 0 && (room < 0 || i + 1 < room); ++i) out[i] = text[i];
  out[i] = 0;
}

}  // namespace

extern "C" {

// Fixed attribute values are filled in, then the name and description are copied, cut to fit their
// own buffers. Null details are ignored, and 0 is returned in every case.
int KvzpPrvGetDetails(PRVI* details, const KVZP_WCHAR* name, const KVZP_WCHAR* description) {
  if (details == nullptr) return 0;
  details->attr1 = 0;
  details->attr2 = 1;
  details->attr3 = 0;
  details->attr4 = 1;
  CopyText(details->pName, details->nameBufBytes, name);
  CopyText(details->pDescription, details->descBufBytes, description);
  return 0;
}

int KvzpPrvGetInfoColumn(BLKI* block, uint16_t request, void* buffer, int32_t* size, const char* component,
                         const char* text) {
  // Source and destination field requests are answered with the block's source column index as a
  // two-byte int16.
  if (request == KVZP_INFO_SOURCE_FIELDS || request == KVZP_INFO_DEST_FIELDS) {
    if (size == nullptr) return KVZP_INFO_RC_BUFFER_SMALL;
    // A null buffer asks for the size, and the answer is the 2 bytes needed.
    if (buffer == nullptr) {
      *size = 2;
      return 0;
    }
    if (*size < 2) return KVZP_INFO_RC_BUFFER_SMALL;
    *static_cast<int16_t*>(buffer) = block->source.columnIndex;
    *size = 2;
    return 0;
  }
  // Any other request is recorded as an error entry and traced with the request as a smallint
  // token, then refused as not supported.
  int16_t value = static_cast<int16_t>(request);
  // The token is added only when AddErrorEntry has added the entry.
  if (AddErrorEntry(block, 0, KVZP_INFO_RC_NOT_SUPPORTED, 1) == 0)
    AddErrorToken(block, &value, KVZP_DT_SMALLINT, KVZP_TOKID_INFO_REQUEST, 0);
  KvzpTraceToken token{&value, KVZP_DT_SMALLINT, KVZP_TOKID_INFO_REQUEST, 0};
  KvzpPrvTrace(block, 0, KVZP_TRC_INFO, KVZP_INFO_RC_NOT_SUPPORTED, component, "GetInfo", text, &token, 1);
  return KVZP_INFO_RC_NOT_SUPPORTED;
}

int KvzpPrvTraceWanted(const BLKI* block, int16_t messageType) {
  if (KVZPIsTraceInitialized() != 1) return 0;
  // Nothing is traced until tracing is initialized. After that, always-info messages and a null
  // block pass whatever the mask. Otherwise the block's trace mask must share a bit with the
  // message type.
  if (messageType == KVZP_TRC_INFO_ALWAYS || block == nullptr) return 1;
  return (block->traceMask & messageType) != 0 ? 1 : 0;
}

int KvzpPrvTrace(const BLKI* block, int32_t row, int16_t messageType, int32_t messageCode, const char* component,
                 const char* function, const char* text, const KvzpTraceToken* tokens, int16_t tokenCount) {
  if (!KvzpPrvTraceWanted(block, messageType)) return 0;
  TraceRecord* record = nullptr;
  // The block's handle serves as the service token, and 0 is used without a block.
  int32_t serviceToken = block != nullptr ? static_cast<int32_t>(block->handle) : 0;
  int rc = KVZPTraceStart(row, messageType, messageCode, serviceToken, tokenCount, component, function, text,
                          &record);
  // A failed start returns its code. A start that succeeds but gives no record reports -1.
  if (rc != 0 || record == nullptr) return rc != 0 ? rc : -1;
  for (int16_t i = 0; tokens != nullptr && i < tokenCount; ++i)
    KVZPTraceTokenCapture(record, tokens[i].value, tokens[i].dataType, tokens[i].tokenId, tokens[i].length);
  // Tokens are captured in order between start and end, and the result is KVZPTraceEnd's.
  return KVZPTraceEnd(record);
}

}  // extern "C"
