#include "watch/folder_name.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

// The last `depth` parts of the kernel's name for `fd`, or "" when it has
// fewer or has none (a removed folder, a path past PATH_MAX).
std::string TailOfKernelName(int fd, size_t depth) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  std::string path(PATH_MAX, '\0');
  const ssize_t length = readlink(link, &path[0], path.size());
  if (length <= 0 || static_cast<size_t>(length) >= path.size() || path[0] != '/') return "";
  path.resize(static_cast<size_t>(length));
  size_t start = path.size();
  for (size_t part = 0; part < depth; ++part) {
    const size_t slash = start == 0 ? std::string::npos : path.rfind('/', start - 1);
    if (slash == std::string::npos || slash + 1 == start) return "";
    start = slash;
  }
  return path.substr(start + 1);
}

// The name under which `parent` lists the folder `child`, or "?".
std::string NameIn(int parent, const struct stat& child) {
  DIR* listing = fdopendir(openat(parent, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (listing == nullptr) return "?";
  std::string name = "?";
  while (const dirent* entry = readdir(listing)) {
    struct stat info;
    if (entry->d_ino == child.st_ino && fstatat(parent, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        info.st_dev == child.st_dev && info.st_ino == child.st_ino) {
      name = entry->d_name;
      break;
    }
  }
  closedir(listing);
  return name;
}

// Each parent listed in turn: slow, but free of any length limit.
std::string NamesFromListings(int fd, size_t depth) {
  std::string names;
  int at = fd;
  for (size_t level = 0; level < depth; ++level) {
    struct stat child;
    const int parent = fstat(at, &child) == 0 ? openat(at, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    const std::string name = parent >= 0 ? NameIn(parent, child) : "?";
    names = level == 0 ? name : name + "/" + names;
    if (at != fd) close(at);
    at = parent;
    if (at < 0) break;
  }
  if (at >= 0 && at != fd) close(at);
  return names;
}

}  // namespace

std::string FolderNameBelow(int fd, size_t depth) {
  if (depth == 0) return "";
  const std::string tail = TailOfKernelName(fd, depth);
  return tail.empty() ? NamesFromListings(fd, depth) : tail;
}
