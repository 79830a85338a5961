/*
 * Routes each file a walk or a watch hands over. A possible registry file is looked at first. A
 * file of a signature size gets the signature test and is deleted when infected. When messages or
 * archives are asked for, any file not already settled is sniffed and its contents scanned. Finds
 * in an mbox are cut out into the quarantine, any other infected container is moved whole, and a
 * dry run or a missing quarantine only reports. Deletions, cuts and moves share the deletion
 * mutex, and a path is built only when a line needs it.
 */
#include "scan_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/signature.h"
#include "formats/archive_magic.h"
#include "formats/archive_scan.h"
#include "formats/message_scan.h"
#include "mailbox/cut_recovery.h"
#include "mailbox/mbox_cut.h"
#include "record/name_escape.h"
#include "registry/nine_x_registry.h"
#include "registry/registry_names.h"
#include "walk/file_check.h"
#include "walk/stop_signals.h"

namespace {

// Joins the failed step's wording with errno's text, as in "cannot open: No such file or
// directory" for ENOENT.
std::string Because(const char* what, int error) { return std::string(what) + ": " + std::strerror(error); }

// Where a registry value lies inside its hive.
InnerPlace ValuePlace(const AutostartValue& value) {
  // Only the key and value name are set; the rest of the place stays as InnerPlace builds it by
  // default.
  InnerPlace place;
  place.RegistryKey = value.Key;
  place.RegistryValue = value.Name;
  return place;
}

// The bytes where an ISO image says what it is, or none in a shorter file.
std::string_view IsoMarkOf(int fd, const struct stat& info, char (&mark)[5]) {
  // The mark's 5 bytes must lie wholly inside the file, at kIsoMarkAt and after; a shorter file
  // gives an empty view.
  if (info.st_size < static_cast<off_t>(kIsoMarkAt + sizeof mark)) return {};
  const ssize_t got = pread(fd, mark, sizeof mark, kIsoMarkAt);
  // A failed pread (-1) gives an empty view, and a short read gives only the bytes that came.
  return std::string_view(mark, got > 0 ? static_cast<size_t>(got) : 0);
}

}  // namespace

std::string OriginRecord(const std::string& path, const std::vector<InnerFind>& finds) {
  // One "from:" line, then one "found:" line for each find, with its detection in parentheses;
  // with no finds, only the "from:" line.
  std::string record = "from: " + EscapeName(path) + "\n";
  for (const InnerFind& find : finds) {
    record += "found: " + EscapeName(DescribePlace(find.Place)) + " (" + find.Detection + ")\n";
  }
  return record;
}

void ScanRun::Scan(const std::string& path, const WalkSettings& walk) {
  // OpenTarget gives a problem, a single file (FileName set) or a folder to walk, and the problem
  // is checked first.
  const OpenedTarget target = OpenTarget(path);
  if (!target.Problem.empty()) {
    record_.OpenFailure(path, target.Problem);
  } else if (!target.FileName.empty()) {
    // A single file goes through the same File as a walked one, with the folder's start
    // descriptor.
    File(*target.Folder, target.Folder->StartFd(), target.FileName.c_str(), target.FileInfo);
  } else {
    WalkTree(target.Folder, walk, *this);
  }
}

void ScanRun::File(const OpenFolder& folder, int fd, const char* name, const struct stat& info) {
  // Counted before anything else, so every file handed in adds one, and that count numbers the
  // progress line.
  const int scanned = ++scanned_;
  // The registry look does not end the rest: the same file still gets the size test and may be
  // looked inside.
  if (MayBeRegistryFile(name)) LookAtRegistry(folder, fd, name, info);
  // Size first: any other file costs this stat and nothing more, unless
  // messages or archives are to be looked into.
  const bool handled = IsSignatureSize(static_cast<uint64_t>(info.st_size)) && CheckAndRemove(folder, fd, name);
  // A file the signature test settled (found, failed or removed) is not looked inside as well.
  if (!handled && (containers_.Mail || containers_.Archives)) LookInside(folder, fd, name, walkLocks_);
  record_.Progress(scanned, [&folder](size_t width) { return folder.PathTail(width); });
}

bool ScanRun::CheckAndRemove(const OpenFolder& folder, int fd, const char* name) {
  const CandidateCheck check = CheckCandidate(fd, name);
  // A path is built only for a line: a clean file in a deep folder costs no
  // walk up its chain.
  switch (check.Verdict) {
    case CandidateVerdict::Clean:
      return false;
    // Open and read failures count as handled, so such a file is not looked inside afterwards.
    case CandidateVerdict::OpenFailed:
      record_.File(folder.EntryPath(name), FileResult::OpenFailed, nullptr, Because("cannot open", check.Error));
      return true;
    case CandidateVerdict::ReadFailed:
      record_.File(folder.EntryPath(name), FileResult::ReadFailed, nullptr, Because("cannot read", check.Error));
      return true;
    case CandidateVerdict::Infected:
      break;
  }
  const std::string path = folder.EntryPath(name);
  // A dry run reports the find and touches nothing, without taking the deletion lock.
  if (dryRun_) {
    record_.File(path, FileResult::Found, check.Detection, "");
    return true;
  }
  // Held across the removal and its line; a DeletedBefore result, judged against deleted_, puts
  // nothing on record.
  std::lock_guard<std::mutex> one(deletion_);
  int error = 0;
  switch (RemoveChecked(fd, name, check.Identity, &deleted_, &error)) {
    case RemoveResult::Deleted:
      record_.File(path, FileResult::Deleted, check.Detection, "");
      break;
    case RemoveResult::DeletedBefore:
      break;
    case RemoveResult::Changed:
      record_.File(path, FileResult::DeleteFailed, check.Detection, "cannot delete: it changed after it was checked");
      break;
    case RemoveResult::Failed:
      record_.File(path, FileResult::DeleteFailed, check.Detection, Because("cannot delete", error));
      break;
  }
  return true;
}

void ScanRun::Watching(MboxReading reading) {
  // Set before a watch's first event: walked files then take mailbox locks only by trying, and an
  // mbox is read through the watch's reader.
  walkLocks_ = MailLocks::Try;
  watching_ = true;
  mboxReading_ = std::move(reading);
}

InsideResult ScanRun::LookInside(const OpenFolder& folder, int folderFd, const char* name, MailLocks locks) {
  const int fd = OpenInFolder(folderFd, name);
  if (fd < 0) {
    // Gone, or a link in its place: nothing to look into.
    const int error = errno;
    if (error == ENOENT || error == ELOOP) return InsideResult::Nothing;
    record_.File(folder.EntryPath(name), FileResult::OpenFailed, nullptr, Because("cannot open", error));
    return InsideResult::Said;
  }
  struct stat info;
  char head[kSniffSize];
  ssize_t got = 0;
  // The assignment inside the condition leaves got at 0 when fstat fails or the entry is not a
  // regular file, so only a failed read is reported and the others end quietly.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || (got = pread(fd, head, sizeof head, 0)) < 0) {
    // Something else than a file in its place is nothing to look into.
    const int error = errno;
    if (got < 0) record_.File(folder.EntryPath(name), FileResult::ReadFailed, nullptr, Because("cannot read", error));
    close(fd);
    return got < 0 ? InsideResult::Said : InsideResult::Nothing;
  }
  if (containers_.Mail) {
    // Known by content first: a path is built only for a file that begins
    // as a queue file does.
    const QueueFile queued = QueueFileOf(name, std::string_view(head, static_cast<size_t>(got)));
    const std::string path = queued == QueueFile::None ? std::string() : folder.EntryPath(name);
    if (queued != QueueFile::None && InItsQueue(queued, path)) {
      // The descriptor is closed here after the queue look, as on every other way out of this
      // method.
      const InsideResult result = LookInQueue(folderFd, name, fd, queued, path);
      close(fd);
      return result;
    }
  }
  char mark[5];
  // The ISO mark is read only when archives are wanted; otherwise the sniff gets an empty mark.
  const std::string_view isoMark = containers_.Archives ? IsoMarkOf(fd, info, mark) : std::string_view();
  const std::string_view start(head, static_cast<size_t>(got));
  const ContainerKind kind = SniffContainer(start, containers_, isoMark);
  // A read short of the buffer met the end: a small message costs no other.
  const std::string_view whole = start.size() < sizeof head ? start : std::string_view();
  const ContainerReport report =
      kind == ContainerKind::Mbox && mboxReading_ ? mboxReading_(fd, info) : ScanContainer(fd, kind, whole);
  InsideResult result = InsideResult::Nothing;
  if (!report.Finds.empty() || !report.Failures.empty()) {
    result = RecordInside(folder, folderFd, name, fd, CheckedFileOf(info), kind, report, locks);
  }
  close(fd);
  return result;
}

ContainerReport ScanRun::ScanContainer(int fd, ContainerKind kind, std::string_view whole) const {
  ContainerReport report;
  // A stop request ends a parse within a moment, even in a hostile file.
  ContainerSettings settings = containers_;
  settings.Stop = &StopCause();
  ReadBudget budget;
  budget.Stop = settings.Stop;
  if (kind == ContainerKind::Archive) {
    ScanArchiveFile(fd, InnerPlace{}, &report, &budget);
  } else if (kind == ContainerKind::Message && !whole.empty()) {
    ScanMessageInMemory(whole, settings, &report);
  } else if (kind != ContainerKind::None) {
    ScanMessageFile(fd, kind == ContainerKind::Mbox, settings, &report);
  }
  return report;
}

InsideResult ScanRun::RecordInside(const OpenFolder& folder, int folderFd, const char* name, int fd,
                                   const CheckedFile& checked, ContainerKind kind, const ContainerReport& report,
                                   MailLocks locks) {
  const std::string path = folder.EntryPath(name);
  // As with a deletion: one at a time, each on record before the next.
  std::unique_lock<std::mutex> one(deletion_, std::defer_lock);
  // Only an mbox with finds, in a real run with a quarantine, is cut message by message; failures
  // alone never cause a cut.
  const bool cutting = quarantine_ != nullptr && !dryRun_ && kind == ContainerKind::Mbox && !report.Finds.empty();
  MboxCut cut;
  if (cutting) {
    // The cut comes before any line: when it is put off, nothing is said yet.
    one.lock();
    bool held = false;
    cut = CutFromMailbox(folderFd, name, path, locks, &held);
    // With TryOrDefer, a mailbox another program holds returns LocksHeld with nothing on record
    // yet.
    if (held && locks == MailLocks::TryOrDefer) return InsideResult::LocksHeld;
  }
  // Read failures are said before any finds, whatever then happens to the finds.
  for (const InnerFailure& failure : report.Failures) {
    record_.Inside(path, failure.Place, FileResult::ReadFailed, nullptr, failure.Why);
  }
  if (report.Finds.empty()) return InsideResult::Said;
  if (cutting) {
    RecordCut(path, report, cut);
  } else if (quarantine_ == nullptr || dryRun_) {
    for (const InnerFind& find : report.Finds) record_.Inside(path, find.Place, FileResult::Found, find.Detection, "");
  } else {
    // Any other file with the worm inside is never rewritten: it is moved whole.
    std::string why;
    // A copy holds the worm when scanning it gives as many finds as the report: 2 and 2 passes,
    // while 2 and 1 does not.
    auto holdsTheWorm = [&](int copy) { return ScanContainer(copy, kind).Finds.size() == report.Finds.size(); };
    const QuarantineResult moved =
        quarantine_->Move(folderFd, name, fd, checked, holdsTheWorm, OriginRecord(path, report.Finds), &one, &why);
    const FileResult result = moved == QuarantineResult::Moved ? FileResult::Quarantined : FileResult::QuarantineFailed;
    if (moved != QuarantineResult::Moved) why = "cannot quarantine: " + why;
    // Every find gets the same result, since the file is moved whole or not at all.
    for (const InnerFind& find : report.Finds) record_.Inside(path, find.Place, result, find.Detection, why);
  }
  return InsideResult::Said;
}

void ScanRun::RecoverCuts() {
  if (quarantine_ == nullptr || dryRun_) return;
  RecoverCutsCutShort(
      *quarantine_, &StopCause(), [this](const std::string& mailbox, Recovery done, const std::string& why) {
        // Left and SetAside are reported as open failures; Finished is noted as finished, and any
        // other outcome is noted as undone.
        if (done == Recovery::Left || done == Recovery::SetAside) {
          record_.OpenFailure(mailbox, "a cut that a crash cut short: " + why);
        } else {
          record_.Note(EscapeName(mailbox) + ": a cut that a crash cut short was " +
                       (done == Recovery::Finished ? "finished" : "undone; its messages are in the mailbox again") +
                       (why.empty() ? "" : ": " + why));
        }
      });
}

MboxCut ScanRun::CutFromMailbox(int folderFd, const char* name, const std::string& path, MailLocks locks,
                                bool* held) const {
  ContainerSettings settings = containers_;
  settings.Stop = &StopCause();
  const auto now = std::chrono::steady_clock::now();
  // Wait allows kMailLockWait from now for the locks, while the other modes get a deadline of now,
  // a single try.
  const LockWait wait{locks == MailLocks::Wait ? now + kMailLockWait : now, settings.Stop, held};
  return CutInfectedMessages(
      folderFd, name, *quarantine_, settings,
      [&path](const std::vector<InnerFind>& finds) { return OriginRecord(path, finds); }, wait);
}

void ScanRun::RecordCut(const std::string& path, const ContainerReport& report, const MboxCut& cut) {
  // When a reason came back, or nothing was cut and nothing left, every find of the scan is said
  // as not quarantined, with the cut's reason or else that the mailbox changed.
  if (!cut.Why.empty() || (cut.Cut.empty() && cut.Left.empty())) {
    // Nothing changed: what the scan found stays where it is.
    const std::string why = "cannot quarantine: " + (cut.Why.empty() ? "it changed after it was checked" : cut.Why);
    for (const InnerFind& find : report.Finds) {
      record_.Inside(path, find.Place, FileResult::QuarantineFailed, find.Detection, why);
    }
    return;
  }
  // Otherwise each find is said by what the cut did with it: cut ones as quarantined, left ones
  // with their own reason.
  for (const InnerFind& find : cut.Cut) record_.Inside(path, find.Place, FileResult::Quarantined, find.Detection, "");
  for (const LeftFind& left : cut.Left) {
    record_.Inside(path, left.Find.Place, FileResult::QuarantineFailed, left.Find.Detection,
                   "cannot quarantine: " + left.Why);
  }
}

bool ScanRun::MayBeRegistry(const char* name) const { return MayBeRegistryFile(name); }

void ScanRun::LookAtRegistry(const OpenFolder& folder, int folderFd, const char* name, const struct stat& info) {
  const std::string path = folder.EntryPath(name);
  if (IsNineXRegistry(folderFd, name)) {
    // Once per device and inode: another name for the same file, or a second event on it, says
    // nothing more until SaidRegistries forgets it.
    if (!nineXSaid_.FirstTime({info.st_dev, info.st_ino})) return;
    record_.Note(EscapeName(path) +
                 ": the registry of a Windows 95/98/Me installation, which cannot be read from here: its autostart "
                 "value is not checked; TarvixRemoval.exe run on that Windows removes it");
    return;
  }
  // The NT hive is known by its place, system32/config/SOFTWARE with case ignored; a SOFTWARE file
  // anywhere else is left alone.
  if (!IsSoftwareHivePath(path)) return;
  HiveSettings settings{dryRun_, quarantine_, [&path](const std::vector<AutostartValue>& values) {
                          std::vector<InnerFind> finds;
                          for (const AutostartValue& value : values) {
                            finds.push_back({ValuePlace(value), kAutostartDetection});
                          }
                          return OriginRecord(path, finds);
                        }};
  // The deletion lock is handed to the hive cleaning still unlocked.
  std::unique_lock<std::mutex> one(deletion_, std::defer_lock);
  RecordHive(path, CleanSoftwareHive(folderFd, name, settings, &one));
}

void ScanRun::RecordHive(const std::string& path, const HiveCleaning& cleaning) {
  FileResult result = FileResult::Found;
  // NotAHive and NoValue say nothing, and open and read failures are said for the file; Found,
  // Removed and Left map to found, deleted and delete failed.
  switch (cleaning.Outcome) {
    case HiveOutcome::NotAHive:
    case HiveOutcome::NoValue:
      return;
    case HiveOutcome::OpenFailed:
    case HiveOutcome::Unreadable:
      record_.File(path, cleaning.Outcome == HiveOutcome::OpenFailed ? FileResult::OpenFailed : FileResult::ReadFailed,
                   nullptr, cleaning.Why);
      return;
    case HiveOutcome::Found:
      break;
    case HiveOutcome::Removed:
      result = FileResult::Deleted;
      break;
    case HiveOutcome::Left:
      result = FileResult::DeleteFailed;
      break;
  }
  // A value that cannot be named leaves the hive's own line.
  if (cleaning.Values.empty()) record_.File(path, result, kAutostartDetection, cleaning.Why);
  // With two values named, two inside lines and no hive line; with none, a single line for the
  // hive.
  for (const AutostartValue& value : cleaning.Values) {
    record_.Inside(path, ValuePlace(value), result, kAutostartDetection, cleaning.Why);
  }
}

void ScanRun::Unreadable(const std::string& path, const char* what, int error) {
  // An error of 0 keeps the wording alone, without ": " and errno's text.
  record_.OpenFailure(path, error != 0 ? Because(what, error) : what);
}

void ScanRun::MountPassedOver() { record_.MountPassedOver(); }
