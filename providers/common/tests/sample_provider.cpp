// A provider library made of the shared entry points only (and trivial
// Init, Service and Terminate), as every built-in provider carries them.
#include "kvzp_prventry.h"

KVZP_PROVIDER_DETAILS(u"Credit Card", u"Masking library for credit card numbers")
KVZP_PROVIDER_COLUMN_INFO("CCN_SRVPRV", "Unsupported Info request")

extern "C" KVZP_EXPORT int Init(BLKI*, SVCI*) { return 0; }
extern "C" KVZP_EXPORT int Service(uint16_t, BLKI*, DP_ROWSET_DEF*) { return 0; }
extern "C" KVZP_EXPORT int Terminate(BLKI*) { return 0; }
