// What the quarantine may take of its disk. Anyone who can send mail can
// make the scanner copy what they chose into root's folder, and nothing
// empties it, so it holds at most a limit (the sizes of its files: copies,
// records and a cut's journal) and leaves at least a floor of free space on
// its file system. The budget is the folder's, not a run's: a watch and the
// daily scan may share one quarantine. Room for a file is taken before the
// file is written, under a lock that every run takes (quarantine_lock.h),
// counting what the folder holds then and the room that runs (this one's
// workers and other runs) have taken for files not yet written
// (quarantine_rooms.h), so that no two ever pass the budget together.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "walk/quarantine_rooms.h"

// A gibibyte: four of the largest copies the quarantine takes, or tens of
// thousands of messages of an ordinary size.
constexpr int64_t kDefaultQuarantineLimit = int64_t{1} << 30;
// Without a floor given, 5% of the file system stays free: as much as ext4
// keeps back for root, which a process of root's would otherwise use up.
constexpr int kDefaultFreePercent = 5;
// Why a file that would break the budget is not written.
constexpr char kQuarantineFull[] = "quarantine full";

struct QuarantineLimits {
  int64_t MostHeld = kDefaultQuarantineLimit;
  int64_t LeastFree = -1;  // below zero: kDefaultFreePercent of the file system
};

class QuarantineBudget {
 public:
  // The budget of the open quarantine `folder`, counted each time room is
  // taken; the rooms of runs that are gone are removed. False with errno
  // when its file system cannot be told.
  bool Start(int folder, const QuarantineLimits& limits);

  // Takes room for `size` bytes to be written under `names` (a copy and its
  // record NAME.origin; a cut's journal and its next version), counted in
  // full until Release. False, with the reason (kQuarantineFull when that
  // would break the budget), when not.
  bool Take(const std::vector<std::string>& names, int64_t size, std::string* why);
  // The files taken for under `first`, their first name, are written (or
  // not, or removed): what is there of them is counted from the folder.
  void Release(const std::string& first);

 private:
  struct Count {
    int64_t Held = 0;   // by the files in the folder
    int64_t Taken = 0;  // by files not written yet, this run's and others'
  };
  // Counts the folder under its lock.
  bool CountFolder(Count* count);
  // Whether `size` more bytes fit.
  bool Fits(const Count& count, int64_t size) const;

  // The sizes of the files counted last time, by name, with their inode
  // numbers: a name that still names the same inode is not asked again. A
  // file is written whole under its room, so once counted its size stays;
  // an outbreak that fills the folder with tens of thousands of copies
  // then costs each new copy a listing, not a stat of every file.
  struct Known {
    ino_t Inode;
    int64_t Size;
    unsigned Count;  // the count that last saw it
  };
  std::unordered_map<std::string, Known> known_;
  unsigned counts_ = 0;

  int folder_ = -1;
  QuarantineLimits limits_;
  std::mutex mutex_;
  std::map<std::string, Room> underWay_;  // by first name
  OwnRoom own_;
};
