// The entry points every built-in provider exports, with this library's
// texts. Built into the plug-in only (the error handler, which tests link,
// has a GetErrorMsg of its own).
#include "kvzp_prventry.h"

KVZP_PRV_EXPORT_C int GetDetails(PRVI* details) {
  return KvzpPrvGetDetails(details, u"National Identifier", u"Masking library for national identifiers");
}
KVZP_BUILTIN_PROVIDER_MARK("NID");

// Never called by the framework; this library answers 0.
KVZP_PRV_EXPORT_C int GetErrorMsg(int, int, void*) { return 0; }

KVZP_PROVIDER_COLUMN_INFO("NID_SRVPRV", "Info request not supported")
