#include "record/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>

#include "walk/descriptor.h"

namespace {

// As many links as the kernel follows in one path.
constexpr int kMostLinks = 40;

// Puts the parts of `path` in front of `parts`, in order.
void PushParts(const std::string& path, std::deque<std::string>* parts) {
  std::deque<std::string> found;
  for (size_t at = 0; at <= path.size();) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(at, end - at);
    if (!part.empty() && part != ".") found.push_back(part);
    at = end + 1;
  }
  parts->insert(parts->begin(), found.begin(), found.end());
}

int OpenRoot(bool absolute) { return open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC); }

int Fail(int error, std::string* problem) {
  *problem = std::strerror(error);
  return -1;
}

// What a name is when it is not a regular file, for the user.
const char* KindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "of an unknown type";
}

int NotRegular(mode_t mode, std::string* problem) {
  *problem = std::string("it is ") + KindOf(mode) + ", not a regular file: not opened";
  return -1;
}

// Opens the log itself in `folder`: never through a link, only a regular
// file, and emptied only when no other name leads to the same file. A FIFO
// that another user planted would hold the run at its first line, and a
// device may act when it is opened, so what is there is looked at first.
int OpenLast(int folder, const std::string& name, bool append, std::string* problem) {
  struct stat info;
  if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(info.st_mode))
    return NotRegular(info.st_mode, problem);
  // Should one take its place before the open, O_NONBLOCK keeps the open
  // from waiting for a reader, and O_NOCTTY a terminal from becoming ours.
  const int how = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (append ? O_APPEND : 0);
  Descriptor fd(openat(folder, name.c_str(), how, 0666));
  if (fd.Get() < 0) {
    // A FIFO without a reader, or a socket.
    const int error = errno;
    if (error == ENXIO && fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(info.st_mode))
      return NotRegular(info.st_mode, problem);
    return Fail(error, problem);
  }
  if (fstat(fd.Get(), &info) != 0) return Fail(errno, problem);
  if (!S_ISREG(info.st_mode)) return NotRegular(info.st_mode, problem);
  if (info.st_nlink > 1) {
    *problem = "it has other hard links, which emptying it would empty too: not opened";
    return -1;
  }
  if (!append && ftruncate(fd.Get(), 0) != 0) return Fail(errno, problem);
  // Writes to the log wait for the disk, as every write of the record does.
  const int flags = fcntl(fd.Get(), F_GETFL);
  if (flags < 0 || fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return Fail(errno, problem);
  return fd.Take();
}

}  // namespace

int OpenLogFile(const std::string& path, std::string* problem, bool append) {
  if (path.empty()) return Fail(ENOENT, problem);
  Descriptor folder(OpenRoot(path[0] == '/'));
  if (folder.Get() < 0) return Fail(errno, problem);
  std::deque<std::string> parts;
  PushParts(path, &parts);
  int links = 0;
  while (!parts.empty()) {
    const std::string part = parts.front();
    parts.pop_front();
    struct stat info;
    const bool found = fstatat(folder.Get(), part.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    if (!found && !(errno == ENOENT && parts.empty())) return Fail(errno, problem);
    if (found && S_ISLNK(info.st_mode)) {
      if (info.st_uid != geteuid()) {
        *problem = "the symbolic link " + part + " on the way belongs to another user (uid " +
                   std::to_string(info.st_uid) + "): not followed";
        return -1;
      }
      if (++links > kMostLinks) return Fail(ELOOP, problem);
      std::string target(static_cast<size_t>(info.st_size) + 1, '\0');
      const ssize_t length = readlinkat(folder.Get(), part.c_str(), &target[0], target.size());
      if (length <= 0 || static_cast<size_t>(length) >= target.size())
        return Fail(length < 0 ? errno : ENOENT, problem);
      target.resize(static_cast<size_t>(length));
      if (target[0] == '/') folder.Reset(OpenRoot(true));
      PushParts(target, &parts);
      continue;
    }
    if (parts.empty()) return OpenLast(folder.Get(), part, append, problem);
    // A folder on the way, entered as it was just seen: O_NOFOLLOW fails if
    // a link has taken its place since.
    folder.Reset(openat(folder.Get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.Get() < 0) return Fail(errno, problem);
  }
  // The path names a folder ("/", "." or a link to one).
  return Fail(EISDIR, problem);
}
