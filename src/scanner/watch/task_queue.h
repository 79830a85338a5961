// What the watch's loop leaves to one of its workers. Tasks wait per owner
// (the user whose file it is) and are taken in turn, one owner after the
// other, so that however many files one user makes, another's wait behind
// at most one task of hers; each owner's own keep their order. A file
// already waiting is not queued again. It is bounded: a worker held up makes
// the loop wait, or (see Waiting) keep what is not due yet, while the
// kernel's queue holds the events (its overflow answered by a walk), and
// memory and the folders that tasks keep open stay few.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <utility>

// A file by device and inode; {0, 0} for a task that is no file's (a walk).
using FileKey = std::pair<dev_t, ino_t>;

class TaskQueue {
 public:
  using Task = std::function<void()>;

  explicit TaskQueue(size_t most) : most_(most) {}

  // Queues `task` of `owner` for `file`, waiting while the queue is full;
  // false, dropping it, when that file is waiting already or the queue is
  // closed.
  bool Push(uid_t owner, FileKey file, Task task);
  // Waits for the next task, owners taken in turn; false once it is closed.
  bool Pop(Task* task);
  // How many tasks of `owner` wait, and whether the queue is full.
  size_t Waiting(uid_t owner);
  bool Full();
  // Ends it: waiting calls and later ones return, what is left is dropped.
  void Close();

 private:
  struct Queued {
    FileKey File;
    Task Work;
  };

  const size_t most_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::map<uid_t, std::deque<Queued>> waiting_;
  std::set<FileKey> files_;
  size_t count_ = 0;
  uid_t lastOwner_ = 0;
  bool closed_ = false;
};
