/*
 * Turns one file's scan outcome into the status rows it adds to the list, and a finished scan's
 * totals into its closing message.
 */
#include "result_rows.h"

namespace {

// The second row of an infected file, or null for the other outcomes.
const char* OutcomeText(ScanOutcome outcome) {
  switch (outcome) {
    case ScanOutcome::Deleted:
      return "deleted";
    case ScanOutcome::DeletePending:
      return "will be cleaned at startup";
    case ScanOutcome::RemoveFailed:
      return "unable to delete file";
    case ScanOutcome::OpenFailed:
      return "unable to read file";
    case ScanOutcome::Clean:
      break;
  }
  // Clean, and any value the switch does not name, yields no text and so no rows.
  return nullptr;
}

}  // namespace

bool IsInfected(ScanOutcome outcome) {
  // OpenFailed gets a row but is not infected, so it adds neither a detection name nor a count.
  return outcome == ScanOutcome::Deleted || outcome == ScanOutcome::DeletePending ||
         outcome == ScanOutcome::RemoveFailed;
}

ResultRows RowsForOutcome(ScanOutcome outcome, const char* detectionName) {
  ResultRows rows;
  const char* text = OutcomeText(outcome);
  // For example, Deleted gives Count 2: first "deleted", then the detection name.
  if (text == nullptr) return rows;
  rows.Status[rows.Count++] = text;
  if (IsInfected(outcome)) rows.Status[rows.Count++] = detectionName;
  return rows;
}

const char* SummaryText(int32_t infectedCount, bool metRemoveFailure) {
  if (metRemoveFailure) return "Tarvix was found, but some infected files could not be removed.";
  // Any nonzero count with no failed removal asks for a restart, and only a count of zero reads as
  // not found.
  if (infectedCount != 0) return "You need to restart your computer in order to complete the disinfection process.";
  return "Tarvix was not found on selected path.";
}
