#include "stop.h"

#include <errno.h>
#include <unistd.h>

#include <vector>

namespace kvzp_mask {

namespace {

// The signals whose default action ends the process without telling of a
// fault of its own: the terminal's and kill's, timers, I/O readiness,
// power, and the limits on file size and CPU time. SIGILL, SIGTRAP,
// SIGABRT, SIGBUS, SIGFPE, SIGSEGV and SIGSYS report a fault (or a
// debugger) and keep their default: a process in that state runs no more
// of its own code. The real-time signals follow.
struct Named {
  int sig;
  const char* name;
};
const Named kStopSignals[] = {
    {SIGHUP, "SIGHUP"},   {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"},   {SIGPIPE, "SIGPIPE"},
    {SIGALRM, "SIGALRM"}, {SIGTERM, "SIGTERM"}, {SIGUSR1, "SIGUSR1"},   {SIGUSR2, "SIGUSR2"},
    {SIGPROF, "SIGPROF"}, {SIGVTALRM, "SIGVTALRM"}, {SIGIO, "SIGIO"}, {SIGXCPU, "SIGXCPU"},
    {SIGXFSZ, "SIGXFSZ"},
#ifdef SIGPWR
    {SIGPWR, "SIGPWR"},
#endif
#ifdef SIGSTKFLT
    {SIGSTKFLT, "SIGSTKFLT"},
#endif
};

// Calls f for every stop signal.
template <typename F>
void ForEachStopSignal(F f) {
  for (const Named& n : kStopSignals) f(n.sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) f(sig);
}

// The first stop signal caught.
volatile sig_atomic_t gStopSignal = 0;
pthread_t gReadingThread;
volatile sig_atomic_t gStarting = 0;
// "kvzp_mask: stopped by <name>\n" by signal number, made before the
// signals are caught (a handler may not allocate).
std::vector<std::string> gStoppedMessages;

extern "C" void OnStopSignal(int sig) {
  if (gStarting != 0 && sig != SIGPIPE && sig != SIGXFSZ) {
    if (static_cast<size_t>(sig) < gStoppedMessages.size()) {
      const std::string& m = gStoppedMessages[static_cast<size_t>(sig)];
      ssize_t written = write(STDERR_FILENO, m.data(), m.size());
      (void)written;
    }
    _exit(128 + sig);
  }
  const int saved = errno;
  if (gStopSignal == 0) gStopSignal = sig;
  // Caught on another thread (a worker's write, or one a library started):
  // the reading thread gets it too, so that a read it is blocked in returns.
  if (!pthread_equal(pthread_self(), gReadingThread)) pthread_kill(gReadingThread, sig);
  errno = saved;
}

}  // namespace

int StopSignal() { return gStopSignal; }

std::string StopSignalName(int sig) {
  for (const Named& n : kStopSignals)
    if (n.sig == sig) return n.name;
  // As the shell names them: the lower half from SIGRTMIN up, the upper
  // half from SIGRTMAX down.
  if (sig >= SIGRTMIN && sig <= SIGRTMAX) {
    const int up = sig - SIGRTMIN, down = SIGRTMAX - sig;
    if (up <= (SIGRTMAX - SIGRTMIN) / 2) return up == 0 ? "SIGRTMIN" : "SIGRTMIN+" + std::to_string(up);
    return down == 0 ? "SIGRTMAX" : "SIGRTMAX-" + std::to_string(down);
  }
  return "signal " + std::to_string(sig);
}

void ProcessStopSignals(sigset_t* set) {
  sigemptyset(set);
  ForEachStopSignal([set](int sig) {
    if (sig != SIGPIPE && sig != SIGXFSZ) sigaddset(set, sig);
  });
}

void CatchStopSignals() {
  gReadingThread = pthread_self();
  ForEachStopSignal([](int sig) {
    if (gStoppedMessages.size() <= static_cast<size_t>(sig)) gStoppedMessages.resize(static_cast<size_t>(sig) + 1);
    gStoppedMessages[static_cast<size_t>(sig)] = "kvzp_mask: stopped by " + StopSignalName(sig) + "\n";
  });
  gStarting = 1;
  ForEachStopSignal([](int sig) {
    struct sigaction old = {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return;
    struct sigaction sa = {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
  });
}

void StartDone() { gStarting = 0; }

}  // namespace kvzp_mask
