#include "walk/folder_pool.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace {

// Enough to walk wide trees without ever taking a folder again; a deep one
// costs a few more opens, never more memory in the kernel.
constexpr size_t kMostKept = 1024;

bool IsSame(int fd, const OpenFolder& folder) {
  struct stat info;
  return fstat(fd, &info) == 0 && info.st_dev == folder.Device() && info.st_ino == folder.Inode();
}

}  // namespace

size_t FolderPool::BoundFor(int jobs) {
  const size_t workers = static_cast<size_t>(jobs);
  // Each worker holds at most two leases: a folder and its child.
  const size_t least = 2 * workers + 2;
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::max(least, kMostKept);
  // The standard streams, the log, the quarantine, and each worker's file
  // being checked, looked into or moved.
  const size_t others = 16 + 3 * workers;
  const size_t room = limit.rlim_cur > others ? limit.rlim_cur - others : 0;
  return std::max(least, std::min(room, kMostKept));
}

FolderRef FolderPool::Adopt(FolderRef parent, std::string name, const struct stat& info, int fd) {
  FolderRef folder = std::make_shared<const OpenFolder>(std::move(parent), std::move(name), info, fd, this);
  std::lock_guard<std::mutex> hold(lock_);
  ++open_;
  folder->leases_ = 1;
  Evict();
  return folder;
}

int FolderPool::Take(const OpenFolder& folder, const OpenFolder* child, LostFolder* lost) {
  if (folder.pool_ == nullptr) return folder.fd_;  // a walk's start: always open
  std::lock_guard<std::mutex> hold(lock_);
  if (folder.fd_ >= 0) {
    if (folder.leases_++ == 0) Unlink(folder);
    return folder.fd_;
  }
  int fd = -1;
  if (child != nullptr && child->parent_.get() == &folder && child->fd_ >= 0 && !folder.lost_) {
    fd = ThroughDotDot(folder, *child);
  }
  if (fd < 0) fd = ByName(folder, lost);
  if (fd < 0) return -1;
  Kept(folder, fd, true);
  Evict();
  return fd;
}

void FolderPool::Give(const OpenFolder& folder) {
  if (folder.pool_ == nullptr) return;
  std::lock_guard<std::mutex> hold(lock_);
  if (--folder.leases_ > 0) return;
  LinkNewest(folder);
  Evict();
}

void FolderPool::Forget(const OpenFolder& folder) {
  std::lock_guard<std::mutex> hold(lock_);
  if (folder.fd_ < 0) return;
  if (folder.leases_ == 0) Unlink(folder);
  close(folder.fd_);
  --open_;
}

int FolderPool::ThroughDotDot(const OpenFolder& folder, const OpenFolder& child) {
  const int fd = openat(child.fd_, "..", kFolderOpenFlags);
  if (fd >= 0 && IsSame(fd, folder)) return fd;
  // The child moved elsewhere: its ".." is another folder.
  if (fd >= 0) close(fd);
  return -1;
}

int FolderPool::ByName(const OpenFolder& folder, LostFolder* lost) {
  // The way down from the nearest open ancestor; a walk's start always is.
  std::vector<const OpenFolder*> way;
  for (const OpenFolder* at = &folder; at->fd_ < 0; at = at->parent_.get()) {
    if (at->lost_) {
      *lost = {at, 0, false};
      return -1;
    }
    way.push_back(at);
  }
  int from = way.back()->parent_->fd_;
  for (size_t i = way.size(); i-- > 0;) {
    const OpenFolder& step = *way[i];
    const int fd = openat(from, step.name_.c_str(), kFolderOpenFlags);
    const int error = errno;
    if (fd >= 0 && IsSame(fd, step)) {
      if (i == 0) return fd;
      // Kept for the next time, within the bound: as the newest of those
      // nobody holds, it is closed last.
      Kept(step, fd, false);
      Evict();
      from = fd;
      continue;
    }
    if (fd >= 0) close(fd);
    // Gone, or a link, a file or another folder in its place: it changed.
    const bool changed = fd >= 0 || error == ENOENT || error == ENOTDIR || error == ELOOP;
    step.lost_ = true;
    *lost = {&step, changed ? 0 : error, true};
    return -1;
  }
  return -1;
}

void FolderPool::Kept(const OpenFolder& folder, int fd, bool leased) {
  folder.fd_ = fd;
  ++open_;
  if (leased) {
    folder.leases_ = 1;
  } else {
    LinkNewest(folder);
  }
}

void FolderPool::LinkNewest(const OpenFolder& folder) {
  folder.older_ = newest_;
  folder.newer_ = nullptr;
  (newest_ != nullptr ? newest_->newer_ : oldest_) = &folder;
  newest_ = &folder;
}

void FolderPool::Unlink(const OpenFolder& folder) {
  (folder.older_ != nullptr ? folder.older_->newer_ : oldest_) = folder.newer_;
  (folder.newer_ != nullptr ? folder.newer_->older_ : newest_) = folder.older_;
  folder.older_ = nullptr;
  folder.newer_ = nullptr;
}

void FolderPool::Evict() {
  while (open_ > bound_ && oldest_ != nullptr) {
    const OpenFolder& folder = *oldest_;
    Unlink(folder);
    close(folder.fd_);
    folder.fd_ = -1;
    --open_;
  }
}
