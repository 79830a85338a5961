#include "mailbox/mbox_cut.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "formats/message_scan.h"
#include "mailbox/mail_locks.h"
#include "walk/descriptor.h"
#include "walk/file_check.h"

namespace {

std::string Reason(const std::string& what, int error) { return what + ": " + std::strerror(error); }

// Appends bytes `from` to `to` of `in` to `out`.
bool CopyBytes(int in, off_t from, off_t to, int out) {
  char buffer[64 * 1024];
  while (from < to) {
    const ssize_t got = pread(in, buffer, static_cast<size_t>(std::min<off_t>(sizeof buffer, to - from)), from);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got == 0) errno = EIO;  // shorter than it was: no one may write now
      return false;
    }
    for (ssize_t done = 0; done < got;) {
      const ssize_t wrote = write(out, buffer + done, static_cast<size_t>(got - done));
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) return false;
      done += wrote;
    }
    from += got;
  }
  return true;
}

// Gives `to` every extended attribute of `from` (access control lists among
// them). False, with errno, when one cannot be carried over.
bool CopyExtendedAttributes(int from, int to) {
  const ssize_t size = flistxattr(from, nullptr, 0);
  if (size < 0) return errno == ENOTSUP;  // a file system without them
  std::vector<char> names(static_cast<size_t>(size));
  const ssize_t listed = flistxattr(from, names.data(), names.size());
  if (listed < 0) return false;
  for (size_t at = 0; at < static_cast<size_t>(listed); at += std::strlen(names.data() + at) + 1) {
    const char* name = names.data() + at;
    const ssize_t length = fgetxattr(from, name, nullptr, 0);
    if (length < 0) return false;
    std::vector<char> value(static_cast<size_t>(length));
    const ssize_t got = fgetxattr(from, name, value.data(), value.size());
    if (got < 0 || fsetxattr(to, name, value.data(), static_cast<size_t>(got), 0) != 0) return false;
  }
  return true;
}

struct Infected {
  MboxMessage Message;
  std::vector<InnerFind> Finds;
  std::string Kept;  // its copy in the quarantine
};

// The mailbox `name` (open as `box`, as `before` says) without the messages
// `cut`, written beside it and renamed over it. False, with the reason, when
// the mailbox was left as it was.
bool Rewrite(int folder, const std::string& name, int box, const struct stat& before, const std::vector<Infected>& cut,
             std::string* why) {
  const std::string fresh = "." + name + ".tarvix-new";
  if (fresh.size() > NAME_MAX) return (*why = "the mailbox's name is too long to write it again"), false;
  // Left by a run killed before its rename: under the locks it is no one's,
  // and every message in it is still in the mailbox.
  unlinkat(folder, fresh.c_str(), 0);
  const Descriptor out(openat(folder, fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.Get() < 0) return (*why = Reason("cannot write the mailbox again", errno)), false;
  auto fail = [&](const std::string& reason) {
    unlinkat(folder, fresh.c_str(), 0);
    *why = reason;
    return false;
  };
  // Locked as the mailbox is, so that it is locked from the moment it is one
  // (no one else knows it yet: no wait).
  std::string unlocked;
  if (!LockWholeFile(out.Get(), {std::chrono::steady_clock::now()}, &unlocked)) return fail(unlocked);
  off_t at = 0;
  for (const Infected& message : cut) {
    if (!CopyBytes(box, at, message.Message.Begin, out.Get()))
      return fail(Reason("cannot write the mailbox again", errno));
    at = message.Message.End;
  }
  if (!CopyBytes(box, at, before.st_size, out.Get())) return fail(Reason("cannot write the mailbox again", errno));
  // The times too: mail programs tell new mail by them (and the mailbox was
  // read without moving its access time on).
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  if (fchown(out.Get(), before.st_uid, before.st_gid) != 0 || fchmod(out.Get(), before.st_mode & 07777) != 0 ||
      futimens(out.Get(), times) != 0) {
    return fail(Reason("cannot write the mailbox again", errno));
  }
  if (!CopyExtendedAttributes(box, out.Get())) {
    return fail(Reason("cannot carry its extended attributes over", errno));
  }
  if (fsync(out.Get()) != 0) return fail(Reason("cannot write the mailbox again", errno));
  if (!StillAsChecked(box, CheckedFileOf(before))) {
    return fail("the mailbox was written to while it was locked (by a program that takes no locks)");
  }
  if (renameat(folder, fresh.c_str(), folder, name.c_str()) != 0) {
    return fail(Reason("cannot replace the mailbox", errno));
  }
  fsync(folder);
  return true;
}

}  // namespace

MboxCut CutInfectedMessages(int folder, const std::string& name, Quarantine& quarantine,
                            const ContainerSettings& settings, const MessageRecord& record, const LockWait& wait) {
  MboxCut result;
  auto stopped = [&settings, &result] {
    const bool stop = settings.Stop != nullptr && settings.Stop->load() != 0;
    if (stop) result.Why = "the run was stopped";
    return stop;
  };
  DotLock dotLock;
  if (!dotLock.Take(folder, name, wait, &result.Why)) return stopped(), result;
  const Descriptor box(
      OpenWithoutAccessTime(folder, name.c_str(), O_RDWR | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  struct stat before;
  if (box.Get() < 0 || fstat(box.Get(), &before) != 0) {
    result.Why = Reason("cannot open the mailbox", errno);
    return result;
  }
  if (!S_ISREG(before.st_mode)) return (result.Why = "no longer a file"), result;
  // Another name would keep the old mail after the rename.
  if (before.st_nlink != 1) return (result.Why = "the mailbox has other names (hard links)"), result;
  if (!LockWholeFile(box.Get(), wait, &result.Why)) return stopped(), result;
  // Read again under the locks: what is there now is what is judged.
  if (fstat(box.Get(), &before) != 0) return (result.Why = Reason("cannot read the mailbox", errno)), result;
  std::vector<Infected> infected;
  const bool read = ForEachMboxMessage(box.Get(), [&](const MboxMessage& message) {
    ContainerReport report;
    ScanMboxMessage(box.Get(), message, settings, &report);
    if (!report.Finds.empty()) infected.push_back({message, std::move(report.Finds), {}});
    return settings.Stop == nullptr || settings.Stop->load() == 0;
  });
  if (!read) return (result.Why = Reason("cannot read the mailbox", errno)), result;
  if (stopped()) return result;

  std::vector<Infected> cut;
  for (Infected& message : infected) {
    auto holdsTheWorm = [&](int copy) {
      ContainerReport again;
      ScanMboxMessage(copy, {message.Message.Number, 0, message.Message.End - message.Message.Begin}, settings, &again);
      return again.Finds.size() == message.Finds.size();
    };
    const std::string copyName = name.substr(0, 160) + "-message-" + std::to_string(message.Message.Number) + ".eml";
    std::string why;
    if (quarantine.Keep(copyName.c_str(), box.Get(), message.Message.Begin, message.Message.End, holdsTheWorm,
                        record(message.Finds), &message.Kept, &why)) {
      cut.push_back(std::move(message));
    } else {
      for (InnerFind& find : message.Finds) result.Left.push_back({std::move(find), why});
    }
  }
  if (cut.empty()) return result;
  std::string why;
  const bool rewritten = Rewrite(folder, name, box.Get(), before, cut, &why);
  for (Infected& message : cut) {
    if (!rewritten) quarantine.Discard(message.Kept);
    for (InnerFind& find : message.Finds) {
      if (rewritten) {
        result.Cut.push_back(std::move(find));
      } else {
        result.Left.push_back({std::move(find), why});
      }
    }
  }
  return result;
}
