// Finding and driving the windows of another process the way a user meets
// them: top-level windows by caption, control texts and states, clicks,
// keys and system commands (all posted, so that a box that opens does not
// block the test).
#pragma once

#include <windows.h>

#include <string>

namespace wui {

// A visible top-level dialog of process `processId` captioned `caption`
// (any caption when null), other than `except`; null when there is none.
HWND FindDialog(DWORD processId, const char* caption, HWND except = nullptr);
// Waits up to `timeoutMs` for FindDialog to find one.
HWND WaitForDialog(DWORD processId, const char* caption, DWORD timeoutMs, HWND except = nullptr);

std::string WindowText(HWND window);
std::string ClassName(HWND window);
std::string ControlText(HWND dialog, int id);
bool IsControlEnabled(HWND dialog, int id);

// A message box's text, and whether it has exactly the buttons Yes and No.
std::string MessageBoxText(HWND box);
bool HasYesNoButtons(HWND box);

void Click(HWND dialog, int id);
// A key press posted to the window with the focus in `dialog`'s thread, the
// dialog itself when that is not known.
void PressKey(HWND dialog, WORD key);
void SystemCommand(HWND window, WPARAM command);

// Whether the centres of `window` and of `rect` lie within one pixel.
bool IsCentredOn(HWND window, const RECT& rect);
RECT WorkArea();
RECT WindowRect(HWND window);

}  // namespace wui
