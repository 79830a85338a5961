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

// How often `part` occurs in `text`, each occurrence after the last one's end.
size_t Count(const std::string& text, const std::string& part);

// A message (Message-ID `id`) with the program file attached, in base64.
std::string InfectedMessage(const std::string& id = "m1@example.org");
// A clean message of about `bodyBytes` of text.
std::string CleanMessage(const std::string& id, size_t bodyBytes = 200);
// `message` as an mbox holds it: after its "From " line, with an empty line after it.
std::string MboxMessage(const std::string& message);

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
  // Moves the tree and the folder beside it onto a file system of their own
  // (a tmpfs, gone at the end), where no other program writes: the
  // watcher's mark is the whole file system's, and what others write
  // elsewhere would keep it from resting.
  void TreeOnItsOwnFileSystem();
  // The same on an ext2 image whose times are whole seconds (as on a file
  // system that keeps no finer ones): "" when done, else why it cannot be.
  std::string TreeOnAFileSystemOfWholeSeconds();
  // The watcher's processor time so far, in clock ticks; -1 when unknown.
  long ProcessorTicks() const;
  // Waits until the watcher is idle: its processor time and what it wrote
  // (output, errors, log) unchanged for a second. An expectation fails when
  // it keeps working.
  bool WaitIdle();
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
  std::string mounted_;
};

}  // namespace scanner
