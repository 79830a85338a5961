// The engine's platform operations on POSIX. The native scanner uses the
// signature rule on files it opened itself; the rest of the engine (the
// path-based walk, removal at restart, the registry, the restart file) is
// Windows's and has no implementation here.
#include "platform_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace platform {

namespace {

// A descriptor of 0 is a valid file, a null FileRef is none.
int AsDescriptor(FileRef file) { return static_cast<int>(reinterpret_cast<intptr_t>(file) - 1); }

}  // namespace

FileRef FileOfDescriptor(int fd) { return reinterpret_cast<FileRef>(static_cast<intptr_t>(fd) + 1); }

FileRef OpenForRead(const char* path) {
  // O_NONBLOCK: a pipe that took the file's place must not block the open.
  const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return nullptr;
  }
  return FileOfDescriptor(fd);
}

bool ReadInto(FileRef file, void* buffer, uint32_t count, uint32_t* got) {
  // Like ReadFile on a file: as many bytes as asked, unless the end comes first.
  uint32_t total = 0;
  while (total < count) {
    const ssize_t read = ::read(AsDescriptor(file), static_cast<char*>(buffer) + total, count - total);
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) {
      *got = total;
      return false;
    }
    if (read == 0) break;
    total += static_cast<uint32_t>(read);
  }
  *got = total;
  return true;
}

bool SizeOf(FileRef file, uint32_t* low, uint32_t* high) {
  struct stat info;
  if (fstat(AsDescriptor(file), &info) != 0) return false;
  const uint64_t size = static_cast<uint64_t>(info.st_size);
  *low = static_cast<uint32_t>(size);
  *high = static_cast<uint32_t>(size >> 32);
  return true;
}

bool Rewind(FileRef file) { return lseek(AsDescriptor(file), 0, SEEK_SET) == 0; }

void Close(FileRef file) { close(AsDescriptor(file)); }

}  // namespace platform
