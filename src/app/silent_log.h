// The silent run's tally and the exact bytes of its log.
#pragma once

#include <cstdio>
#include <string>

#include "engine/scan_log.h"
#include "engine/scan_outcome.h"

struct SilentTally {
  int InfectedFiles = 0;
  int OpenFailures = 0;
  bool RestartNeeded = false;
  std::FILE* LogFile = nullptr;
};

// The log's line ends: the Windows program writes CR LF.
inline constexpr const char* kCrLf = "\r\n";

// Counts one file's outcome. Returns the word that the file's log line ends
// with ("DELETED", ...), or null for a clean file, which is not logged.
const char* CountOutcome(SilentTally& tally, ScanOutcome outcome);

// An empty line and the sentence, with no line end after it: the log's end.
std::string LogRestartSentence(const char* lineEnd);
