// The hyperlink control under Wine, bound to the controls of a real dialog
// that our framework's modal loop runs on the main thread, and driven from a
// second thread the way a user meets it: the pointer and its button through
// SendInput, keys and exact pointer moves posted into the loop. What the
// control does is read back from outside it: the colour that the reflected
// WM_CTLCOLORSTATIC sets, the mouse capture and the focus, the font, the
// window rectangle, the tooltip, the cursor, the programs that an opening
// starts, the beep and the error box.
//
//   hyperlink_test RECORD_COMMAND_EXE HAND_CURSOR_MODULE
#include <windows.h>

#include <commctrl.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "child_processes.h"
#include "controls/hyperlink.h"
#include "framework/app.h"
#include "framework/dialog.h"
#include "hyperlink_test_ids.h"
#include "import_patch.h"
#include "link_prefix.h"
#include "pointer_input.h"
#include "ui_driver.h"
#include "wprocess.h"
#include "wtest.h"

using wlink::MovePointer;
using wlink::PointerAt;
using wlink::PressButton;
using wlink::ReleaseButton;
using wlink::ScreenCentre;
using wlink::ScreenPoint;

namespace {

const char kAppName[] = "hyperlink_test";  // the application's title, the error box's caption
const char kGivenUrl[] = "tarvixtest:given";
const char kProtocol[] = "tarvixtest";
const char kBrokenClass[] = "TarvixTest.Broken";
const DWORD kWaitMs = 20000;

// The text colours of a link's states.
const COLORREF kLinkColour = RGB(0, 0, 255);
const COLORREF kFocusColour = RGB(0, 128, 128);
const COLORREF kVisitedColour = RGB(128, 0, 128);
const COLORREF kHoverColour = RGB(255, 0, 0);
const int kLinkIds[] = {IDC_LINK, IDC_HOVER_LINK, IDC_BROKEN_LINK, IDC_CENTRED_LINK, IDC_RIGHT_LINK, IDC_GIVEN_LINK};
const size_t kLinkCount = sizeof kLinkIds / sizeof kLinkIds[0];

const UINT kRunOnUi = WM_APP + 1;  // lParam: a std::function<void()> to call
const UINT kSettle = WM_APP + 2;   // wParam: a ticket; handled once all that was posted before it has been

// --- Calls into the system that the test watches or steers -------------------

std::atomic<int> Beeps{0};
std::atomic<UINT> BeepType{0};
std::atomic<bool> BoxUpAtBeep{false};

HWND FindErrorBox() { return wui::FindDialog(GetCurrentProcessId(), kAppName); }

BOOL WINAPI RecordBeep(UINT type) {
  ++Beeps;
  BeepType = type;
  BoxUpAtBeep = FindErrorBox() != nullptr;
  return TRUE;
}

std::atomic<int> HelpViewerLoads{0};
char LastHelpViewerPath[MAX_PATH] = "";
decltype(&LoadLibraryA) RealLoadLibrary = nullptr;

HMODULE WINAPI CountLoadLibrary(LPCSTR path) {
  const size_t length = std::strlen(path);
  const char kModule[] = "\\winhlp32.exe";
  if (length >= sizeof kModule - 1 && _stricmp(path + length - (sizeof kModule - 1), kModule) == 0) {
    ++HelpViewerLoads;
    lstrcpynA(LastHelpViewerPath, path, sizeof LastHelpViewerPath);
  }
  return RealLoadLibrary(path);
}

HFONT WINAPI NoFont(const LOGFONTA*) { return nullptr; }

// --- The dialog ---------------------------------------------------------------

RECT ChildRect(HWND parent, HWND child) {
  RECT rect = wui::WindowRect(child);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

RECT ClientOf(HWND window) {
  RECT client = {};
  GetClientRect(window, &client);
  return client;
}

class LinkDialog : public CDialog {
 public:
  LinkDialog() : CDialog(IDD_LINKS) {
    HoverLink.Options |= HLO_HOVERCOLOUR;
    GivenLink.Url = kGivenUrl;
  }

  CHyperLink Link, HoverLink, BrokenLink, CentredLink, RightLink, GivenLink;
  struct Shape {
    RECT window;  // in the dialog's client area
    RECT client;
  };
  std::map<int, Shape> Unfitted;  // each link before binding
  std::atomic<HWND> Shown{nullptr};
  std::atomic<WPARAM> Settled{0};

 protected:
  BOOL OnInitDialog() override {
    for (int id : kLinkIds) Unfitted[id] = Shape{ChildRect(Hwnd, GetDlgItem(id)), ClientOf(GetDlgItem(id))};
    CDialog::OnInitDialog();
    Shown = Hwnd;
    return TRUE;
  }
  void DoDataExchange(CDataExchange& exchange) override {
    exchange.BindControl(IDC_LINK, Link);
    exchange.BindControl(IDC_HOVER_LINK, HoverLink);
    exchange.BindControl(IDC_BROKEN_LINK, BrokenLink);
    exchange.BindControl(IDC_CENTRED_LINK, CentredLink);
    exchange.BindControl(IDC_RIGHT_LINK, RightLink);
    exchange.BindControl(IDC_GIVEN_LINK, GivenLink);
  }
  const MessageMap* GetMessageMap() const override {
    static const MessageEntry entries[] = {
        OnMessage<&LinkDialog::OnRunOnUi>(kRunOnUi),
        OnMessage<&LinkDialog::OnSettle>(kSettle),
    };
    static const MessageMap map = MakeMessageMap(CDialog::GetMessageMap(), entries);
    return &map;
  }

 private:
  LRESULT OnRunOnUi(WPARAM, LPARAM call) {
    (*reinterpret_cast<const std::function<void()>*>(call))();
    return 0;
  }
  LRESULT OnSettle(WPARAM ticket, LPARAM) {
    Settled = ticket;
    return 0;
  }
};

// What a scenario drives: the dialog and its window, from the driver thread.
struct Session {
  LinkDialog& Dialog;
  HWND Window;
  DWORD UiThread;

  HWND Item(int id) const { return GetDlgItem(Window, id); }

  // Runs `call` on the dialog's thread and returns when it is done.
  void OnUi(const std::function<void()>& call) const {
    SendMessageA(Window, kRunOnUi, 0, reinterpret_cast<LPARAM>(&call));
  }

  // Waits until the loop has handled everything posted to it so far.
  bool Settle() const {
    static std::atomic<WPARAM> tickets{0};
    const WPARAM ticket = ++tickets;
    PostMessageA(Window, kSettle, ticket, 0);
    return wtest::WaitUntil([&] { return Dialog.Settled.load() == ticket; }, kWaitMs);
  }

  void Focus(int id) const {
    OnUi([&] { SetFocus(Item(id)); });
  }

  GUITHREADINFO Gui() const {
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(UiThread, &info);
    return info;
  }
  HWND Capture() const { return Gui().hwndCapture; }
  // Whether the link with window `link` has its Hovering flag set.
  bool IsHovering(HWND link) const {
    bool hovering = false;
    OnUi([&] {
      for (const CHyperLink* each : {&Dialog.Link, &Dialog.HoverLink, &Dialog.BrokenLink, &Dialog.CentredLink,
                                     &Dialog.RightLink, &Dialog.GivenLink}) {
        if (each->GetSafeHwnd() == link) hovering = each->Hovering != FALSE;
      }
    });
    return hovering;
  }
  HWND Focused() const { return Gui().hwndFocus; }
};

// --- Reading the control back -------------------------------------------------

struct Answer {
  COLORREF text;
  int backgroundMode;
  LRESULT brush;
};

// The parent's WM_CTLCOLORSTATIC for `link` on a DC set up otherwise, as a
// paint would send it; the control answers it through reflection.
Answer ColourAnswer(HWND dialog, HWND link) {
  HDC dc = CreateCompatibleDC(nullptr);
  SetTextColor(dc, RGB(1, 2, 3));
  SetBkMode(dc, OPAQUE);
  const LRESULT brush =
      SendMessageA(dialog, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(link));
  Answer answer{GetTextColor(dc), GetBkMode(dc), brush};
  DeleteDC(dc);
  return answer;
}

bool ShowsColour(const Session& s, int id, COLORREF colour) {
  const Answer answer = ColourAnswer(s.Window, s.Item(id));
  return answer.text == colour && answer.backgroundMode == TRANSPARENT &&
         answer.brush == reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
}

void CheckColour(wtest::Where where, const Session& s, int id, COLORREF colour, const char* state) {
  const Answer answer = ColourAnswer(s.Window, s.Item(id));
  ok_at(where, answer.text == colour, "%s: text colour %06lx, expected %06lx", state, answer.text, colour);
  ok_at(where, answer.backgroundMode == TRANSPARENT, "%s: background mode %d", state, answer.backgroundMode);
  ok_at(where, answer.brush == reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH)), "%s: brush %p is not NULL_BRUSH",
        state, reinterpret_cast<void*>(answer.brush));
}

// Waits for a colour that comes from a state change in the loop.
void WaitForColour(wtest::Where where, const Session& s, int id, COLORREF colour, const char* state) {
  wtest::WaitUntil([&] { return ShowsColour(s, id, colour); }, kWaitMs);
  CheckColour(where, s, id, colour, state);
}

HFONT FontOf(HWND window) { return reinterpret_cast<HFONT>(SendMessageA(window, WM_GETFONT, 0, 0)); }

LOGFONTA LogFontOf(HFONT font) {
  LOGFONTA logFont = {};
  GetObjectA(font, sizeof logFont, &logFont);
  return logFont;
}

SIZE TextExtent(HWND window, HFONT font) {
  char text[256] = "";
  GetWindowTextA(window, text, sizeof text);
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  SIZE extent = {};
  GetTextExtentPoint32A(dc, text, lstrlenA(text), &extent);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return extent;
}

// The tooltip whose tool lies on `link`, with that tool.
struct Tip {
  HWND window = nullptr;
  int tools = 0;
  TTTOOLINFOA tool = {};
  char text[256] = "";
};

BOOL CALLBACK CollectTooltip(HWND window, LPARAM parameter) {
  auto* tip = reinterpret_cast<Tip*>(parameter);
  if (wui::ClassName(window) != TOOLTIPS_CLASSA) return TRUE;
  TTTOOLINFOA tool = {};
  tool.cbSize = TTTOOLINFOA_V1_SIZE;
  tool.lpszText = tip->text;
  if (!SendMessageA(window, TTM_ENUMTOOLSA, 0, reinterpret_cast<LPARAM>(&tool)) || tool.hwnd != tip->tool.hwnd) {
    return TRUE;
  }
  tip->window = window;
  tip->tools = static_cast<int>(SendMessageA(window, TTM_GETTOOLCOUNT, 0, 0));
  tip->tool = tool;
  tip->tool.lpszText = tip->text;
  tip->text[0] = '\0';
  SendMessageA(window, TTM_GETTEXTA, sizeof tip->text, reinterpret_cast<LPARAM>(&tip->tool));
  return FALSE;
}

Tip TooltipOf(const Session& s, HWND link) {
  Tip tip;
  tip.tool.hwnd = link;
  EnumThreadWindows(s.UiThread, &CollectTooltip, reinterpret_cast<LPARAM>(&tip));
  return tip;
}

// --- Input ---------------------------------------------------------------------

// Moves the pointer to the dialog's background and waits until no link holds
// the capture. A link that lost the focus while hovering takes the first move
// as an entry, so then there is a second one; it waits for the first to be
// handled, since the queue would merge the two.
void LeaveLinks(const Session& s) {
  MovePointer(ScreenPoint(s.Window, 5, 5));
  HWND holder = nullptr;
  ok(wtest::WaitUntil([&] { return (holder = s.Capture()) == nullptr || s.IsHovering(holder); }, kWaitMs),
     "the first move was not handled");
  if (holder != nullptr) MovePointer(ScreenPoint(s.Window, 6, 5));
  ok(wtest::WaitUntil([&] { return s.Capture() == nullptr; }, kWaitMs), "the pointer left the links");
}

// A pointer move as the link sees it while it holds the capture.
void PostMove(HWND link, int x, int y) { PostMessageA(link, WM_MOUSEMOVE, 0, MAKELPARAM(x, y)); }

// Runs the dialog modally on this thread while `script` drives it from
// another; the dialog ends when the script is over.
using Script = std::function<void(Session&)>;

struct DriverStart {
  LinkDialog* dialog;
  const Script* script;
  DWORD uiThread;
};

DWORD WINAPI Drive(void* parameter) {
  const DriverStart& start = *static_cast<DriverStart*>(parameter);
  HWND window = nullptr;
  const bool shown = wtest::WaitUntil(
      [&] { return (window = start.dialog->Shown.load()) != nullptr && IsWindowVisible(window); }, kWaitMs);
  if (ok(shown, "dialog shown")) {
    Session session{*start.dialog, window, start.uiThread};
    // The pointer starts away from the dialog, so that nothing but the
    // script moves it over a link.
    const POINT corner = {0, 0};
    MovePointer(corner);
    ok(wtest::WaitUntil([&] { return PointerAt(corner) && session.Capture() == nullptr; }, kWaitMs),
       "pointer parked in the corner");
    (*start.script)(session);
    PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  }
  return 0;
}

void RunDialog(LinkDialog& dialog, const Script& script) {
  DriverStart start{&dialog, &script, GetCurrentThreadId()};
  HANDLE driver = CreateThread(nullptr, 0, &Drive, &start, 0, nullptr);
  if (!ok(driver != nullptr, "driver thread started")) return;
  ok(dialog.DoModal() == IDOK, "dialog ended by the script");
  WaitForSingleObject(driver, INFINITE);
  CloseHandle(driver);
}

// --- Openings ------------------------------------------------------------------

class Openings {
 public:
  explicit Openings(const std::string& recordFile) : RecordFile(recordFile) {
    SetEnvironmentVariableA("TARVIX_RECORD_FILE", RecordFile.c_str());
  }
  bool Ready() const { return Children.Ready(); }
  DWORD Count() const { return Children.Started(); }
  // Waits until `count` programs have been started and have all ended.
  bool WaitFor(DWORD count) const {
    return wtest::WaitUntil([&] { return Count() >= count; }, kWaitMs) && Children.WaitForAll(kWaitMs);
  }
  std::string LastLine() const {
    std::string text;
    wtest::ReadBytes(RecordFile, &text);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
  }

 private:
  ChildProcesses Children;
  std::string RecordFile;
};

Openings* Opened = nullptr;

// --- The prefix as the test needs it, put back afterwards ---------------------

// The "tarvixtest:" addresses open through the recording program; ".htm"
// points at a class whose browser is missing, so that other addresses fail.
class Associations {
 public:
  explicit Associations(const std::string& recorder) {
    const std::string open = "\\shell\\open\\command";
    const bool set =
        wlink::SetRegistryText(HKEY_CLASSES_ROOT, kProtocol, nullptr, "URL:Tarvix test") &&
        wlink::SetRegistryText(HKEY_CLASSES_ROOT, kProtocol, "URL Protocol", "") &&
        wlink::SetRegistryText(HKEY_CLASSES_ROOT, kProtocol + open, nullptr, "\"" + recorder + "\" \"%1\"") &&
        wlink::SetRegistryText(HKEY_CLASSES_ROOT, ".htm", nullptr, kBrokenClass) &&
        wlink::SetRegistryText(HKEY_CLASSES_ROOT, kBrokenClass + open, nullptr,
                               "C:\\windows\\tarvix-no-browser.exe \"%1\"");
    ok(set, "associations set");
  }
  ~Associations() {
    RegDeleteTreeA(HKEY_CLASSES_ROOT, kProtocol);
    RegDeleteTreeA(HKEY_CLASSES_ROOT, kBrokenClass);
  }
  Associations(const Associations&) = delete;
  Associations& operator=(const Associations&) = delete;

 private:
  wlink::SavedValue Htm{HKEY_CLASSES_ROOT, ".htm", nullptr};
};

// --- Scenarios -----------------------------------------------------------------

bool AnswersSetCursor(HWND link) {
  return SendMessageA(link, WM_SETCURSOR, reinterpret_cast<WPARAM>(link), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)) != FALSE;
}

void CheckRuntimeClass(const CStatic& control) {
  const CRuntimeClass* info = control.GetRuntimeClass();
  ok(std::strcmp(info->ClassName, "CHyperLink") == 0, "class name %s", info->ClassName);
  ok(info->BaseClass == &CStatic::ClassInfo, "base is not CStatic's information");
  ok(info->BaseClass != nullptr && std::strcmp(info->BaseClass->ClassName, "CStatic") == 0 &&
         info->BaseClass->BaseClass == nullptr,
     "base class information");
}

void CheckFonts(const Session& s) {
  const HFONT dialogFont = FontOf(s.Window);
  const LOGFONTA dialogLog = LogFontOf(dialogFont);
  for (int id : kLinkIds) {
    const HFONT font = FontOf(s.Item(id));
    const LOGFONTA log = LogFontOf(font);
    ok(font != nullptr && font != dialogFont, "link %d keeps the dialog's font", id);
    ok(log.lfUnderline == 1, "link %d: lfUnderline %d", id, log.lfUnderline);
    ok(log.lfHeight == dialogLog.lfHeight && log.lfWeight == dialogLog.lfWeight &&
           std::strcmp(log.lfFaceName, dialogLog.lfFaceName) == 0,
       "link %d: font %s %ld, dialog's %s %ld", id, log.lfFaceName, log.lfHeight, dialogLog.lfFaceName,
       dialogLog.lfHeight);
  }
}

// Each link's window against its shape before binding and the extent of its
// text in `font`: the text's size plus the same border, placed by alignment;
// a centred image keeps the odd pixel of the spare height.
void CheckFitting(const Session& s, HFONT font) {
  for (int id : kLinkIds) {
    const HWND link = s.Item(id);
    const RECT before = s.Dialog.Unfitted[id].window;
    const RECT beforeClient = s.Dialog.Unfitted[id].client;
    const RECT after = ChildRect(s.Window, link);
    const SIZE text = TextExtent(link, font != nullptr ? font : FontOf(link));
    const LONG borderX = (before.right - before.left) - beforeClient.right;
    const LONG borderY = (before.bottom - before.top) - beforeClient.bottom;
    if (id == IDC_CENTRED_LINK) ok(borderX > 0 && borderY > 0, "the centred link has no border");

    RECT expected = {before.left, before.top, before.left + text.cx, before.top + text.cy};
    if (id == IDC_CENTRED_LINK) {
      expected.left = before.left + (before.right - before.left - text.cx) / 2;
      expected.right = expected.left + text.cx;
    }
    if (id == IDC_RIGHT_LINK) {
      const LONG spare = (before.bottom - before.top - text.cy) / 2;
      expected = {before.right - text.cx, before.top + spare, before.right, before.bottom - spare};
    }
    expected.right += borderX;
    expected.bottom += borderY;
    ok(EqualRect(&after, &expected), "link %d at %ld,%ld-%ld,%ld, expected %ld,%ld-%ld,%ld (text %ldx%ld)", id,
       after.left, after.top, after.right, after.bottom, expected.left, expected.top, expected.right, expected.bottom,
       text.cx, text.cy);
  }
}

void CheckTooltips(const Session& s) {
  for (int id : kLinkIds) {
    const HWND link = s.Item(id);
    const Tip tip = TooltipOf(s, link);
    if (!ok(tip.window != nullptr, "link %d has no tooltip", id)) continue;
    char url[256] = "";
    GetWindowTextA(link, url, sizeof url);
    ok(GetWindow(tip.window, GW_OWNER) == s.Window, "link %d: tooltip owned by %p", id,
       static_cast<void*>(GetWindow(tip.window, GW_OWNER)));
    ok((GetWindowLongA(tip.window, GWL_STYLE) & WS_POPUP) != 0, "link %d: tooltip is not a popup", id);
    ok(tip.tools == 1 && tip.tool.uId == 1, "link %d: %d tools, id %lu", id, tip.tools,
       static_cast<unsigned long>(tip.tool.uId));
    const RECT client = ClientOf(link);
    ok(EqualRect(&tip.tool.rect, &client), "link %d: tool area %ld,%ld-%ld,%ld", id, tip.tool.rect.left,
       tip.tool.rect.top, tip.tool.rect.right, tip.tool.rect.bottom);
    ok(std::strcmp(tip.text, url) == 0, "link %d: tooltip text [%s], address [%s]", id, tip.text, url);
  }
  ok(wui::WindowText(s.Item(IDC_GIVEN_LINK)) == kGivenUrl, "empty text takes the address: [%s]",
     wui::WindowText(s.Item(IDC_GIVEN_LINK)).c_str());
}

// The pointer enters (the link takes the capture) and leaves (it lets go);
// the hover colour shows only with its option.
void TestHover(const Session& s) {
  wtest::Trace("hover enter and leave");
  for (int id : {IDC_LINK, IDC_HOVER_LINK}) {
    const HWND link = s.Item(id);
    const COLORREF hover = id == IDC_HOVER_LINK ? kHoverColour : kLinkColour;
    PostMove(link, 2, 2);
    ok(wtest::WaitUntil([&] { return s.Capture() == link; }, kWaitMs), "link %d: capture %p on entry", id,
       static_cast<void*>(s.Capture()));
    WaitForColour(WTEST_HERE, s, id, hover, "hovering");
    PostMove(link, 3, 2);
    ok(s.Settle() && s.Capture() == link, "link %d: a move inside lets the capture go", id);
    PostMove(link, -20, 2);
    ok(wtest::WaitUntil([&] { return s.Capture() == nullptr; }, kWaitMs), "link %d: capture %p after leaving", id,
       static_cast<void*>(s.Capture()));
    WaitForColour(WTEST_HERE, s, id, kLinkColour, "left");
  }
}

// The focus goes while the pointer is over the link: hovering ends but the
// capture stays, so the next move is an entry wherever it is, and the one
// after it lets go.
void TestFocusLostWhileHovering(const Session& s) {
  wtest::Trace("focus lost while hovering");
  const HWND link = s.Item(IDC_HOVER_LINK);
  s.Focus(IDC_HOVER_LINK);
  WaitForColour(WTEST_HERE, s, IDC_HOVER_LINK, kFocusColour, "focused");
  PostMove(link, 2, 2);
  WaitForColour(WTEST_HERE, s, IDC_HOVER_LINK, kHoverColour, "focused and hovering");
  s.Focus(IDOK);
  CheckColour(WTEST_HERE, s, IDC_HOVER_LINK, kLinkColour, "focus lost");
  ok(s.Capture() == link, "the capture went with the focus: %p", static_cast<void*>(s.Capture()));
  PostMove(link, -20, -20);
  WaitForColour(WTEST_HERE, s, IDC_HOVER_LINK, kHoverColour, "move outside after the focus went");
  ok(s.Capture() == link, "capture after the new entry: %p", static_cast<void*>(s.Capture()));
  PostMove(link, -30, -20);
  ok(wtest::WaitUntil([&] { return s.Capture() == nullptr; }, kWaitMs), "capture kept after the second move outside");
  CheckColour(WTEST_HERE, s, IDC_HOVER_LINK, kLinkColour, "left");
}

// The pointer rests on the link, and the tooltip comes up.
void TestTooltipAppears(const Session& s) {
  wtest::Trace("tooltip appears under the resting pointer");
  const HWND link = s.Item(IDC_LINK);
  const Tip tip = TooltipOf(s, link);
  ok(tip.window != nullptr && !IsWindowVisible(tip.window), "tooltip hidden before");
  const POINT centre = ScreenCentre(link);
  MovePointer(centre);
  ok(wtest::WaitUntil([&] { return s.Capture() == link; }, kWaitMs), "the link took the pointer: capture %p",
     static_cast<void*>(s.Capture()));
  ok(wtest::WaitUntil([&] { return tip.window != nullptr && IsWindowVisible(tip.window); }, kWaitMs),
     "tooltip shown while the pointer rests");
  ok(wui::WindowText(tip.window) == "tarvixtest:link", "tooltip shows [%s]", wui::WindowText(tip.window).c_str());
  MovePointer(ScreenPoint(s.Window, 5, 5));
  ok(wtest::WaitUntil([&] { return s.Capture() == nullptr && !IsWindowVisible(tip.window); }, kWaitMs),
     "tooltip and capture gone after leaving");
}

void TestClickOpensOnRelease(const Session& s) {
  wtest::Trace("click opens on release");
  const HWND link = s.Item(IDC_LINK);
  const DWORD before = Opened->Count();
  MovePointer(ScreenCentre(link));
  ok(wtest::WaitUntil([&] { return s.Capture() == link; }, kWaitMs), "pointer over the link");
  PressButton();
  ok(wtest::WaitUntil([&] { return s.Focused() == link; }, kWaitMs), "a press gives the link the focus");
  WaitForColour(WTEST_HERE, s, IDC_LINK, kFocusColour, "pressed");
  ok(s.Settle() && Opened->Count() == before, "opened on the press");
  ReleaseButton();
  ok(Opened->WaitFor(before + 1) && Opened->Count() == before + 1, "opened %lu times on release",
     Opened->Count() - before);
  ok(Opened->LastLine().find("\"tarvixtest:link\"") != std::string::npos, "recorded [%s]", Opened->LastLine().c_str());
  BOOL visited = FALSE;
  s.OnUi([&] { visited = s.Dialog.Link.Visited; });
  ok(visited == TRUE, "visited after opening");
  CheckColour(WTEST_HERE, s, IDC_LINK, kFocusColour, "opened, focused");
  s.Focus(IDOK);
  CheckColour(WTEST_HERE, s, IDC_LINK, kVisitedColour, "opened, focus gone");
  LeaveLinks(s);
}

// The button goes down on the dialog's background and up over the link.
void TestPressBegunElsewhere(const Session& s) {
  const HWND link = s.Item(IDC_LINK);
  const POINT background = ScreenPoint(s.Window, 5, 5);
  for (bool focused : {false, true}) {
    wtest::Trace("press begun elsewhere, link %s", focused ? "focused" : "not focused");
    s.Focus(focused ? IDC_LINK : IDOK);
    const DWORD before = Opened->Count();
    MovePointer(background);
    ok(wtest::WaitUntil([&] { return PointerAt(background); }, kWaitMs), "pointer on the background");
    PressButton();
    MovePointer(ScreenCentre(link));
    ok(wtest::WaitUntil([&] { return s.Capture() == link; }, kWaitMs), "the link took the pointer");
    ReleaseButton();
    // The link handles the release before the moves that let it go.
    LeaveLinks(s);
    const DWORD expected = focused ? 1 : 0;
    ok(Opened->WaitFor(before + expected) && Opened->Count() == before + expected, "opened %lu times",
       Opened->Count() - before);
  }
}

// Space held down: the first key-down, two auto-repeats and the release,
// then another key.
void TestSpaceKey(const Session& s) {
  wtest::Trace("space key");
  const HWND link = s.Item(IDC_LINK);
  s.Focus(IDC_LINK);
  const DWORD before = Opened->Count();
  const LPARAM spaceScan = 0x39 << 16;
  PostMessageA(link, WM_KEYDOWN, VK_SPACE, spaceScan | 1);
  PostMessageA(link, WM_KEYDOWN, VK_SPACE, spaceScan | 0x40000000 | 1);
  PostMessageA(link, WM_KEYDOWN, VK_SPACE, spaceScan | 0x40000000 | 1);
  PostMessageA(link, WM_KEYUP, VK_SPACE, spaceScan | 0xC0000001);
  PostMessageA(link, WM_KEYDOWN, 'X', 1);
  PostMessageA(link, WM_KEYUP, 'X', 0xC0000001);
  ok(s.Settle() && Opened->WaitFor(before + 3), "openings after the keys");
  ok(Opened->Count() == before + 3, "opened %lu times for three key-downs of space", Opened->Count() - before);
}

// The address opens nowhere: a beep, then the box, and the link stays
// unvisited.
void TestFailedOpening(const Session& s) {
  wtest::Trace("failed opening");
  const HWND link = s.Item(IDC_BROKEN_LINK);
  const int beepsBefore = Beeps;
  MovePointer(ScreenCentre(link));
  ok(wtest::WaitUntil([&] { return s.Capture() == link; }, kWaitMs), "pointer over the broken link");
  PressButton();
  ReleaseButton();
  HWND box = nullptr;
  ok(wtest::WaitUntil([&] { return (box = FindErrorBox()) != nullptr; }, kWaitMs), "error box shown");
  ok(Beeps == beepsBefore + 1 && BeepType == MB_ICONEXCLAMATION, "%d beeps of type %#x", Beeps - beepsBefore,
     BeepType.load());
  ok(!BoxUpAtBeep, "the box came before the beep");
  const std::string text = wui::MessageBoxText(box);
  ok(text == "Can't open link:\n\nThe specified file was not found." ||
         text == "Can't open link:\n\nThe specified path was not found.",
     "box text [%s]", text.c_str());
  PostMessageA(box, WM_COMMAND, IDOK, 0);
  ok(wtest::WaitUntil([&] { return FindErrorBox() == nullptr; }, kWaitMs), "error box closed");
  BOOL visited = TRUE;
  s.OnUi([&] { visited = s.Dialog.BrokenLink.Visited; });
  ok(visited == FALSE, "a failed opening marked the link visited");
  s.Focus(IDOK);
  CheckColour(WTEST_HERE, s, IDC_BROKEN_LINK, kLinkColour, "failed, focus gone");
  LeaveLinks(s);
}

void CheckHandCursor(const Session& s, HCURSOR expected) {
  ok(CHyperLink::HandCursor != nullptr, "no hand cursor");
  ok(CHyperLink::HandCursor == expected, "hand cursor %p, expected %p", static_cast<void*>(CHyperLink::HandCursor),
     static_cast<void*>(expected));
  ICONINFO info = {};
  ok(GetIconInfo(CHyperLink::HandCursor, &info) && !info.fIcon && info.xHotspot == 5 && info.yHotspot == 0,
     "hot spot %lu,%lu: not our cursor 106", info.xHotspot, info.yHotspot);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  if (info.hbmColor) DeleteObject(info.hbmColor);
  for (int id : kLinkIds) {
    const HWND link = s.Item(id);
    HCURSOR shown = nullptr;
    bool answer = false;
    s.OnUi([&] {
      SetCursor(nullptr);
      answer = AnswersSetCursor(link);
      shown = GetCursor();
    });
    ok(answer && shown == CHyperLink::HandCursor, "link %d: WM_SETCURSOR answered %d, cursor %p", id, answer,
       static_cast<void*>(shown));
  }
}

// A help viewer without cursor 106 is loaded, gives no cursor, and is let go.
void TestHelpViewerWithoutCursor(const std::string& module) {
  wtest::Trace("a help viewer without cursor 106");
  wlink::HelpViewerStandIn standIn(module);
  const int loadsBefore = HelpViewerLoads;
  CHyperLink::SetDefaultCursor();
  ok(HelpViewerLoads == loadsBefore + 1, "%d loads", HelpViewerLoads - loadsBefore);
  ok(CHyperLink::HandCursor == nullptr, "a hand cursor from a module without one");
  ok(GetModuleHandleA(wlink::HelpViewerPath().c_str()) == nullptr, "the help viewer stayed loaded");
}

void TestWithoutHandCursor() {
  LinkDialog dialog;
  const int loadsBefore = HelpViewerLoads;
  RunDialog(dialog, [&](Session& s) {
    wtest::Trace("layout, with the prefix's own help viewer (Wine's, or none)");
    ok(HelpViewerLoads - loadsBefore == static_cast<int>(kLinkCount), "%d tries to load the help viewer for %u links",
       HelpViewerLoads - loadsBefore, static_cast<unsigned>(kLinkCount));
    ok(_stricmp(LastHelpViewerPath, wlink::HelpViewerPath().c_str()) == 0, "loaded [%s]",
       LastHelpViewerPath);
    ok(CHyperLink::HandCursor == nullptr, "a hand cursor from Wine's help viewer");
    for (int id : kLinkIds) {
      HCURSOR shown = nullptr;
      bool answer = true;
      s.OnUi([&] {
        SetCursor(nullptr);
        answer = AnswersSetCursor(s.Item(id));
        shown = GetCursor();
      });
      ok(!answer && shown == nullptr, "link %d: WM_SETCURSOR answered %d and set %p", id, answer,
         static_cast<void*>(shown));
    }
    CheckRuntimeClass(s.Dialog.Link);
    CheckFonts(s);
    CheckFitting(s, nullptr);
    CheckTooltips(s);
    for (int id : kLinkIds) CheckColour(WTEST_HERE, s, id, kLinkColour, "fresh");
    TestHover(s);
    TestFocusLostWhileHovering(s);
  });
}

HCURSOR TestWithHandCursor() {
  LinkDialog dialog;
  const int loadsBefore = HelpViewerLoads;
  HCURSOR loaded = nullptr;
  RunDialog(dialog, [&](Session& s) {
    wtest::Trace("behaviour, with the stand-in help viewer");
    ok(HelpViewerLoads - loadsBefore == 1, "%d loads of the help viewer", HelpViewerLoads - loadsBefore);
    loaded = CHyperLink::HandCursor;
    CheckHandCursor(s, loaded);
    ok(GetModuleHandleA(wlink::HelpViewerPath().c_str()) == nullptr, "the help viewer stayed loaded");
    TestTooltipAppears(s);
    TestClickOpensOnRelease(s);
    TestPressBegunElsewhere(s);
    TestSpaceKey(s);
    TestFailedOpening(s);
  });
  return loaded;
}

void TestSecondDialog(HCURSOR loaded) {
  LinkDialog dialog;
  const int loadsBefore = HelpViewerLoads;
  RunDialog(dialog, [&](Session& s) {
    wtest::Trace("a second dialog");
    ok(HelpViewerLoads == loadsBefore, "the help viewer loaded again: %d", HelpViewerLoads - loadsBefore);
    CheckHandCursor(s, loaded);
    CheckColour(WTEST_HERE, s, IDC_LINK, kLinkColour, "a new link");
  });
}

// GDI makes no font: the links keep the dialog's font and fit to it.
void TestWithoutLinkFont() {
  ImportPatch noFont("gdi32.dll", "CreateFontIndirectA", reinterpret_cast<void*>(&NoFont));
  if (!ok(noFont.Patched(), "CreateFontIndirectA import found")) return;
  LinkDialog dialog;
  RunDialog(dialog, [&](Session& s) {
    wtest::Trace("no link font");
    const HFONT dialogFont = FontOf(s.Window);
    for (int id : kLinkIds) ok(FontOf(s.Item(id)) == dialogFont, "link %d changed its font", id);
    CheckFitting(s, dialogFont);
    CheckTooltips(s);
  });
}

std::string RecorderPath;
std::string CursorModulePath;

class TestApp : public CWinApp {
 public:
  BOOL InitInstance() override {
    const std::string folder = wtest::FreshFolder("hyperlink_test");
    Openings openings(folder + "\\opened.txt");
    if (!ok(openings.Ready(), "job for counting openings")) return FALSE;
    Opened = &openings;
    ImportPatch beep("user32.dll", "MessageBeep", reinterpret_cast<void*>(&RecordBeep));
    ImportPatch load("kernel32.dll", "LoadLibraryA", reinterpret_cast<void*>(&CountLoadLibrary));
    if (!ok(beep.Patched() && load.Patched(), "imports found")) return FALSE;
    RealLoadLibrary = reinterpret_cast<decltype(&LoadLibraryA)>(load.Original());
    {
      Associations associations(RecorderPath);
      TestWithoutHandCursor();
      TestHelpViewerWithoutCursor(RecorderPath);
      HCURSOR loaded = nullptr;
      {
        wlink::HelpViewerStandIn standIn(CursorModulePath);
        loaded = TestWithHandCursor();
      }
      TestSecondDialog(loaded);
      TestWithoutLinkFont();
    }
    Opened = nullptr;
    wtest::RemoveTree(folder);
    return FALSE;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::printf("usage: hyperlink_test RECORD_COMMAND_EXE HAND_CURSOR_MODULE\n");
    return 2;
  }
  RecorderPath = wtest::WindowsPath(argv[1]);
  CursorModulePath = wtest::WindowsPath(argv[2]);
  TestApp app;
  RunApplication(GetModuleHandleA(nullptr));
  return wtest::Finish();
}
