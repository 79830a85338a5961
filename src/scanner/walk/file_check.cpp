/*
 * Checks one folder entry through its folder's descriptor. CheckCandidate opens it without
 * following links, runs the engine's signature check on regular files and records their device and
 * inode. RemoveChecked later deletes the name only while StillNames shows it still refers to that
 * identity. DeletedFiles keeps the last 256 identities whose last name was removed, so a second
 * look at a file already deleted reports DeletedBefore rather than Changed.
 */
#include "walk/file_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "engine/platform_posix.h"
#include "engine/signature.h"

int OpenWithoutAccessTime(int folder, const char* name, int flags) {
  const int fd = openat(folder, name, flags | O_NOATIME);
  // O_NOATIME fails with EPERM for a caller who may not use it on that file. Only then is the open
  // repeated without the flag.
  return fd >= 0 || errno != EPERM ? fd : openat(folder, name, flags);
}

int OpenInFolder(int folder, const char* name) {
  return OpenWithoutAccessTime(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

bool StillNames(int folder, const char* name, const FileIdentity& checked, int* error, nlink_t* names) {
  struct stat now;
  *error = 0;
  if (fstatat(folder, name, &now, AT_SYMLINK_NOFOLLOW) != 0) {
    *error = errno;
    return false;
  }
  if (names != nullptr) *names = now.st_nlink;
  return now.st_dev == checked.Device && now.st_ino == checked.Inode;
}

CandidateCheck CheckCandidate(int folder, const char* name) {
  CandidateCheck check;
  const int fd = OpenInFolder(folder, name);
  if (fd < 0) {
    // Gone, or a link in its place: nothing here to scan.
    if (errno != ENOENT && errno != ELOOP) {
      check.Verdict = CandidateVerdict::OpenFailed;
      check.Error = errno;
    }
    return check;
  }
  struct stat info;
  if (fstat(fd, &info) != 0) {
    check.Verdict = CandidateVerdict::ReadFailed;
    check.Error = errno;
  } else if (S_ISREG(info.st_mode)) {
    check.Identity = {info.st_dev, info.st_ino};
    // Cleared so that a kCannotRead that sets no errno is reported as EIO, not as a stale code.
    errno = 0;
    switch (CheckOpenFileSignature(platform::FileOfDescriptor(fd), &check.Detection)) {
      case kInfected:
        check.Verdict = CandidateVerdict::Infected;
        break;
      case kCannotRead:
        check.Verdict = CandidateVerdict::ReadFailed;
        check.Error = errno != 0 ? errno : EIO;
        break;
      default:
        break;
    }
  }
  close(fd);
  return check;
}

void DeletedFiles::Add(const FileIdentity& file) {
  // Once 256 identities are held, the oldest makes room.
  if (last_.size() == kRemembered) last_.pop_front();
  last_.push_back(file);
}

bool DeletedFiles::Holds(const FileIdentity& file) const {
  return std::find(last_.begin(), last_.end(), file) != last_.end();
}

RemoveResult RemoveChecked(int folder, const char* name, const FileIdentity& checked, DeletedFiles* deleted,
                           int* error) {
  nlink_t names = 0;
  if (!StillNames(folder, name, checked, error, &names)) {
    if (*error == ENOENT && deleted->Holds(checked)) return RemoveResult::DeletedBefore;
    // A name that now refers to another file (error 0), or to no file, gives Changed. Any other
    // lookup error gives Failed.
    return *error == 0 || *error == ENOENT ? RemoveResult::Changed : RemoveResult::Failed;
  }
  if (unlinkat(folder, name, 0) != 0) {
    *error = errno;
    return RemoveResult::Failed;
  }
  if (names == 1) deleted->Add(checked);
  return RemoveResult::Deleted;
}
