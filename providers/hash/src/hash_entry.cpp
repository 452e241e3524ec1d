// GetDetails and GetErrorMsg of the HASH provider (its GetInfo is its own).
#include "kvzp_prventry.h"

KVZP_PROVIDER_DETAILS(u"Hash", u"Hash service provider for generating hash values.")
KVZP_BUILTIN_PROVIDER_MARK("HASH");
