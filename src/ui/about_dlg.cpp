/*
 * Builds the About box from its dialog resource and binds its link label.
 */
#include "about_dlg.h"

#include "res/resource.h"

CAboutDlg::CAboutDlg() : CDialog(IDD_ABOUTBOX) {}

void CAboutDlg::DoDataExchange(CDataExchange& exchange) { exchange.BindControl(IDC_LINK_LABEL, LinkLabel); }
