#include "watch/event_queue.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Each ignored folder is a mark the kernel keeps, and keeps its folder in
// memory: a few hundred bytes each.
constexpr size_t kMostIgnoredFolders = 8192;

}  // namespace

EventQueue::~EventQueue() {
  if (fd_ >= 0) close(fd_);
}

bool EventQueue::Open(std::string* problem) {
  fd_ = fanotify_init(FAN_CLASS_NOTIF | FAN_CLOEXEC | FAN_NONBLOCK | FAN_REPORT_DFID_NAME, O_RDONLY | O_CLOEXEC);
  if (fd_ >= 0) return true;
  switch (errno) {
    case ENOSYS:
      *problem = "this kernel has no fanotify";
      break;
    case EPERM:
      *problem = "watching needs root (CAP_SYS_ADMIN)";
      break;
    case EINVAL:
      *problem = "this kernel's fanotify cannot name folders by handle (Linux 5.9 or later is needed)";
      break;
    default:
      *problem = std::string("cannot start fanotify: ") + std::strerror(errno);
  }
  return false;
}

bool EventQueue::MarkFileSystemOf(int fd, std::string* problem) {
  if (fanotify_mark(fd_, FAN_MARK_ADD | FAN_MARK_FILESYSTEM, WatchedEventMask(), fd, nullptr) == 0) return true;
  const int error = errno;
  if (error == EPERM) {
    *problem = "watching a whole file system needs root (CAP_SYS_ADMIN)";
  } else if (error == EOPNOTSUPP || error == ENODEV || error == EXDEV) {
    *problem = std::string("its file system cannot be watched whole by handle: ") + std::strerror(error);
  } else {
    *problem = std::string("cannot watch its file system: ") + std::strerror(error);
  }
  return false;
}

int EventQueue::Read(std::vector<WatchEvent>* events) {
  events->clear();
  ssize_t got;
  do {
    got = read(fd_, buffer_, sizeof buffer_);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return errno == EAGAIN ? 0 : -1;
  ReadWatchEvents(buffer_, static_cast<size_t>(got), getpid(), events);
  return got > 0 ? 1 : 0;
}

bool EventQueue::IgnoreFolder(int fd) {
  if (!canIgnore_) return false;
  if (ignored_ >= kMostIgnoredFolders) {
    HearAllFolders();
    return false;
  }
  // An ignore mask on a folder that covers its entries' events; it must
  // survive their writes, which would otherwise clear it.
  const unsigned flags = FAN_MARK_ADD | FAN_MARK_IGNORE | FAN_MARK_IGNORED_SURV_MODIFY;
  if (fanotify_mark(fd_, flags, WatchedEventMask() | FAN_EVENT_ON_CHILD, fd, nullptr) != 0) {
    canIgnore_ = errno != EINVAL;
    return false;
  }
  ++ignored_;
  return true;
}

void EventQueue::HearAllFolders() {
  if (ignored_ == 0) return;
  // Every mark on a folder or file goes; the marks of whole file systems stay.
  fanotify_mark(fd_, FAN_MARK_FLUSH, 0, AT_FDCWD, nullptr);
  ignored_ = 0;
}
