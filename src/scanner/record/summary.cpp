/*
 * Words the end of a run for people: the interruption line with its cause, and the plain-text
 * totals block with an optional dry-run note and a line for mounts passed over.
 */
#include "record/summary.h"

#include <signal.h>

#include <cstdio>

namespace {

// The signals that stop a scan, by name.
const char* SignalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      // A stopping signal other than these three is not named.
      return "a signal";
  }
}

}  // namespace

std::string InterruptionText(int cause) {
  // SIGPIPE gives "Scan interrupted, standard output was closed: ...", and SIGINT gives "Scan
  // interrupted by SIGINT: ...".
  const std::string why = cause == SIGPIPE ? ", standard output was closed" : std::string(" by ") + SignalName(cause);
  return "Scan interrupted" + why + ": not every file was scanned";
}

std::string SummaryText(const ScanTally& tally, bool dryRun, int interruption, double seconds) {
  char time[32];
  std::snprintf(time, sizeof time, "%.2f s", seconds);
  std::string text;
  if (interruption != 0) text += InterruptionText(interruption) + "\n";
  if (dryRun) text += std::string(kDryRunNote) + "\n";
  text += "Files scanned:   " + std::to_string(tally.FilesScanned) + "\n";
  text += "Infected found:  " + std::to_string(tally.InfectedFiles) + "\n";
  text += "Removed:         " + std::to_string(tally.Removed) + "\n";
  // One failure count: open and read failures added to failed deletions and failed quarantines.
  text += "Failures:        " + std::to_string(tally.OpenFailures + tally.DeleteFailures) + "\n";
  if (tally.MountsPassedOver > 0) {
    text += "Passed over:     " + std::to_string(tally.MountsPassedOver) + " pseudo file system mounts\n";
  }
  text += "Time:            " + std::string(time) + "\n";
  return text;
}
