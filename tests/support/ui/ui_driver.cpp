#include "ui_driver.h"

#include <cstdlib>

#include "wprocess.h"

namespace wui {
namespace {
const int kMessageBoxTextId = 0xFFFF;

struct Search {
  DWORD processId;
  const char* caption;
  HWND except;
  HWND found;
};

BOOL CALLBACK MatchDialog(HWND window, LPARAM parameter) {
  auto* search = reinterpret_cast<Search*>(parameter);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != search->processId || window == search->except || !IsWindowVisible(window)) return TRUE;
  if (ClassName(window) != "#32770") return TRUE;
  if (search->caption != nullptr && WindowText(window) != search->caption) return TRUE;
  search->found = window;
  return FALSE;
}
}  // namespace

HWND FindDialog(DWORD processId, const char* caption, HWND except) {
  Search search{processId, caption, except, nullptr};
  EnumWindows(&MatchDialog, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND WaitForDialog(DWORD processId, const char* caption, DWORD timeoutMs, HWND except) {
  HWND found = nullptr;
  wtest::WaitUntil([&] { return (found = FindDialog(processId, caption, except)) != nullptr; }, timeoutMs);
  return found;
}

std::string WindowText(HWND window) {
  char text[1024] = "";
  DWORD_PTR length = 0;
  // WM_GETTEXT is carried across processes; GetWindowText would not ask.
  SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000,
                      &length);
  return text;
}

std::string ClassName(HWND window) {
  char name[256] = "";
  GetClassNameA(window, name, sizeof name);
  return name;
}

std::string ControlText(HWND dialog, int id) { return WindowText(GetDlgItem(dialog, id)); }

bool IsControlEnabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }

std::string MessageBoxText(HWND box) { return ControlText(box, kMessageBoxTextId); }

bool HasYesNoButtons(HWND box) {
  return GetDlgItem(box, IDYES) != nullptr && GetDlgItem(box, IDNO) != nullptr && GetDlgItem(box, IDOK) == nullptr &&
         GetDlgItem(box, IDCANCEL) == nullptr;
}

void Click(HWND dialog, int id) { PostMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

void PressKey(HWND dialog, WORD key) {
  GUITHREADINFO info = {};
  info.cbSize = sizeof info;
  HWND target = dialog;
  if (GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &info) && info.hwndFocus != nullptr) {
    target = info.hwndFocus;
  }
  PostMessageA(target, WM_KEYDOWN, key, 1);
  PostMessageA(target, WM_KEYUP, key, 0xC0000001);
}

void SystemCommand(HWND window, WPARAM command) { PostMessageA(window, WM_SYSCOMMAND, command, 0); }

RECT WorkArea() {
  RECT work;
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  return work;
}

RECT WindowRect(HWND window) {
  RECT rect = {};
  GetWindowRect(window, &rect);
  return rect;
}

bool IsCentredOn(HWND window, const RECT& rect) {
  const RECT own = WindowRect(window);
  return std::abs((own.left + own.right) - (rect.left + rect.right)) <= 2 &&
         std::abs((own.top + own.bottom) - (rect.top + rect.bottom)) <= 2;
}

}  // namespace wui
