// What the watch remembers of the files it checked (those whose check said
// something, or whose look found them clean; see WatchLoop): each one's size
// and times as they were just before its check began. An event on a file that
// has not changed since (the same size, modification and change times) is
// nothing new: the file is not checked again, and what its check said (a
// removal that failed, a mailbox that could not be cut) is not said again.
// Any write, truncation or new name moves the change time on, so a file is
// checked again, once, for each change someone else makes; the watcher's own
// changes are no events at all. But the kernel stamps a change with a coarse
// clock, and some file systems keep whole seconds only: a change made within
// the tick of the state checked has the same times. So a state found clean
// is remembered only once its change time lies in a tick that was over
// before the check began (what was said of a file is not said again at an
// event of that same tick). Bounded: forgotten whole when full (a file forgotten is
// only checked once more).
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <mutex>
#include <unordered_map>

// The clock the kernel stamps file times with, now.
struct timespec FileClockNow();

// Whether a later change of a file whose change time is `changed` is sure
// to be stamped with another time, as seen on the file clock at `clock`:
// the tick of `changed` is over (on a file system that keeps whole seconds,
// or FAT's hundredths, its stamps have that tick). `tick` is the clock's.
bool ChangeTimeSettled(const struct timespec& changed, const struct timespec& clock, const struct timespec& tick);

class CheckedFiles {
 public:
  // The file as it was just before a whole check of it began, whose check
  // said something.
  void Checked(const struct stat& before);
  // The same for a check that found it clean, with the file clock read
  // before that state was taken.
  void CheckedClean(const struct stat& before, const struct timespec& clockBefore);
  // Whether the file is as it was before its last whole check.
  bool Unchanged(const struct stat& now);

 private:
  struct State {
    off_t Size;
    struct timespec Modified;
    struct timespec Changed;
  };
  struct KeyHash {
    size_t operator()(const std::pair<dev_t, ino_t>& key) const {
      return std::hash<ino_t>()(key.second) * 31 + std::hash<dev_t>()(key.first);
    }
  };

  std::mutex lock_;
  std::unordered_map<std::pair<dev_t, ino_t>, State, KeyHash> files_;
};
