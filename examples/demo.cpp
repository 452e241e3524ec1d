// A small tour of the platform layer until the masking providers exist.
#include <cstdio>
#include <thread>
#include <vector>

#include "kvzp_ctrlblk.h"
#include "kvzp_env.h"
#include "kvzp_os.h"

int main() {
  char dir[3073];
  int32_t len = 0;
  if (KVZPGetLibPath(dir, sizeof dir, &len) != 0) return 1;
  std::printf("libraries in %s\n", dir);

  KVZPEnvInit();
  KVZP_MUTEX m = nullptr;
  KVZPCreateMutex(&m);
  int32_t rows = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      ThreadBlock* tb = nullptr;
      KVZPEnvGetThreadBlock(&tb);
      for (int j = 0; j < 1000; ++j) KVZPIncrementLocked(&rows, &m);
    });
  for (auto& t : threads) t.join();
  std::printf("4 threads counted %d rows under one lock\n", rows);
  KVZPDestroyMutex(&m);
  KVZPEnvTerm();
  return rows == 4000 ? 0 : 1;
}
