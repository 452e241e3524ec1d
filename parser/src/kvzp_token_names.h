/* The parser's token names, indexed by token type. */
#ifndef KVZP_TOKEN_NAMES_H
#define KVZP_TOKEN_NAMES_H

#include <antlr3.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Token types run from 0 to 308. */
#define KVZP_TOKEN_TYPE_COUNT 309

/* Built from KVZPVocab.tokens; entries 0 to 3 are the runtime's names. */
extern pANTLR3_UINT8 TokenNameTable[KVZP_TOKEN_TYPE_COUNT];

#ifdef __cplusplus
}
#endif

#endif
