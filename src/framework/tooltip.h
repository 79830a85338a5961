// A tooltip control whose window this object makes and destroys. Its tools
// show their text while the pointer rests on their area, as long as the
// owner relays the pointer's messages to it.
#pragma once

#include <windows.h>

#include "wnd.h"

class CToolTipCtrl : public CWnd {
 public:
  CToolTipCtrl() = default;
  ~CToolTipCtrl() override;

  // Creates the tooltip window as a popup owned by `owner`. False when it
  // cannot be made, or when this object has a window already.
  bool Create(CWnd& owner);
  // Adds a tool over `area` of `window` (client coordinates) with `text`.
  bool AddTool(CWnd& window, const char* text, const RECT& area, UINT_PTR toolId);
  // Lets the tooltip see a message meant for a tool's window.
  void RelayEvent(MSG* message);
};
