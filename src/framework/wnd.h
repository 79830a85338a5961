// The base of every window wrapper: one window handle, the thin calls the
// program makes on it, and the binding of an existing control to a wrapper
// whose message map then sees the control's messages first.
#pragma once

#include <windows.h>

#include "message_map.h"

class CWnd {
 public:
  CWnd() = default;
  virtual ~CWnd();
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  HWND GetSafeHwnd() const { return Hwnd; }

  // The wrapper bound to `window` by SubclassWindow, or null.
  static CWnd* FromHandle(HWND window);

  // Binds an existing window to this wrapper: its messages go through this
  // wrapper's message map before the window's own procedure. Then runs
  // PreSubclassWindow. False when `window` is null or a window is bound
  // already. The binding ends when the window is destroyed.
  bool SubclassWindow(HWND window);

  // Sees each message of a modal loop aimed at this window before the
  // dialog manager does; true keeps the message from going further.
  virtual BOOL PreTranslateMessage(MSG* message);

  // Offers a message to the message map; true when an entry handled it,
  // with its result in `result`.
  bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

  void SetWindowText(const char* text) { ::SetWindowTextA(Hwnd, text); }
  BOOL EnableWindow(BOOL enable) { return ::EnableWindow(Hwnd, enable); }
  BOOL IsIconic() const { return ::IsIconic(Hwnd); }
  void GetClientRect(RECT* rect) const { ::GetClientRect(Hwnd, rect); }
  HWND GetDlgItem(int id) const { return ::GetDlgItem(Hwnd, id); }
  HMENU GetSystemMenu(BOOL revert) const { return ::GetSystemMenu(Hwnd, revert); }
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
    return ::SendMessageA(Hwnd, message, wParam, lParam);
  }
  void SetIcon(HICON icon, BOOL big) {
    SendMessage(WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon));
  }
  int MessageBox(const char* text, const char* caption, UINT type) { return ::MessageBoxA(Hwnd, text, caption, type); }

 protected:
  // Called once the window is bound, before any other use.
  virtual void PreSubclassWindow() {}
  virtual const MessageMap* GetMessageMap() const;

  // From a handler: the processing that the message would have had without
  // the handler. Gives that processing's result.
  LRESULT Default();
  virtual LRESULT DefaultProcessing(UINT message, WPARAM wParam, LPARAM lParam);

  HWND Hwnd = nullptr;

 private:
  static LRESULT CALLBACK SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void Unsubclass();

  WNDPROC OriginalProc = nullptr;
  MSG Current = {};  // the message that a handler is running for
};
