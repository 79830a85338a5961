// The native scanner's command line, read with CLI11 in the usual GNU form.
#pragma once

#include <string>
#include <vector>

struct ScanOptions {
  std::vector<std::string> Paths;
  std::string LogFile;  // empty: no log
  bool DryRun = false;
  bool Quiet = false;
  bool OneFileSystem = false;
};

// The value ReadScanOptions returns when the scan is to run.
constexpr int kRunScan = -1;

// Fills `options` and returns kRunScan, or prints the help, the version or
// what is wrong and returns the exit status to end with (0, or 2 for a
// usage error).
int ReadScanOptions(int argc, char** argv, ScanOptions* options);
