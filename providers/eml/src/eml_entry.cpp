// GetDetails and GetErrorMsg with this library's texts. Built into the
// plug-in only (the error handler, which tests link, has a GetErrorMsg).
#include "kvzp_prventry.h"

KVZP_PROVIDER_DETAILS(u"Email Address", u"Masking library for email addresses")
KVZP_BUILTIN_PROVIDER_MARK("EML");
