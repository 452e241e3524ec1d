#include "stop.h"

#include <errno.h>

#include <initializer_list>

namespace kvzp_mask {

namespace {

// SIGINT or SIGTERM, once caught: the run stops at the next record, the
// provider instances are ended (a lookup's spill file goes with them), the
// temporary output is removed and the exit code is 128 + the signal.
volatile sig_atomic_t gStopSignal = 0;
pthread_t gReadingThread;

extern "C" void OnStopSignal(int sig) {
  const int saved = errno;
  if (gStopSignal == 0) gStopSignal = sig;
  // Caught on another thread (one a library started): the reading thread
  // gets it too, so that a read it is blocked in returns.
  if (!pthread_equal(pthread_self(), gReadingThread)) pthread_kill(gReadingThread, sig);
  errno = saved;
}

}  // namespace

int StopSignal() { return gStopSignal; }

// Catches SIGINT and SIGTERM (one ignored at start stays ignored). Without
// SA_RESTART a blocked read or write returns EINTR and sees the flag.
void CatchStopSignals() {
  gReadingThread = pthread_self();
  for (int sig : {SIGINT, SIGTERM}) {
    struct sigaction old = {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction sa = {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
  }
}

}  // namespace kvzp_mask
