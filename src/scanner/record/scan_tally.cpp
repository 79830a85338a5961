/*
 * Maps each result to the counters it raises and to its log word, and folds the counters into the
 * exit status.
 */
#include "record/scan_tally.h"

#include "engine/scan_log.h"

const char* CountFile(ScanTally& tally, FileResult result) {
  switch (result) {
    case FileResult::Clean:
      // A clean file raises no counter and has no word, so the call returns null.
      break;
    case FileResult::Found:
      ++tally.InfectedFiles;
      return "FOUND";
    case FileResult::Deleted:
      ++tally.InfectedFiles;
      ++tally.Removed;
      return kLogDeleted;
    case FileResult::DeleteFailed:
      ++tally.InfectedFiles;
      ++tally.DeleteFailures;
      return kLogRemoveFailed;
    case FileResult::OpenFailed:
      ++tally.OpenFailures;
      return kLogOpenFailed;
    case FileResult::ReadFailed:
      // A failed read is counted with the open failures.
      ++tally.OpenFailures;
      return kLogReadFailed;
    case FileResult::Quarantined:
      ++tally.InfectedFiles;
      ++tally.Removed;
      return kLogQuarantined;
    case FileResult::QuarantineFailed:
      ++tally.InfectedFiles;
      ++tally.DeleteFailures;
      return kLogQuarantineFailed;
  }
  return nullptr;
}

int ExitStatus(const ScanTally& tally) {
  // Failures win over findings: 3 infected files and 1 open failure give 2.
  if (tally.OpenFailures > 0 || tally.DeleteFailures > 0) return 2;
  return tally.InfectedFiles > 0 ? 1 : 0;
}
