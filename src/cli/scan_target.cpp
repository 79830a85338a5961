/*
 * Classifies one command-line path with lstat, so a link is reported and not followed; only
 * folders and regular files get a kind, and anything else stays Unscannable with a reason for the
 * user.
 */
#include "scan_target.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

ScanTarget ClassifyTarget(const std::string& path) {
  ScanTarget target;
  target.Path = path;
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) {
    // The reason is the system's own text for the lstat error.
    target.Problem = std::strerror(errno);
  } else if (S_ISDIR(info.st_mode)) {
    target.Kind = TargetKind::Folder;
  } else if (S_ISREG(info.st_mode)) {
    target.Kind = TargetKind::File;
  } else if (S_ISLNK(info.st_mode)) {
    target.Problem = "symbolic link, not followed";
  } else {
    target.Problem = "not a regular file or folder, not opened";
  }
  return target;
}
