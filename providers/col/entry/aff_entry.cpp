// The entry points every provider library shares, with the affinity
// provider's strings.
#include "kvzp_prventry.h"

KVZP_PROVIDER_DETAILS(u"Affinity", u"Masking library for unstructured data")
KVZP_BUILTIN_PROVIDER_MARK("COL");
KVZP_PROVIDER_COLUMN_INFO("AFF_SRVPRV", "Unsupported Info request")
