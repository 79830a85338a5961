// The closing summary on standard output.
#pragma once

#include <string>

#include "scan_tally.h"

// Said in the log and in the summary of a dry run.
inline constexpr char kDryRunNote[] = "Dry run: nothing was removed";

std::string SummaryText(const ScanTally& tally, bool dryRun, double seconds);
