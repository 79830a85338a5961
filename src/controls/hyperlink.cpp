/*
 * Builds the link control on CStatic. Subclassing sets up its text, its underlined font, its
 * fitted size, the shared hand cursor and the tooltip. The handlers track hover, focus and visited
 * state, repaint so that the reflected colour message picks the matching colour, and open the
 * address through GotoURL. Hovering holds the mouse capture, so leaving the client area is seen. A
 * press arms opening on release, unless HLO_OPENONDOWN opens the link at once.
 */
#include "hyperlink.h"

#include <windowsx.h>

#include "controls/goto_url.h"
#include "controls/hand_cursor_path.h"
#include "controls/link_colour.h"
#include "controls/link_error.h"
#include "controls/link_fitting.h"

namespace {

const UINT_PTR kToolId = 1;
const WORD kHandCursorId = 106;

std::string WindowText(HWND window) {
  // The length may be more than GetWindowTextA copies, so the string is cut to the count it
  // returns; the extra byte is room for its NUL.
  std::string text(GetWindowTextLengthA(window) + 1, '\0');
  text.resize(GetWindowTextA(window, &text[0], static_cast<int>(text.size())));
  return text;
}

LinkRect ToLinkRect(const RECT& rect) { return LinkRect{rect.left, rect.top, rect.right, rect.bottom}; }

}  // namespace

HCURSOR CHyperLink::HandCursor = nullptr;

CHyperLink::~CHyperLink() { LinkFont.DeleteObject(); }

const MessageMap* CHyperLink::GetMessageMap() const {
  static const MessageEntry entries[] = {
      OnMessage<&CHyperLink::OnCtlColor>(ReflectedMessage(WM_CTLCOLORSTATIC)),
      OnMessage<&CHyperLink::OnSetCursor>(WM_SETCURSOR),
      OnMessage<&CHyperLink::OnMouseMove>(WM_MOUSEMOVE),
      OnMessage<&CHyperLink::OnLButtonDown>(WM_LBUTTONDOWN),
      OnMessage<&CHyperLink::OnLButtonUp>(WM_LBUTTONUP),
      OnMessage<&CHyperLink::OnSetFocus>(WM_SETFOCUS),
      OnMessage<&CHyperLink::OnKillFocus>(WM_KILLFOCUS),
      OnMessage<&CHyperLink::OnKeyDown>(WM_KEYDOWN),
      OnMessage<&CHyperLink::OnNcHitTest>(WM_NCHITTEST),
  };
  // Built once, on the first call, from CStatic's map and these entries.
  static const MessageMap map = MakeMessageMap(CStatic::GetMessageMap(), entries);
  return &map;
}

void CHyperLink::PreSubclassWindow() {
  // Either the address comes from the text or, when the text is empty, the text shows the address;
  // when both are empty, both stay empty.
  if (Url.empty()) Url = WindowText(Hwnd);
  if (WindowText(Hwnd).empty()) SetWindowText(Url.c_str());

  // Without a font of its own the control is neither underlined nor fitted.
  HFONT font = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
  if (font != nullptr) {
    LOGFONTA logFont;
    if (GetObjectA(font, sizeof logFont, &logFont) == sizeof logFont) {
      logFont.lfUnderline = (Options & HLO_UNDERLINE) != 0 ? 1 : 0;
      if (LinkFont.CreateFontIndirect(logFont)) {
        SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(LinkFont.GetSafeHandle()), TRUE);
      }
    }
    // Runs after the link font is set, so the fit measures the underlined text.
    PositionWindow();
  }

  if ((Options & HLO_NOHANDCURSOR) == 0) SetDefaultCursor();

  // A link works without its tooltip.
  RECT client;
  GetClientRect(&client);
  if (ToolTip.Create(*this)) ToolTip.AddTool(*this, Url.c_str(), client, kToolId);

  CStatic::PreSubclassWindow();
}

BOOL CHyperLink::PreTranslateMessage(MSG* message) {
  ToolTip.RelayEvent(message);
  return CStatic::PreTranslateMessage(message);
}

void CHyperLink::OpenLink() {
  // Results of 32 or less are failures, the shell's or WinExec's.
  const int result = GotoURL(Url.c_str(), SW_SHOW);
  if (result <= 32) {
    MessageBeep(MB_ICONEXCLAMATION);
    ReportLinkError(result);
    return;
  }
  // Visited is set only on success, and the repaint shows its colour.
  Visited = TRUE;
  Repaint();
}

void CHyperLink::PositionWindow() {
  if ((Options & HLO_FITTEXT) == 0) return;

  RECT window;
  GetWindowRect(Hwnd, &window);
  HWND parent = GetParent(Hwnd);
  if (parent != nullptr) {
    // A RECT's two corners are laid out as two POINTs, so each is converted in place.
    ScreenToClient(parent, reinterpret_cast<POINT*>(&window.left));
    ScreenToClient(parent, reinterpret_cast<POINT*>(&window.right));
  }
  RECT client;
  GetClientRect(&client);

  // Measured with the link font, or with the control's own when there is no
  // link font.
  const std::string text = WindowText(Hwnd);
  HFONT font = LinkFont.GetSafeHandle();
  if (font == nullptr) font = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
  SIZE extent = {0, 0};
  HDC dc = GetDC(Hwnd);
  // Selected only when a font exists; otherwise the DC's default font measures the text.
  HGDIOBJ previous = font != nullptr ? SelectObject(dc, font) : nullptr;
  GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &extent);
  if (previous != nullptr) SelectObject(dc, previous);
  ReleaseDC(Hwnd, dc);

  const DWORD style = static_cast<DWORD>(GetWindowLongPtrA(Hwnd, GWL_STYLE));
  const LinkPlacement placement = FitWindowToText(ToLinkRect(window), ToLinkRect(client), extent.cx, extent.cy, style);
  MoveWindow(Hwnd, placement.Left, placement.Top, placement.Width, placement.Height, TRUE);
}

void CHyperLink::SetDefaultCursor() {
  if (HandCursor != nullptr) return;
  char path[MAX_PATH];
  // A failed call returns 0 and a buffer that is too small returns a larger length; either makes
  // the path helper refuse.
  const UINT length = GetWindowsDirectoryA(path, sizeof path);
  if (!MakeHandCursorModulePath(path, sizeof path, length)) return;
  HMODULE module = LoadLibraryA(path);
  // Any failure leaves HandCursor null, so the next subclassed link tries again.
  if (module == nullptr) return;
  HCURSOR cursor = LoadCursorA(module, MAKEINTRESOURCEA(kHandCursorId));
  // A copy outlives the module.
  if (cursor != nullptr) HandCursor = CopyIcon(cursor);
  FreeLibrary(module);
}

// The parent's background shows through: no brush, transparent text.
LRESULT CHyperLink::OnCtlColor(WPARAM deviceContext, LPARAM) {
  HDC dc = reinterpret_cast<HDC>(deviceContext);
  SetTextColor(dc, LinkTextColour(LinkState{Hovering != FALSE, Focused != FALSE, Visited != FALSE}, Options));
  SetBkMode(dc, TRANSPARENT);
  return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
}

LRESULT CHyperLink::OnSetCursor(WPARAM, LPARAM) {
  if (HandCursor == nullptr) return FALSE;
  SetCursor(HandCursor);
  return TRUE;
}

// Entering takes the capture without looking at the point, so the move after
// a lost focus counts as an entry wherever the pointer is.
LRESULT CHyperLink::OnMouseMove(WPARAM, LPARAM point) {
  if (!Hovering) {
    Hovering = TRUE;
    Repaint();
    // The capture keeps mouse moves coming after the pointer leaves, which is how leaving is
    // noticed.
    SetCapture(Hwnd);
    return 0;
  }
  RECT client;
  GetClientRect(&client);
  // The point is in client coordinates, and it can lie outside the window while the capture is
  // held.
  if (PtInRect(&client, POINT{GET_X_LPARAM(point), GET_Y_LPARAM(point)})) return 0;
  Hovering = FALSE;
  ReleaseCapture();
  Repaint();
  return 0;
}

LRESULT CHyperLink::OnLButtonDown(WPARAM, LPARAM) {
  if ((Options & HLO_FOCUSONCLICK) != 0) SetFocus(Hwnd);
  if ((Options & HLO_OPENONDOWN) != 0) OpenLink();
  // Set even when HLO_FOCUSONCLICK took no focus, so the release that follows opens the link.
  Focused = TRUE;
  return 0;
}

// A release over the link opens it even when the press began elsewhere.
LRESULT CHyperLink::OnLButtonUp(WPARAM, LPARAM) {
  // With HLO_OPENONDOWN the press already opened it, so the release does nothing.
  if (Focused && (Options & HLO_OPENONDOWN) == 0) OpenLink();
  return 0;
}

LRESULT CHyperLink::OnSetFocus(WPARAM, LPARAM) {
  Focused = TRUE;
  Repaint();
  return 0;
}

// A capture that is held stays.
LRESULT CHyperLink::OnKillFocus(WPARAM, LPARAM) {
  Hovering = FALSE;
  Focused = FALSE;
  Repaint();
  return 0;
}

// Every key-down of space opens, auto-repeats included.
LRESULT CHyperLink::OnKeyDown(WPARAM key, LPARAM) {
  if (key != VK_SPACE) return Default();
  OpenLink();
  return 0;
}

// Answering HTCLIENT for every point makes the control itself receive the mouse messages handled
// above.
LRESULT CHyperLink::OnNcHitTest(WPARAM, LPARAM) { return HTCLIENT; }

// Invalidates the whole client area, so the next paint asks again for the colour through
// OnCtlColor.
void CHyperLink::Repaint() { InvalidateRect(Hwnd, nullptr, TRUE); }
