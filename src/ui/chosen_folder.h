// The file-system path of the folder chosen in the shell's folder browser.
#pragma once

#include <shlobj.h>
#include <windows.h>

#include <string>

// The item's path in the ANSI code page, whole; empty for an item without a
// file-system path (the computer's top level).
std::string ChosenFolderPath(LPCITEMIDLIST item);
