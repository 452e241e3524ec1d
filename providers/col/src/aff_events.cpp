// Affinity provider: error entries and trace lines of its events.
#include "aff_internal.h"
#include "kvzp_errentry.h"

// Writes only a trace line, under the component name AFF_SRVPRV, with the token count narrowed to
// 16 bits.
void AffTrace(const BLKI* blk, int32_t row, int32_t code, int16_t messageType, const char* function,
              const char* text, std::initializer_list<AffToken> tokens) {
  KvzpPrvTrace(blk, row, messageType, code, "AFF_SRVPRV", function, text, tokens.begin(),
               static_cast<int16_t>(tokens.size()));
}

// The tokens are attached only when AddErrorEntry returns 0; the trace line is written in either
// case.
void AffRecord(BLKI* blk, int32_t row, int32_t code, int16_t messageType, const char* function,
               const char* text, std::initializer_list<AffToken> tokens) {
  if (AddErrorEntry(blk, row, code, static_cast<int16_t>(tokens.size())) == 0)
    for (const AffToken& t : tokens) AddErrorToken(blk, t.value, t.dataType, t.tokenId, t.length);
  AffTrace(blk, row, code, messageType, function, text, tokens);
}
