// Reading error lists and building formatted messages: the one engine
// behind the error handler's GetError / GetFormattedErrorMsg and the
// framework's Provider_GetError / Provider_GetFormattedErrorMsg. C++ only.
#ifndef KVZP_ERRLIST_H
#define KVZP_ERRLIST_H

#include <stddef.h>
#include <stdint.h>

#include "kvzp_ctrlblk.h"

// KvzpPopErrorEntry: the oldest entry needs more than the caller's room.
#define KVZP_ERRLIST_RC_TOO_BIG 64

// Moves the oldest entry of a non-empty list into `buffer`: header and
// slots, then the token texts, slot pointers into the buffer. `limit` is the
// room the caller made (bytes); an entry that needs more is left in the
// list and the buffer untouched (KVZP_ERRLIST_RC_TOO_BIG). 0 on success.
int KvzpPopErrorEntry(ErrorMessageBlock* list, ECBD* buffer, uint32_t limit);

// A terminated UTF-16 buffer filled up to a budget of (bytes / 2 - 1)
// units; a buffer below 2 bytes (or none) takes nothing.
class KvzpTextPart {
 public:
  KvzpTextPart(KVZP_WCHAR* buffer, int32_t bytes);

  bool Full() const { return used_ >= budget_; }

  // Appends what the budget leaves of `len` units.
  void Append(const KVZP_WCHAR* text, size_t len);
  void Append(const KVZP_WCHAR* text);
  // ASCII text, one unit a byte.
  void AppendAscii(const char* text, size_t len);
  void AppendAscii(const char* text);

 private:
  KVZP_WCHAR* buffer_;
  size_t budget_;
  size_t used_ = 0;
};

// Appends a message text split at every '%': a segment that names a token
// (KVZP_TOKID_..., any case) becomes the entry's text of that token (the
// n-th place of a name takes its n-th slot, or the first when there are
// fewer), or "[UNKNOWN TOKEN]"; other segments are copied; '%' is dropped.
void KvzpFillMessageTokens(KvzpTextPart* out, const KVZP_WCHAR* text, const ECBD* entry);

// The entry a formatted-message request names, else `bare` cleared and
// carrying the request's return code.
const ECBD* KvzpRequestEntry(const EMSG* request, ECBD* bare);

// The three parts of a formatted message at their full sizes.
struct KvzpMessageText {
  KVZP_WCHAR source[KVZP_MSG_SOURCE_BYTES / 2];
  KVZP_WCHAR text[KVZP_MSG_TEXT_BYTES / 2];
  KVZP_WCHAR body[KVZP_MSG_BODY_BYTES / 2];
};

// Copies each part into the caller's UTF-16 buffer, cut to (bytes / 2 - 1)
// units and terminated; a null buffer or one below 2 bytes is skipped.
void KvzpCopyMessageParts(const KvzpMessageText* parts, const KVZP_MSG_BUFFERS_W* buffers);

// Converts each part into the caller's multibyte buffer of the code page
// the buffer record names, cut to the buffer and terminated; a buffer of
// no bytes is skipped. 0; -1 for a null buffer with room; or the
// conversion code, *failedPart then 0 (source), 1 (text) or 2 (body).
int KvzpConvertMessageParts(const KvzpMessageText* parts, const KVZP_MSG_BUFFERS_M* buffers, int* failedPart);

#endif
