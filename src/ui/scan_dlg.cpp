/*
 * The dialog holds the user's side of a scan. Choosing a folder may enable Scan, and Scan takes
 * the scan guard and starts ScanThreadProc on a new thread with the dialog as its parameter. A
 * confirmed Exit sets StopRequested and waits until the worker no longer uses the dialog before
 * closing it. The system menu gains an About item, and a minimised dialog draws its own icon.
 */
#include "scan_dlg.h"

#include <commctrl.h>
#include <shlobj.h>

#include "engine/startup_entry.h"
#include "framework/app.h"
#include "framework/paint_dc.h"
#include "framework/thread.h"
#include "ui/about_dlg.h"
#include "ui/chosen_folder.h"
#include "ui/scan_worker.h"

CScanDlg::CScanDlg(CWnd* parent) : CDialog(IDD_SCAN_DIALOG, parent), DialogIcon(AfxGetApp()->LoadIcon(IDR_MAINFRAME)) {}

void CScanDlg::DoDataExchange(CDataExchange& exchange) {
  exchange.BindControl(IDC_LINK_LABEL, LinkLabel);
  exchange.BindControl(IDC_STATUS_LINE, StatusLine);
  exchange.BindControl(IDCANCEL, ExitButton);
  exchange.BindControl(IDOK, ScanButton);
  exchange.BindControl(IDC_RESULTS_LIST, ResultsList);
  // CurrentFile is exchanged with the status line's text, which the worker also sets directly.
  exchange.ExchangeText(IDC_STATUS_LINE, CurrentFile);
}

BOOL CScanDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  AppendAboutItem();
  // The icon is set both small and large, for the title bar and for task switching.
  SetIcon(DialogIcon, FALSE);
  SetIcon(DialogIcon, TRUE);
  ResultsList.InsertColumn(0, "Files", LVCFMT_LEFT, 300);
  ResultsList.InsertColumn(1, "Status", LVCFMT_LEFT, 140);
  StatusLine.SetWindowText("Press Scan button to start scan");
  // The startup entry is removed when the dialog opens, and the worker removes it again at the
  // start of each scan.
  RemoveStartupEntry();
  return TRUE;
}

void CScanDlg::AppendAboutItem() {
  HMENU systemMenu = GetSystemMenu(FALSE);
  if (systemMenu == nullptr) return;
  const std::string text = AfxGetApp()->LoadString(IDS_ABOUTBOX);
  // Nothing is appended when the string resource is missing or empty.
  if (text.empty()) return;
  AppendMenuA(systemMenu, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(systemMenu, MF_STRING, IDM_ABOUTBOX, text.c_str());
}

// The About item, and every command from 16 to 31, opens the About box.
LRESULT CScanDlg::OnSysCommand(WPARAM command, LPARAM) {
  // The system uses the low four bits of a system command, so they are masked off before the
  // comparison.
  if ((command & 0xFFF0) != IDM_ABOUTBOX) return Default();
  OnAbout();
  return 0;
}

// Minimised, the dialog shows its icon in the middle of its client area.
LRESULT CScanDlg::OnPaint(WPARAM, LPARAM) {
  if (!IsIconic()) return Default();
  CPaintDC paint(*this);
  SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(paint.GetSafeHdc()), 0);
  const int iconWidth = GetSystemMetrics(SM_CXICON);
  const int iconHeight = GetSystemMetrics(SM_CYICON);
  RECT client;
  GetClientRect(&client);
  // The icon is centred with the odd pixel rounded up: a 100-pixel-wide area and a 32-pixel icon
  // give x = (100 - 32 + 1) / 2 = 34.
  const int x = (client.right - client.left - iconWidth + 1) / 2;
  const int y = (client.bottom - client.top - iconHeight + 1) / 2;
  DrawIcon(paint.GetSafeHdc(), x, y, DialogIcon);
  return 0;
}

// Returns the icon to show while the minimised window is dragged.
LRESULT CScanDlg::OnQueryDragIcon(WPARAM, LPARAM) { return reinterpret_cast<LRESULT>(DialogIcon); }

void CScanDlg::OnSelectTarget() {
  char displayName[MAX_PATH];
  BROWSEINFOA browse = {};
  browse.hwndOwner = Hwnd;
  browse.pszDisplayName = displayName;
  browse.lpszTitle = "Select Directory";
  // BIF_EDITBOX lets the user type a folder name as well as pick one.
  browse.ulFlags = BIF_EDITBOX;
  LPITEMIDLIST item = SHBrowseForFolderA(&browse);
  if (item == nullptr) return;  // cancelled
  const std::string path = ChosenFolderPath(item);
  // The item list is freed once its path has been copied out.
  ILFree(item);
  // Scan is enabled only when TakeTargetPath accepts the path into TargetPath.
  if (TakeTargetPath(path.c_str(), TargetPath)) ScanButton.EnableWindow(TRUE);
}

void CScanDlg::OnAbout() {
  CAboutDlg about;
  about.DoModal();
}

// One scan at a time, and only of a chosen folder.
void CScanDlg::OnOK() {
  if (TargetPath[0] == '\0' || !TakeScanGuard()) return;
  // If the thread cannot start, the guard is released so that a later Scan can try again.
  if (AfxBeginThread(ScanThreadProc, this, THREAD_PRIORITY_NORMAL, 0, 0, nullptr) == nullptr) ReleaseScanGuard();
}

void CScanDlg::OnCancel() {
  if (MessageBox("Are you sure you want to exit ?", "Information", MB_ICONWARNING | MB_YESNO) != IDYES) return;
  // StopRequested is set before waiting, so the walk stops and the worker sends nothing more to
  // the dialog.
  StopRequested = 1;
  // The dialog goes only once a running scan no longer uses it.
  WaitUntilScanLeavesDialog();
  CDialog::OnCancel();
}
