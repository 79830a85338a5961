// The 95/98/Me registries pointed out, by device and inode, so that each is
// pointed out once however often a scan meets it (through hard links) or a
// watch sees it change. Bounded, as all that a watch keeps for its whole
// life must be: when it is full, the one met least recently is forgotten,
// and is pointed out once more if it is met again.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <list>
#include <map>
#include <mutex>
#include <utility>

class SaidRegistries {
 public:
  using File = std::pair<dev_t, ino_t>;

  // Remembers at most `most` files.
  explicit SaidRegistries(size_t most) : most_(most) {}

  // Whether `file` is to be pointed out now: it was not remembered. It is
  // remembered from now on, as the one met last.
  bool FirstTime(File file);

 private:
  const size_t most_;
  std::mutex lock_;
  std::list<File> met_;  // the one met last first
  std::map<File, std::list<File>::iterator> known_;
};
