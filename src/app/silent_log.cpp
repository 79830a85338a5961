/*
 * Maps each file's scan outcome onto the silent run's counters and log word, and builds the
 * closing restart sentence.
 */
#include "silent_log.h"

const char* CountOutcome(SilentTally& tally, ScanOutcome outcome) {
  switch (outcome) {
    case ScanOutcome::Deleted:
      ++tally.InfectedFiles;
      return kLogDeleted;
    // A deletion that waits for a restart counts as infected and sets the flag that adds the
    // restart sentence.
    case ScanOutcome::DeletePending:
      ++tally.InfectedFiles;
      tally.RestartNeeded = true;
      return "DISINFECTED";
    case ScanOutcome::RemoveFailed:
      // Infected, but a restart would not remove it.
      ++tally.InfectedFiles;
      return kLogRemoveFailed;
    case ScanOutcome::OpenFailed:
      ++tally.OpenFailures;
      return kLogOpenFailed;
    case ScanOutcome::Clean:
      break;
  }
  return nullptr;
}

std::string LogRestartSentence(const char* lineEnd) {
  return std::string(lineEnd) + "The computer MUST be restarted to complete the disinfection process";
}
