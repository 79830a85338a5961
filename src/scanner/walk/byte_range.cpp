/*
 * Provides positional I/O on pread and pwrite, which never move a descriptor's file offset. Each
 * helper loops until the whole range is done, retrying on EINTR and going on after short
 * transfers. CopyByteRange chains the two helpers in 64 KiB chunks.
 */
#include "walk/byte_range.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

ssize_t ReadUpTo(int fd, char* bytes, size_t size, off_t at) {
  size_t done = 0;
  while (done < size) {
    const ssize_t got = pread(fd, bytes + done, size - done, at + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    // Zero bytes means end of file, so the count so far is returned, possibly short.
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

bool WriteAllAt(int fd, const char* bytes, size_t size, off_t at) {
  for (size_t put = 0; put < size;) {
    const ssize_t wrote = pwrite(fd, bytes + put, size - put, at + static_cast<off_t>(put));
    if (wrote < 0 && errno == EINTR) continue;
    // A write of zero bytes would make the loop spin forever, so it ends the write as EIO.
    if (wrote <= 0) return (errno = wrote == 0 ? EIO : errno), false;
    put += static_cast<size_t>(wrote);
  }
  return true;
}

bool CopyByteRange(int in, off_t from, off_t length, int out, off_t to) {
  char buffer[64 * 1024];
  for (off_t done = 0; done < length;) {
    const size_t want = static_cast<size_t>(std::min<off_t>(sizeof buffer, length - done));
    const ssize_t got = ReadUpTo(in, buffer, want, from + done);
    if (got < 0) return false;
    // A short read here means the source ended inside the range.
    if (static_cast<size_t>(got) < want) return (errno = EIO), false;
    if (!WriteAllAt(out, buffer, want, to + done)) return false;
    done += static_cast<off_t>(want);
  }
  return true;
}
