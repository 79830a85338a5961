// Restarting the computer after a silent run.
#pragma once

// Enables the shutdown privilege (NT family) and asks the system to restart.
// Returns false at the first step that fails; nothing after it runs.
bool RequestRestart();

// RequestRestart, and on failure the error box and the end of the process
// with exit status 0.
void RestartComputer();
