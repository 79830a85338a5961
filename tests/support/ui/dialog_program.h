// One run of the real program with its main dialog up, for tests that drive
// it from outside; it is terminated when the object goes if still running.
#pragma once

#include <windows.h>

#include <string>

namespace wui {

class DialogProgram {
 public:
  DialogProgram(const std::string& exePath, const char* mainCaption, DWORD timeoutMs);
  ~DialogProgram();
  DialogProgram(const DialogProgram&) = delete;
  DialogProgram& operator=(const DialogProgram&) = delete;

  bool Up() const { return MainDialog != nullptr; }
  HWND Main() const { return MainDialog; }
  DWORD Id() const { return ProcessId; }
  // A dialog of the program other than the main one, waited for.
  HWND WaitForOther(const char* caption) const;
  // Whether it ends in time with exit status 0.
  bool EndsWithZero() const;
  bool Running() const;
  HANDLE Handle() const { return Process; }

 private:
  HANDLE Process = nullptr;
  DWORD ProcessId = 0;
  HWND MainDialog = nullptr;
  DWORD TimeoutMs;
};

}  // namespace wui
