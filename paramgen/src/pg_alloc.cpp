// The allocator of every record and buffer the library builds. Test builds
// can make one chosen allocation fail, to check the clean-up paths.
#include <cstdlib>

#include "pg_internal.h"

#ifdef KVZP_PG_TEST_HOOKS
#include <atomic>

namespace {
std::atomic<long> gFailAt{0};
std::atomic<long> gCount{0};
}  // namespace

void PgFailAllocationAt(long n) {
  gCount.store(0);
  gFailAt.store(n);
}

long PgAllocationCount(void) { return gCount.load(); }

void* PgAlloc(size_t bytes) {
  long n = gCount.fetch_add(1) + 1;
  if (gFailAt.load() > 0 && n == gFailAt.load()) return nullptr;
  return calloc(1, bytes == 0 ? 1 : bytes);
}
#else
void* PgAlloc(size_t bytes) { return calloc(1, bytes == 0 ? 1 : bytes); }
#endif
