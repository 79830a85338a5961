// Dialog data exchange: binds a dialog's controls to wrapper members by id
// and moves member values into the controls. The program exchanges once,
// during the dialog's initialisation, from members to controls.
#pragma once

#include <windows.h>

#include <string>

class CWnd;

class CDataExchange {
 public:
  explicit CDataExchange(HWND dialog) : Dialog(dialog) {}

  // Binds control `id` to `control` (see CWnd::SubclassWindow). A control
  // that the template lacks leaves `control` without a window.
  void BindControl(int id, CWnd& control);

  // Makes `text` the text of control `id`.
  void ExchangeText(int id, const std::string& text);

 private:
  HWND Dialog;
};
