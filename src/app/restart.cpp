#include "restart.h"

#include "restart_platform.h"

using namespace restart_platform;

bool RequestRestart() {
  if (!IsWindows9xFamily()) {
    if (!OpenOwnToken()) return false;
    // A failed lookup leaves the identifier zero, which no token holds: the
    // adjustment then fails and reports it, rather than enabling garbage.
    PrivilegeId shutdown;
    LookupShutdownPrivilege(&shutdown);
    const uint32_t error = EnablePrivilege(shutdown);
    CloseOwnToken();
    if (error != 0) return false;
  }
  return AskSystemToRestart();
}

void RestartComputer() {
  if (!RequestRestart()) ShowShutdownErrorAndExit();
}
