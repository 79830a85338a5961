// A paint context for the lifetime of a WM_PAINT handler.
#pragma once

#include <windows.h>

#include "wnd.h"

class CPaintDC {
 public:
  explicit CPaintDC(CWnd& window) : Window(window.GetSafeHwnd()) { Dc = BeginPaint(Window, &Paint); }
  ~CPaintDC() { EndPaint(Window, &Paint); }
  CPaintDC(const CPaintDC&) = delete;
  CPaintDC& operator=(const CPaintDC&) = delete;

  HDC GetSafeHdc() const { return Dc; }

 private:
  HWND Window;
  PAINTSTRUCT Paint;
  HDC Dc;
};
