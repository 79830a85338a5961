// The worm's autostart value under HKLM Run, in the prefix's registry.
#include <windows.h>

#include <string>
#include <vector>

#include "engine/platform.h"
#include "engine/startup_entry.h"
#include "engine_checks.h"
#include "wtest.h"

namespace {

// The Run key path, which every helper here opens under HKEY_LOCAL_MACHINE.
const char kRun[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

bool RunKeyExists() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRun, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// Null buffers ask only whether the value exists; its type and data are not read.
bool HasRunValue(const std::string& name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRun, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  const bool has = RegQueryValueExA(key, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  RegCloseKey(key);
  return has;
}

// A registry value as it is stored. REG_SZ data here carries its terminating NUL, so its size
// matches what RunValues reads back. Equality compares name, type and data.
struct RunValue {
  std::string name;
  DWORD type;
  std::string data;
  bool operator==(const RunValue& other) const {
    return name == other.name && type == other.type && data == other.data;
  }
};

// Creates the Run key when it is missing, which lets it restore a deleted key. Every value is
// attempted even after a failure, and the result is false if any of them failed.
bool SetRunValues(const std::vector<RunValue>& values) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kRun, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    return false;
  }
  bool set = true;
  for (const RunValue& value : values) {
    set &= RegSetValueExA(key, value.name.c_str(), 0, value.type, reinterpret_cast<const BYTE*>(value.data.data()),
                          static_cast<DWORD>(value.data.size())) == ERROR_SUCCESS;
  }
  RegCloseKey(key);
  return set;
}

// Lists values by index until RegEnumValueA returns anything other than success. Both lengths are
// reset on each pass because the call overwrites them, and the name length excludes its NUL. The
// list keeps enumeration order, which the equality checks compare.
std::vector<RunValue> RunValues() {
  std::vector<RunValue> values;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRun, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return values;
  for (DWORD index = 0;; ++index) {
    char name[16384];
    BYTE data[16384];
    DWORD nameLength = sizeof name;
    DWORD dataLength = sizeof data;
    DWORD type = 0;
    if (RegEnumValueA(key, index, name, &nameLength, nullptr, &type, data, &dataLength) != ERROR_SUCCESS) break;
    values.push_back({std::string(name, nameLength), type, std::string(reinterpret_cast<char*>(data), dataLength)});
  }
  RegCloseKey(key);
  return values;
}

void DeleteRunValue(const std::string& name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRun, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
  RegDeleteValueA(key, name.c_str());
  RegCloseKey(key);
}

}  // namespace

void CheckStartupEntry() {
  wtest::Trace("the autostart value");
  const std::string worm = "C:\\windows\\system32\\tarvix.scr";
  // Only the first value, named by the worm's path, may go. The second is unrelated, the third has
  // the path as data rather than as name, and the fourth names the same file in another folder.
  const std::vector<RunValue> ours = {
      {worm, REG_SZ, std::string(worm) + '\0'},
      {"TarvixTestOther", REG_SZ, std::string("C:\\other.exe") + '\0'},
      {"TarvixTestData", REG_SZ, std::string(worm) + '\0'},  // the worm's path as data, not as name
      {"C:\\windows\\tarvix.scr", REG_SZ, std::string("x") + '\0'},
  };
  ok(SetRunValues(ours), "cannot write the Run values");
  RemoveStartupEntry();
  ok(!HasRunValue(worm), "%s is still there", worm.c_str());
  // Starts at 1 because ours[0] is the value that had to go.
  for (size_t i = 1; i < ours.size(); ++i) ok(HasRunValue(ours[i].name), "%s is gone", ours[i].name.c_str());

  const std::vector<RunValue> before = RunValues();
  // A second removal, with the value already gone, must leave every name, type and data unchanged.
  RemoveStartupEntry();
  ok(RunValues() == before, "a missing value changed the Run key");
  for (const RunValue& value : ours) DeleteRunValue(value.name);

  // The value's name is the system folder's path: under UTF-8 as the code
  // page, a folder named in another script reaches the registry whole.
  wtest::Trace("an autostart value named in UTF-8");
  // ok returns its condition, so this case runs only under UTF-8.
  if (ok(GetACP() == CP_UTF8, "this test program runs with code page %u, not UTF-8", GetACP())) {
    const std::wstring wideName = L"C:\\Система\\tarvix.scr";
    // Differs from wideName only in the folder's last letter, so a match on a prefix or a near
    // name would delete it too.
    const std::wstring wideOther = L"C:\\Системы\\tarvix.scr";
    HKEY key = nullptr;
    const BYTE data[] = {'x', 0};
    ok(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0, nullptr, 0,
                       KEY_SET_VALUE | KEY_QUERY_VALUE, nullptr, &key, nullptr) == ERROR_SUCCESS &&
           RegSetValueExW(key, wideName.c_str(), 0, REG_SZ, data, sizeof data) == ERROR_SUCCESS &&
           RegSetValueExW(key, wideOther.c_str(), 0, REG_SZ, data, sizeof data) == ERROR_SUCCESS,
       "cannot write the values named in Cyrillic");
    // The value was written through the wide API but is deleted by a narrow name, so this passes
    // only if the narrow name converts to the same wide one.
    ok(platform::DeleteMachineValue(kRun, "C:\\Система\\tarvix.scr"), "the value named in UTF-8 was not deleted");
    ok(RegQueryValueExW(key, wideName.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_FILE_NOT_FOUND,
       "the value named in Cyrillic is still there");
    ok(RegQueryValueExW(key, wideOther.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS,
       "a value with another Cyrillic name went too");
    RegDeleteValueW(key, wideOther.c_str());
    RegCloseKey(key);
  }

  wtest::Trace("the autostart value with no Run key");
  // The key is deleted after its values are saved, so RemoveStartupEntry must cope with a missing
  // key and must not create it; the saved values then rebuild the key.
  const std::vector<RunValue> saved = RunValues();
  ok(RegDeleteKeyA(HKEY_LOCAL_MACHINE, kRun) == ERROR_SUCCESS, "cannot delete the Run key");
  RemoveStartupEntry();
  ok(!RunKeyExists(), "the Run key was made");
  ok(SetRunValues(saved) && RunValues() == saved, "cannot put the Run key back");
}
