/*
 * Also works with no application object: the box then has no owner and a null caption.
 */
#include "message_box.h"

#include "app.h"
#include "wnd.h"

int AfxMessageBox(const char* text, UINT type) {
  CWinApp* app = AfxGetApp();
  HWND owner = app != nullptr && app->MainWnd != nullptr ? app->MainWnd->GetSafeHwnd() : nullptr;
  return MessageBoxA(owner, text, app != nullptr ? app->AppName() : nullptr, type);
}
