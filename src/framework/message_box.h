// The application's message box: its caption is the application's title.
#pragma once

#include <windows.h>

// Owned by the application's main window when there is one.
int AfxMessageBox(const char* text, UINT type = MB_OK);
