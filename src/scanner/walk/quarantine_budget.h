// What the quarantine may take of its disk. Anyone who can send mail can
// make the scanner copy what they chose into root's folder, and nothing
// empties it, so it holds at most a limit (the sizes of its files, copies
// and records, counted from the folder at start: it persists across runs)
// and leaves at least a floor of free space on its file system. Room for a
// copy is taken before the copy is made, under one lock, so that workers
// copying at once never pass the budget together.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

// A gibibyte: four of the largest copies the quarantine takes, or tens of
// thousands of messages of an ordinary size.
constexpr int64_t kDefaultQuarantineLimit = int64_t{1} << 30;
// Without a floor given, 5% of the file system stays free: as much as ext4
// keeps back for root, which a process of root's would otherwise use up.
constexpr int kDefaultFreePercent = 5;

struct QuarantineLimits {
  int64_t MostHeld = kDefaultQuarantineLimit;
  int64_t LeastFree = -1;  // below zero: kDefaultFreePercent of the file system
};

class QuarantineBudget {
 public:
  // Counts what the open quarantine `folder` holds. False with errno.
  bool Start(int folder, const QuarantineLimits& limits);

  // Takes room for `size` bytes under `name` (a copy and its record, the
  // record named NAME.origin). False when that would break the budget, even
  // after counting the folder again (someone may have emptied it since).
  bool Take(const std::string& name, int64_t size);
  // The copy taken under `name` is made: what it took is now held.
  void Held(const std::string& name);
  // The copy taken under `name` is not made, or was removed after all.
  void Give(const std::string& name);
  // A copy held before is removed.
  void Removed(int64_t size);

 private:
  // Whether `size` more bytes fit.
  bool Fits(int64_t size) const;
  // What the folder holds now, passing over copies under way.
  bool CountFolder();

  int folder_ = -1;
  QuarantineLimits limits_;
  std::mutex mutex_;
  int64_t held_ = 0;
  int64_t taken_ = 0;                        // by copies under way
  std::map<std::string, int64_t> underWay_;  // their names and sizes
};
