#include "watch/watch_loop.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine/signature.h"
#include "walk/stop_signals.h"
#include "watch/watch_signals.h"

namespace {

bool IsFolder(int at, const char* name, struct stat* info) {
  return fstatat(at, name, info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info->st_mode);
}

// Whether the open folder `fd` is the tmp/ of a maildir: beside new/ and cur/.
bool IsMaildirTmp(int fd) {
  struct stat self, tmp, other;
  return fstat(fd, &self) == 0 && IsFolder(fd, "../tmp", &tmp) && tmp.st_dev == self.st_dev &&
         tmp.st_ino == self.st_ino && IsFolder(fd, "../new", &other) && IsFolder(fd, "../cur", &other);
}

}  // namespace

bool WatchLoop::Run(int wakeFd, const std::function<void()>& reopenLog) {
  const bool listened = Listen(wakeFd, reopenLog);
  const int error = errno;
  // Nothing is checked once the watch is over: its record is closed next.
  worker_.Finish();
  errno = error;
  return listened;
}

bool WatchLoop::Listen(int wakeFd, const std::function<void()>& reopenLog) {
  while (StopCause().load() == 0) {
    pollfd waits[2] = {{queue_.Fd(), POLLIN, 0}, {wakeFd, POLLIN, 0}};
    if (poll(waits, 2, -1) < 0 && errno != EINTR) return false;
    if (TakeReopenRequest(wakeFd)) worker_.WhileIdle(reopenLog);
    int read = 0;
    while (StopCause().load() == 0 && (read = queue_.Read(&events_)) > 0) {
      for (const WatchEvent& event : events_) {
        if (StopCause().load() != 0) break;
        Handle(event);
      }
    }
    if (read < 0) return false;
  }
  return true;
}

void WatchLoop::Handle(const WatchEvent& event) {
  if (event.Kind == WatchEventKind::Overflow) {
    trees_.Forget();
    worker_.Hand([this] { Rescan(); });
    return;
  }
  // Where folders lie changes only when one moves.
  if (event.Kind == WatchEventKind::FolderMovedIn) trees_.Forget();
  const FolderRef folder = trees_.Locate(event.FileSystem, event.Handle);
  if (folder == nullptr) return;
  if (event.Kind == WatchEventKind::FolderMovedIn) {
    worker_.Hand([this, folder, name = std::string(event.Name)] { WalkMovedIn(*folder, name.c_str()); });
  } else if (!(mail_ && event.Kind == WatchEventKind::Written && IsMaildirTmp(folder->StartFd()))) {
    // The name ends in the queue's buffer with its zero.
    Check(folder, event.Name.data());
  }
}

void WatchLoop::Check(const FolderRef& folder, const char* name) {
  struct stat info;
  // Pipes, sockets, devices and links are never opened.
  if (fstatat(folder->StartFd(), name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) return;
  // A file of neither of the worm's sizes, not to be looked into, costs the
  // check only its size test: done here at once, it never waits behind a
  // removal nor wakes the worker.
  if (!looksInside_ && !IsSignatureSize(static_cast<uint64_t>(info.st_size))) {
    run_.File(*folder, folder->StartFd(), name, info);
    return;
  }
  worker_.Hand(
      [this, folder, name = std::string(name), info] { run_.File(*folder, folder->StartFd(), name.c_str(), info); });
}

void WatchLoop::WalkMovedIn(const OpenFolder& parent, const char* name) {
  const int fd = openat(parent.StartFd(), name, kFolderOpenFlags);
  struct stat info;
  if (fd < 0) return;  // gone again, or no folder any more
  if (fstat(fd, &info) != 0) {
    close(fd);
    return;
  }
  WalkTree(std::make_shared<const OpenFolder>(fd, parent.EntryPath(name) + "/", info), walk_, run_);
}

void WatchLoop::Rescan() {
  record_.Note("Event queue overflowed: scanning the watched trees");
  for (const FolderRef& root : trees_.Roots()) {
    if (StopCause().load() != 0) break;
    WalkTree(root, walk_, run_);
  }
}
