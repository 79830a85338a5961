#include "silent_log.h"

const char* CountOutcome(SilentTally& tally, ScanOutcome outcome) {
  switch (outcome) {
    case ScanOutcome::Deleted:
      ++tally.InfectedFiles;
      return "DELETED";
    case ScanOutcome::DeletePending:
      ++tally.InfectedFiles;
      tally.RestartNeeded = true;
      return "DISINFECTED";
    case ScanOutcome::RemoveFailed:
      // Infected, but a restart would not remove it.
      ++tally.InfectedFiles;
      return "FAILED TO DELETE";
    case ScanOutcome::OpenFailed:
      ++tally.OpenFailures;
      return "FAILED TO OPEN";
    case ScanOutcome::Clean:
      break;
  }
  return nullptr;
}

std::string LogHeader(const char* lineEnd) {
  return std::string("Detection and Removal tool for Tarvix") + lineEnd + lineEnd;
}

std::string LogFileLine(const char* path, const char* word, const char* lineEnd) {
  return std::string(path) + "    " + word + lineEnd;
}

std::string LogTotals(int infectedFiles, int openFailures, const char* lineEnd) {
  // Both numbers begin in column 25.
  return "Infected files          " + std::to_string(infectedFiles) + lineEnd +
         "Couldn't open           " + std::to_string(openFailures) + lineEnd;
}

std::string LogRestartSentence(const char* lineEnd) {
  return std::string(lineEnd) + "The computer MUST be restarted to complete the disinfection process";
}
