#include "tree_view.h"

#include "remote_buffer.h"
#include "wprocess.h"

namespace wui {
namespace {
const size_t kTextOffset = 256;
const int kTextSize = 512;

HTREEITEM NextItem(HWND tree, HTREEITEM item, UINT relation) {
  return reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, relation, reinterpret_cast<LPARAM>(item)));
}

HTREEITEM FindChild(HWND tree, HTREEITEM parent, const std::string& text) {
  HTREEITEM child = parent == nullptr ? NextItem(tree, nullptr, TVGN_ROOT) : NextItem(tree, parent, TVGN_CHILD);
  for (; child != nullptr; child = NextItem(tree, child, TVGN_NEXT)) {
    if (TreeItemText(tree, child) == text) return child;
  }
  return nullptr;
}
}  // namespace

std::string TreeItemText(HWND tree, HTREEITEM item) {
  RemoteBuffer buffer(tree, kTextOffset + kTextSize);
  TVITEMA info = {};
  info.mask = TVIF_TEXT | TVIF_HANDLE;
  info.hItem = item;
  info.pszText = buffer.At(kTextOffset);
  info.cchTextMax = kTextSize;
  char text[kTextSize] = "";
  if (!buffer.Valid() || !buffer.Write(0, &info, sizeof info)) return "";
  if (!SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(buffer.At(0)))) return "";
  if (!buffer.Read(kTextOffset, text, sizeof text)) return "";
  text[kTextSize - 1] = '\0';
  return text;
}

HTREEITEM WaitForTreeChild(HWND tree, HTREEITEM parent, const std::string& text, DWORD timeoutMs) {
  HTREEITEM found = nullptr;
  wtest::WaitUntil(
      [&] {
        if (parent != nullptr) SendMessageA(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(parent));
        return (found = FindChild(tree, parent, text)) != nullptr;
      },
      timeoutMs);
  return found;
}

void SelectTreeItem(HWND tree, HTREEITEM item) {
  SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
  SendMessageA(tree, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item));
}

}  // namespace wui
