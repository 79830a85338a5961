#include "walk/quarantine_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

int LockWhole(int fd) {
  int locked;
  do {
    locked = flock(fd, LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  return locked;
}

}  // namespace

QuarantineLock::~QuarantineLock() {
  if (fd_ < 0) return;
  // The caller's errno is kept.
  const int error = errno;
  // Removed while still locked: whoever waits for this file finds it gone
  // and makes a new one.
  unlinkat(folder_, kQuarantineLockName, 0);
  close(fd_);
  errno = error;
}

bool QuarantineLock::Take(int folder) {
  folder_ = folder;
  for (;;) {
    const int fd = openat(folder, kQuarantineLockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    struct stat held, named;
    if (LockWhole(fd) != 0 || fstat(fd, &held) != 0) {
      const int error = errno;
      close(fd);
      errno = error;
      return false;
    }
    const bool there = fstatat(folder, kQuarantineLockName, &named, AT_SYMLINK_NOFOLLOW) == 0;
    if (there && held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      fd_ = fd;
      return true;
    }
    const int error = errno;
    close(fd);
    // Locked, but no longer the file at the name: the run before let it go
    // while this one waited. Its successor, or a new one, is tried.
    if (!there && error != ENOENT) {
      errno = error;
      return false;
    }
  }
}
