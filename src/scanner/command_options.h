// The native scanner's command line, read with CLI11 in the usual GNU form.
#pragma once

#include <string>
#include <vector>

#include "milter/milter_settings.h"
#include "walk/quarantine_budget.h"

// Workers of the walk when -j is not given: measured on a cold disk, where
// many requests in flight pay even on two cores (see docs/reference.md).
constexpr int kDefaultJobs = 16;
constexpr int kMostJobs = 256;

struct ScanOptions {
  std::vector<std::string> Paths;
  std::string LogFile;  // empty: no log
  bool DryRun = false;
  bool Quiet = false;
  bool OneFileSystem = false;
  bool Json = false;
  int Jobs = kDefaultJobs;
  std::vector<std::string> Excluded;  // folders not to enter
  bool Mail = false;                  // look into messages and mbox mailboxes
  bool Archives = false;              // look into zip archives
  std::string QuarantineFolder;       // where files holding the worm go; empty: reported only
  QuarantineLimits QuarantineBudget;  // what the quarantine may take of its disk
  bool HoldQueued = false;            // a queued message with the worm held in its queue, not removed
  bool Stdin = false;                 // one message or file from standard input
  bool Watch = false;                 // check each file as it is written, until stopped
  MilterSettings Milter;              // serve the milter when its socket is set
};

// The value ReadScanOptions returns when the scan is to run.
constexpr int kRunScan = -1;

// Fills `options` and returns kRunScan, or prints the help, the version or
// what is wrong and returns the exit status to end with (0, or 2 for a
// usage error).
int ReadScanOptions(int argc, char** argv, ScanOptions* options);
