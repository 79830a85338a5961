#include "folder_browser.h"

#include "tree_view.h"
#include "ui_driver.h"
#include "wprocess.h"

namespace wui {

std::vector<std::string> TreePathOf(const std::string& unixPath) {
  std::vector<std::string> items = {"Desktop", "/"};
  size_t start = 0;
  while (start < unixPath.size()) {
    size_t end = unixPath.find('/', start);
    if (end == std::string::npos) end = unixPath.size();
    if (end > start) items.push_back(unixPath.substr(start, end - start));
    start = end + 1;
  }
  return items;
}

bool ChooseInFolderBrowser(DWORD processId, HWND main, int buttonId, const std::vector<std::string>& items,
                           DWORD timeoutMs) {
  Click(main, buttonId);
  HWND browser = WaitForDialog(processId, nullptr, timeoutMs, main);
  HWND tree = browser != nullptr ? FindWindowExA(browser, nullptr, "SysTreeView32", nullptr) : nullptr;
  if (tree == nullptr) return false;
  HTREEITEM item = nullptr;
  for (const std::string& text : items) {
    item = WaitForTreeChild(tree, item, text, timeoutMs);
    if (item == nullptr) break;
  }
  if (item != nullptr) SelectTreeItem(tree, item);
  Click(browser, item != nullptr ? IDOK : IDCANCEL);
  const bool closed =
      wtest::WaitUntil([&] { return !IsWindow(browser) && IsWindowEnabled(main); }, timeoutMs);
  return item != nullptr && closed;
}

}  // namespace wui
