/*
 * Finds a folder's absolute path through /proc/self/fd, and reopens a path from the root one name
 * at a time with kFolderOpenFlags. Each step opens relative to the previous folder's descriptor.
 * Descriptor closes each folder as the next one replaces it.
 */
#include "walk/folder_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "walk/descriptor.h"
#include "walk/open_folder.h"

bool FolderPath(int folder, std::string* path) {
  char link[64], target[PATH_MAX];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", folder);
  const ssize_t size = readlink(link, target, sizeof target);
  // A result that fills the buffer may have been cut short, and a target not starting with '/' is
  // no usable path.
  if (size <= 0 || static_cast<size_t>(size) >= sizeof target || target[0] != '/') return false;
  path->assign(target, static_cast<size_t>(size));
  return true;
}

int OpenFolderPath(const std::string& path, std::string* why) {
  if (path.empty() || path[0] != '/') return (*why = "not an absolute path"), -1;
  Descriptor folder(open("/", kFolderOpenFlags));
  if (folder.Get() < 0) return (*why = std::strerror(errno)), -1;
  for (size_t at = 1; at < path.size();) {
    const size_t end = std::min(path.find('/', at), path.size());
    const std::string name = path.substr(at, end - at);
    at = end + 1;
    // Repeated or trailing slashes give empty names, which are skipped, so "/a//b/" opens a, then
    // b.
    if (name.empty()) continue;
    if (name == "." || name == "..") return (*why = "\"" + name + "\" on the way, not followed"), -1;
    const int next = openat(folder.Get(), name.c_str(), kFolderOpenFlags);
    if (next < 0) {
      const int error = errno;
      struct stat info;
      // The failed open does not say why, so the entry is looked at without following it to tell a
      // link apart from other errors in the message.
      const bool link = fstatat(folder.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
      *why = link ? "a symbolic link on the way (" + path.substr(0, end) + "), not followed" : std::strerror(error);
      return -1;
    }
    folder.Reset(next);
  }
  return folder.Take();
}
