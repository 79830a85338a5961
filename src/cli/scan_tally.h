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
};

struct ScanTally {
  int FilesScanned = 0;
  int InfectedFiles = 0;  // found, deleted or not
  int Removed = 0;
  int OpenFailures = 0;  // files, folders and paths that could not be opened
  int DeleteFailures = 0;
};

// Counts one file. Returns the word of its log line, or null for a clean file.
const char* CountFile(ScanTally& tally, FileResult result);
// Counts a folder or path that could not be opened; its log word.
const char* CountOpenFailure(ScanTally& tally);

// 0 nothing found, 1 infected files found, 2 some failure (which wins).
int ExitStatus(const ScanTally& tally);
