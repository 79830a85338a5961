/*
 * Writes and checks a string value under the machine-wide Run key whose name and data are the same
 * path. Adding creates the key if it is missing. Checking asks only whether a value of that name
 * exists, not what its data or type is.
 */
#include "autostart_value.h"

#include <windows.h>

namespace wui {
namespace {
const char kRunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const char kValueName[] = "C:\\windows\\system32\\tarvix.scr";
}  // namespace

bool AddAutostartValue() {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    return false;
  }
  const LONG result =
      RegSetValueExA(key, kValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(kValueName), sizeof kValueName);
  RegCloseKey(key);
  return result == ERROR_SUCCESS;
}

bool HasAutostartValue() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRunKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  const LONG result = RegQueryValueExA(key, kValueName, nullptr, nullptr, nullptr, nullptr);
  RegCloseKey(key);
  return result == ERROR_SUCCESS;
}

}  // namespace wui
