#include "scan_run.h"

#include <cstring>

#include "engine/signature.h"
#include "file_check.h"

namespace {

std::string Because(const char* what, int error) { return std::string(what) + ": " + std::strerror(error); }

}  // namespace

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
  // Size first: any other file costs this stat and nothing more.
  if (IsSignatureSize(static_cast<uint64_t>(info.st_size))) CheckAndRemove(folder, name);
  record_.Progress(scanned, folder.Prefix);
}

void ScanRun::CheckAndRemove(const OpenFolder& folder, const char* name) {
  const CandidateCheck check = CheckCandidate(folder.Fd, name);
  const std::string path = folder.Prefix + name;
  switch (check.Verdict) {
    case CandidateVerdict::Clean:
      return;
    case CandidateVerdict::OpenFailed:
      record_.File(path, FileResult::OpenFailed, nullptr, Because("cannot open", check.Error));
      return;
    case CandidateVerdict::ReadFailed:
      record_.File(path, FileResult::ReadFailed, nullptr, Because("cannot read", check.Error));
      return;
    case CandidateVerdict::Infected:
      break;
  }
  if (dryRun_) {
    record_.File(path, FileResult::Found, check.Detection, "");
    return;
  }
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
}

void ScanRun::Unreadable(const std::string& path, const char* what, int error) {
  record_.OpenFailure(path, Because(what, error));
}

void ScanRun::MountPassedOver() { record_.MountPassedOver(); }
