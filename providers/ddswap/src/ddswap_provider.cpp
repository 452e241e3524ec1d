// DDSWAP provider (KVZDDSWAPPrvLib): swaps the chosen columns within
// consecutive windows of SIZE rows; the last window may be shorter.
#include "kvzp_export.h"
#include "kvzp_prventry.h"
#include "kvzp_swap.h"

namespace {

// Name under which each shared helper below runs this provider.
const char kComponent[] = "DDSWAP_SRVPRV";

}  // namespace

// Swaps each window of the row set in turn. -2 when a window's cells carry
// a status; the first failing window's code stops the walk.
int swapInWindows(BLKI* blk, DP_ROWSET_DEF* rows) {
  const SwapControlBlock* cb = SwapBlock(blk);
  std::vector<DP_ROW_DEF*> index;
  if (makeRowIndex(rows, &index) != 0) return -1;
  const int randomFlag = swapRandomFlag(blk);
  const size_t size = static_cast<size_t>(cb->windowSize);
  bool info = false;
  // swapRowGroup sets this to the row it reached inside its window; on a failure the window's
  // first row is added to it.
  int32_t current = 0;
  // Windows start every SIZE rows: 7 rows with SIZE 3 give windows at 0, 3 and 6, holding 3, 3 and
  // 1 rows.
  for (size_t first = 0; first < index.size(); first += size) {
    SwapRowGroup window;
    window.rows = index.data() + first;
    window.count = static_cast<int32_t>(std::min(size, index.size() - first));
    window.currentRow = &current;
    const int rc = swapRowGroup(blk, &window, randomFlag);
    // A -2 window is remembered and the walk goes on.
    if (rc == -2) {
      info = true;
    } else if (rc != 0) {
      // A failure at row 0 of the window that starts at 3 leaves currentRow at 3, so rows 0 to 2
      // count as processed.
      rows->currentRow = static_cast<int32_t>(first) + current;
      return rc;
    }
  }
  rows->currentRow = rows->rowCount;
  return info ? -2 : 0;
}

KVZP_PROVIDER_DETAILS(u"DDSWAP", u"Distance-based Data Swapping service provider")
KVZP_BUILTIN_PROVIDER_MARK("DDSWAP");

KVZP_EXTERN_C KVZP_EXPORT int Init(BLKI* blk, SVCI* def) {
  SwapControlBlock* cb = nullptr;
  int rc = processInit(blk, def, kComponent, &cb);
  if (rc != 0) return rc;
  // -1 marks that no SIZE was read; a size that is read is always above zero.
  cb->windowSize = -1;
  KvzpWalkChain(def != nullptr ? def->pOperands : nullptr, def != nullptr ? def->operandCount : 0,
                [&](OPRI* op, long) {
                  if (op->operandId != KVZP_OPR_DS_SIZE) return true;
                  int32_t value = 0;
                  // A SIZE that is not an integer, or is zero or negative, stops the walk with the
                  // size code.
                  if (readIntOperand(op, &value) != 0 || value <= 0) {
                    rc = SWAP_RC_BAD_BLOCK_SIZE;
                    return false;
                  }
                  cb->windowSize = value;
                  return true;
                });
  if (rc == 0 && cb->windowSize == -1) rc = SWAP_RC_BAD_BLOCK_SIZE;
  // The block is released on failure, so the provider block is left empty.
  if (rc != 0) releaseSwapBlock(blk);
  return rc;
}

KVZP_EXTERN_C KVZP_EXPORT int Service(uint16_t method, BLKI* blk, DP_ROWSET_DEF* rows) {
  int rc = swapServiceStart(method, blk, rows, kComponent);
  if (rc != 0) return rc;
  // The generator is seeded on each call that passes swapServiceStart's checks.
  seedGenerator(blk);
  return swapInWindows(blk, rows);
}

KVZP_EXTERN_C KVZP_EXPORT int Terminate(BLKI* blk) { return processTerminate(blk, kComponent); }

KVZP_EXTERN_C KVZP_EXPORT int GetInfo(BLKI* blk, uint16_t request, void* buffer, int32_t* length) {
  return processGetInfo(blk, request, buffer, length, kComponent);
}
