/* Error display and input-stream attachment of the generated lexer. */
#include "kvzp_lexer_support.h"

#include <stdatomic.h>
#include <stddef.h>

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

#define KVZP_LA_WRAPPER(n)                                                             \
  static ANTLR3_UCHAR kvzpLA##n(pANTLR3_INT_STREAM is, ANTLR3_INT32 i) {               \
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
