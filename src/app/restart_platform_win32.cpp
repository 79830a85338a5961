/*
 * Implements the restart operations with Win32 calls. The token that OpenOwnToken opens is held in
 * one file-level handle, which EnablePrivilege uses and CloseOwnToken closes, so these three must
 * run in that order.
 */
#include <windows.h>

#include "restart_platform.h"

namespace restart_platform {

namespace {
HANDLE Token = nullptr;
}  // namespace

bool IsWindows9xFamily() { return (GetVersion() & 0x80000000u) != 0; }

bool OpenOwnToken() {
  return OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &Token) != FALSE;
}

bool LookupShutdownPrivilege(PrivilegeId* id) {
  LUID luid;
  if (!LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &luid)) return false;
  id->Low = luid.LowPart;
  id->High = luid.HighPart;
  return true;
}

uint32_t EnablePrivilege(const PrivilegeId& id) {
  // Zeroed, with one entry; TOKEN_PRIVILEGES has room for exactly one privilege.
  TOKEN_PRIVILEGES privileges = {};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Luid.LowPart = id.Low;
  privileges.Privileges[0].Luid.HighPart = id.High;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  // The call may succeed without granting the privilege; only the last-error
  // code tells.
  SetLastError(ERROR_SUCCESS);
  // The previous state is not asked for, so no buffer or length is given.
  AdjustTokenPrivileges(Token, FALSE, &privileges, 0, nullptr, nullptr);
  return GetLastError();
}

bool AskSystemToRestart() { return ExitWindowsEx(EWX_REBOOT, 0) != FALSE; }

void CloseOwnToken() {
  CloseHandle(Token);
  Token = nullptr;
}

void ShowShutdownErrorAndExit() {
  MessageBoxA(nullptr, "Error while shutting down", "ERROR", MB_OK);
  ExitProcess(0);
}

}  // namespace restart_platform
