#include "scan_worker.h"

#include <atomic>

#include "engine/scan_file.h"
#include "engine/startup_entry.h"
#include "engine/walk.h"
#include "ui/result_rows.h"
#include "ui/scan_dlg.h"

CScanDlg* ActiveScanDialog = nullptr;

namespace {

std::atomic<bool> ScanRunning{false};
// Whether the running scan met an infected file that it could not remove.
// The worker alone uses it.
bool MetRemoveFailure = false;

// Signalled while no worker uses the dialog. Made on the first Scan command
// or Exit, on the user-interface thread.
HANDLE DialogFree() {
  static const HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  return event;
}

void EnableScanButtons(CScanDlg* dialog, BOOL enable) {
  dialog->ScanButton.EnableWindow(enable);
  ::EnableWindow(dialog->GetDlgItem(IDC_SELECT_TARGET), enable);
}

}  // namespace

bool TakeScanGuard() {
  // Without the event a confirmed Exit could not wait for the worker.
  if (DialogFree() == nullptr || ScanRunning.exchange(true)) return false;
  ResetEvent(DialogFree());
  return true;
}

void ReleaseScanGuard() {
  SetEvent(DialogFree());
  ScanRunning.store(false);
}

UINT ScanThreadProc(LPVOID parameter) {
  auto* dialog = static_cast<CScanDlg*>(parameter);
  RemoveStartupEntry();
  dialog->RowIndex = 0;
  dialog->InfectedCount = 0;
  MetRemoveFailure = false;
  ActiveScanDialog = dialog;
  dialog->StatusLine.SetWindowText("Scan files");
  EnableScanButtons(dialog, FALSE);

  WalkFolder(dialog->TargetPath, ReportScannedFile, dialog->StopRequested);

  // After a confirmed Exit the dialog is ending: nothing more goes to it.
  const bool stopped = dialog->StopRequested.load() != 0;
  if (!stopped) {
    EnableScanButtons(dialog, TRUE);
    dialog->StatusLine.SetWindowText("System scan complete");
  }
  const HWND owner = dialog->GetSafeHwnd();
  const char* summary = SummaryText(dialog->InfectedCount, MetRemoveFailure);
  // From here on the dialog may end at any moment; the box needs only its
  // window, and is not made once that is gone.
  SetEvent(DialogFree());
  if (!stopped) MessageBoxA(owner, summary, "Information", MB_ICONINFORMATION);
  ReleaseScanGuard();
  return 1;
}

void ReportScannedFile(const char* path) {
  CScanDlg* dialog = ActiveScanDialog;
  dialog->CurrentFile = path;
  dialog->StatusLine.SetWindowText(path);
  const char* detectionName = nullptr;
  const ScanOutcome outcome = ScanFile(path, &detectionName);
  if (IsInfected(outcome)) ++dialog->InfectedCount;
  if (outcome == ScanOutcome::RemoveFailed) MetRemoveFailure = true;
  const ResultRows rows = RowsForOutcome(outcome, detectionName);
  for (int i = 0; i < rows.Count; ++i) {
    dialog->ResultsList.InsertItem(dialog->RowIndex, path);
    dialog->ResultsList.SetItemText(dialog->RowIndex, 1, rows.Status[i]);
  }
}

void WaitUntilScanLeavesDialog() {
  HANDLE free = DialogFree();
  // Woken by each message that the worker sends; PeekMessage carries it out.
  while (MsgWaitForMultipleObjects(1, &free, FALSE, INFINITE, QS_SENDMESSAGE) == WAIT_OBJECT_0 + 1) {
    MSG message;
    PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
}
