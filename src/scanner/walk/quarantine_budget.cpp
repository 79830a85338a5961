#include "walk/quarantine_budget.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <utility>

#include "walk/quarantine_lock.h"

namespace {

// At most this many sizes are kept (a few MiB); the others are asked each time.
constexpr size_t kMostKnown = 100000;

}  // namespace

bool QuarantineBudget::Start(int folder, const QuarantineLimits& limits) {
  folder_ = folder;
  limits_ = limits;
  if (limits_.LeastFree < 0) {
    struct statvfs disk;
    if (fstatvfs(folder_, &disk) != 0) return false;
    limits_.LeastFree = static_cast<int64_t>(disk.f_blocks * disk.f_frsize / 100 * kDefaultFreePercent);
  }
  // The rooms of runs that are gone go now, not at this run's first copy
  // (there may be none); a folder that cannot be counted yet fails a copy.
  std::lock_guard<std::mutex> one(mutex_);
  QuarantineLock lock;
  Count count;
  if (lock.Take(folder_)) CountFolder(&count);
  return true;
}

bool QuarantineBudget::Take(const std::vector<std::string>& names, int64_t size, std::string* why) {
  std::lock_guard<std::mutex> one(mutex_);
  QuarantineLock lock;
  Count count;
  if (!lock.Take(folder_) || !CountFolder(&count)) return (*why = std::strerror(errno)), false;
  if (!Fits(count, size)) return (*why = kQuarantineFull), false;
  underWay_[names.front()] = {size, names};
  if (own_.Write(folder_, underWay_)) return true;
  *why = std::strerror(errno);
  underWay_.erase(names.front());
  own_.Write(folder_, underWay_);
  return false;
}

void QuarantineBudget::Release(const std::string& first) {
  std::lock_guard<std::mutex> one(mutex_);
  if (underWay_.erase(first) == 0) return;
  // Without the lock the room file stays as it was, and other runs count
  // more than is taken: that errs on the side of the disk.
  QuarantineLock lock;
  if (lock.Take(folder_)) own_.Write(folder_, underWay_);
}

bool QuarantineBudget::Fits(const Count& count, int64_t size) const {
  // Written so that no sum can overflow, whatever limits were given.
  if (size > limits_.MostHeld - count.Held - count.Taken) return false;
  struct statvfs disk;
  if (fstatvfs(folder_, &disk) != 0) return false;
  // Files under way count in full: what of them is written already is
  // counted twice, which errs on the side of the disk.
  const int64_t free = static_cast<int64_t>(disk.f_bavail * disk.f_frsize);
  return free - count.Taken - size >= limits_.LeastFree;
}

bool QuarantineBudget::CountFolder(Count* count) {
  const int fd = openat(folder_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* listing = fd >= 0 ? fdopendir(fd) : nullptr;
  if (listing == nullptr) {
    if (fd >= 0) close(fd);
    return false;
  }
  // The files room is taken for count by that room, not by what of them is
  // written yet.
  std::set<std::string> underWay;
  for (const auto& [first, room] : underWay_) {
    count->Taken += room.Size;
    underWay.insert(room.Names.begin(), room.Names.end());
  }
  const unsigned now = ++counts_;
  std::map<std::string, int64_t> notKept;  // past kMostKnown
  std::string name;
  while (const dirent* entry = readdir(listing)) {
    name.assign(entry->d_name);
    if (name == "." || name == ".." || name == kQuarantineLockName || name == own_.Name()) continue;
    if (IsRoomName(name)) {
      CountOthersRoom(dirfd(listing), name, &count->Taken, &underWay);
      continue;
    }
    const auto was = known_.find(name);
    if (was != known_.end() && was->second.Inode == entry->d_ino) {
      was->second.Count = now;
      count->Held += was->second.Size;
      continue;
    }
    struct stat info;
    if (fstatat(dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
    count->Held += info.st_size;
    if (was != known_.end()) {
      was->second = {info.st_ino, info.st_size, now};
    } else if (known_.size() < kMostKnown) {
      known_.emplace(name, Known{info.st_ino, info.st_size, now});
    } else {
      notKept.emplace(name, info.st_size);
    }
  }
  closedir(listing);
  // What is under way is counted by its room, and is not known next time:
  // it grows. Nor is what is gone.
  for (const std::string& file : underWay) {
    const auto was = known_.find(file);
    if (was != known_.end()) {
      if (was->second.Count == now) count->Held -= was->second.Size;
      known_.erase(was);
    }
    const auto other = notKept.find(file);
    if (other != notKept.end()) count->Held -= other->second;
  }
  for (auto at = known_.begin(); at != known_.end();) {
    at = at->second.Count == now ? std::next(at) : known_.erase(at);
  }
  return true;
}
