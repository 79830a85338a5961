// Choosing a folder through the program's folder browser, the way a user
// does under Wine, whose browser has a tree and no edit field.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace wui {

// The tree items that lead to the Unix folder `unixPath`: Desktop, "/", then
// each folder of the path.
std::vector<std::string> TreePathOf(const std::string& unixPath);

// Clicks `buttonId` in `main` to open the browser (a dialog of process
// `processId`), picks `items` in its tree and presses OK. True when every
// item was found and the browser closed with the main dialog enabled again.
bool ChooseInFolderBrowser(DWORD processId, HWND main, int buttonId, const std::vector<std::string>& items,
                           DWORD timeoutMs);

}  // namespace wui
