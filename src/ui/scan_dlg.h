// The main dialog: choosing the target folder, the Scan command, the results
// list, the About box and the confirmed exit.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "controls/hyperlink.h"
#include "framework/button.h"
#include "framework/dialog.h"
#include "framework/list_ctrl.h"
#include "framework/static.h"
#include "res/resource.h"
#include "ui/target_path.h"

class CScanDlg : public CDialog {
 public:
  explicit CScanDlg(CWnd* parent = nullptr);
  ~CScanDlg() override = default;

  // What the scan worker reads and changes.
  char TargetPath[kTargetPathSize] = {};  // the chosen folder; Scan stays disabled until there is one
  int32_t InfectedCount = 0;
  int32_t RowIndex = 0;  // where result rows are inserted
  CHyperLink LinkLabel;
  CStatic StatusLine;
  CButton ExitButton;
  CButton ScanButton;
  CListCtrl ResultsList;
  std::string CurrentFile;  // the file being scanned
  std::atomic<int> StopRequested{0};  // set once, by a confirmed Exit; the walk reads it
  HICON DialogIcon;

 protected:
  const MessageMap* GetMessageMap() const override {
    static const MessageEntry entries[] = {
        OnMessage<&CScanDlg::OnSysCommand>(WM_SYSCOMMAND),
        OnMessage<&CScanDlg::OnPaint>(WM_PAINT),
        OnMessage<&CScanDlg::OnQueryDragIcon>(WM_QUERYDRAGICON),
        OnCommand<&CScanDlg::OnSelectTarget>(BN_CLICKED, IDC_SELECT_TARGET),
        OnCommand<&CScanDlg::OnAbout>(BN_CLICKED, IDC_ABOUT),
    };
    static const MessageMap map = MakeMessageMap(CDialog::GetMessageMap(), entries);
    return &map;
  }
  void DoDataExchange(CDataExchange& exchange) override;
  BOOL OnInitDialog() override;
  // The Scan command: starts the scan worker. It never ends the dialog.
  void OnOK() override;
  void OnCancel() override;

 private:
  LRESULT OnSysCommand(WPARAM command, LPARAM parameter);
  LRESULT OnPaint(WPARAM, LPARAM);
  LRESULT OnQueryDragIcon(WPARAM, LPARAM);
  void OnSelectTarget();
  void OnAbout();
  void AppendAboutItem();
};
