// A report-style list-view control.
#pragma once

#include "wnd.h"

class CListCtrl : public CWnd {
 public:
  // Gives the new column's index, or -1.
  int InsertColumn(int column, const char* heading, int format, int width);
  // Inserts a row with `text` in column 0; gives its index, or -1.
  int InsertItem(int row, const char* text);
  BOOL SetItemText(int row, int column, const char* text);
};
