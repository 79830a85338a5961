// The locks Debian's mail programs take on an mbox before they change it:
// the dotlock MAILBOX.lock (made the NFS-safe way: a file of a name of our
// own, hard-linked to the lock's name, which is ours only if the link count
// then says two) and a kernel write lock (fcntl) on the mailbox itself. Both
// are waited for only until a deadline, and a lock that another program
// holds is never broken, however old it looks: its holder may still be
// writing. A lock this program leaves behind when it is killed holds our
// process number, so mail programs that check it know it is stale.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <string>

// How long a scan waits for a mailbox's locks: mail programs hold them for
// moments. (A watch never waits: it tries again later.)
constexpr std::chrono::seconds kMailLockWait{10};

// How long a lock is waited for: until the deadline (a deadline passed
// already: one try), or until `Stop` (when not null) is raised, as it is
// when the run is to stop. `Held` (when not null) is set when another
// program held a lock all through the wait: worth trying again later.
struct LockWait {
  std::chrono::steady_clock::time_point Deadline;
  const std::atomic<int>* Stop = nullptr;
  bool* Held = nullptr;
};

class DotLock {
 public:
  DotLock() = default;
  DotLock(const DotLock&) = delete;
  DotLock& operator=(const DotLock&) = delete;
  // Removes the lock if it is still ours.
  ~DotLock();

  // Takes `mailbox`.lock in `folder`. False, with the reason, when it is
  // not ours within `wait` or cannot be made.
  bool Take(int folder, const std::string& mailbox, const LockWait& wait, std::string* why);

 private:
  int folder_ = -1;
  std::string name_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

// Whether another program holds `mailbox`'s locks in `folder` now: its
// dotlock is there, or a kernel lock is on some of it. A look, not a lock:
// nothing is taken, the mailbox is opened for reading only.
bool MailboxLocked(int folder, const std::string& mailbox);

// A write lock on all of the open file `fd`, dropped when it is closed.
// False, with the reason, when another program holds a lock on it all
// through `wait`.
bool LockWholeFile(int fd, const LockWait& wait, std::string* why);
