// A picture of a window as it is on the screen, for a person to look at.
#pragma once

#include <windows.h>

#include <string>

namespace wui {

// Writes the screen area of `window` to `path` as a 24-bit BMP file.
bool SaveWindowPicture(HWND window, const std::string& path);

}  // namespace wui
