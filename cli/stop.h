// The signals that stop a masking run: every signal whose default action
// ends the process and that tells of no fault of the process itself (see
// CatchStopSignals). The run stops at the next record, the provider
// instances are ended, the temporary output is removed and the exit code is
// 128 + the signal. A lookup's spill file has no name, so it goes with the
// process however it ends, also by the quick exit while starting.
#ifndef KVZP_MASK_STOP_H
#define KVZP_MASK_STOP_H

#include <pthread.h>
#include <signal.h>

#include <string>

namespace kvzp_mask {

// The signal that stopped the run; 0 while none has.
int StopSignal();

// The signal's name ("SIGTERM", "SIGRTMIN+2", "SIGRTMAX-1").
std::string StopSignalName(int sig);

// Catches the stop signals (one ignored at start stays ignored). Without
// SA_RESTART a blocked read or write returns EINTR and sees the flag; a
// write past the file size limit or into a closed pipe returns EFBIG or
// EPIPE instead of ending the process.
// Until StartDone the run is starting: a start may wait without end (a
// library or a data source that does not answer) and has written nothing,
// so a stop signal sent to the process ends it at once, with the message
// and the exit code of a stopped run.
void CatchStopSignals();

// The run is started: from here a stop signal stops it at its next record.
void StartDone();

// The stop signals sent to the process as a whole (all but SIGPIPE and
// SIGXFSZ, which go to the thread whose write raised them).
void ProcessStopSignals(sigset_t* set);

// Keeps the stop signals sent to the process off the threads started while
// it lives, so that they reach the reading thread. SIGPIPE and SIGXFSZ stay
// unblocked: they set the flag on the thread whose write raised them.
class StopSignalsBlocked {
 public:
  StopSignalsBlocked() {
    sigset_t set;
    ProcessStopSignals(&set);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~StopSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

}  // namespace kvzp_mask

#endif
