/*
 * Appends the help viewer's file name to a Windows directory path after checking its bounds.
 */
#include "hand_cursor_path.h"

#include <cstring>

bool MakeHandCursorModulePath(char* path, size_t size, size_t folderLength) {
  static const char kModule[] = "\\winhlp32.exe";
  // Example: in 260 bytes a 247-character folder leaves 13, one short of the 14 that kModule
  // needs.
  if (folderLength == 0 || folderLength >= size || size - folderLength < sizeof kModule) return false;
  std::memcpy(path + folderLength, kModule, sizeof kModule);
  return true;
}
