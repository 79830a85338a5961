#include "centre_window.h"

namespace {
// The start of a span of `size` centred on [low, high), moved back inside
// [boundLow, boundHigh) as far as it fits.
LONG CentredStart(LONG low, LONG high, LONG size, LONG boundLow, LONG boundHigh) {
  LONG start = low + (high - low - size) / 2;
  if (start + size > boundHigh) start = boundHigh - size;
  if (start < boundLow) start = boundLow;
  return start;
}
}  // namespace

void CentreWindow(HWND window) {
  RECT workArea;
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &workArea, 0);
  RECT around = workArea;
  HWND owner = GetWindow(window, GW_OWNER);
  if (owner != nullptr && IsWindowVisible(owner) && !IsIconic(owner)) GetWindowRect(owner, &around);

  RECT own;
  GetWindowRect(window, &own);
  const LONG width = own.right - own.left;
  const LONG height = own.bottom - own.top;
  const LONG x = CentredStart(around.left, around.right, width, workArea.left, workArea.right);
  const LONG y = CentredStart(around.top, around.bottom, height, workArea.top, workArea.bottom);
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
