#include "startup_entry.h"

#include <cstring>

#include "platform.h"

namespace {

constexpr char kRunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr char kWormFile[] = "\\tarvix.scr";
constexpr uint32_t kBufferSize = 4092;

}  // namespace

void RemoveStartupEntry() {
  char valueName[kBufferSize];
  const uint32_t length = platform::SystemFolder(valueName, kBufferSize);
  // 0 is failure; a larger result is the size the folder would need.
  if (length == 0 || length + sizeof kWormFile > kBufferSize) return;
  std::memcpy(valueName + length, kWormFile, sizeof kWormFile);
  platform::DeleteMachineValue(kRunKey, valueName);
}
