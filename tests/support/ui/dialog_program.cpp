/*
 * Starts the program with its path quoted and waits for its main dialog by caption. Other dialogs
 * are looked for in the same process, given the main one. The destructor ends a still-running
 * process with code 255.
 */
#include "dialog_program.h"

#include "ui_driver.h"
#include "wprocess.h"

namespace wui {

DialogProgram::DialogProgram(const std::string& exePath, const char* mainCaption, DWORD timeoutMs)
    : TimeoutMs(timeoutMs) {
  Process = wtest::StartProcess("\"" + exePath + "\"");
  if (Process == nullptr) return;
  ProcessId = GetProcessId(Process);
  MainDialog = WaitForDialog(ProcessId, mainCaption, TimeoutMs);
}

DialogProgram::~DialogProgram() {
  if (Process == nullptr) return;
  if (Running()) TerminateProcess(Process, 255);
  CloseHandle(Process);
}

HWND DialogProgram::WaitForOther(const char* caption) const {
  return WaitForDialog(ProcessId, caption, TimeoutMs, MainDialog);
}

bool DialogProgram::EndsWithZero() const {
  DWORD code = 1;
  // A wait that times out counts as not ending with zero.
  return WaitForSingleObject(Process, TimeoutMs) == WAIT_OBJECT_0 && GetExitCodeProcess(Process, &code) && code == 0;
}

// A zero wait polls: WAIT_TIMEOUT means the process has not ended yet.
bool DialogProgram::Running() const { return WaitForSingleObject(Process, 0) == WAIT_TIMEOUT; }

}  // namespace wui
