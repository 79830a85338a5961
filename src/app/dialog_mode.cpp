/*
 * Shows the scan dialog modally as the application's main window.
 */
#include "framework/app.h"
#include "modes.h"
#include "ui/scan_dlg.h"

void RunDialogMode() {
  CScanDlg dialog;
  CWinApp* app = AfxGetApp();
  app->MainWnd = &dialog;
  dialog.DoModal();
  app->MainWnd = nullptr;
}
