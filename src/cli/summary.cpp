/*
 * Builds the closing summary as aligned label lines ending with the elapsed time, after
 * kDryRunNote on a dry run.
 */
#include "summary.h"

#include <cstdio>

std::string SummaryText(const ScanTally& tally, bool dryRun, double seconds) {
  char time[32];
  std::snprintf(time, sizeof time, "%.2f s", seconds);
  std::string text;
  if (dryRun) text += std::string(kDryRunNote) + "\n";
  text += "Files scanned:   " + std::to_string(tally.FilesScanned) + "\n";
  text += "Infected found:  " + std::to_string(tally.InfectedFiles) + "\n";
  text += "Removed:         " + std::to_string(tally.Removed) + "\n";
  // Open and delete failures are shown as one sum; for example 2 and 1 give 3.
  text += "Failures:        " + std::to_string(tally.OpenFailures + tally.DeleteFailures) + "\n";
  text += "Time:            " + std::string(time) + "\n";
  return text;
}
