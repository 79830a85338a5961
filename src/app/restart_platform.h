// The system operations that restarting needs, shaped after the Win32 calls
// they stand for. restart_platform_win32.cpp implements them; the unit tests
// link a recording double instead.
#pragma once

#include <cstdint>

namespace restart_platform {

struct PrivilegeId {
  uint32_t Low = 0;
  int32_t High = 0;
};

// GetVersion's top bit: the 95/98/Me family, which has no process tokens.
bool IsWindows9xFamily();
// OpenProcessToken(current process, TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY).
bool OpenOwnToken();
// LookupPrivilegeValueA(local system, "SeShutdownPrivilege"); `id` is left
// as it was when the lookup fails.
bool LookupShutdownPrivilege(PrivilegeId* id);
// AdjustTokenPrivileges enabling `id` alone; returns the thread's last-error
// code read right after the call (0 means granted).
uint32_t EnablePrivilege(const PrivilegeId& id);
// ExitWindowsEx(EWX_REBOOT, 0): true when the restart has been started.
bool AskSystemToRestart();
void CloseOwnToken();
// "Error while shutting down", then ExitProcess(0).
[[noreturn]] void ShowShutdownErrorAndExit();

}  // namespace restart_platform
