// The dialog's scan: the worker thread and its per-file sink, the guard that
// keeps to one scan at a time, and the wait that lets a confirmed Exit end
// the dialog with no worker still using it.
#pragma once

#include <windows.h>

class CScanDlg;

// The dialog whose scan runs, or ran last. Set by every scan, never cleared.
extern CScanDlg* ActiveScanDialog;

// One scan at a time. The Scan command takes the guard before it starts the
// worker, so a command that comes before the worker has disabled Scan starts
// nothing; the worker lets it go as it ends, and the Scan command at once
// when the thread cannot be started.
bool TakeScanGuard();
void ReleaseScanGuard();

// The worker: walks the dialog's TargetPath, then enables the buttons again
// and shows the summary box, unless Exit was confirmed meanwhile. Gives 1.
UINT ScanThreadProc(LPVOID dialog);
// The sink of the walk: status line, ScanFile, result rows.
void ReportScannedFile(const char* path);

// For a confirmed Exit, after StopRequested is raised, on the user-interface
// thread: returns once no worker uses the dialog any more, carrying out
// meanwhile the messages that the worker sends, so that neither thread waits
// for the other. The worker stops at the walk's next look at the flag.
void WaitUntilScanLeavesDialog();
