// Shared between the kit's sources.
#ifndef KVZP_TESTKIT_INTERNAL_H
#define KVZP_TESTKIT_INTERNAL_H

#include "kvzp_testkit.h"

#endif
