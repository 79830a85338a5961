/*
 * Moves infected container files into the quarantine folder held open in fd_. Move picks a free
 * serial-numbered name, checks that the name still names the checked file, and then renames the
 * file or, across file systems, copies it, syncs the copy and deletes the original. It then writes
 * the ".origin" record. The mutex serialises every move, so serial_ and the checks never
 * interleave.
 */
#include "quarantine.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Room for the serial number in front within a name's 255 bytes.
constexpr size_t kMostKeptName = 200;

// Loops over short writes and retries on EINTR; a write of zero bytes counts as a failure.
bool WriteAll(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t wrote = write(fd, bytes, size);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    bytes += wrote;
    size -= static_cast<size_t>(wrote);
  }
  return true;
}

}  // namespace

// Closes only a descriptor that Open actually obtained.
Quarantine::~Quarantine() {
  if (fd_ >= 0) close(fd_);
}

bool Quarantine::Open(const std::string& folder) {
  // O_DIRECTORY makes a path that is not a folder fail here.
  fd_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fd_ >= 0;
}

bool Quarantine::CopyInto(int file, const std::string& target, int* error) {
  // O_EXCL and O_NOFOLLOW mean an entry that appeared at the target, a link included, is never
  // overwritten or followed; the copy is readable by its owner only.
  const int copy = openat(fd_, target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (copy < 0) {
    *error = errno;
    return false;
  }
  char buffer[64 * 1024];
  off_t at = 0;
  bool copied = true;
  for (;;) {
    // pread from the running offset reads from byte 0 and leaves the descriptor's own position
    // unchanged.
    const ssize_t got = pread(file, buffer, sizeof buffer, at);
    if (got < 0 && errno == EINTR) continue;
    // A read of 0 bytes is the end of the file and completes the copy; a negative count is a
    // failure.
    if (got <= 0) {
      copied = got == 0;
      break;
    }
    if (!WriteAll(copy, buffer, static_cast<size_t>(got))) {
      copied = false;
      break;
    }
    at += got;
  }
  // The copy must be on disk before the original is deleted; on any failure the partial copy is
  // removed.
  if (!copied || fsync(copy) != 0) {
    *error = errno != 0 ? errno : EIO;
    close(copy);
    unlinkat(fd_, target.c_str(), 0);
    return false;
  }
  close(copy);
  return true;
}

QuarantineResult Quarantine::Move(int folder, const char* name, int file, const FileIdentity& checked,
                                  const std::string& record, int* error) {
  std::lock_guard<std::mutex> one(lock_);
  std::string kept(name);
  // A 250-byte name keeps its first 200 bytes, which leaves room for the serial number and the
  // dash.
  if (kept.size() > kMostKeptName) kept.resize(kMostKeptName);
  // A free name: the serial number in front, never replacing a file there.
  std::string target;
  for (;;) {
    // The serial number grows on every try: if "3-name" or "3-name.origin" exists, "4-name" is
    // tried next. Both names must be free.
    target = std::to_string(++serial_) + "-" + kept;
    struct stat there;
    if (fstatat(fd_, target.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 &&
        fstatat(fd_, (target + ".origin").c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) {
      break;
    }
  }
  // A false result with an error set is a failure; with error 0 the file changed, and it is kept
  // in place.
  if (!StillNames(folder, name, checked, error))
    return *error != 0 ? QuarantineResult::Failed : QuarantineResult::Changed;
  // RENAME_NOREPLACE keeps an entry that appeared at the target since the name was chosen.
  if (renameat2(folder, name, fd_, target.c_str(), RENAME_NOREPLACE) != 0) {
    // EXDEV means the two folders are on different file systems, so the copy path is taken.
    if (errno != EXDEV) {
      *error = errno;
      return QuarantineResult::Failed;
    }
    // Another file system: a synced copy first, then the original goes.
    if (!CopyInto(file, target, error)) return QuarantineResult::Failed;
    // The name is checked again after the copy, which takes time; if it changed, the copy goes and
    // the original stays.
    if (!StillNames(folder, name, checked, error)) {
      unlinkat(fd_, target.c_str(), 0);
      return *error != 0 ? QuarantineResult::Failed : QuarantineResult::Changed;
    }
    // If the original cannot be deleted, the copy is removed, so the file is kept in one place
    // only.
    if (unlinkat(folder, name, 0) != 0) {
      *error = errno;
      unlinkat(fd_, target.c_str(), 0);
      return QuarantineResult::Failed;
    }
  }
  // The record is written as well as possible; its failures do not change the Moved result.
  const int origin =
      openat(fd_, (target + ".origin").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (origin >= 0) {
    WriteAll(origin, record.data(), record.size());
    fsync(origin);
    close(origin);
  }
  return QuarantineResult::Moved;
}
