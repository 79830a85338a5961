#include "walk/quarantine_budget.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstring>

namespace {

constexpr char kRecordEnd[] = ".origin";

// The copy a name in the quarantine belongs to: itself, or the copy whose
// record it is.
std::string CopyOf(const std::string& name) {
  const size_t end = sizeof kRecordEnd - 1;
  if (name.size() > end && name.compare(name.size() - end, end, kRecordEnd) == 0)
    return name.substr(0, name.size() - end);
  return name;
}

}  // namespace

bool QuarantineBudget::Start(int folder, const QuarantineLimits& limits) {
  folder_ = folder;
  limits_ = limits;
  if (limits_.LeastFree < 0) {
    struct statvfs disk;
    if (fstatvfs(folder_, &disk) != 0) return false;
    limits_.LeastFree = static_cast<int64_t>(disk.f_blocks * disk.f_frsize / 100 * kDefaultFreePercent);
  }
  std::lock_guard<std::mutex> one(mutex_);
  return CountFolder();
}

bool QuarantineBudget::Take(const std::string& name, int64_t size) {
  std::lock_guard<std::mutex> one(mutex_);
  if (!Fits(size) && (!CountFolder() || !Fits(size))) return false;
  underWay_[name] = size;
  taken_ += size;
  return true;
}

void QuarantineBudget::Held(const std::string& name) {
  std::lock_guard<std::mutex> one(mutex_);
  const auto found = underWay_.find(name);
  if (found == underWay_.end()) return;
  held_ += found->second;
  taken_ -= found->second;
  underWay_.erase(found);
}

void QuarantineBudget::Give(const std::string& name) {
  std::lock_guard<std::mutex> one(mutex_);
  const auto found = underWay_.find(name);
  if (found == underWay_.end()) return;
  taken_ -= found->second;
  underWay_.erase(found);
}

void QuarantineBudget::Removed(int64_t size) {
  std::lock_guard<std::mutex> one(mutex_);
  held_ = held_ > size ? held_ - size : 0;
}

bool QuarantineBudget::Fits(int64_t size) const {
  // Written so that no sum can overflow, whatever limits were given.
  if (size > limits_.MostHeld - held_ - taken_) return false;
  struct statvfs disk;
  if (fstatvfs(folder_, &disk) != 0) return false;
  // Copies under way count in full: what of them is written already is
  // counted twice, which errs on the side of the disk.
  const int64_t free = static_cast<int64_t>(disk.f_bavail * disk.f_frsize);
  return free - taken_ - size >= limits_.LeastFree;
}

bool QuarantineBudget::CountFolder() {
  const int fd = openat(folder_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* listing = fd >= 0 ? fdopendir(fd) : nullptr;
  if (listing == nullptr) {
    if (fd >= 0) close(fd);
    return false;
  }
  int64_t held = 0;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || underWay_.count(CopyOf(name)) != 0) continue;
    struct stat info;
    if (fstatat(dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
      held += info.st_size;
  }
  closedir(listing);
  held_ = held;
  return true;
}
