#include "mailbox/cut_recovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "mailbox/mail_locks.h"
#include "walk/byte_range.h"
#include "walk/descriptor.h"
#include "walk/file_check.h"
#include "walk/folder_path.h"

namespace {

constexpr size_t kBlock = 64 * 1024;

std::string Reason(const std::string& what, int error) { return what + ": " + std::strerror(error); }

// Where the mailbox's bytes before the cut are, from its first change on:
// a run of kept bytes in the journal, or a cut message in its copy.
struct Piece {
  int Fd;
  off_t From;    // in that file
  off_t At;      // in the mailbox
  off_t Length;  // of the run
};

// The copies of the journal's messages, open for reading; -1 for one that
// is not in the quarantine whole. False when one is not.
bool OpenCopies(int quarantine, const CutJournal& journal, std::vector<std::unique_ptr<Descriptor>>* copies) {
  bool all = true;
  for (const CutPart& part : journal.Parts) {
    auto copy = std::make_unique<Descriptor>(
        openat(quarantine, part.Copy.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info;
    if (copy->Get() >= 0 &&
        (fstat(copy->Get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != part.End - part.Begin)) {
      copy->Reset(-1);
    }
    all = all && copy->Get() >= 0;
    copies->push_back(std::move(copy));
  }
  return all;
}

std::vector<Piece> OldPieces(const CutJournal& journal, int journalFd,
                             const std::vector<std::unique_ptr<Descriptor>>& copies) {
  std::vector<Piece> pieces;
  off_t at = journal.FirstChange();
  off_t kept = journal.DataAt;
  for (size_t index = 0; index < journal.Parts.size(); ++index) {
    const CutPart& part = journal.Parts[index];
    if (part.Begin > at) pieces.push_back({journalFd, kept, at, part.Begin - at});
    kept += part.Begin - at;
    pieces.push_back({copies[index]->Get(), 0, part.Begin, part.End - part.Begin});
    at = part.End;
  }
  if (journal.Size > at) pieces.push_back({journalFd, kept, at, journal.Size - at});
  return pieces;
}

struct Reading {
  off_t Size = 0;     // the mailbox's
  bool Mixed = true;  // each byte there the old or the new one
  bool Old = true;    // the old bytes all in place
  bool Done = true;   // the new bytes all in place
};

// What `box` holds from the journal's first change to its old end.
bool Compare(const CutJournal& journal, int journalFd, const std::vector<Piece>& old, int box, Reading* reading,
             std::string* why) {
  struct stat info;
  if (fstat(box, &info) != 0) return (*why = Reason("cannot read the mailbox", errno)), false;
  *reading = Reading{info.st_size};
  const off_t first = journal.FirstChange();
  const off_t cutSize = journal.CutSize();
  std::vector<char> now(kBlock), before(kBlock), after(kBlock);
  for (const Piece& piece : old) {
    for (off_t done = 0; done < piece.Length;) {
      const off_t at = piece.At + done;
      const size_t size = static_cast<size_t>(std::min<off_t>(kBlock, piece.Length - done));
      const size_t fresh = at < cutSize ? static_cast<size_t>(std::min<off_t>(size, cutSize - at)) : 0;
      const ssize_t got = ReadUpTo(box, now.data(), size, at);
      if (got < 0 ||
          ReadUpTo(journalFd, after.data(), fresh, journal.DataAt + (at - first)) != static_cast<ssize_t>(fresh)) {
        *why = Reason("cannot read the mailbox and its cut's journal", got < 0 ? errno : EIO);
        return false;
      }
      // Without its copy, a cut message's old bytes are unknown.
      const bool known =
          piece.Fd >= 0 && ReadUpTo(piece.Fd, before.data(), size, piece.From + done) == static_cast<ssize_t>(size);
      for (size_t i = 0; i < size; ++i) {
        const bool here = i < static_cast<size_t>(got);
        const bool isOld = here && known && now[i] == before[i];
        const bool isNew = here && i < fresh && now[i] == after[i];
        reading->Mixed = reading->Mixed && (!here || isOld || isNew);
        reading->Old = reading->Old && isOld;
        reading->Done = reading->Done && (i >= fresh || isNew);
      }
      done += static_cast<off_t>(size);
    }
  }
  return true;
}

bool GiveTimesBack(const CutJournal& journal, int box) {
  const struct timespec times[2] = {journal.Accessed, journal.Modified};
  return futimens(box, times) == 0;
}

// Writes the bytes after the cut and cuts the mailbox to its new size from
// `size`, unless its size changed meanwhile (a program that takes no locks):
// then it is left to the next look. False, with the reason, when a write
// failed.
bool Finish(const CutJournal& journal, int journalFd, int box, off_t size, std::string* why) {
  const off_t first = journal.FirstChange();
  if (!CopyByteRange(journalFd, journal.DataAt, journal.CutSize() - first, box, first)) {
    return (*why = Reason("cannot write the mailbox again", errno)), false;
  }
  struct stat now;
  if (fstat(box, &now) != 0) return (*why = Reason("cannot write the mailbox again", errno)), false;
  if (now.st_size != size) return true;
  if (ftruncate(box, journal.CutSize()) != 0 || !GiveTimesBack(journal, box) || fsync(box) != 0) {
    return (*why = Reason("cannot write the mailbox again", errno)), false;
  }
  return true;
}

bool Undo(const std::vector<Piece>& old, const CutJournal& journal, int box, std::string* why) {
  for (const Piece& piece : old) {
    if (!CopyByteRange(piece.Fd, piece.From, piece.Length, box, piece.At)) {
      return (*why = Reason("cannot write the mailbox's messages back", errno)), false;
    }
  }
  if (!GiveTimesBack(journal, box) || fsync(box) != 0) {
    return (*why = Reason("cannot write the mailbox's messages back", errno)), false;
  }
  return true;
}

// The quarantine's names from the first (a descriptor of its own: a copy of
// the quarantine's would share where a listing stands).
DIR* ListQuarantine(const Quarantine& quarantine) {
  const int fd = openat(quarantine.Fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* listing = fd < 0 ? nullptr : fdopendir(fd);
  if (listing == nullptr && fd >= 0) close(fd);
  return listing;
}

void Forget(Quarantine& quarantine, const CutJournal& journal, bool copiesToo) {
  if (copiesToo) {
    for (const CutPart& part : journal.Parts) quarantine.Discard(part.Copy);
  }
  RemoveJournal(quarantine.Fd(), journal.Device, journal.Inode);
}

// Whether the quarantine's `name` (made at `made`) is a copy a pending cut
// began: named after one of its messages, made after its journal, and a
// prefix of that message as the mailbox still holds it.
bool IsPendingCopy(int quarantine, const std::string& name, const CutPart& part, const struct timespec& made, int box) {
  const size_t dash = name.find('-');
  if (dash == std::string::npos || dash == 0 || name.substr(dash + 1) != part.Copy ||
      name.find_first_not_of("0123456789") != dash) {
    return false;
  }
  const Descriptor copy(openat(quarantine, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat info;
  if (copy.Get() < 0 || fstat(copy.Get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      info.st_size > part.End - part.Begin) {
    return false;
  }
  if (info.st_ctim.tv_sec < made.tv_sec || (info.st_ctim.tv_sec == made.tv_sec && info.st_ctim.tv_nsec < made.tv_nsec))
    return false;
  std::vector<char> theirs(kBlock), ours(kBlock);
  for (off_t at = 0; at < info.st_size;) {
    const size_t size = static_cast<size_t>(std::min<off_t>(kBlock, info.st_size - at));
    if (ReadUpTo(copy.Get(), theirs.data(), size, at) != static_cast<ssize_t>(size) ||
        ReadUpTo(box, ours.data(), size, part.Begin + at) != static_cast<ssize_t>(size) ||
        std::memcmp(theirs.data(), ours.data(), size) != 0) {
      return false;
    }
    at += static_cast<off_t>(size);
  }
  return true;
}

// A pending cut's copies taken out again: the mailbox was never changed.
void ForgetPending(Quarantine& quarantine, const CutJournal& journal, int journalFd, int box) {
  struct stat written;
  DIR* listing = ListQuarantine(quarantine);
  if (listing != nullptr && fstat(journalFd, &written) == 0) {
    std::vector<std::string> names;
    while (const dirent* entry = readdir(listing)) names.emplace_back(entry->d_name);
    for (const std::string& name : names) {
      for (const CutPart& part : journal.Parts) {
        if (IsPendingCopy(quarantine.Fd(), name, part, written.st_ctim, box)) quarantine.Discard(name);
      }
    }
  }
  if (listing != nullptr) closedir(listing);
  RemoveJournal(quarantine.Fd(), journal.Device, journal.Inode);
}

enum class Step { Finish, Undo, Forget, SetAside };

// What to do with the mailbox as `reading` found it. `changed`: the cut's
// own run found it changed since it was judged; `written`: a write of ours
// is not there as it was written. Either way a program that takes no locks
// changed it under the locks: `*why` says how.
Step Choose(const CutJournal& journal, const Reading& reading, bool allCopies, bool changed, bool written,
            std::string* why) {
  const bool shortened = reading.Size < journal.Size;
  if (shortened) {
    *why =
        "the mailbox was shortened while its cut was under way (by a program that takes no locks): the bytes it "
        "lost are written back";
  } else if (changed || written) {
    *why = "the mailbox was written to while it was locked (by a program that takes no locks)";
  }
  // Our writes put only old or new bytes from the first change to the old
  // end: the old ones, as they were when the cut began, go back over them.
  if (written) return Step::Undo;
  // The old bytes can be written back only when every copy is there; the
  // bytes before the first change are not in the journal.
  if (reading.Mixed && allCopies && reading.Size >= journal.FirstChange()) {
    if (reading.Size == journal.Size || (shortened && reading.Done)) return Step::Finish;
    return Step::Undo;
  }
  return reading.Done && reading.Size >= journal.CutSize() ? Step::Forget : Step::SetAside;
}

// The journal out of recovery's way, its bytes and the copies kept.
Recovery SetAside(Quarantine& quarantine, const CutJournal& journal, std::string* why) {
  *why =
      "the mailbox holds what its cut's journal cannot explain (a program that takes no locks changed it): it is "
      "left as it is";
  std::string kept, failed;
  if (!SetJournalAside(quarantine.Fd(), journal.Device, journal.Inode, &kept, &failed)) {
    *why += "; " + failed;
    return Recovery::Left;
  }
  *why += ", and the journal is set aside in the quarantine as " + kept + " (from its byte " +
          std::to_string(journal.DataAt) + " on, the mailbox's bytes from byte " +
          std::to_string(journal.FirstChange()) +
          " on as the cut would leave them), the messages cut out in their copies";
  return Recovery::SetAside;
}

// How often the mailbox is looked at, and written, before a program that
// keeps changing it meanwhile has the journal set aside.
constexpr int kMostLooks = 4;

}  // namespace

Recovery CarryOutCut(Quarantine& quarantine, const CutJournal& journal, int journalFd, int box,
                     const CheckedFile* checked, std::string* why) {
  if (!journal.Committed) {
    ForgetPending(quarantine, journal, journalFd, box);
    return Recovery::Undone;
  }
  std::vector<std::unique_ptr<Descriptor>> copies;
  const bool allCopies = OpenCopies(quarantine.Fd(), journal, &copies);
  const std::vector<Piece> old = OldPieces(journal, journalFd, copies);
  const bool asBegun = checked != nullptr && StillAsChecked(box, *checked);
  std::string cause;
  Step last = Step::Forget;  // nothing written yet
  for (int look = 0; look < kMostLooks; ++look) {
    Reading reading{journal.Size, true, true, false};  // as the cut found it
    if ((!asBegun || look > 0) && !Compare(journal, journalFd, old, box, &reading, why)) return Recovery::Left;
    // What was written is there: the journal is done with.
    if (reading.Done && reading.Size == journal.CutSize())
      return Forget(quarantine, journal, false), Recovery::Finished;
    if (last == Step::Undo && reading.Old && reading.Size >= journal.Size) {
      *why = cause;
      return Forget(quarantine, journal, true), Recovery::Undone;
    }
    if (look == kMostLooks - 1) break;
    last = Choose(journal, reading, allCopies, checked != nullptr && !asBegun, last != Step::Forget, &cause);
    if (last == Step::Forget) return Forget(quarantine, journal, false), Recovery::Finished;
    if (last == Step::SetAside) return SetAside(quarantine, journal, why);
    const bool written =
        last == Step::Finish ? Finish(journal, journalFd, box, reading.Size, why) : Undo(old, journal, box, why);
    if (!written) return Recovery::Left;
  }
  return SetAside(quarantine, journal, why);
}

Recovery RecoverCutOf(Quarantine& quarantine, int box, std::string* why) {
  struct stat info;
  if (fstat(box, &info) != 0) return (*why = Reason("cannot read the mailbox", errno)), Recovery::Left;
  const std::string name = JournalName(info.st_dev, info.st_ino);
  struct stat there;
  if (fstatat(quarantine.Fd(), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) return Recovery::None;
  CutJournal journal;
  int fd = -1;
  const bool read = ReadJournal(quarantine.Fd(), name, &journal, &fd, why);
  const Descriptor journalFd(fd);
  if (!read) return Recovery::Left;
  if (journal.Device != info.st_dev || journal.Inode != info.st_ino || journal.Owner != info.st_uid) {
    *why = "the cut's journal " + name + " names another mailbox; left as it is";
    return Recovery::Left;
  }
  return CarryOutCut(quarantine, journal, journalFd.Get(), box, nullptr, why);
}

namespace {

// Carries out the journal `name` on its mailbox, reached as the walk
// reaches files and locked; `*path` is the mailbox's path for people.
Recovery RecoverJournal(Quarantine& quarantine, const std::string& name, const std::atomic<int>* stop,
                        std::string* path, std::string* why) {
  CutJournal journal;
  int fd = -1;
  const bool read = ReadJournal(quarantine.Fd(), name, &journal, &fd, why);
  const Descriptor journalFd(fd);
  *path = read ? journal.Folder + "/" + journal.Name : name;
  if (!read) return (*why += "; left as it is"), Recovery::Left;
  const std::string left = "; its journal " + name + " is left in the quarantine";
  std::string problem;
  const Descriptor folder(OpenFolderPath(journal.Folder, &problem));
  struct stat info;
  if (folder.Get() < 0) {
    *why = "cannot open the folder of a mailbox whose cut was cut short: " + problem + left;
    return Recovery::Left;
  }
  // Another folder in its place is not the mailbox's: no lock is made there.
  if (fstat(folder.Get(), &info) != 0 || info.st_dev != journal.FolderDevice || info.st_ino != journal.FolderInode) {
    *why = "the folder of a mailbox whose cut was cut short is not the one it was cut in" + left;
    return Recovery::Left;
  }
  const LockWait wait{std::chrono::steady_clock::now() + kMailLockWait, stop};
  DotLock dotLock;
  if (!dotLock.Take(folder.Get(), journal.Name, wait, why)) return Recovery::Left;
  const Descriptor box(OpenWithoutAccessTime(folder.Get(), journal.Name.c_str(),
                                             O_RDWR | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (box.Get() < 0 || fstat(box.Get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_dev != journal.Device ||
      info.st_ino != journal.Inode) {
    *why = "the mailbox whose cut was cut short is not there" + left;
    return Recovery::Left;
  }
  if (!LockWholeFile(box.Get(), wait, why)) return Recovery::Left;
  return RecoverCutOf(quarantine, box.Get(), why);
}

}  // namespace

void RecoverCutsCutShort(
    Quarantine& quarantine, const std::atomic<int>* stop,
    const std::function<void(const std::string& mailbox, Recovery done, const std::string& why)>& tell) {
  std::vector<std::string> names;
  DIR* listing = ListQuarantine(quarantine);
  if (listing == nullptr) return;
  while (const dirent* entry = readdir(listing)) {
    if (IsJournalName(entry->d_name)) names.emplace_back(entry->d_name);
  }
  closedir(listing);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (stop != nullptr && stop->load() != 0) return;
    std::string path, why;
    const Recovery done = RecoverJournal(quarantine, name, stop, &path, &why);
    if (done != Recovery::None) tell(path, done, why);
  }
}
