/*
 * Keeps one message's bytes for a scan. Bytes are appended to a string until the next chunk would
 * pass kKeptInMemory. Then the string is written into an unnamed O_TMPFILE file, which takes every
 * later chunk. A running size stops anything more being kept once it would pass kMostOneInput.
 * Scan hands either the file or the string to the one-input scanner, and Clear closes the file and
 * resets every field for the next message.
 */
#include "milter/message_spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "formats/one_input.h"

namespace {

int OpenPrivateFile(const std::string& folder) {
  return openat(AT_FDCWD, folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = write(fd, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return false;
    bytes.remove_prefix(static_cast<size_t>(wrote));
  }
  return true;
}

}  // namespace

MessageSpool::~MessageSpool() { Clear(); }

bool MessageSpool::Add(std::string_view bytes) {
  if (tooLarge_) return true;
  // size_ never exceeds kMostOneInput, so this subtraction cannot wrap, as size_ + bytes.size()
  // could.
  if (bytes.size() > kMostOneInput - size_) {
    tooLarge_ = true;
    return true;
  }
  size_ += bytes.size();
  if (fd_ < 0 && memory_.size() + bytes.size() <= kKeptInMemory) {
    memory_.append(bytes);
    return true;
  }
  if (fd_ < 0) {
    fd_ = OpenPrivateFile(folder_);
    if (fd_ < 0 || !WriteAll(fd_, memory_)) return false;
    std::string().swap(memory_);
  }
  return WriteAll(fd_, bytes);
}

bool MessageSpool::Scan(ContainerReport* report, const char** whole) {
  if (fd_ >= 0) return ScanOneInputFile(fd_, size_, report, whole);
  *whole = ScanOneInput(std::move(memory_), report);
  return true;
}

void MessageSpool::Clear() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  std::string().swap(memory_);
  size_ = 0;
  tooLarge_ = false;
}

bool CanSpoolIn(const std::string& folder) {
  const int fd = OpenPrivateFile(folder);
  if (fd < 0) return false;
  close(fd);
  return true;
}
