// Affinity provider: error entries and trace lines of its events.
#include "aff_internal.h"
#include "kvzp_errentry.h"
#include "kvzp_trace.h"

void AffTrace(const BLKI* blk, int32_t row, int32_t code, int16_t messageType, const char* function,
              const char* text, std::initializer_list<AffToken> tokens) {
  if (KVZPIsTraceInitialized() != 1) return;
  if (messageType != KVZP_TRC_INFO_ALWAYS && (blk == nullptr || (blk->traceMask & messageType) == 0)) return;
  TraceRecord* rec = nullptr;
  if (KVZPTraceStart(row, messageType, code, blk != nullptr ? static_cast<int32_t>(blk->handle) : 0,
                     static_cast<int16_t>(tokens.size()), "AFF_SRVPRV", function, text, &rec) != 0 ||
      rec == nullptr)
    return;
  for (const AffToken& t : tokens) KVZPTraceTokenCapture(rec, t.value, t.dataType, t.tokenId, t.length);
  KVZPTraceEnd(rec);
}

void AffRecord(BLKI* blk, int32_t row, int32_t code, int16_t messageType, const char* function,
               const char* text, std::initializer_list<AffToken> tokens) {
  if (AddErrorEntry(blk, row, code, static_cast<int16_t>(tokens.size())) == 0)
    for (const AffToken& t : tokens) AddErrorToken(blk, t.value, t.dataType, t.tokenId, t.length);
  AffTrace(blk, row, code, messageType, function, text, tokens);
}
