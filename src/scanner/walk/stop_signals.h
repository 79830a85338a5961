// The signals that stop a scan: SIGINT, SIGTERM and SIGHUP raise the walk's
// stop flag with their number, so that the files under way are finished and
// the record is closed with its totals. A second SIGINT ends the program at
// once. SIGPIPE is ignored: a closed standard output shows as EPIPE.
#pragma once

#include <atomic>

// Zero while the scan may go on; else the number of the signal that stopped
// it (SIGPIPE for a closed standard output).
std::atomic<int>& StopCause();

void CatchStopSignals();
