// The hash-module loader for a directory given (KVZPLoadHashLibrary passes
// the installed-library directory); tests load stand-ins through it.
#ifndef KVZP_HASHCLIENT_INTERNAL_H
#define KVZP_HASHCLIENT_INTERNAL_H

#include "kvzp_hashclient.h"

KVZP_BEGIN_C

int KvzpLoadHashLibraryFrom(BLKI* block, HashLibraryFunctions* functions, const char* directory, int32_t length);

KVZP_END_C

#endif
