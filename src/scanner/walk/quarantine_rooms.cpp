#include "walk/quarantine_rooms.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "walk/byte_range.h"
#include "walk/descriptor.h"

namespace {

constexpr char kRoomPrefix[] = ".budget-room-";
// More than a run has under way at once (a copy per worker and a journal,
// each with names of at most 255 bytes): the rest of a longer file is not
// ours.
constexpr size_t kMostRoomBytes = 1 << 20;

// Each room is its size in decimal, then '/' and a name for each of its
// names, then a zero byte: neither can be part of a name.
std::string Written(const std::map<std::string, Room>& rooms) {
  std::string bytes;
  for (const auto& [first, room] : rooms) {
    bytes += std::to_string(room.Size);
    for (const std::string& name : room.Names) bytes += "/" + name;
    bytes.push_back('\0');
  }
  return bytes;
}

void Read(const std::string& bytes, int64_t* taken, std::set<std::string>* names) {
  for (size_t at = 0; at < bytes.size();) {
    const size_t end = std::min(bytes.find('\0', at), bytes.size());
    const std::string room = bytes.substr(at, end - at);
    at = end + 1;
    const size_t slash = room.find('/');
    if (slash == 0 || slash == std::string::npos || room.find_first_not_of("0123456789") != slash) continue;
    *taken += std::strtoll(room.c_str(), nullptr, 10);
    for (size_t from = slash + 1; from <= room.size();) {
      const size_t next = std::min(room.find('/', from), room.size());
      names->insert(room.substr(from, next - from));
      from = next + 1;
    }
  }
}

}  // namespace

bool IsRoomName(const std::string& name) { return name.compare(0, sizeof kRoomPrefix - 1, kRoomPrefix) == 0; }

void CountOthersRoom(int folder, const std::string& name, int64_t* taken, std::set<std::string>* names) {
  const Descriptor file(openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat info;
  if (file.Get() < 0 || fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  if (flock(file.Get(), LOCK_EX | LOCK_NB) == 0) {
    // No run holds it: its room is not being written any more.
    unlinkat(folder, name.c_str(), 0);
    return;
  }
  std::string bytes(std::min(static_cast<size_t>(info.st_size), kMostRoomBytes), '\0');
  const ssize_t got = ReadUpTo(file.Get(), &bytes[0], bytes.size(), 0);
  bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
  Read(bytes, taken, names);
}

OwnRoom::~OwnRoom() {
  if (fd_ >= 0) close(fd_);
}

bool OwnRoom::Write(int folder, const std::map<std::string, Room>& rooms) {
  if (rooms.empty()) {
    if (fd_ >= 0) {
      unlinkat(folder, name_.c_str(), 0);
      close(fd_);
    }
    fd_ = -1;
    name_.clear();
    return true;
  }
  if (fd_ < 0 && !Make(folder)) return false;
  // Rewritten in place, then cut to its length: letting a room go only
  // shrinks the file, which needs no new block of a full disk.
  const std::string bytes = Written(rooms);
  return WriteAllAt(fd_, bytes.data(), bytes.size(), 0) && ftruncate(fd_, static_cast<off_t>(bytes.size())) == 0;
}

bool OwnRoom::Make(int folder) {
  for (unsigned serial = 0;; ++serial) {
    const std::string name = kRoomPrefix + std::to_string(getpid()) + "-" + std::to_string(serial);
    const int fd = openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return false;
    // A new file: no one else can hold it.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      unlinkat(folder, name.c_str(), 0);
      close(fd);
      errno = error;
      return false;
    }
    fd_ = fd;
    name_ = name;
    return true;
  }
}
