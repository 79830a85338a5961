#include "scan_run.h"

#include <atomic>
#include <string>

#include "engine/platform.h"
#include "engine/scan_file.h"
#include "engine/scan_log.h"
#include "engine/signature.h"
#include "engine/walk.h"
#include "summary.h"

namespace {

constexpr char kLineEnd[] = "\n";

// The walk's sinks are plain functions, so the run under way is kept here.
struct ActiveRun {
  const ScanSettings* Settings;
  ScanTally Tally;
};
ActiveRun* Active = nullptr;

void Write(std::FILE* stream, const std::string& text) {
  if (stream == nullptr) return;
  if (Active->Settings->Progress != nullptr) Active->Settings->Progress->Clear();
  std::fwrite(text.data(), 1, text.size(), stream);
}

FileResult ScanOneFile(const char* path) {
  const char* detectionName = nullptr;
  if (Active->Settings->DryRun) {
    const int signature = CheckFileSignature(path, &detectionName);
    if (signature == kInfected) return FileResult::Found;
    return signature == kCannotOpen ? FileResult::OpenFailed : FileResult::Clean;
  }
  switch (ScanFile(path, &detectionName)) {
    case ScanOutcome::Clean:
      return FileResult::Clean;
    case ScanOutcome::Deleted:
      return FileResult::Deleted;
    case ScanOutcome::OpenFailed:
      return FileResult::OpenFailed;
    case ScanOutcome::DeletePending:  // no restart here to finish it
    case ScanOutcome::RemoveFailed:
      break;
  }
  return FileResult::DeleteFailed;
}

// Logs a line; an infected file goes to the listing, a failure to the errors.
void Report(const char* path, const char* word, bool failure) {
  const std::string line = LogFileLine(path, word, kLineEnd);
  Write(Active->Settings->Log, line);
  if (failure) {
    Write(Active->Settings->Errors, "tarvix-scan: " + line);
  } else {
    Write(Active->Settings->Listing, line);
  }
}

std::string FolderOf(const char* path) {
  const std::string whole(path);
  const size_t separator = whole.rfind(platform::PathSeparator());
  return separator == std::string::npos ? std::string() : whole.substr(0, separator);
}

void HandleFile(const char* path) {
  const FileResult result = ScanOneFile(path);
  ScanTally& tally = Active->Tally;
  const char* word = CountFile(tally, result);
  if (word != nullptr) Report(path, word, result == FileResult::OpenFailed || result == FileResult::DeleteFailed);
  if (Active->Settings->Progress != nullptr) {
    Active->Settings->Progress->Update(tally.FilesScanned, tally.InfectedFiles, FolderOf(path));
  }
}

void HandleFolderFailure(const char* folder) {
  Write(Active->Settings->Errors, std::string("tarvix-scan: cannot list folder ") + folder + kLineEnd);
  Write(Active->Settings->Log, LogFileLine(folder, CountOpenFailure(Active->Tally), kLineEnd));
}

void HandleUnscannable(const ScanTarget& target) {
  Write(Active->Settings->Errors, "tarvix-scan: " + target.Path + ": " + target.Problem + kLineEnd);
  Write(Active->Settings->Log, LogFileLine(target.Path.c_str(), CountOpenFailure(Active->Tally), kLineEnd));
}

}  // namespace

ScanTally RunScan(const std::vector<ScanTarget>& targets, const ScanSettings& settings) {
  ActiveRun run{&settings, ScanTally()};
  Active = &run;
  Write(settings.Log, LogHeader(kLineEnd));
  if (settings.DryRun) Write(settings.Log, std::string(kDryRunNote) + kLineEnd + kLineEnd);

  static const std::atomic<int> neverStop{0};
  for (const ScanTarget& target : targets) {
    switch (target.Kind) {
      case TargetKind::Folder:
        WalkFolder(target.Path.c_str(), HandleFile, neverStop, HandleFolderFailure);
        break;
      case TargetKind::File:
        HandleFile(target.Path.c_str());
        break;
      case TargetKind::Unscannable:
        HandleUnscannable(target);
        break;
    }
  }
  Write(settings.Log, LogTotals(run.Tally.InfectedFiles, run.Tally.OpenFailures, kLineEnd));
  if (settings.Progress != nullptr) settings.Progress->Clear();
  Active = nullptr;
  return run.Tally;
}
