/* Error display and input-stream attachment of the generated lexer. */
#include "kvzp_lexer_support.h"

#include <stdatomic.h>
#include <stddef.h>
#include <stdint.h>

void Parser_SilentErrorDisplay(pANTLR3_BASE_RECOGNIZER recognizer, pANTLR3_UINT8* tokenNames) {
  (void)recognizer;
  (void)tokenNames;
}

typedef ANTLR3_UCHAR (*KvzpLookAhead)(pANTLR3_INT_STREAM, ANTLR3_INT32);

/* One slot per look-ahead function of the runtime met so far (one per input
 * encoding in practice).  A slot is claimed once and never changes, so its
 * wrapper can call the original without knowing the stream. */
#define KVZP_LA_SLOTS 8
static _Atomic(KvzpLookAhead) kvzpOriginalLA[KVZP_LA_SLOTS];

static ANTLR3_UCHAR kvzpNarrow(ANTLR3_UCHAR c) {
  if (c > 0xFFFFu && c != ANTLR3_CHARSTREAM_EOF) return KVZP_LEXER_WIDE_CHAR;
  return c;
}

/* The next character of a UTF-16 stream in machine order when it is a unit
 * outside the surrogates (the runtime answers it as it stands), else -1. */
static int64_t kvzpPlainNext(pANTLR3_INT_STREAM is) {
  pANTLR3_INPUT_STREAM input = (pANTLR3_INPUT_STREAM)is->super;
  if (input == NULL || input->encoding != ANTLR3_ENC_UTF16) return -1;
  const ANTLR3_UINT16* p = (const ANTLR3_UINT16*)input->nextChar;
  const ANTLR3_UINT16* end = (const ANTLR3_UINT16*)((const ANTLR3_UINT8*)input->data + input->sizeBuf);
  if (p == NULL || p >= end) return -1;
  if (*p >= 0xD800u && *p <= 0xDFFFu) return -1;
  return *p;
}

#define KVZP_LA_WRAPPER(n)                                                             \
  static ANTLR3_UCHAR kvzpLA##n(pANTLR3_INT_STREAM is, ANTLR3_INT32 i) {               \
    if (i == 1) {                                                                      \
      int64_t c = kvzpPlainNext(is);                                                   \
      if (c >= 0) return (ANTLR3_UCHAR)c;                                              \
    }                                                                                  \
    KvzpLookAhead la = atomic_load_explicit(&kvzpOriginalLA[n], memory_order_acquire); \
    return kvzpNarrow(la(is, i));                                                      \
  }

KVZP_LA_WRAPPER(0)
KVZP_LA_WRAPPER(1)
KVZP_LA_WRAPPER(2)
KVZP_LA_WRAPPER(3)
KVZP_LA_WRAPPER(4)
KVZP_LA_WRAPPER(5)
KVZP_LA_WRAPPER(6)
KVZP_LA_WRAPPER(7)

static const KvzpLookAhead kvzpWrappers[KVZP_LA_SLOTS] = {kvzpLA0, kvzpLA1, kvzpLA2, kvzpLA3,
                                                          kvzpLA4, kvzpLA5, kvzpLA6, kvzpLA7};

/* The slot that holds `original`, claiming a free one; -1 when all are taken. */
static int kvzpSlotFor(KvzpLookAhead original) {
  for (int n = 0; n < KVZP_LA_SLOTS; ++n) {
    KvzpLookAhead seen = atomic_load_explicit(&kvzpOriginalLA[n], memory_order_acquire);
    if (seen == NULL) {
      if (atomic_compare_exchange_strong_explicit(&kvzpOriginalLA[n], &seen, original, memory_order_acq_rel,
                                                  memory_order_acquire))
        return n;
      /* Another thread claimed it meanwhile; `seen` now holds its function. */
    }
    if (seen == original) return n;
  }
  return -1;
}

void KvzpLexerAttach(KVZP_LEXER_ATTACHMENT* attachment, pANTLR3_INPUT_STREAM input) {
  attachment->istream = NULL;
  attachment->originalLA = NULL;
  attachment->installedLA = NULL;
  if (input == NULL || input->istream == NULL || input->istream->_LA == NULL) return;

  KvzpLookAhead current = input->istream->_LA;
  for (int n = 0; n < KVZP_LA_SLOTS; ++n)
    if (kvzpWrappers[n] == current) return; /* another lexer over this stream did it already */

  int slot = kvzpSlotFor(current);
  if (slot < 0) return;
  attachment->istream = input->istream;
  attachment->originalLA = current;
  attachment->installedLA = kvzpWrappers[slot];
  input->istream->_LA = kvzpWrappers[slot];
}

void KvzpLexerDetach(KVZP_LEXER_ATTACHMENT* attachment) {
  if (attachment->istream != NULL && attachment->istream->_LA == attachment->installedLA)
    attachment->istream->_LA = attachment->originalLA;
  attachment->istream = NULL;
}
