/*
 * Keeps infected files in a quarantine folder owned by the scanning user. Each file is copied
 * there under a fresh serial-numbered name, and the copy is checked against what was scanned. Move
 * unlinks the original only after that, while Keep copies a byte range of a file that stays in
 * place. CreateCopy reserves room in budget_ before it creates the copy, and every way of giving
 * up removes the copy and releases the room. Success writes a ".origin" record beside the copy.
 */
#include "walk/quarantine.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "walk/byte_range.h"

namespace {

// Room for the serial number in front within a name's 255 bytes.
constexpr size_t kMostKeptName = 200;
constexpr char kOriginEnd[] = ".origin";
constexpr char kChangedAfterCheck[] = "it changed after it was checked";

bool AllZero(const char* bytes, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

enum class Copied { Whole, Changed, Failed };

// Copies `size` bytes of `file` from `from` into `copy`, no more, and syncs
// the copy: blocks of zeros stay holes, so the copy takes no more room than
// the original. Changed when the file ended before them.
Copied CopyRange(int file, off_t from, off_t size, int copy, int* error) {
  char buffer[64 * 1024];
  for (off_t at = 0; at < size;) {
    const size_t want = static_cast<size_t>(std::min<off_t>(sizeof buffer, size - at));
    // A chunk of zeros is not written. The later ftruncate gives the copy its length, so such
    // chunks stay holes.
    const ssize_t got = pread(file, buffer, want, from + at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *error = errno;
      return Copied::Failed;
    }
    // The file ended before `size` bytes, so it shrank after it was checked.
    if (got == 0) return Copied::Changed;
    // Chunks land at their offset within the range, so a range read from `from` starts at 0 in the
    // copy.
    if (!AllZero(buffer, static_cast<size_t>(got)) && !WriteAllAt(copy, buffer, static_cast<size_t>(got), at)) {
      *error = errno != 0 ? errno : EIO;
      return Copied::Failed;
    }
    at += got;
  }
  // ftruncate sets the length that trailing holes would not. fsync makes the copy durable before
  // Move unlinks the original.
  if (ftruncate(copy, size) != 0 || fsync(copy) != 0) {
    *error = errno;
    return Copied::Failed;
  }
  return Copied::Whole;
}

// The checked size of `file`, which must still be its size.
Copied CopyChecked(int file, int copy, off_t size, int* error) {
  const Copied copied = CopyRange(file, 0, size, copy, error);
  char past;
  // Any result but 0 when reading one byte past the checked size, whether a byte or an error,
  // counts as Changed.
  if (copied == Copied::Whole && pread(file, &past, 1, size) != 0) return Copied::Changed;
  return copied;
}

// The record beside a copy, synced.
void WriteOrigin(int quarantine, const std::string& target, const std::string& record) {
  // O_EXCL and O_NOFOLLOW never reuse or follow an existing name. When the record cannot be
  // created, the copy is kept without it.
  const int origin =
      openat(quarantine, (target + kOriginEnd).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (origin < 0) return;
  WriteAllAt(origin, record.data(), record.size(), 0);
  fsync(origin);
  close(origin);
}

template <typename Result>
Result Refuse(Result result, const std::string& reason, std::string* why) {
  *why = reason;
  return result;
}

}  // namespace

// Size and both times let StillAsChecked notice a write, since a write changes the modification
// and change times even when the size stays.
CheckedFile CheckedFileOf(const struct stat& info) {
  CheckedFile file;
  file.Identity = {info.st_dev, info.st_ino};
  file.Size = info.st_size;
  file.Modified = info.st_mtim;
  file.Changed = info.st_ctim;
  return file;
}

bool StillAsChecked(int file, const CheckedFile& checked) {
  struct stat now;
  if (fstat(file, &now) != 0) return false;
  const CheckedFile is = CheckedFileOf(now);
  return is.Identity.Device == checked.Identity.Device && is.Identity.Inode == checked.Identity.Inode &&
         is.Size == checked.Size && SameTime(is.Modified, checked.Modified) && SameTime(is.Changed, checked.Changed);
}

Quarantine::~Quarantine() {
  if (fd_ >= 0) close(fd_);
}

bool Quarantine::Open(const std::string& folder, const QuarantineLimits& limits, std::string* problem) {
  fd_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat info;
  if (fd_ < 0 || fstat(fd_, &info) != 0) {
    const int error = errno;
    // Looked at without following, only to tell a link apart from other errors in the message.
    const bool link = lstat(folder.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
    *problem = link ? "a symbolic link, not followed" : std::strerror(error);
    return false;
  }
  // Whoever else could write here could replace what is kept.
  if (info.st_uid != geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    // The mode in four octal digits: a folder with mode 0775 is group-writable and is refused.
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    *problem = "must be owned by uid " + std::to_string(geteuid()) +
               " (who runs the scan) and writable by no one else; it is owned by uid " + std::to_string(info.st_uid) +
               " with mode " + mode;
    return false;
  }
  if (!budget_.Start(fd_, limits)) {
    *problem = std::strerror(errno);
    return false;
  }
  return true;
}

int Quarantine::CreateCopy(const char* name, int64_t size, std::string* target, std::string* why) {
  std::string kept(name);
  // A 300-byte name keeps its first 200 bytes. With the dash and ".origin", that leaves 47 of 255
  // bytes for the serial number.
  if (kept.size() > kMostKeptName) kept.resize(kMostKeptName);
  // serial_ is shared by the workers, and the lock keeps two of them off one serial number.
  std::lock_guard<std::mutex> one(names_);
  // A free name: the serial number in front, never a file that is there.
  for (;;) {
    *target = std::to_string(++serial_) + "-" + kept;
    struct stat there;
    // A serial is skipped when either the copy or its record exists, so an old ".origin" is never
    // paired with a new copy.
    if (fstatat(fd_, target->c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 ||
        fstatat(fd_, (*target + kOriginEnd).c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
      continue;
    }
    // Room is reserved under both names before the file exists. Every failure after this releases
    // it.
    if (!budget_.Take({*target, *target + kOriginEnd}, size, why)) return -1;
    const int copy = openat(fd_, target->c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (copy >= 0) {
      // The umask may have taken bits from 0600 at creation, and fchmod sets exactly 0600.
      fchmod(copy, 0600);
      return copy;
    }
    const int error = errno;
    budget_.Release(*target);
    // Made meanwhile by another run that shares the folder: the next name.
    if (error != EEXIST) return (*why = std::strerror(error)), -1;
  }
}

QuarantineResult Quarantine::Move(int folder, const char* name, int file, const CheckedFile& checked,
                                  const std::function<bool(int copy)>& holdsTheWorm, const std::string& record,
                                  std::unique_lock<std::mutex>* serialise, std::string* why) {
  // The size limit is checked before any name or room is taken.
  if (checked.Size > kMostQuarantined) {
    return Refuse(QuarantineResult::Failed, "too large to quarantine (over 256 MiB)", why);
  }
  std::string target, noRoom;
  // The reservation counts the record too, because a ".origin" of the record's size is written
  // beside the copy.
  const int copy = CreateCopy(name, checked.Size + static_cast<int64_t>(record.size()), &target, &noRoom);
  if (copy < 0) return Refuse(QuarantineResult::Failed, noRoom, why);
  // Every failure after the copy exists goes through discard, which closes and removes the copy,
  // releases its room and sets *why.
  auto discard = [&](QuarantineResult result, const std::string& reason) {
    close(copy);
    unlinkat(fd_, target.c_str(), 0);
    budget_.Release(target);
    return Refuse(result, reason, why);
  };
  int error = 0;
  switch (CopyChecked(file, copy, checked.Size, &error)) {
    case Copied::Whole:
      break;
    case Copied::Changed:
      return discard(QuarantineResult::Changed, kChangedAfterCheck);
    case Copied::Failed:
      return discard(QuarantineResult::Failed, std::strerror(error));
  }
  // What was copied is what was checked: the file was not written to since,
  // and the copy itself holds the worm.
  if (!StillAsChecked(file, checked) || !holdsTheWorm(copy))
    return discard(QuarantineResult::Changed, kChangedAfterCheck);
  // The folder is synced so that the copy's name is on disk before the original is unlinked.
  if (fsync(fd_) != 0) return discard(QuarantineResult::Failed, std::strerror(errno));

  // Taken only after the slow copy and checks. The lock is still held on every return below, for
  // the caller's unique_lock to release.
  serialise->lock();
  // The name is checked again under the lock. A name that now refers to another file gives
  // Changed, and a failed look gives Failed.
  if (!StillNames(folder, name, checked.Identity, &error)) {
    return discard(error != 0 ? QuarantineResult::Failed : QuarantineResult::Changed,
                   error != 0 ? std::strerror(error) : kChangedAfterCheck);
  }
  if (unlinkat(folder, name, 0) != 0) return discard(QuarantineResult::Failed, std::strerror(errno));
  close(copy);
  WriteOrigin(fd_, target, record);
  budget_.Release(target);
  return QuarantineResult::Moved;
}

bool Quarantine::Keep(const char* name, int file, off_t begin, off_t end,
                      const std::function<bool(int copy)>& holdsTheWorm, const std::string& record, std::string* kept,
                      std::string* why) {
  // Unlike Move, nothing is unlinked and the source's times are not compared. Only the copied
  // range must hold the worm.
  if (end - begin > kMostQuarantined) return Refuse(false, "too large to quarantine (over 256 MiB)", why);
  std::string target, noRoom;
  const int copy = CreateCopy(name, end - begin + static_cast<int64_t>(record.size()), &target, &noRoom);
  if (copy < 0) return Refuse(false, noRoom, why);
  auto discard = [&](const std::string& reason) {
    unlinkat(fd_, target.c_str(), 0);
    budget_.Release(target);
    return Refuse(false, reason, why);
  };
  int error = 0;
  const Copied copied = CopyRange(file, begin, end - begin, copy, &error);
  // holdsTheWorm is asked only about a whole copy, and before the copy is closed.
  const bool whole = copied == Copied::Whole && holdsTheWorm(copy);
  close(copy);
  if (!whole) return discard(copied == Copied::Failed ? std::strerror(error) : kChangedAfterCheck);
  // The record is written before the folder sync, so one fsync covers both names.
  WriteOrigin(fd_, target, record);
  budget_.Release(target);
  if (fsync(fd_) != 0) {
    error = errno;
    // When the folder cannot be synced, both the copy and its record are removed again.
    Discard(target);
    return Refuse(false, std::strerror(error), why);
  }
  *kept = target;
  return true;
}

void Quarantine::Discard(const std::string& kept) {
  for (const std::string& name : {kept + kOriginEnd, kept}) unlinkat(fd_, name.c_str(), 0);
  fsync(fd_);
}

// Room taken outside CreateCopy goes through the same budget, and is released by its first name.
bool Quarantine::TakeRoom(const std::vector<std::string>& names, int64_t size, std::string* why) {
  return budget_.Take(names, size, why);
}

void Quarantine::ReleaseRoom(const std::string& first) { budget_.Release(first); }
