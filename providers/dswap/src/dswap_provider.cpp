// DSWAP provider (KVZDSWAPPrvLib): swaps the chosen columns among all rows
// of each Service call.
#include "kvzp_export.h"
#include "kvzp_prventry.h"
#include "kvzp_swap.h"

namespace {
const char kComponent[] = "DSWAP_SRVPRV";
}  // namespace

KVZP_PROVIDER_DETAILS(u"DSWAP", u"Data Swapping service provider")
KVZP_BUILTIN_PROVIDER_MARK("DSWAP");

KVZP_EXTERN_C KVZP_EXPORT int Init(BLKI* blk, SVCI* def) { return processInit(blk, def, kComponent); }

KVZP_EXTERN_C KVZP_EXPORT int Service(uint16_t method, BLKI* blk, DP_ROWSET_DEF* rows) {
  int rc = swapServiceStart(method, blk, rows, kComponent);
  if (rc != 0) return rc;
  seedGenerator(blk);
  std::vector<DP_ROW_DEF*> index;
  if (makeRowIndex(rows, &index) != 0) return -1;
  SwapRowGroup group;
  group.rows = index.data();
  group.count = static_cast<int32_t>(index.size());
  group.currentRow = &rows->currentRow;
  return swapRowGroup(blk, &group, swapRandomFlag(blk));
}

KVZP_EXTERN_C KVZP_EXPORT int Terminate(BLKI* blk) { return processTerminate(blk, kComponent); }

KVZP_EXTERN_C KVZP_EXPORT int GetInfo(BLKI* blk, uint16_t request, void* buffer, int32_t* length) {
  return processGetInfo(blk, request, buffer, length, kComponent);
}
