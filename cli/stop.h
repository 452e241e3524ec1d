// SIGINT and SIGTERM stop a masking run: the run stops at the next record,
// the provider instances are ended (a lookup's spill file goes with them),
// the temporary output is removed and the exit code is 128 + the signal.
#ifndef KVZP_MASK_STOP_H
#define KVZP_MASK_STOP_H

#include <pthread.h>
#include <signal.h>

namespace kvzp_mask {

// The signal that stopped the run; 0 while none has.
int StopSignal();

// Catches SIGINT and SIGTERM (one ignored at start stays ignored). Without
// SA_RESTART a blocked read or write returns EINTR and sees the flag.
void CatchStopSignals();

// Keeps SIGINT and SIGTERM off the threads started while it lives, so that
// they reach the reading thread.
class StopSignalsBlocked {
 public:
  StopSignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~StopSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

}  // namespace kvzp_mask

#endif
