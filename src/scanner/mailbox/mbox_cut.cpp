#include "mailbox/mbox_cut.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "formats/message_scan.h"
#include "mailbox/cut_journal.h"
#include "mailbox/cut_recovery.h"
#include "mailbox/mail_locks.h"
#include "walk/byte_range.h"
#include "walk/descriptor.h"
#include "walk/file_check.h"
#include "walk/folder_path.h"

namespace {

std::string Reason(const std::string& what, int error) { return what + ": " + std::strerror(error); }

struct Infected {
  MboxMessage Message;
  std::vector<InnerFind> Finds;
  std::string Kept;  // its copy in the quarantine
};

// Whether the run is to stop; then that is the reason.
bool Stopped(const ContainerSettings& settings, std::string* why) {
  const bool stop = settings.Stop != nullptr && settings.Stop->load() != 0;
  if (stop) *why = "the run was stopped";
  return stop;
}

// The mailbox `name` of `folder` opened as `box` under both its locks, a
// cut of it that a crash cut short carried out first, and what it is now in
// `before`. False, with the reason, when it cannot be had.
bool LockMailbox(int folder, const std::string& name, Quarantine& quarantine, const ContainerSettings& settings,
                 const LockWait& wait, DotLock* dotLock, Descriptor* box, struct stat* before, std::string* why) {
  if (!dotLock->Take(folder, name, wait, why)) return Stopped(settings, why), false;
  box->Reset(OpenWithoutAccessTime(folder, name.c_str(), O_RDWR | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (box->Get() < 0 || fstat(box->Get(), before) != 0) return (*why = Reason("cannot open the mailbox", errno)), false;
  if (!S_ISREG(before->st_mode)) return (*why = "no longer a file"), false;
  if (!LockWholeFile(box->Get(), wait, why)) return Stopped(settings, why), false;
  const Recovery recovered = RecoverCutOf(quarantine, box->Get(), why);
  if (recovered == Recovery::Left || recovered == Recovery::SetAside) return false;
  why->clear();
  // Read again under the locks: what is there now is what is judged.
  if (fstat(box->Get(), before) != 0) return (*why = Reason("cannot read the mailbox", errno)), false;
  return true;
}

// The infected messages of the open mailbox `box`. False, with the reason,
// when it cannot be read or the run is to stop.
bool FindInfected(int box, const ContainerSettings& settings, std::vector<Infected>* infected, std::string* why) {
  const bool read = ForEachMboxMessage(box, [&](const MboxMessage& message) {
    ContainerReport report;
    ScanMboxMessage(box, message, settings, &report);
    if (!report.Finds.empty()) infected->push_back({message, std::move(report.Finds), {}});
    return settings.Stop == nullptr || settings.Stop->load() == 0;
  });
  if (!read) return (*why = Reason("cannot read the mailbox", errno)), false;
  return !Stopped(settings, why);
}

void Leave(Infected& message, const std::string& why, MboxCut* result) {
  for (InnerFind& find : message.Finds) result->Left.push_back({std::move(find), why});
}

// The pending journal of the mailbox `before` names the messages to be cut:
// each infected one but those whose end is in doubt, which are left.
std::vector<Infected> PlanCut(std::vector<Infected>& infected, const struct stat& before, CutJournal* journal,
                              MboxCut* result) {
  journal->Device = before.st_dev;
  journal->Inode = before.st_ino;
  journal->Owner = before.st_uid;
  journal->Size = before.st_size;
  journal->Accessed = before.st_atim;
  journal->Modified = before.st_mtim;
  std::vector<Infected> planned;
  for (Infected& message : infected) {
    if (message.Message.InDoubt) {
      Leave(message, "mail programs disagree about where this message ends (a line in it begins \"From \")", result);
    } else {
      const std::string copyName =
          journal->Name.substr(0, 160) + "-message-" + std::to_string(message.Message.Number) + ".eml";
      journal->Parts.push_back({message.Message.Begin, message.Message.End, copyName});
      planned.push_back(std::move(message));
    }
  }
  return planned;
}

// Each planned message copied into the quarantine and checked there; the
// journal's parts become the copies made, the others are left.
std::vector<Infected> CopyOut(Quarantine& quarantine, int box, const ContainerSettings& settings,
                              const MessageRecord& record, std::vector<Infected>& planned, CutJournal* journal,
                              MboxCut* result) {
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
    const CutPart& part = journal->Parts[index];
    std::string why;
    if (quarantine.Keep(part.Copy.c_str(), box, part.Begin, part.End, holdsTheWorm, record(message.Finds),
                        &message.Kept, &why)) {
      parts.push_back({part.Begin, part.End, message.Kept});
      cut.push_back(std::move(message));
    } else {
      Leave(message, why, result);
    }
  }
  journal->Parts = std::move(parts);
  return cut;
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

// The journal committed with the mailbox's bytes after the cut, unless the
// mailbox changed since it was judged. False, with the reason, when not.
bool Commit(Quarantine& quarantine, int box, const struct stat& before, CutJournal* journal, std::string* why) {
  if (!StillAsChecked(box, CheckedFileOf(before))) {
    return (*why = "the mailbox was written to while it was locked (by a program that takes no locks)"), false;
  }
  journal->Committed = true;
  return WriteJournal(
      quarantine.Fd(), *journal,
      [&](int out) {
        journal->DataAt = lseek(out, 0, SEEK_CUR);  // after the header just written
        return WriteKeptBytes(box, *journal, out);
      },
      why);
}

// The copies taken out of the quarantine again and the journal removed: the
// mailbox was not changed.
void TakeBack(Quarantine& quarantine, const CutJournal& journal, std::vector<Infected>& cut, const std::string& why,
              MboxCut* result) {
  for (Infected& message : cut) {
    quarantine.Discard(message.Kept);
    Leave(message, why, result);
  }
  RemoveJournal(quarantine.Fd(), journal.Device, journal.Inode);
}

// The committed journal carried out on the mailbox, which a program that
// takes no locks may have changed since it was judged.
Recovery Rewrite(Quarantine& quarantine, int box, const struct stat& before, const CutJournal& journal,
                 std::string* why) {
  const Descriptor journalFd(
      openat(quarantine.Fd(), JournalName(journal.Device, journal.Inode).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (journalFd.Get() < 0) return (*why = Reason("cannot read the cut's journal", errno)), Recovery::Left;
  const CheckedFile checked = CheckedFileOf(before);
  return CarryOutCut(quarantine, journal, journalFd.Get(), box, &checked, why);
}

}  // namespace

MboxCut CutInfectedMessages(int folder, const std::string& name, Quarantine& quarantine,
                            const ContainerSettings& settings, const MessageRecord& record, const LockWait& wait) {
  MboxCut result;
  CutJournal journal;
  struct stat folderInfo;
  if (!FolderPath(folder, &journal.Folder) || fstat(folder, &folderInfo) != 0) {
    return (result.Why = "cannot tell the mailbox's folder"), result;
  }
  journal.FolderDevice = folderInfo.st_dev;
  journal.FolderInode = folderInfo.st_ino;
  journal.Name = name;
  DotLock dotLock;
  Descriptor box(-1);
  struct stat before;
  if (!LockMailbox(folder, name, quarantine, settings, wait, &dotLock, &box, &before, &result.Why)) return result;
  std::vector<Infected> infected;
  if (!FindInfected(box.Get(), settings, &infected, &result.Why)) return result;
  std::vector<Infected> planned = PlanCut(infected, before, &journal, &result);
  if (planned.empty()) return result;
  std::string why;
  const JournalRoom room(quarantine, journal);
  if (!room.Taken(&why) || !WriteJournal(quarantine.Fd(), journal, nullptr, &why)) {
    for (Infected& message : planned) Leave(message, why, &result);
    return result;
  }
  std::vector<Infected> cut = CopyOut(quarantine, box.Get(), settings, record, planned, &journal, &result);
  if (cut.empty() || !Commit(quarantine, box.Get(), before, &journal, &why)) {
    TakeBack(quarantine, journal, cut, why, &result);
    return result;
  }
  const Recovery done = Rewrite(quarantine, box.Get(), before, journal, &why);
  for (Infected& message : cut) {
    if (done != Recovery::Finished) {
      Leave(message, why, &result);
    } else {
      for (InnerFind& find : message.Finds) result.Cut.push_back(std::move(find));
    }
  }
  return result;
}
