// The signals that stop a masking run: SIGHUP, SIGINT, SIGQUIT, SIGPIPE,
// SIGTERM and SIGXFSZ. The run stops at the next record, the provider
// instances are ended (a lookup's spill file goes with them), the temporary
// output is removed and the exit code is 128 + the signal.
#ifndef KVZP_MASK_STOP_H
#define KVZP_MASK_STOP_H

#include <pthread.h>
#include <signal.h>

#include <initializer_list>

namespace kvzp_mask {

// The signal that stopped the run; 0 while none has.
int StopSignal();

// The signal's name ("SIGTERM").
const char* StopSignalName(int sig);

// Catches the stop signals (one ignored at start stays ignored). Without
// SA_RESTART a blocked read or write returns EINTR and sees the flag; a
// write past the file size limit or into a closed pipe returns EFBIG or
// EPIPE instead of ending the process.
void CatchStopSignals();

// Keeps the stop signals sent to the process (SIGHUP, SIGINT, SIGQUIT,
// SIGTERM) off the threads started while it lives, so that they reach the
// reading thread. SIGPIPE and SIGXFSZ go to the thread whose write raised
// them and stay unblocked: they set the flag there.
class StopSignalsBlocked {
 public:
  StopSignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) sigaddset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~StopSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

}  // namespace kvzp_mask

#endif
