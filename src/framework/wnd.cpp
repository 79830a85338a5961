/*
 * Binds a wrapper to an existing window by storing the wrapper in a window property and replacing
 * the window procedure with SubclassProc. SubclassProc offers each message to the wrapper's
 * message map and passes unhandled ones to the saved procedure. At WM_NCDESTROY the procedure and
 * property are restored before the original procedure sees the message, so the wrapper's handle is
 * null once the window is gone. HandleMessage records the message it is running for, so that
 * Default can pass it on.
 */
#include "wnd.h"

namespace {
// The window property that leads from a bound window to its wrapper.
const char kWrapperProperty[] = "Tarvix.CWnd";
}  // namespace

CWnd::~CWnd() {
  if (OriginalProc != nullptr) Unsubclass();
}

CWnd* CWnd::FromHandle(HWND window) { return static_cast<CWnd*>(GetPropA(window, kWrapperProperty)); }

bool CWnd::SubclassWindow(HWND window) {
  // A bound wrapper refuses a second window rather than lose the first one's saved procedure.
  if (window == nullptr || Hwnd != nullptr) return false;
  Hwnd = window;
  SetPropA(window, kWrapperProperty, this);
  OriginalProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWnd::SubclassProc)));
  PreSubclassWindow();
  return true;
}

void CWnd::Unsubclass() {
  SetWindowLongPtrA(Hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(OriginalProc));
  RemovePropA(Hwnd, kWrapperProperty);
  OriginalProc = nullptr;
  Hwnd = nullptr;
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

const MessageMap* CWnd::GetMessageMap() const {
  static const MessageMap none = {nullptr, nullptr, 0};
  return &none;
}

bool CWnd::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  const MessageEntry* entry = FindMessageEntry(GetMessageMap(), message, wParam);
  if (entry == nullptr) return false;
  // Handlers may run modal loops that dispatch further messages to this
  // window, so the message of an outer handler is kept and put back.
  const MSG outer = Current;
  Current = MSG{Hwnd, message, wParam, lParam, 0, {0, 0}};
  *result = entry->Handler(*this, wParam, lParam);
  Current = outer;
  return true;
}

LRESULT CWnd::Default() { return DefaultProcessing(Current.message, Current.wParam, Current.lParam); }

LRESULT CWnd::DefaultProcessing(UINT message, WPARAM wParam, LPARAM lParam) {
  return CallWindowProcA(OriginalProc, Hwnd, message, wParam, lParam);
}

LRESULT CALLBACK CWnd::SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  CWnd* wrapper = FromHandle(window);
  // A window without the property reaches the plain default window procedure.
  if (wrapper == nullptr) return DefWindowProcA(window, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    // Read first, because Unsubclass clears OriginalProc.
    const WNDPROC original = wrapper->OriginalProc;
    wrapper->Unsubclass();
    return CallWindowProcA(original, window, message, wParam, lParam);
  }
  LRESULT result = 0;
  if (wrapper->HandleMessage(message, wParam, lParam, &result)) return result;
  return CallWindowProcA(wrapper->OriginalProc, window, message, wParam, lParam);
}
