#include "walk/stop_signals.h"

#include <signal.h>

#include <initializer_list>

namespace {

std::atomic<int> Cause{0};
static_assert(std::atomic<int>::is_always_lock_free, "the flag is raised from a signal handler");

void RaiseStop(int signal) {
  int none = 0;
  Cause.compare_exchange_strong(none, signal);
}

}  // namespace

std::atomic<int>& StopCause() { return Cause; }

void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = RaiseStop;
  sigemptyset(&action.sa_mask);
  // The first signal stops the scan; the next one of the same kind takes its
  // usual effect and ends the program at once.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
}
