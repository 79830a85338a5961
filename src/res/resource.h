// Resource and control ids, shared by the resource script and the code.
#pragma once

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_SCAN_DIALOG 102
#define IDR_MAINFRAME 128

#define IDC_SELECT_TARGET 3
#define IDC_RESULTS_LIST 1000
#define IDC_STATUS_LINE 1001
#define IDC_LINK_LABEL 1002
#define IDC_ABOUT 1003

// The system menu item that opens the About box.
#define IDM_ABOUTBOX 0x0010
