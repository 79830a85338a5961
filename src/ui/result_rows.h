// What one scanned file adds to the results list, and how a scan's summary
// box reads.
#pragma once

#include <cstdint>

#include "engine/scan_outcome.h"

// The status texts (column 1) of the rows that one file adds, in the order in
// which they are inserted. Each row goes in at the top of the list, so an
// infected file's detection name, inserted last, stands above its outcome.
struct ResultRows {
  int Count = 0;
  const char* Status[2] = {nullptr, nullptr};
};

// `detectionName` is used only for an infected outcome.
ResultRows RowsForOutcome(ScanOutcome outcome, const char* detectionName);

// Deleted, scheduled, or found but impossible to remove.
bool IsInfected(ScanOutcome outcome);

// The text of the box that ends a scan. A removal that failed wins over the
// restart request, since a restart would not finish the job.
const char* SummaryText(int32_t infectedCount, bool metRemoveFailure);
