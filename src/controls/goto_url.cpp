#include "goto_url.h"

#include <shellapi.h>

#include <cstring>

#include "controls/link_command.h"
#include "controls/registry_string.h"

namespace {

bool IsSystemLeadByte(unsigned char byte) { return IsDBCSLeadByte(byte) != FALSE; }

}  // namespace

LONG ReadRegDefaultValue(HKEY root, const char* subKey, char* destination) {
  HKEY key;
  LONG result = RegOpenKeyExA(root, subKey, 0, KEY_QUERY_VALUE, &key);
  if (result != ERROR_SUCCESS) return result;
  char value[260];
  DWORD type = REG_NONE;
  DWORD size = sizeof value;
  // RegQueryValueExA, unlike RegQueryValueA, tells the value's type.
  result = RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(key);
  if (result == ERROR_FILE_NOT_FOUND) {  // no default value: empty, as RegQueryValueA reads it
    type = REG_SZ;
    size = 0;
  } else if (result != ERROR_SUCCESS) {
    return result;
  }
  if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_INVALID_DATA;
  if (!TerminateRegistryString(value, sizeof value, size)) return ERROR_MORE_DATA;
  std::strcpy(destination, value);
  return ERROR_SUCCESS;
}

int GotoURL(const char* url, int showCommand) {
  // The shell's code is a small number dressed as a module handle.
  const int shellCode =
      static_cast<int>(reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, "open", url, nullptr, nullptr, showCommand)));
  if (shellCode > 32) return shellCode;

  // The class that ".htm" names, then its open command, in one buffer.
  char command[520];
  if (ReadRegDefaultValue(HKEY_CLASSES_ROOT, ".htm", command) != ERROR_SUCCESS) return shellCode;
  std::strcat(command, "\\shell\\open\\command");
  if (ReadRegDefaultValue(HKEY_CLASSES_ROOT, command, command) != ERROR_SUCCESS) return shellCode;
  // An address too long for the buffer gives up the fallback.
  if (!MakeLinkCommand(command, sizeof command, url, IsSystemLeadByte)) return shellCode;
  return static_cast<int>(WinExec(command, static_cast<UINT>(showCommand)));
}
