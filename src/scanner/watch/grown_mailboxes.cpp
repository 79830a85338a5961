#include "watch/grown_mailboxes.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "formats/mbox_messages.h"
#include "walk/byte_range.h"
#include "walk/descriptor.h"

namespace {

// The bytes before the resume point that must be unchanged.
constexpr off_t kWindow = 64 * 1024;
// A larger gain is read with the rest of the mailbox: it costs as much.
constexpr off_t kMostReadApart = off_t{32} << 20;
// About 1 MiB at most.
constexpr size_t kMostRemembered = 10000;

struct timespec BirthOf(int fd) {
  struct statx info {};
  if (statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &info) != 0 || (info.stx_mask & STATX_BTIME) == 0) return {};
  return {info.stx_btime.tv_sec, static_cast<long>(info.stx_btime.tv_nsec)};
}

bool Same(const struct timespec& a, const struct timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// A digest of the window before `at`; empty when it cannot be read whole.
std::string DigestBefore(int fd, off_t at) {
  const off_t from = std::max<off_t>(0, at - kWindow);
  std::string bytes(static_cast<size_t>(at - from), '\0');
  if (ReadUpTo(fd, &bytes[0], bytes.size(), from) != static_cast<ssize_t>(bytes.size())) return {};
  gchar* text =
      g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string digest = std::string("sha256:") + text;
  g_free(text);
  return digest;
}

// Where the last message of the mbox in `fd` begins, among those that began
// before `end`; -1 when there is none or it cannot be read.
off_t LastMessageStart(int fd, off_t end) {
  off_t last = -1;
  const bool read = ForEachMboxMessage(fd, [&](const MboxMessage& message) {
    if (message.Begin >= end) return false;
    last = message.Begin;
    return true;
  });
  return read ? last : -1;
}

}  // namespace

bool GrownMailboxes::TailClean(int fd, off_t resume, off_t end, off_t* next) const {
  if (end - resume > kMostReadApart) return false;
  const Descriptor tail(memfd_create("mbox-tail", MFD_CLOEXEC));
  if (tail.Get() < 0 || !CopyByteRange(fd, resume, end - resume, tail.Get(), 0)) return false;
  // A message must still begin where the last one did.
  off_t first = -1;
  const off_t last = LastMessageStart(tail.Get(), end - resume);
  ForEachMboxMessage(tail.Get(), [&first](const MboxMessage& message) {
    first = message.Begin;
    return false;
  });
  if (first != 0 || last < 0) return false;
  const ContainerReport report = whole_(tail.Get());
  if (!report.Finds.empty() || !report.Failures.empty()) return false;
  *next = resume + last;
  return true;
}

ContainerReport GrownMailboxes::Read(int fd, const struct stat& info) {
  const struct timespec born = BirthOf(fd);
  Checked before{};
  bool known = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    const auto found = mailboxes_.find(info.st_ino);
    if (found != mailboxes_.end() && found->second.first == info.st_dev) {
      before = found->second.second;
      known = true;
    }
  }
  if (known && Same(before.Born, born) && info.st_size > before.End &&
      DigestBefore(fd, before.Resume) == before.Digest) {
    off_t next = 0;
    if (TailClean(fd, before.Resume, info.st_size, &next)) {
      const Checked now{born, info.st_size, next, DigestBefore(fd, next)};
      Remember(info, now.Digest.empty() ? nullptr : &now);
      return {};
    }
  }
  // Where the next look may start is found before the read, so that it lies
  // within what the read judges.
  const off_t resume = LastMessageStart(fd, info.st_size);
  const Checked now{born, info.st_size, resume, resume < 0 ? std::string() : DigestBefore(fd, resume)};
  ContainerReport report = whole_(fd);
  // A part it could not read (past a bound) is said now; reading all of it
  // again at the next delivery would only meet the same bound again.
  Remember(info, report.Finds.empty() && !now.Digest.empty() ? &now : nullptr);
  return report;
}

void GrownMailboxes::Remember(const struct stat& info, const Checked* checked) {
  std::lock_guard<std::mutex> hold(lock_);
  if (checked == nullptr) {
    mailboxes_.erase(info.st_ino);
    return;
  }
  if (mailboxes_.size() >= kMostRemembered) mailboxes_.clear();
  mailboxes_[info.st_ino] = {info.st_dev, *checked};
}
