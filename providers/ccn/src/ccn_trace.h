// Trace lines of the credit-card provider (component "CCN_SRVPRV").
#ifndef KVZP_CCN_TRACE_H
#define KVZP_CCN_TRACE_H

#include <initializer_list>
#include <stdint.h>

#include "kvzp_ctrlblk.h"
#include "kvzp_trace.h"

struct CcnTraceToken {
  int16_t dataType;
  int32_t tokenId;
  const void* value;
  int32_t length;
};

// One line when the trace is on and, for types 1, 2 and 4, the instance's
// trace mask has the type's bit.
void CcnTrace(const BLKI* block, int16_t messageType, int32_t row, int32_t code, const char* function,
              const char* text, std::initializer_list<CcnTraceToken> tokens = {});

#endif
