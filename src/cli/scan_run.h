// The native scanner's run over its targets: each folder walked with the
// engine's walk, each file given the engine's signature test and, unless in a
// dry run, removed when infected; the log and the messages written as it goes.
#pragma once

#include <cstdio>
#include <vector>

#include "progress.h"
#include "scan_tally.h"
#include "scan_target.h"

struct ScanSettings {
  bool DryRun = false;
  std::FILE* Log = nullptr;      // the log, or none
  std::FILE* Listing = nullptr;  // a line for each infected file, or none
  std::FILE* Errors = nullptr;   // a line for each failure
  ProgressDisplay* Progress = nullptr;
};

ScanTally RunScan(const std::vector<ScanTarget>& targets, const ScanSettings& settings);
