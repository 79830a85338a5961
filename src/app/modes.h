// The two modes that start-up chooses between.
#pragma once

#include "run_options.h"

// Runs the main dialog modally and returns when it has closed.
void RunDialogMode();

// Scans options.ScanPath with the log and restart that the options ask for.
void RunSilentMode(const RunOptions& options);
