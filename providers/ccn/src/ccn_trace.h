// Trace lines of the credit-card provider (component "CCN_SRVPRV").
#ifndef KVZP_CCN_TRACE_H
#define KVZP_CCN_TRACE_H

#include <initializer_list>
#include <stdint.h>

#include "kvzp_ctrlblk.h"
#include "kvzp_prventry.h"
#include "kvzp_trace.h"

// One line under the providers' trace rule (KvzpPrvTrace).
void CcnTrace(const BLKI* block, int16_t messageType, int32_t row, int32_t code, const char* function,
              const char* text, std::initializer_list<KvzpTraceToken> tokens = {});

#endif
