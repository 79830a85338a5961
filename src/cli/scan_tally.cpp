/*
 * Counts each file's result and gives the word its log line uses; ExitStatus then turns the counts
 * into the exit status.
 */
#include "scan_tally.h"

namespace {

constexpr char kFailedToOpen[] = "FAILED TO OPEN";

}  // namespace

const char* CountFile(ScanTally& tally, FileResult result) {
  ++tally.FilesScanned;
  switch (result) {
    case FileResult::Clean:
      break;
    case FileResult::Found:
      ++tally.InfectedFiles;
      return "FOUND";
    case FileResult::Deleted:
      ++tally.InfectedFiles;
      ++tally.Removed;
      return "DELETED";
    case FileResult::DeleteFailed:
      ++tally.InfectedFiles;
      ++tally.DeleteFailures;
      return "FAILED TO DELETE";
    case FileResult::OpenFailed:
      ++tally.OpenFailures;
      // A file that fails to open still counts as scanned; CountOpenFailure, below, counts no
      // scanned file.
      return kFailedToOpen;
  }
  return nullptr;
}

const char* CountOpenFailure(ScanTally& tally) {
  ++tally.OpenFailures;
  return kFailedToOpen;
}

// Failures take precedence: 3 infected files with 1 failed deletion give 2.
int ExitStatus(const ScanTally& tally) {
  if (tally.OpenFailures > 0 || tally.DeleteFailures > 0) return 2;
  return tally.InfectedFiles > 0 ? 1 : 0;
}
