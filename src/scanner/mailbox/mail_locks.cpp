#include "mailbox/mail_locks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <thread>

namespace {

// How often a held lock is looked at again.
constexpr std::chrono::milliseconds kRetryEvery{50};

std::string Reason(const std::string& what, int error) { return what + ": " + std::strerror(error); }

// Says that a lock was held all through `wait`.
void Held(const LockWait& wait) {
  if (wait.Held != nullptr) *wait.Held = true;
}

// Waits before the next try; false when the wait is over.
bool WaitAgain(const LockWait& wait) {
  if (wait.Stop != nullptr && wait.Stop->load() != 0) return false;
  if (std::chrono::steady_clock::now() + kRetryEvery > wait.Deadline) return false;
  std::this_thread::sleep_for(kRetryEvery);
  return true;
}

}  // namespace

DotLock::~DotLock() {
  if (folder_ < 0) return;
  // Only our own lock: another program may have broken ours as stale and
  // taken its own since.
  struct stat there;
  if (fstatat(folder_, name_.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && there.st_dev == device_ &&
      there.st_ino == inode_) {
    unlinkat(folder_, name_.c_str(), 0);
  }
}

bool DotLock::Take(int folder, const std::string& mailbox, const LockWait& wait, std::string* why) {
  const std::string name = mailbox + ".lock";
  const std::string own = "." + mailbox + ".lock-" + std::to_string(getpid());
  if (own.size() > NAME_MAX) return (*why = "the mailbox's name is too long for a lock file"), false;
  unlinkat(folder, own.c_str(), 0);  // left by a process of the same number
  const int fd = openat(folder, own.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return (*why = Reason("cannot make a lock file", errno)), false;
  const std::string pid = std::to_string(getpid()) + "\n";
  struct stat mine;
  const bool written = write(fd, pid.data(), pid.size()) == static_cast<ssize_t>(pid.size()) && fstat(fd, &mine) == 0;
  bool locked = false;
  int error = written ? 0 : errno;
  while (written) {
    const bool linked = linkat(folder, own.c_str(), folder, name.c_str(), 0) == 0;
    error = errno;
    // Over NFS the link may be made though the call says it failed: the
    // link count tells.
    struct stat now;
    if (fstat(fd, &now) == 0 && now.st_nlink == 2) {
      locked = true;
      break;
    }
    if (!linked && error != EEXIST) break;
    error = 0;
    if (!WaitAgain(wait)) break;
  }
  close(fd);
  unlinkat(folder, own.c_str(), 0);
  if (!locked) {
    if (error == 0) Held(wait);
    *why = error != 0 ? Reason("cannot make the lock " + name, error) : name + " is held by another program";
    return false;
  }
  folder_ = folder;
  name_ = name;
  device_ = mine.st_dev;
  inode_ = mine.st_ino;
  return true;
}

bool LockWholeFile(int fd, const LockWait& wait, std::string* why) {
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  for (;;) {
    // A lock of the open file, not of the process: one the process would
    // drop when it closes any other descriptor of the mailbox (a parser's).
    if (fcntl(fd, F_OFD_SETLK, &whole) == 0) return true;
    if (errno != EACCES && errno != EAGAIN && errno != EINTR) {
      *why = Reason("cannot lock the mailbox", errno);
      return false;
    }
    if (!WaitAgain(wait)) {
      Held(wait);
      *why = "the mailbox is locked by another program";
      return false;
    }
  }
}

bool MailboxLocked(int folder, const std::string& mailbox) {
  struct stat lock;
  if (fstatat(folder, (mailbox + ".lock").c_str(), &lock, AT_SYMLINK_NOFOLLOW) == 0) return true;
  const int fd = openat(folder, mailbox.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  const bool locked = fcntl(fd, F_GETLK, &whole) == 0 && whole.l_type != F_UNLCK;
  close(fd);
  return locked;
}
