// The lock every run that shares a quarantine takes to count it and take
// room in it (a watch and the daily scan may share one): a file of root's in
// the folder, mode 0600 so that no one else can open it and hold the lock
// for ever, locked with flock and removed as it is let go, so the folder
// keeps nothing of it. A run killed while it holds the lock leaves the file
// unlocked, and the next one takes it. Threads of one run take it in turn
// under their own mutex: the lock is held by one open file, not one thread.
#pragma once

// The lock's name in the quarantine.
constexpr char kQuarantineLockName[] = ".budget-lock";

class QuarantineLock {
 public:
  QuarantineLock() = default;
  QuarantineLock(const QuarantineLock&) = delete;
  QuarantineLock& operator=(const QuarantineLock&) = delete;
  ~QuarantineLock();

  // Waits for the lock of the open quarantine `folder`. False with errno.
  bool Take(int folder);

 private:
  int folder_ = -1;
  int fd_ = -1;
};
