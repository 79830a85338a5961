#include "walk/quarantine_budget.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

#include "walk/quarantine_lock.h"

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
  std::vector<std::pair<std::string, int64_t>> files;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || name == kQuarantineLockName || name == own_.Name()) continue;
    if (IsRoomName(name)) {
      CountOthersRoom(dirfd(listing), name, &count->Taken, &underWay);
      continue;
    }
    struct stat info;
    if (fstatat(dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
      files.emplace_back(name, info.st_size);
  }
  closedir(listing);
  for (const auto& [name, size] : files) {
    if (underWay.count(name) == 0) count->Held += size;
  }
  return true;
}
