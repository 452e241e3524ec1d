// The entry points every built-in provider shares, with this library's strings.
#include "kvzp_prventry.h"

KVZP_PROVIDER_DETAILS(u"Credit Card", u"Masking library for credit card numbers")
KVZP_BUILTIN_PROVIDER_MARK("CCN");
KVZP_PROVIDER_COLUMN_INFO("CCN_SRVPRV", "Unsupported Info request")
