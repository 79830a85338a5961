// ReportLinkError's box under Wine, read back from outside the way a user
// meets it: the helper program shows the box for one code, and this program
// finds the box by its caption, the helper's title, reads its text, checks
// its button and icon (from the pixels on screen), and presses OK.
//
//   link_error_test LINK_ERROR_BOX_EXE
#include <windows.h>

#include <cstdio>
#include <string>

#include "shown_icon.h"
#include "wprocess.h"
#include "wtest.h"

namespace {

// The application's title: the helper's program file name.
const char kCaption[] = "link_error_box";
// The message box's text and icon controls.
const int kTextId = 0xFFFF;
const int kIconId = 0x0440;

std::string ControlText(HWND control) {
  char text[512] = "";
  GetWindowTextA(control, text, sizeof text);
  return text;
}

struct BoxCase {
  int code;
  const char* text;
};

const BoxCase kCases[] = {
    {26, "Can't open link:\n\nA sharing violation occurred. "},
    {0, "Can't open link:\n\nThe operating system is out\nof memory or resources."},
    {31, "Can't open link:\n\nThere is no application associated\nwith the given filename extension."},
    {-1, "Can't open link:\n\nUnknown Error (-1) occurred."},
};

void CheckBox(const std::string& helper, const BoxCase& c) {
  wtest::Trace("box for code %d", c.code);
  HANDLE process = wtest::StartProcess("\"" + helper + "\" " + std::to_string(c.code));
  if (!ok(process != nullptr, "helper started")) return;

  HWND box = nullptr;
  // Found once shown: while the box is made it still holds every button.
  wtest::WaitUntil(
      [&box] {
        box = FindWindowA("#32770", kCaption);
        return box != nullptr && IsWindowVisible(box);
      },
      20000);
  if (ok(box != nullptr, "no box captioned %s", kCaption)) {
    const std::string text = ControlText(GetDlgItem(box, kTextId));
    ok(text == c.text, "text [%s]", text.c_str());
    ok(GetDlgItem(box, IDOK) != nullptr && GetDlgItem(box, IDCANCEL) == nullptr && GetDlgItem(box, IDYES) == nullptr,
       "buttons other than OK alone");
    // Shown means painted too, which may come a little later.
    BoxIcon icon = BoxIcon::Unknown;
    wtest::WaitUntil([&] { return (icon = ShownIcon(GetDlgItem(box, kIconId))) != BoxIcon::Unknown; }, 20000);
    ok(icon == BoxIcon::Exclamation, "icon shown: %s", BoxIconName(icon));
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
  }
  const bool ended = WaitForSingleObject(process, 20000) == WAIT_OBJECT_0;
  ok(ended, "helper still runs after OK");
  if (!ended) TerminateProcess(process, 1);
  CloseHandle(process);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::printf("usage: link_error_test LINK_ERROR_BOX_EXE\n");
    return 2;
  }
  const std::string helper = wtest::WindowsPath(argv[1]);
  for (const BoxCase& c : kCases) CheckBox(helper, c);
  return wtest::Finish();
}
