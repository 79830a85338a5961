// The native scanner's counts, the word each file is logged with, and the
// exit status they come to.
#pragma once

// What scanning one file came to.
enum class FileResult {
  Clean,
  Found,         // infected, left in place by a dry run
  Deleted,       // infected and deleted
  DeleteFailed,  // infected, and the deletion failed
  OpenFailed,    // could not be opened for reading
  ReadFailed,    // opened, but reading it failed before its verdict
  // A copy inside a message or an archive: the file that holds it
  Quarantined,       // was moved to the quarantine
  QuarantineFailed,  // could not be moved there
};

struct ScanTally {
  int FilesScanned = 0;
  int InfectedFiles = 0;  // copies found, removed or not
  int Removed = 0;        // deleted, or moved to the quarantine
  int OpenFailures = 0;   // files, folders and paths that could not be opened or read
  int DeleteFailures = 0;
  int MountsPassedOver = 0;  // kernel pseudo file systems not entered
};

// The log words of the native scanner's own results.
inline constexpr const char* kLogReadFailed = "FAILED TO READ";
inline constexpr const char* kLogQuarantined = "QUARANTINED";
inline constexpr const char* kLogQuarantineFailed = "FAILED TO QUARANTINE";

// Counts a file that is not clean, or (OpenFailed) a folder or PATH that
// could not be opened; clean files are counted by the run. Returns the word
// of its log line.
const char* CountFile(ScanTally& tally, FileResult result);

// 0 nothing found, 1 infected files found, 2 some failure (which wins).
int ExitStatus(const ScanTally& tally);
