// A fake key exit of the hash module, built once per behaviour:
//   FAKE_EXIT_KEY      get_key returns the bytes of KVZP_TEST_HASHEXIT_KEY
//                      (hex; default "key") under KVZP_TEST_HASHEXIT_MASK
//   FAKE_EXIT_NOKEY    get_key answers NO_KEY (1)
//   FAKE_EXIT_FAIL     get_key answers 2; KVZP_TEST_HASHEXIT_FAIL=init makes
//                      init fail, =empty makes get_key return no key bytes
//   FAKE_EXIT_NOENTRY  get_key is missing
// KVZP_TEST_HASHEXIT_LOG names a file that gets one line per call.
// KVZP_TEST_HASHEXIT_WAIT names a file that get_key waits for (at most a
// minute) before it answers, so that a test can hold the module in
// mod_hash_init.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

uint8_t g_key[256];

void Log(const char* what) {
  const char* path = getenv("KVZP_TEST_HASHEXIT_LOG");
  if (path == nullptr) return;
  if (FILE* f = fopen(path, "a")) {
    fprintf(f, "%s\n", what);
    fclose(f);
  }
}

#ifdef FAKE_EXIT_FAIL
bool FailsWith(const char* mode) {
  const char* v = getenv("KVZP_TEST_HASHEXIT_FAIL");
  return v != nullptr && strcmp(v, mode) == 0;
}
#endif

[[maybe_unused]] void WaitIfAsked() {
  const char* path = getenv("KVZP_TEST_HASHEXIT_WAIT");
  if (path == nullptr) return;
  for (int i = 0; i < 60000 && access(path, F_OK) != 0; ++i) usleep(1000);
}

}  // namespace

EXPORT int init(void) {
  Log("init");
#ifdef FAKE_EXIT_FAIL
  if (FailsWith("init")) return 5;
#endif
  return 0;
}

#ifndef FAKE_EXIT_NOENTRY
EXPORT int get_key(uint8_t** key, uint32_t* keyBytes, int32_t* mask) {
  Log("get_key");
  WaitIfAsked();
#if defined(FAKE_EXIT_NOKEY)
  (void)key, (void)keyBytes, (void)mask;
  return 1;
#elif defined(FAKE_EXIT_FAIL)
  if (FailsWith("empty")) {
    *key = nullptr;
    *keyBytes = 0;
    *mask = 0;
    return 0;
  }
  return 2;
#else
  const char* hex = getenv("KVZP_TEST_HASHEXIT_KEY");
  if (hex == nullptr) hex = "6b6579";
  uint32_t n = 0;
  for (; hex[0] != '\0' && hex[1] != '\0' && n < sizeof g_key; hex += 2) {
    char pair[3] = {hex[0], hex[1], 0};
    g_key[n++] = static_cast<uint8_t>(strtoul(pair, nullptr, 16));
  }
  const char* m = getenv("KVZP_TEST_HASHEXIT_MASK");
  int32_t maskValue = m != nullptr ? static_cast<int32_t>(strtol(m, nullptr, 0)) : 0;
  *key = g_key;
  *keyBytes = n;
  *mask = maskValue;
  return 0;
#endif
}
#endif

EXPORT int term(void) {
  Log("term");
  return 0;
}

// What the module left in the key buffer (for the wipe test): 1 when all zero.
EXPORT int fake_exit_key_wiped(void) {
  for (uint8_t b : g_key)
    if (b != 0) return 0;
  return 1;
}
