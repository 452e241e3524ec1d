// The counted start and stop of a library. The first start and the last
// stop run alone behind a gate that exists before any start; a later start
// or an earlier stop only counts, under the library lock that the first
// start makes. A failed first start is taken back whole: nothing counted,
// no lock left. Inline, so that libraries without the common library (the
// code-page converters) use it too. C++ only.
#ifndef KVZP_STARTCOUNT_H
#define KVZP_STARTCOUNT_H

#include <stdint.h>

#include <mutex>

#include "kvzp_os.h"

class KvzpStartCount {
 public:
  // Steps of a first start, as a test fault names them.
  enum Step { kStepLock = 1, kStepFirst = 2, kStepCount = 3 };

  // Counts a start. The first one makes the lock, runs `first` (0, or the
  // code of its failed step with its own steps undone) and counts; when the
  // count fails, `undo` takes back what `first` did. Within `first`,
  // LeaveUncounted() ends a successful start without counting it (the lock
  // stays for the stop).
  template <typename First, typename Undo>
  int Start(First first, Undo undo) {
    std::lock_guard<std::mutex> gate(gate_);
    if (count_ > 0) return KVZPIncrementLocked(&count_, &lock_);
    int rc = Try(kStepLock);
    if (rc == 0 && lock_ == nullptr) rc = KVZPCreateMutex(&lock_);
    if (rc != 0) {
      lock_ = nullptr;
      return rc;
    }
    uncounted_ = false;
    rc = Try(kStepFirst);
    if (rc == 0) rc = first();
    if (rc == 0 && uncounted_) return 0;
    if (rc == 0) {
      rc = Try(kStepCount);
      if (rc == 0) rc = KVZPIncrementLocked(&count_, &lock_);
      if (rc != 0) undo();
    }
    if (rc != 0) {
      KVZPDestroyMutex(&lock_);
      lock_ = nullptr;
    }
    return rc;
  }

  // Counts a stop; `notStarted` answers a stop with no start outstanding.
  // The last one runs `last` (0 or a code) with the gate held and the lock
  // free, then removes the lock. A failing `last` keeps the lock and leaves
  // the count at 0, or at 1 when it called StayStarted().
  template <typename Last>
  int Stop(Last last, int notStarted) {
    std::lock_guard<std::mutex> gate(gate_);
    if (lock_ == nullptr) return notStarted;
    int rc = KVZPLockMutex(&lock_, 0);
    if (rc != 0) return rc;
    if (count_ <= 0) {
      KVZPUnlockMutex(&lock_);
      return notStarted;
    }
    if (--count_ > 0) return KVZPUnlockMutex(&lock_);
    rc = KVZPUnlockMutex(&lock_);
    if (rc != 0) {
      KVZPUnlockMutex(&lock_);
      return rc;
    }
    stay_ = false;
    rc = last();
    if (rc != 0) {
      if (stay_) count_ = 1;
      return rc;
    }
    return KVZPDestroyMutex(&lock_);
  }

  // Within a first start or a last stop (the gate held).
  void LeaveUncounted() { uncounted_ = true; }
  void StayStarted() { stay_ = true; }

  // For tests: the step of the next first start answers `code` untried;
  // step 0 disarms.
  void FailStepOnce(int step, int code) {
    std::lock_guard<std::mutex> gate(gate_);
    failStep_ = step;
    failCode_ = code;
  }

 private:
  int Try(int step) {
    if (step != failStep_) return 0;
    failStep_ = 0;
    return failCode_;
  }

  std::mutex gate_;
  KVZP_MUTEX lock_ = nullptr;
  int32_t count_ = 0;
  bool uncounted_ = false;
  bool stay_ = false;
  int failStep_ = 0;
  int failCode_ = 0;
};

#endif
