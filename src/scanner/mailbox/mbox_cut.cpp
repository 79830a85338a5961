#include "mailbox/mbox_cut.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "formats/message_scan.h"
#include "mailbox/cut_journal.h"
#include "mailbox/cut_recovery.h"
#include "mailbox/mail_locks.h"
#include "walk/byte_range.h"
#include "walk/descriptor.h"
#include "walk/file_check.h"

namespace {

std::string Reason(const std::string& what, int error) { return what + ": " + std::strerror(error); }

struct Infected {
  MboxMessage Message;
  std::vector<InnerFind> Finds;
  std::string Kept;  // its copy in the quarantine
};

// The absolute path of the open folder, for the journal: a later run finds
// the mailbox by it (and checks it is the same file).
bool FolderPath(int folder, std::string* path) {
  char link[64], target[PATH_MAX];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", folder);
  const ssize_t size = readlink(link, target, sizeof target);
  if (size <= 0 || static_cast<size_t>(size) >= sizeof target || target[0] != '/') return false;
  path->assign(target, static_cast<size_t>(size));
  return true;
}

// Appends the mailbox's bytes after the cut, from its first change on, to
// the journal `out`.
bool WriteKeptBytes(int box, const CutJournal& journal, int out) {
  off_t at = journal.FirstChange();
  off_t to = journal.DataAt;
  for (const CutPart& part : journal.Parts) {
    if (!CopyByteRange(box, at, part.Begin - at, out, to)) return false;
    to += part.Begin - at;
    at = part.End;
  }
  return CopyByteRange(box, at, journal.Size - at, out, to);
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
  CutJournal journal;
  if (!FolderPath(folder, &journal.Folder)) return (result.Why = "cannot tell the mailbox's folder"), result;
  journal.Name = name;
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
  if (!LockWholeFile(box.Get(), wait, &result.Why)) return stopped(), result;
  // A cut of this mailbox that a crash cut short is finished (or undone) first.
  if (RecoverCutOf(quarantine, box.Get(), &result.Why) == Recovery::Left) return result;
  result.Why.clear();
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

  auto leave = [&result](Infected& message, const std::string& why) {
    for (InnerFind& find : message.Finds) result.Left.push_back({std::move(find), why});
  };
  journal.Device = before.st_dev;
  journal.Inode = before.st_ino;
  journal.Owner = before.st_uid;
  journal.Size = before.st_size;
  journal.Accessed = before.st_atim;
  journal.Modified = before.st_mtim;
  std::vector<Infected> planned;
  for (Infected& message : infected) {
    if (message.Message.InDoubt) {
      leave(message, "mail programs disagree about where this message ends (a line in it begins \"From \")");
    } else {
      const std::string copyName = name.substr(0, 160) + "-message-" + std::to_string(message.Message.Number) + ".eml";
      journal.Parts.push_back({message.Message.Begin, message.Message.End, copyName});
      planned.push_back(std::move(message));
    }
  }
  if (planned.empty()) return result;
  std::string why;
  const JournalRoom room(quarantine, journal);
  if (!room.Taken(&why) || !WriteJournal(quarantine.Fd(), journal, nullptr, &why)) {
    for (Infected& message : planned) leave(message, why);
    return result;
  }

  std::vector<Infected> cut;
  std::vector<CutPart> parts;
  for (size_t index = 0; index < planned.size(); ++index) {
    Infected& message = planned[index];
    auto holdsTheWorm = [&](int copy) {
      ContainerReport again;
      const MboxMessage& m = message.Message;
      ScanMboxMessage(copy, {m.Number, 0, m.End - m.Begin, m.HeadersAt - m.Begin, false}, settings, &again);
      return again.Finds.size() == message.Finds.size();
    };
    const CutPart& part = journal.Parts[index];
    if (quarantine.Keep(part.Copy.c_str(), box.Get(), part.Begin, part.End, holdsTheWorm, record(message.Finds),
                        &message.Kept, &why)) {
      parts.push_back({part.Begin, part.End, message.Kept});
      cut.push_back(std::move(message));
    } else {
      leave(message, why);
    }
  }
  journal.Parts = std::move(parts);
  journal.Committed = true;
  auto undo = [&](const std::string& reason) {
    for (Infected& message : cut) {
      quarantine.Discard(message.Kept);
      leave(message, reason);
    }
    RemoveJournal(quarantine.Fd(), journal.Device, journal.Inode);
    return result;
  };
  if (cut.empty()) return undo("");
  if (!StillAsChecked(box.Get(), CheckedFileOf(before))) {
    return undo("the mailbox was written to while it was locked (by a program that takes no locks)");
  }
  const bool committed = WriteJournal(
      quarantine.Fd(), journal,
      [&](int out) {
        journal.DataAt = lseek(out, 0, SEEK_CUR);  // after the header just written
        return WriteKeptBytes(box.Get(), journal, out);
      },
      &why);
  if (!committed) return undo(why);
  const Descriptor journalFd(
      openat(quarantine.Fd(), JournalName(journal.Device, journal.Inode).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  const Recovery done =
      journalFd.Get() < 0 ? Recovery::Left : CarryOutCut(quarantine, journal, journalFd.Get(), box.Get(), true, &why);
  if (journalFd.Get() < 0) why = Reason("cannot read the cut's journal", errno);
  for (Infected& message : cut) {
    if (done == Recovery::Finished) {
      for (InnerFind& find : message.Finds) result.Cut.push_back(std::move(find));
    } else {
      leave(message, why);
    }
  }
  return result;
}
