#include "tooltip.h"

#include <commctrl.h>

CToolTipCtrl::~CToolTipCtrl() {
  // The window may have gone with its owner already; the binding ends then.
  if (Hwnd != nullptr) DestroyWindow(Hwnd);
}

bool CToolTipCtrl::Create(CWnd& owner) {
  if (Hwnd != nullptr) return false;
  HWND window = CreateWindowExA(0, TOOLTIPS_CLASSA, nullptr, WS_POPUP, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, owner.GetSafeHwnd(), nullptr, GetModuleHandleA(nullptr), nullptr);
  // Bound so that Hwnd clears when the window is destroyed with its owner.
  return SubclassWindow(window);
}

bool CToolTipCtrl::AddTool(CWnd& window, const char* text, const RECT& area, UINT_PTR toolId) {
  // The first version of the structure, which every common-controls version accepts.
  TTTOOLINFOA tool = {};
  tool.cbSize = TTTOOLINFOA_V1_SIZE;
  tool.hwnd = window.GetSafeHwnd();
  tool.uId = toolId;
  tool.rect = area;
  tool.lpszText = const_cast<char*>(text);
  return SendMessage(TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool)) != FALSE;
}

void CToolTipCtrl::RelayEvent(MSG* message) {
  if (Hwnd != nullptr) SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(message));
}
