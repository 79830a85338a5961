/*
 * Writes text to one descriptor until all of it is out, syncs and closes it, and keeps only the
 * first errno; after that, Write and Sync refuse to act until Reopen clears it.
 */
#include "record/output_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "record/name_escape.h"

std::string OutputFile::FailureMessage() const {
  return "tarvix-scan: cannot write " + EscapeName(name_) + ": " + std::strerror(error_) + "\n";
}

bool OutputFile::Fail(int error) {
  if (error_ == 0) error_ = error;
  return false;
}

bool OutputFile::Write(const std::string& text) {
  if (error_ != 0) return false;
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = ::write(fd_, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return Fail(errno);
    // A write of zero bytes would make the loop spin for ever, so it counts as an I/O error.
    if (wrote == 0) return Fail(EIO);
    done += static_cast<size_t>(wrote);
  }
  return true;
}

bool OutputFile::Sync() {
  if (error_ != 0) return false;
  // A pipe or a terminal answers fdatasync with EINVAL, and a read-only file system with EROFS, so
  // neither is a failure.
  if (fdatasync(fd_) == 0 || errno == EINVAL || errno == EROFS) return true;
  return Fail(errno);
}

bool OutputFile::Close() {
  const bool synced = Sync();
  if (fd_ < 0) return synced;
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0 && errno != EINTR) return Fail(errno);
  return synced;
}

bool OutputFile::Reopen(int fd) {
  const bool closed = Close();
  fd_ = fd;
  error_ = 0;
  return closed;
}
