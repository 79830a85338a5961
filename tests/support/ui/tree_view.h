// Driving a tree view of another process, such as the folder browser's.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <string>

namespace wui {

std::string TreeItemText(HWND tree, HTREEITEM item);

// Expands `parent` (the tree's roots when null) and waits up to `timeoutMs`
// for a child whose text is `text`; gives it or null.
HTREEITEM WaitForTreeChild(HWND tree, HTREEITEM parent, const std::string& text, DWORD timeoutMs);

// Selects `item`, as a click on it would, and scrolls it into view.
void SelectTreeItem(HWND tree, HTREEITEM item);

}  // namespace wui
