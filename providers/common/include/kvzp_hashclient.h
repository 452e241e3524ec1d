/* The hash-module client: binds ujxhash.9.1.so from the installed-library
 * directory at run time and calls it. Calling order: KVZPLoadHashLibrary,
 * KVZPHashInit once per instance, KVZPHashAlgorithm any number of times,
 * then KVZPHashTerm and KVZPUnloadHashLibrary(functions.library). Trace
 * lines go under the component "KVZPHASHLIB". */
#ifndef KVZP_HASHCLIENT_H
#define KVZP_HASHCLIENT_H

#include <stdint.h>

#include "kvzp_ctrlblk.h"
#include "kvzp_hashmod.h"
#include "kvzp_os.h"

KVZP_BEGIN_C

/* Answers of the client besides the module's and the OS services' codes. */
#define KVZP_HASHCLIENT_RC_BAD_ALGO 8281  /* algorithm other than 5151 */
#define KVZP_HASHCLIENT_RC_NO_MEMORY 8282 /* the "HMAC" option could not be made */

/* The binding of the module; empty until KVZPLoadHashLibrary succeeds. */
typedef struct HashLibraryFunctions {
  KVZP_MOD_HASH_INIT init;
  KVZP_MOD_HASH_DIGEST digest;
  KVZP_MOD_HASH_ALGORITHM algorithm;
  KVZP_MOD_HASH_TERM term;
  KVZP_MOD_GET_MESSAGE getMessage;
  KVZP_LIBHANDLE library; /* set only when all five resolved */
} HashLibraryFunctions;

/* Loads the module and resolves its five exports. 0, or the OS services
 * code of the failing step (with an error entry on the block and an error
 * trace line); the binding is left empty on failure. */
int KVZPLoadHashLibrary(BLKI* block, HashLibraryFunctions* functions);

/* Opens a hash handle: hmac 1 asks for the key exit's key ("HMAC"); else a
 * nonzero seed is passed as the key; else no key. 0 and the handle; 8281
 * for an algorithm other than 5151; 8282; or the module's code. -1 for a
 * missing argument or an unloaded binding. */
int KVZPHashInit(HashLibraryFunctions* functions, int32_t algorithm, uint32_t seed, uint8_t hmac,
                 int32_t* handle);

/* Folds the data's digest into 1..range, the range read as unsigned 32 bits
 * (-1 is 4294967295). The module's answer; 8141 for a negative length or a
 * range of 0; -1 for a missing argument. */
int KVZPHashAlgorithm(HashLibraryFunctions* functions, int32_t handle, const void* data, int32_t dataBytes,
                      uint32_t seed, int32_t range, int32_t* result);

/* Releases the handle: the module's answer (-1 for an unloaded binding). */
int KVZPHashTerm(HashLibraryFunctions* functions, int32_t handle);

/* Fetches one of the module's messages and traces it (errorForm 1: as an
 * error line with the body, else as information). 0, or -1 when the
 * module does not know the id. */
int KVZPGetMessage(HashLibraryFunctions* functions, int32_t messageId, uint8_t errorForm);

/* Unloads the module (a null handle: nothing to do). 0 or the unload code. */
int KVZPUnloadHashLibrary(KVZP_LIBHANDLE library);

KVZP_END_C

#endif
