/*
 * Runs each target: a target that cannot be opened is recorded, a single file is checked, and a
 * folder is walked with WalkTree calling back into this object. For each file the size test comes
 * first and CheckAndRemove after it. A file that CheckAndRemove does not handle goes, when mail or
 * archives are enabled, to LookInside, which sniffs and scans the container and passes any finds
 * to RecordInside. The deletion_ mutex makes removals and quarantine moves happen one at a time,
 * and record_ receives every outcome.
 */
#include "scan_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "archive_scan.h"
#include "engine/signature.h"
#include "file_check.h"
#include "message_scan.h"
#include "name_escape.h"

namespace {

// Joins the step with the system's text for the error: "cannot open: Permission denied".
std::string Because(const char* what, int error) { return std::string(what) + ": " + std::strerror(error); }

}  // namespace

// A Problem means the target could not be opened; a FileName means a single file inside its opened
// folder; otherwise the folder is walked.
void ScanRun::Scan(const std::string& path, const WalkSettings& walk) {
  const OpenedTarget target = OpenTarget(path);
  if (!target.Problem.empty()) {
    record_.OpenFailure(path, target.Problem);
  } else if (!target.FileName.empty()) {
    File(*target.Folder, target.FileName.c_str(), target.FileInfo);
  } else {
    WalkTree(target.Folder, walk, *this);
  }
}

void ScanRun::File(const OpenFolder& folder, const char* name, const struct stat& info) {
  const int scanned = ++scanned_;
  // Size first: any other file costs this stat and nothing more, unless
  // messages or archives are to be looked into.
  const bool handled = IsSignatureSize(static_cast<uint64_t>(info.st_size)) && CheckAndRemove(folder, name);
  // Clean files of any size, and files of other sizes, are looked into when containers are
  // enabled.
  if (!handled && (containers_.Mail || containers_.Archives)) LookInside(folder, name);
  record_.Progress(scanned, folder.Prefix);
}

bool ScanRun::CheckAndRemove(const OpenFolder& folder, const char* name) {
  const CandidateCheck check = CheckCandidate(folder.Fd, name);
  const std::string path = folder.Prefix + name;
  switch (check.Verdict) {
    case CandidateVerdict::Clean:
      return false;
    case CandidateVerdict::OpenFailed:
      record_.File(path, FileResult::OpenFailed, nullptr, Because("cannot open", check.Error));
      return true;
    case CandidateVerdict::ReadFailed:
      record_.File(path, FileResult::ReadFailed, nullptr, Because("cannot read", check.Error));
      return true;
    case CandidateVerdict::Infected:
      break;
  }
  // A dry run reports the find and leaves the file where it is.
  if (dryRun_) {
    record_.File(path, FileResult::Found, check.Detection, "");
    return true;
  }
  // The lock is held across the removal and its record, so each deletion is on record before the
  // next one starts.
  std::lock_guard<std::mutex> one(deletion_);
  int error = 0;
  switch (RemoveChecked(folder.Fd, name, check.Identity, &error)) {
    case RemoveResult::Deleted:
      record_.File(path, FileResult::Deleted, check.Detection, "");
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

void ScanRun::LookInside(const OpenFolder& folder, const char* name) {
  const int fd = OpenInFolder(folder.Fd, name);
  if (fd < 0) {
    // Gone, or a link in its place: nothing to look into.
    if (errno != ENOENT && errno != ELOOP) {
      // Every other open error is recorded as a failure to open.
      record_.File(folder.Prefix + name, FileResult::OpenFailed, nullptr, Because("cannot open", errno));
    }
    return;
  }
  struct stat info;
  char head[kSniffSize];
  ssize_t got = 0;
  // got stays 0 unless pread ran, so only a failed read is recorded; a failed fstat or a file that
  // is not regular is skipped silently.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || (got = pread(fd, head, sizeof head, 0)) < 0) {
    // Something else than a file in its place is nothing to look into.
    if (got < 0) record_.File(folder.Prefix + name, FileResult::ReadFailed, nullptr, Because("cannot read", errno));
    close(fd);
    return;
  }
  // Only the bytes actually read are sniffed, which may be fewer than kSniffSize for a short file.
  const ContainerKind kind = SniffContainer(std::string_view(head, static_cast<size_t>(got)), containers_);
  ContainerReport report;
  if (kind == ContainerKind::Zip) {
    // An empty InnerPlace marks the top level of the archive.
    ScanZipFile(fd, InnerPlace{}, &report);
  } else if (kind != ContainerKind::None) {
    ScanMessageFile(fd, kind == ContainerKind::Mbox, containers_, &report);
  }
  if (!report.Finds.empty() || !report.Failures.empty()) {
    // The descriptor and the fstat identity are passed on, so a quarantine move can check the name
    // against this file and copy from this descriptor.
    RecordInside(folder, name, fd, {info.st_dev, info.st_ino}, kind == ContainerKind::Mbox, report);
  }
  // Closed only after RecordInside, because a move across file systems reads the copy from fd.
  close(fd);
}

void ScanRun::RecordInside(const OpenFolder& folder, const char* name, int fd, const FileIdentity& identity, bool mbox,
                           const ContainerReport& report) {
  const std::string path = folder.Prefix + name;
  // Read failures inside the container are recorded first, each as ReadFailed.
  for (const InnerFailure& failure : report.Failures) {
    record_.Inside(path, failure.Place, FileResult::ReadFailed, nullptr, failure.Why);
  }
  if (report.Finds.empty()) return;
  // A file with the worm inside is never rewritten: moved whole, or reported.
  // An mbox holds other people's mail: it is only reported.
  FileResult result = FileResult::Found;
  std::string why;
  // As with a deletion: one at a time, each on record before the next.
  std::unique_lock<std::mutex> one(deletion_, std::defer_lock);
  if (quarantine_ != nullptr && !dryRun_ && !mbox) {
    // The record is built before the lock is taken; the names are escaped, so each entry stays on
    // its own line.
    std::string record = "from: " + EscapeName(path) + "\n";
    for (const InnerFind& find : report.Finds) {
      record += "found: " + EscapeName(DescribePlace(find.Place)) + " (" + find.Detection + ")\n";
    }
    one.lock();
    int error = 0;
    switch (quarantine_->Move(folder.Fd, name, fd, identity, record, &error)) {
      case QuarantineResult::Moved:
        result = FileResult::Quarantined;
        break;
      case QuarantineResult::Changed:
        result = FileResult::QuarantineFailed;
        why = "cannot quarantine: it changed after it was checked";
        break;
      case QuarantineResult::Failed:
        result = FileResult::QuarantineFailed;
        why = Because("cannot quarantine", error);
        break;
    }
  }
  // Every find in the file gets the same result and reason; two finds in a moved archive are both
  // Quarantined.
  for (const InnerFind& find : report.Finds) record_.Inside(path, find.Place, result, find.Detection, why);
}

// Called by the walk for a folder that cannot be opened or read.
void ScanRun::Unreadable(const std::string& path, const char* what, int error) {
  record_.OpenFailure(path, Because(what, error));
}

void ScanRun::MountPassedOver() { record_.MountPassedOver(); }
