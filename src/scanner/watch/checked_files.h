// What the watch remembers of the files it checked (those whose check said
// something, or whose look found them clean; see WatchLoop): each one's size
// and times as they were just before its check began. An event on a file that
// has not changed since (the same size, modification and change times) is
// nothing new: the file is not checked again, and what its check said (a
// removal that failed, a mailbox that could not be cut) is not said again.
// Any write, truncation or new name moves the change time on, so a file is
// checked again, once, for each change someone else makes; the watcher's own
// changes are no events at all. Bounded: forgotten whole when full (a file
// forgotten is only checked once more).
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <mutex>
#include <unordered_map>

class CheckedFiles {
 public:
  // The file as it was just before a whole check of it began.
  void Checked(const struct stat& before);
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
