// A stand-in hash module without mod_get_message.
#include <stdint.h>

// Gives each entry point C linkage and default visibility, so the module exports it by its plain
// name.
#define EXPORT extern "C" __attribute__((visibility("default")))

// Every entry point returns 0 and leaves its out-parameters untouched.
EXPORT int mod_hash_init(int32_t*, void*, int32_t*) { return 0; }
EXPORT int mod_hash_digest(int32_t, const void*, uint64_t, uint8_t*, uint64_t*) { return 0; }
EXPORT int mod_hash_algorithm(int32_t, const void*, uint64_t, int32_t, uint32_t, int32_t*) { return 0; }
EXPORT int mod_hash_term(int32_t) { return 0; }
