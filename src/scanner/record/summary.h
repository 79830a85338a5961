// The closing summary on standard output, and the texts it shares with the log.
#pragma once

#include <string>

#include "record/scan_tally.h"

// Said in the log and in the summary of a dry run.
inline constexpr char kDryRunNote[] = "Dry run: nothing was removed";

// Said in the log before the totals, and in the summary, when a scan was
// stopped: by a signal, or (SIGPIPE) by its standard output being closed.
std::string InterruptionText(int cause);

// `interruption` is a stop cause as above, or 0.
std::string SummaryText(const ScanTally& tally, bool dryRun, int interruption, double seconds);
