// Trace lines of the framework (component "KVZPMGR").
#include "frmw_internal.h"
#include "kvzp_trace.h"

namespace kvzp {

// Writes one framework trace line once tracing is up. Tracing stays off with a null block, with
// `always`, or with type 8; otherwise type and the block's mask must share a bit, so type 1 under
// mask 6 is dropped.
void TraceLine(const BLKI* block, bool always, int16_t type, int32_t code, uint32_t token,
               const char* function, const char* text, std::initializer_list<TraceToken> tokens) {
  if (KVZPIsTraceInitialized() != 1) return;
  if (block != nullptr && !always && type != 8) {
    int mask = block->traceMask;
    if ((type & mask) == 0) return;
  }
  TraceRecord* rec = nullptr;
  if (KVZPTraceStart(0, type, code, static_cast<int32_t>(token), static_cast<int16_t>(tokens.size()),
                     "KVZPMGR", function, text, &rec) != 0 || rec == nullptr)
    return;
  // Tokens are captured in the order given, matching the count passed to KVZPTraceStart.
  for (const TraceToken& t : tokens)
    KVZPTraceTokenCapture(rec, t.value, t.dataType, t.tokenId, t.length);
  KVZPTraceEnd(rec);
}

}  // namespace kvzp
