/*
 * Fills the ANSI list-view structures and sends the matching messages through CWnd::SendMessage,
 * passing back the control's answer.
 */
#include "list_ctrl.h"

#include <commctrl.h>

int CListCtrl::InsertColumn(int column, const char* heading, int format, int width) {
  LVCOLUMNA info = {};
  info.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
  info.fmt = format;
  info.cx = width;
  info.pszText = const_cast<char*>(heading);
  info.iSubItem = column;
  return static_cast<int>(SendMessage(LVM_INSERTCOLUMNA, column, reinterpret_cast<LPARAM>(&info)));
}

int CListCtrl::InsertItem(int row, const char* text) {
  LVITEMA item = {};
  item.mask = LVIF_TEXT;
  item.iItem = row;
  item.pszText = const_cast<char*>(text);
  // A row index past the last row appends the row.
  return static_cast<int>(SendMessage(LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
}

BOOL CListCtrl::SetItemText(int row, int column, const char* text) {
  LVITEMA item = {};
  // LVM_SETITEMTEXTA takes the row from wParam and ignores the mask, so only the column and the
  // text are filled.
  item.iSubItem = column;
  item.pszText = const_cast<char*>(text);
  return static_cast<BOOL>(SendMessage(LVM_SETITEMTEXTA, row, reinterpret_cast<LPARAM>(&item)));
}
