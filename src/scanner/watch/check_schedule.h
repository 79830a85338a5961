// The looks into files that the watch puts off: a file still being written
// (looked into once its writes have stopped for a quiet time, or after the
// longest put-off however often it is written), a file in a maildir's tmp/
// (left to its delivery agent for a grace time after its last write), and a
// mailbox whose locks another program held (tried again a little later).
// Each file waits once, by device and inode, whatever number of events it
// has; what is kept is its folder's handle and its name, never an open
// folder, so that many waiting files cost no descriptors. Each owner's files
// are bounded, as their looks on the worker are, so that one user's flood
// never refuses another's look; and ordered by when they are due, so that
// finding the due ones costs a few steps each, however many wait.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "watch/task_queue.h"

using Clock = std::chrono::steady_clock;

struct PutOff {
  uint64_t FileSystem = 0;
  std::string Handle;  // its folder's
  std::string Name;
  uid_t Owner = 0;
  FileKey File;
  int Tries = 0;  // how often its mailbox's locks were found held
};

class CheckSchedule {
 public:
  // A few bytes each: a flood of files costs little before it is refused.
  static constexpr size_t kMostWaiting = 100000;
  static constexpr size_t kMostWaitingPerOwner = 10000;

  // Puts `file` off by `delay` from now, but no later than `longest` after
  // it was first put off (while it waited). False when too many files of
  // its owner, or in all, wait already: it is not kept.
  bool Put(PutOff file, Clock::duration delay, Clock::duration longest);
  // Takes the files that are due, earliest first, as long as `room` says
  // their owner has room for one more; once it says no, that owner's files
  // wait on and he is not asked again.
  std::vector<PutOff> TakeDue(const std::function<bool(uid_t owner)>& room);
  // How long until the next one is due (0: due now), or -1 when none waits,
  // in milliseconds. `dueWaitForRoom`: those due already wait for room,
  // and only the others count.
  int MillisecondsToNext(bool dueWaitForRoom);

 private:
  struct Waiting {
    PutOff File;
    Clock::time_point First;
    Clock::time_point Due;
  };
  using Files = std::map<FileKey, Waiting>;

  // With the lock held: a file added to every index, or taken out of them.
  void Add(Waiting waiting);
  PutOff Remove(Files::iterator at);

  std::mutex lock_;
  Files waiting_;
  // Each owner's files by when they are due; each owner by when his first
  // is due; and every file's due time.
  std::map<uid_t, std::set<std::pair<Clock::time_point, FileKey>>> owners_;
  std::set<std::pair<Clock::time_point, uid_t>> firstDue_;
  std::multiset<Clock::time_point> dueTimes_;
};
