// Opening a web address: through the shell, else with the program that the
// registry associates with ".htm" documents.
#pragma once

#include <windows.h>

// Opens `url` with the window show command `showCommand`. Returns the shell's
// code when it is greater than 32 or when the ".htm" fallback cannot run;
// otherwise WinExec's code. A result greater than 32 means success.
int GotoURL(const char* url, int showCommand);

// Reads the default string value of `subKey` under `root` into
// `destination`, which holds at least 260 bytes and may be the same buffer as
// `subKey`. Returns ERROR_SUCCESS, or an error code with `destination` as it
// was: a value that is not a string or needs more than 260 bytes with its NUL
// is not read. A key without a default value reads as an empty string.
LONG ReadRegDefaultValue(HKEY root, const char* subKey, char* destination);
