// The signals of a watch: SIGINT and SIGTERM end it (raising the stop flag
// that any walk under way reads too), SIGHUP asks for the log to be opened
// again (after logrotate moved it). Each also makes a pipe readable, so the
// loop that waits for events wakes at once.
#pragma once

// Installs the handlers; the descriptor to wait on beside the events, or -1
// with errno.
int CatchWatchSignals();
// Whether SIGHUP came since the last call; empties the pipe.
bool TakeReopenRequest(int wakeFd);
// Makes the pipe readable from another thread: a stop raised there (standard
// output closed) is seen at once.
void WakeWatchLoop();
