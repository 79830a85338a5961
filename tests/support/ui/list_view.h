// Reading a list view of another process.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace wui {

struct ListColumn {
  std::string Title;
  int Width;
};

std::vector<ListColumn> ListColumns(HWND list);
int ListRowCount(HWND list);
std::string ListCell(HWND list, int row, int column);

}  // namespace wui
