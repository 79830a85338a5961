#include "watch/checked_files.h"

namespace {

// About 4 MiB at most.
constexpr size_t kMostRemembered = 50000;

bool Same(const struct timespec& a, const struct timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

}  // namespace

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
