// tarvix-scan --watch run as a program on real temporary trees: started in
// the background with its output in files, waited on by polling with a
// deadline, stopped by a signal. Skipped with a message where this kernel
// or this user has no fanotify.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "scanner_fixture.h"

namespace scanner {

// Whether `done()` became true within `seconds`, asked every few
// milliseconds.
bool WaitFor(const std::function<bool()>& done, int seconds = 30);

class WatchTest : public ScannerTest {
 protected:
  void SetUp() override;
  void TearDown() override;

 public:
  // Starts the watcher with `args` and waits until it says it is watching;
  // false (after a failed expectation) when it ended or never said so.
  bool StartWatch(std::vector<std::string> args, const Preload& preload = {});
  // Runs the watcher expecting it to end at once (it cannot start): its
  // status, or -2 after killing it when it did not end.
  int WatchThatEnds(std::vector<std::string> args);
  // Sends `signal` and waits for the end; its status, -1 when a signal ended
  // it, -3 when no watcher was running.
  int StopWatch(int signal = SIGTERM);
  // Waits for the running watcher to end by itself: its status, -1 when a
  // signal ended it, -2 after killing it when it did not end.
  int WaitEnd();
  // Sends `signal` to the running watcher: true when sent. With no watcher
  // running, nothing is sent and an expectation fails (a pid of -1 or 0
  // would reach every process, or every one in the group).
  bool Signal(int signal);
  // Waits until `path` is gone; an expectation fails when it stays.
  bool WaitGone(const std::string& path);
  // What the watcher wrote so far.
  std::string Out() const { return ReadWhole(base + "/watch.out"); }
  std::string Err() const { return ReadWhole(base + "/watch.err"); }

  pid_t watcher = -1;
  // When set, the watcher runs as this user, without groups.
  uid_t runAsUser = 0;
  // A folder beside the tree, on the same file system.
  std::string outside;

 private:
  void Launch(std::vector<std::string> args, const Preload& preload);
  // Whether the watcher has ended (its status kept).
  bool Ended();
  int status_ = 0;
};

}  // namespace scanner
