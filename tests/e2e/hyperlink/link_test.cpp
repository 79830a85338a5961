// Both dialogs' links in the real program under Wine, met from outside the
// way a user meets them: drawn underlined in the link colour across their
// fitted width, a hand pointer (the same one in both dialogs) and a tooltip
// with the address when the pointer rests on them, and a click that opens the
// address through the association. (The error box of a failed opening is
// met in the control's own test: here Wine's shell can take long to give up
// on an http address.)
// Pictures of both dialogs with their links are left as BMP files.
//
//   link_test PROGRAM_EXE RECORD_COMMAND_EXE HAND_CURSOR_MODULE PICTURE_FOLDER
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "link_prefix.h"
#include "pointer_input.h"
#include "screenshot.h"
#include "ui_driver.h"
#include "wprocess.h"
#include "wtest.h"

namespace {

const char kMainCaption[] = "Tarvix Detection & Clean";
const char kAboutCaption[] = "About Tarvix removal tool";
const char kMainUrl[] = "www.varden.example";
const char kAboutUrl[] = "http://www.varden.example/";
const char kPageClass[] = "TarvixTest.LinkPage";
const int kLinkLabel = 1002;
const int kAbout = 1003;
const DWORD kWaitMs = 20000;

const COLORREF kLinkColour = RGB(0, 0, 255);
const COLORREF kFocusColour = RGB(0, 128, 128);

std::string PictureFolder;

void Picture(HWND window, const char* name) {
  const std::string path = PictureFolder + "\\" + name + ".bmp";
  ok(wui::SaveWindowPicture(window, path), "picture %s", path.c_str());
}

// The screen's pixels under `window`'s client area, row by row.
struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<COLORREF> colours;
  COLORREF At(int x, int y) const { return colours[static_cast<size_t>(y) * width + x]; }
};

Pixels ClientPixels(HWND window) {
  Pixels pixels;
  RECT client;
  GetClientRect(window, &client);
  POINT origin = {0, 0};
  ClientToScreen(window, &origin);
  pixels.width = client.right;
  pixels.height = client.bottom;
  if (pixels.width <= 0 || pixels.height <= 0) return pixels;

  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = pixels.width;
  info.bmiHeader.biHeight = -pixels.height;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, pixels.width, pixels.height, screen, origin.x, origin.y, SRCCOPY);
  GdiFlush();
  const auto* quads = static_cast<const RGBQUAD*>(bits);
  for (int i = 0; i < pixels.width * pixels.height; ++i) {
    pixels.colours.push_back(RGB(quads[i].rgbRed, quads[i].rgbGreen, quads[i].rgbBlue));
  }
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return pixels;
}

bool Shows(const Pixels& pixels, COLORREF colour) {
  for (COLORREF pixel : pixels.colours) {
    if (pixel == colour) return true;
  }
  return false;
}

// A row of `colour` across the whole width: the underline of a text that
// fills its window.
bool HasFullRow(const Pixels& pixels, COLORREF colour) {
  for (int y = 0; y < pixels.height; ++y) {
    int run = 0;
    for (int x = 0; x < pixels.width; ++x) run += pixels.At(x, y) == colour ? 1 : 0;
    if (run == pixels.width) return true;
  }
  return false;
}

void Click() {
  wlink::PressButton();
  wlink::ReleaseButton();
}

// A click on the dialog's background, as a user brings a window to the front;
// waits until it is the foreground window.
bool BringToFront(HWND dialog) {
  wlink::MovePointer(wlink::ScreenPoint(dialog, 3, 3));
  Click();
  return wtest::WaitUntil([&] { return GetForegroundWindow() == dialog; }, kWaitMs);
}

// The pointer's shape now, as the foreground thread set it.
HCURSOR CursorNow() {
  CURSORINFO info = {};
  info.cbSize = sizeof info;
  return GetCursorInfo(&info) ? info.hCursor : nullptr;
}

struct TipSearch {
  DWORD processId;
  HWND found;
};

BOOL CALLBACK MatchVisibleTip(HWND window, LPARAM parameter) {
  auto* search = reinterpret_cast<TipSearch*>(parameter);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != search->processId || !IsWindowVisible(window) || wui::ClassName(window) != TOOLTIPS_CLASSA) return TRUE;
  search->found = window;
  return FALSE;
}

HWND VisibleTooltip(DWORD processId) {
  TipSearch search{processId, nullptr};
  EnumWindows(&MatchVisibleTip, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

class Recording {
 public:
  explicit Recording(const std::string& path) : Path(path) {
    SetEnvironmentVariableA("TARVIX_RECORD_FILE", path.c_str());
  }
  // Waits for a new line that holds `text`.
  bool WaitForLine(const std::string& text) {
    std::string all;
    const bool found = wtest::WaitUntil(
        [&] { return wtest::ReadBytes(Path, &all) && all.find(text, Seen) != std::string::npos; }, kWaitMs);
    if (found) Seen = all.size();
    return found;
  }

 private:
  std::string Path;
  size_t Seen = 0;
};

// The link of `dialog` as a user meets it; gives the pointer shown over it.
HCURSOR CheckLink(DWORD processId, HWND dialog, const char* url, const char* picture, Recording& recording) {
  const HWND link = GetDlgItem(dialog, kLinkLabel);
  ok(wui::WindowText(link) == url, "link text [%s]", wui::WindowText(link).c_str());
  // Polled: the dialog may not be painted yet.
  ok(wtest::WaitUntil([&] { return HasFullRow(ClientPixels(link), kLinkColour); }, kWaitMs),
     "%s: no underline in the link colour across the link", picture);

  const POINT background = wlink::ScreenPoint(dialog, 3, 3);
  ok(BringToFront(dialog), "%s: the dialog is not in front", picture);
  HCURSOR arrow = nullptr;
  ok(wtest::WaitUntil([&] { return (arrow = CursorNow()) != nullptr; }, kWaitMs), "a pointer over the dialog");
  wlink::MovePointer(wlink::ScreenCentre(link));
  HCURSOR hand = nullptr;
  ok(wtest::WaitUntil([&] { return (hand = CursorNow()) != arrow && hand != nullptr; }, kWaitMs),
     "%s: the pointer over the link is still %p", picture, static_cast<void*>(hand));
  HWND tip = nullptr;
  ok(wtest::WaitUntil([&] { return (tip = VisibleTooltip(processId)) != nullptr; }, kWaitMs), "%s: no tooltip",
     picture);
  if (tip != nullptr) ok(wui::WindowText(tip) == url, "%s: tooltip [%s]", picture, wui::WindowText(tip).c_str());
  Picture(dialog, picture);

  Click();
  ok(recording.WaitForLine(url), "%s: the address was not opened", picture);
  ok(wtest::WaitUntil([&] { return Shows(ClientPixels(link), kFocusColour); }, kWaitMs), "%s: no focus colour",
     picture);
  wlink::MovePointer(background);
  return hand;
}

// The shell opens http addresses, and the ".htm" fallback opens the rest,
// with the recording program.
class Browser {
 public:
  explicit Browser(const std::string& recorder) {
    const std::string command = "\"" + recorder + "\" \"%1\"";
    ok(wlink::SetRegistryText(HKEY_CLASSES_ROOT, kHttpCommand, nullptr, command) &&
           wlink::SetRegistryText(HKEY_CLASSES_ROOT, ".htm", nullptr, kPageClass) &&
           wlink::SetRegistryText(HKEY_CLASSES_ROOT, std::string(kPageClass) + "\\shell\\open\\command", nullptr,
                                  command),
       "associations set");
  }
  ~Browser() { RegDeleteTreeA(HKEY_CLASSES_ROOT, kPageClass); }
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

 private:
  static constexpr const char* kHttpCommand = "http\\shell\\open\\command";
  wlink::SavedValue Http{HKEY_CLASSES_ROOT, kHttpCommand, nullptr};
  wlink::SavedValue Htm{HKEY_CLASSES_ROOT, ".htm", nullptr};
};

void Run(const std::string& program, Recording& recording) {
  HANDLE process = wtest::StartProcess("\"" + program + "\"");
  if (!ok(process != nullptr, "program started")) return;
  const DWORD id = GetProcessId(process);
  HWND main = wui::WaitForDialog(id, kMainCaption, kWaitMs);
  if (ok(main != nullptr, "main dialog shown")) {
    wtest::Trace("the main dialog's link");
    const HCURSOR mainHand = CheckLink(id, main, kMainUrl, "main_dialog_link", recording);
    wtest::Trace("the About box's link");
    wui::Click(main, kAbout);
    HWND about = wui::WaitForDialog(id, kAboutCaption, kWaitMs);
    if (ok(about != nullptr, "About box shown")) {
      const HCURSOR aboutHand = CheckLink(id, about, kAboutUrl, "about_box_link", recording);
      ok(aboutHand == mainHand, "the About box's hand %p, the main dialog's %p", static_cast<void*>(aboutHand),
         static_cast<void*>(mainHand));
      PostMessageA(about, WM_COMMAND, IDOK, 0);
      ok(wtest::WaitUntil([&] { return wui::FindDialog(id, kAboutCaption) == nullptr; }, kWaitMs), "About box stays");
    }
  }
  TerminateProcess(process, 0);
  WaitForSingleObject(process, kWaitMs);
  CloseHandle(process);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::printf("usage: link_test PROGRAM_EXE RECORD_COMMAND_EXE HAND_CURSOR_MODULE PICTURE_FOLDER\n");
    return 2;
  }
  PictureFolder = wtest::WindowsPath(argv[4]);
  const std::string folder = wtest::FreshFolder("link_test");
  Recording recording(folder + "\\opened.txt");
  {
    wlink::HelpViewerStandIn standIn(wtest::WindowsPath(argv[3]));
    Browser browser(wtest::WindowsPath(argv[2]));
    Run(wtest::WindowsPath(argv[1]), recording);
  }
  wtest::RemoveTree(folder);
  return wtest::Finish();
}
