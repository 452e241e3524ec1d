#include "stop.h"

#include <errno.h>

namespace kvzp_mask {

namespace {

// The first stop signal caught.
volatile sig_atomic_t gStopSignal = 0;
pthread_t gReadingThread;

extern "C" void OnStopSignal(int sig) {
  const int saved = errno;
  if (gStopSignal == 0) gStopSignal = sig;
  // Caught on another thread (a worker's write, or one a library started):
  // the reading thread gets it too, so that a read it is blocked in returns.
  if (!pthread_equal(pthread_self(), gReadingThread)) pthread_kill(gReadingThread, sig);
  errno = saved;
}

}  // namespace

int StopSignal() { return gStopSignal; }

const char* StopSignalName(int sig) {
  switch (sig) {
    case SIGHUP:
      return "SIGHUP";
    case SIGINT:
      return "SIGINT";
    case SIGQUIT:
      return "SIGQUIT";
    case SIGPIPE:
      return "SIGPIPE";
    case SIGTERM:
      return "SIGTERM";
    case SIGXFSZ:
      return "SIGXFSZ";
    default:
      return "a signal";
  }
}

void CatchStopSignals() {
  gReadingThread = pthread_self();
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGXFSZ}) {
    struct sigaction old = {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction sa = {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
  }
}

}  // namespace kvzp_mask
