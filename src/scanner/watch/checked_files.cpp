#include "watch/checked_files.h"

#include <time.h>

namespace {

// About 4 MiB at most.
constexpr size_t kMostRemembered = 50000;

constexpr long kNanoseconds = 1000000000;

bool Same(const struct timespec& a, const struct timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool Before(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// The tick of the file system that stamped `changed`, as far as its value
// tells: a stamp in whole seconds may come from one that keeps two-second
// ones (FAT), one in hundredths from one that keeps those (exFAT); a finer
// one is the clock's.
struct timespec StampTick(const struct timespec& changed, const struct timespec& clockTick) {
  if (changed.tv_nsec == 0) return {2, 0};
  if (changed.tv_nsec % (kNanoseconds / 100) == 0) return {0, kNanoseconds / 100};
  return clockTick;
}

struct timespec Add(struct timespec a, const struct timespec& b) {
  a.tv_sec += b.tv_sec;
  a.tv_nsec += b.tv_nsec;
  if (a.tv_nsec >= kNanoseconds) {
    a.tv_nsec -= kNanoseconds;
    ++a.tv_sec;
  }
  return a;
}

}  // namespace

struct timespec FileClockNow() {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return now;
}

bool ChangeTimeSettled(const struct timespec& changed, const struct timespec& clock, const struct timespec& tick) {
  const struct timespec stampTick = StampTick(changed, tick);
  // The longer of the two: a coarse file system's stamp, or the clock's tick.
  const struct timespec longer = Before(stampTick, tick) ? tick : stampTick;
  return !Before(clock, Add(changed, longer));
}

void CheckedFiles::CheckedClean(const struct stat& before, const struct timespec& clockBefore) {
  static const struct timespec tick = [] {
    struct timespec resolution {
      0, kNanoseconds / 100
    };
    clock_getres(CLOCK_REALTIME_COARSE, &resolution);
    return resolution;
  }();
  // A change within its tick would look like no change at all.
  if (ChangeTimeSettled(before.st_ctim, clockBefore, tick)) Checked(before);
}

void CheckedFiles::Checked(const struct stat& before) {
  std::lock_guard<std::mutex> hold(lock_);
  if (files_.size() >= kMostRemembered) files_.clear();
  files_[{before.st_dev, before.st_ino}] = {before.st_size, before.st_mtim, before.st_ctim};
}

bool CheckedFiles::Unchanged(const struct stat& now) {
  std::lock_guard<std::mutex> hold(lock_);
  const auto known = files_.find({now.st_dev, now.st_ino});
  return known != files_.end() && known->second.Size == now.st_size && Same(known->second.Modified, now.st_mtim) &&
         Same(known->second.Changed, now.st_ctim);
}
