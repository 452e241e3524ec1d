// Shared between the kit's sources.
#ifndef KVZP_TESTKIT_INTERNAL_H
#define KVZP_TESTKIT_INTERNAL_H

#include "kvzp_testkit.h"

namespace kvzp_test {

// Code, row, tokens and (through the formatter given) the texts of an entry.
ErrorRecord DescribeError(ECBD* entry, int (*format)(EMSG*));

}  // namespace kvzp_test

#endif
