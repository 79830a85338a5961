// Placing a dialog when it opens.
#pragma once

#include <windows.h>

// Centres `window` over its owner when it has a visible one that is not
// minimised, otherwise on the screen's work area; either way it is kept
// inside the work area.
void CentreWindow(HWND window);
