// The About box: the program's name, the maker's notice and web address.
#pragma once

#include "controls/hyperlink.h"
#include "framework/dialog.h"
#include "framework/static.h"

class CAboutDlg : public CDialog {
 public:
  CAboutDlg();
  ~CAboutDlg() override = default;

  CHyperLink LinkLabel;

 protected:
  void DoDataExchange(CDataExchange& exchange) override;
};
