// The engine under Wine.
//   engine_test <hold_file.exe>                       every check
//   engine_test --remove <result file> <path>...      child mode, see RemoveAndReport
//   engine_test --leave-pending <hold_file.exe> <path> see LeavePendingDeletion
#include <windows.h>

#include <cstring>

#include "engine_checks.h"
#include "wprocess.h"
#include "wtest.h"

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--remove") == 0) return RemoveAndReport(argv[2], argc - 3, argv + 3);
  if (argc == 4 && std::strcmp(argv[1], "--leave-pending") == 0) {
    return LeavePendingDeletion(wtest::WindowsPath(argv[2]), wtest::WindowsPath(argv[3]));
  }
  if (argc != 2) return 2;

  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  const TestPrograms programs{wtest::WindowsPath(argv[1]), self};
  CheckScanOfATree(programs);
  CheckHeldFiles(programs);
  CheckWin9xRemoval(programs);
  CheckStartupEntry();
  return wtest::Finish();
}
