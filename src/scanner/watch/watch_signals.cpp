/*
 * Signal handlers record a stop cause or a reopen request and then write one byte to a
 * non-blocking pipe. The watch loop waits on the read end of that pipe, and when it wakes it
 * drains the pipe and takes the reopen flag.
 */
#include "watch/watch_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "walk/stop_signals.h"

namespace {

std::atomic<bool> Reopen{false};
int WakeWrite = -1;

void Stop(int signal) {
  int none = 0;
  // Only the first stop signal's number is kept, because the exchange succeeds only while the
  // cause is still 0.
  StopCause().compare_exchange_strong(none, signal);
  WakeWatchLoop();
}

void AskReopen(int) {
  Reopen.store(true);
  WakeWatchLoop();
}

}  // namespace

void WakeWatchLoop() {
  // errno is saved and restored because a handler may interrupt code that is just about to read
  // it.
  const int saved = errno;
  // A full pipe is awake already.
  [[maybe_unused]] const ssize_t wrote = write(WakeWrite, "!", 1);
  errno = saved;
}

int CatchWatchSignals() {
  int ends[2];
  if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) return -1;
  WakeWrite = ends[1];
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = Stop;
  // As in a scan, a second SIGINT or SIGTERM ends the program at once.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  action.sa_handler = AskReopen;
  action.sa_flags = SA_RESTART;
  sigaction(SIGHUP, &action, nullptr);
  // With SIGPIPE ignored, a write to a closed reader fails with EPIPE instead of ending the
  // process.
  signal(SIGPIPE, SIG_IGN);
  return ends[0];
}

bool TakeReopenRequest(int wakeFd) {
  char drained[64];
  // The pipe is non-blocking, so this loop ends on EAGAIN once it is empty.
  while (read(wakeFd, drained, sizeof drained) > 0) {
  }
  return Reopen.exchange(false);
}
