// The path of the module that holds the links' hand cursor: the help viewer
// in the Windows directory.
#pragma once

#include <cstddef>

// `path` (`size` bytes) holds the Windows directory, `folderLength`
// characters as GetWindowsDirectoryA reported them (a length of `size` or
// more means the folder did not fit). Appends "\winhlp32.exe" and its NUL
// when they fit; otherwise returns false and writes nothing.
bool MakeHandCursorModulePath(char* path, size_t size, size_t folderLength);
