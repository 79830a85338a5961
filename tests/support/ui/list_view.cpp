#include "list_view.h"

#include <commctrl.h>

#include "remote_buffer.h"

namespace wui {
namespace {
const size_t kTextOffset = 256;  // the text follows the structure in the buffer
const int kTextSize = 1024;      // a path of MAX_PATH characters in UTF-8 and more
}  // namespace

std::vector<ListColumn> ListColumns(HWND list) {
  std::vector<ListColumn> columns;
  HWND header = reinterpret_cast<HWND>(SendMessageA(list, LVM_GETHEADER, 0, 0));
  const int count = static_cast<int>(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0));
  RemoteBuffer buffer(list, kTextOffset + kTextSize);
  for (int i = 0; buffer.Valid() && i < count; ++i) {
    LVCOLUMNA column = {};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.pszText = buffer.At(kTextOffset);
    column.cchTextMax = kTextSize;
    char text[kTextSize] = "";
    if (!buffer.Write(0, &column, sizeof column) ||
        !SendMessageA(list, LVM_GETCOLUMNA, i, reinterpret_cast<LPARAM>(buffer.At(0))) ||
        !buffer.Read(0, &column, sizeof column) || !buffer.Read(kTextOffset, text, sizeof text)) {
      break;
    }
    text[kTextSize - 1] = '\0';
    columns.push_back(ListColumn{text, column.cx});
  }
  return columns;
}

int ListRowCount(HWND list) { return static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0)); }

std::string ListCell(HWND list, int row, int column) {
  RemoteBuffer buffer(list, kTextOffset + kTextSize);
  LVITEMA item = {};
  item.iSubItem = column;
  item.pszText = buffer.At(kTextOffset);
  item.cchTextMax = kTextSize;
  char text[kTextSize] = "";
  if (!buffer.Valid() || !buffer.Write(0, &item, sizeof item)) return "";
  SendMessageA(list, LVM_GETITEMTEXTA, row, reinterpret_cast<LPARAM>(buffer.At(0)));
  if (!buffer.Read(kTextOffset, text, sizeof text)) return "";
  text[kTextSize - 1] = '\0';
  return text;
}

}  // namespace wui
