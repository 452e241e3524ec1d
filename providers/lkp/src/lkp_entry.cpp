// The exports of KVZLKPPrvLib.
#include "kvzp_export.h"
#include "kvzp_prventry.h"
#include "lkp_internal.h"

// The provider's display name and description; every export below forwards its arguments unchanged
// to the matching Lkp function.
KVZP_PROVIDER_DETAILS(u"Lookup", u"Lookup service provider for masking generic fields like Names, Addresses etc.")
KVZP_BUILTIN_PROVIDER_MARK("LKP");

extern "C" {

// LkpInit builds the lookup control block and attaches it to the block only when every Init step
// succeeds.
KVZP_EXPORT int Init(BLKI* block, SVCI* svc) { return LkpInit(block, svc); }

KVZP_EXPORT int Service(uint16_t method, BLKI* block, DP_ROWSET_DEF* rows) { return LkpService(method, block, rows); }

KVZP_EXPORT int Terminate(BLKI* block) { return LkpTerminate(block); }

KVZP_EXPORT int GetInfo(BLKI* block, uint16_t request, void* buffer, int32_t* size) {
  return LkpGetInfo(block, request, buffer, size);
}

}  // extern "C"
