// Tells which of the message box icons a window of another process shows,
// from the pixels on screen: each candidate is drawn on the window's
// background and the nearest one wins.
#pragma once

#include <windows.h>

// The message box icons, in the order that ShownIcon answers.
enum class BoxIcon { Hand, Question, Exclamation, Asterisk, Unknown };

const char* BoxIconName(BoxIcon icon);

// The icon that `control` (an icon static) shows on screen; Unknown when its
// pixels cannot be read or show nothing but background.
BoxIcon ShownIcon(HWND control);
