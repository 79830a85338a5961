/*
 * Converts window and client coordinates into screen points, and sends pointer moves and
 * left-button presses one SendInput event at a time; PointerAt then checks where the system
 * actually put the pointer.
 */
#include "pointer_input.h"

#include <cstdlib>

namespace wlink {
namespace {
// Absolute positions go in units of 1/65535 of the screen.
void SendMouse(DWORD flags, POINT screen = {}) {
  INPUT input = {};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = flags;
  if (flags & MOUSEEVENTF_ABSOLUTE) {
    // MulDiv rounds to nearest: on a 1024-pixel-wide screen, x = 512 gives 512 * 65535 / 1023 =
    // 32799.5, sent as 32800.
    input.mi.dx = MulDiv(screen.x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
    input.mi.dy = MulDiv(screen.y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
  }
  SendInput(1, &input, sizeof input);
}
}  // namespace

POINT ScreenCentre(HWND window) {
  RECT rect = {};
  GetWindowRect(window, &rect);
  return POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

POINT ScreenPoint(HWND window, int x, int y) {
  POINT point{x, y};
  ClientToScreen(window, &point);
  return point;
}

void MovePointer(POINT screen) { SendMouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, screen); }
// Button events carry no position, so they act wherever the last move left the pointer.
void PressButton() { SendMouse(MOUSEEVENTF_LEFTDOWN); }
void ReleaseButton() { SendMouse(MOUSEEVENTF_LEFTUP); }

bool PointerAt(POINT screen) {
  POINT now;
  return GetCursorPos(&now) && std::abs(now.x - screen.x) <= 1 && std::abs(now.y - screen.y) <= 1;
}

}  // namespace wlink
