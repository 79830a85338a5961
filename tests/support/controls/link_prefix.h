// What the link tests change in the shared Wine prefix, each change put back
// when its object goes: registry values, and the help viewer module whose
// cursor 106 is the links' hand cursor.
#pragma once

#include <windows.h>

#include <string>

namespace wlink {

// Sets the string value `name` (the default value when null) of `key`,
// making the key if needed.
bool SetRegistryText(HKEY root, const std::string& key, const char* name, const std::string& text);

// One registry value as it was, put back (or removed, if there was none)
// when the object goes.
class SavedValue {
 public:
  SavedValue(HKEY root, const char* key, const char* name);
  ~SavedValue();
  SavedValue(const SavedValue&) = delete;
  SavedValue& operator=(const SavedValue&) = delete;

 private:
  HKEY Root;
  std::string Key, Name, Data;
  bool Existed = false;
  DWORD Type = REG_NONE;
};

// Where the links look for the help viewer: "\winhlp32.exe" in the Windows
// directory.
std::string HelpViewerPath();

// `module` in the help viewer's place, loaded natively; the help viewer as
// it was (Wine's own, or none) comes back when the object goes.
class HelpViewerStandIn {
 public:
  explicit HelpViewerStandIn(const std::string& module);
  ~HelpViewerStandIn();
  HelpViewerStandIn(const HelpViewerStandIn&) = delete;
  HelpViewerStandIn& operator=(const HelpViewerStandIn&) = delete;

 private:
  std::string Path = HelpViewerPath();
  std::string Saved = Path + ".tarvix-saved";
  bool Existed = false;
  SavedValue Override;
};

}  // namespace wlink
