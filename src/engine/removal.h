// Removal of one infected file: now, or else at the next restart.
#pragma once

#include "scan_outcome.h"

// Deleted, DeletePending, or RemoveFailed when the restart request fails too.
ScanOutcome RemoveInfectedFile(const char* path);
