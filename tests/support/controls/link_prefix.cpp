/*
 * Changes the shared prefix for link tests and undoes each change in a destructor. SavedValue
 * records one registry value on construction and writes it back, or deletes it, when it goes.
 * HelpViewerStandIn moves any existing help viewer aside to Saved, copies the given module into
 * its place and sets a native DLL override; its SavedValue member puts the override back after the
 * destructor's body has restored the files.
 */
#include "link_prefix.h"

#include "wprocess.h"
#include "wtest.h"

namespace wlink {
namespace {
const char kOverrides[] = "Software\\Wine\\DllOverrides";
const char kHelpViewer[] = "winhlp32.exe";
}  // namespace

bool SetRegistryText(HKEY root, const std::string& key, const char* name, const std::string& text) {
  HKEY handle;
  if (RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const LONG result = RegSetValueExA(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                     static_cast<DWORD>(text.size() + 1));
  RegCloseKey(handle);
  return result == ERROR_SUCCESS;
}

SavedValue::SavedValue(HKEY root, const char* key, const char* name)
    : Root(root), Key(key), Name(name != nullptr ? name : "") {
  HKEY handle;
  if (RegOpenKeyExA(root, key, 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS) return;
  char data[2048];
  DWORD size = sizeof data;
  // Existed is set only when the query succeeds; Data keeps the raw bytes at the returned size, so
  // the destructor writes back the same type and length.
  Existed = RegQueryValueExA(handle, name, nullptr, &Type, reinterpret_cast<BYTE*>(data), &size) == ERROR_SUCCESS;
  if (Existed) Data.assign(data, size);
  RegCloseKey(handle);
}

SavedValue::~SavedValue() {
  HKEY handle;
  if (RegCreateKeyExA(Root, Key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle, nullptr) != ERROR_SUCCESS) {
    return;
  }
  // An empty Name maps back to null, the default value, undoing the constructor's null-to-empty
  // step.
  const char* name = Name.empty() ? nullptr : Name.c_str();
  if (Existed) {
    RegSetValueExA(handle, name, 0, Type, reinterpret_cast<const BYTE*>(Data.data()), static_cast<DWORD>(Data.size()));
  } else {
    RegDeleteValueA(handle, name);
  }
  RegCloseKey(handle);
}

std::string HelpViewerPath() {
  char folder[MAX_PATH] = "";
  GetWindowsDirectoryA(folder, sizeof folder);
  return std::string(folder) + "\\" + kHelpViewer;
}

// Override is declared last, so it is built before this body runs and captures the override as it
// was before the change below.
HelpViewerStandIn::HelpViewerStandIn(const std::string& module) : Override(HKEY_CURRENT_USER, kOverrides, kHelpViewer) {
  Existed = wtest::FileExists(Path);
  if (Existed) ok(MoveFileExA(Path.c_str(), Saved.c_str(), MOVEFILE_REPLACE_EXISTING), "help viewer set aside");
  ok(CopyFileA(module.c_str(), Path.c_str(), FALSE), "stand-in copied");
  ok(SetRegistryText(HKEY_CURRENT_USER, kOverrides, kHelpViewer, "native"), "native override set");
}

HelpViewerStandIn::~HelpViewerStandIn() {
  ok(DeleteFileA(Path.c_str()), "stand-in removed");
  // With flags 0 the move fails if Path still exists, so it can only succeed once the module has
  // been deleted.
  if (Existed) ok(MoveFileExA(Saved.c_str(), Path.c_str(), 0), "help viewer put back");
}

}  // namespace wlink
