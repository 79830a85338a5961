// The pointer and its left button driven as a user would, through SendInput,
// so that the messages come through the system's own hit testing.
#pragma once

#include <windows.h>

namespace wlink {

POINT ScreenCentre(HWND window);
// `x`, `y` of `window`'s client area on the screen.
POINT ScreenPoint(HWND window, int x, int y);

void MovePointer(POINT screen);
void PressButton();
void ReleaseButton();
// Whether the pointer is at `screen`, give or take the pixel that the
// input's scaling may lose.
bool PointerAt(POINT screen);

}  // namespace wlink
