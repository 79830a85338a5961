// Counts the processes that this test program starts, directly or through
// the shell: the program puts itself in a job, which every child joins.
#pragma once

#include <windows.h>

class ChildProcesses {
 public:
  ChildProcesses();
  ~ChildProcesses();
  ChildProcesses(const ChildProcesses&) = delete;
  ChildProcesses& operator=(const ChildProcesses&) = delete;

  bool Ready() const { return Ready_; }
  // How many processes have been started since the program began (MAXDWORD
  // when the job cannot be asked).
  DWORD Started() const;
  // Waits until every child has ended; false when one still runs at the deadline.
  bool WaitForAll(DWORD timeoutMs) const;

 private:
  bool Query(JOBOBJECT_BASIC_ACCOUNTING_INFORMATION* info) const;
  HANDLE Job = nullptr;
  DWORD Baseline = 0;
  bool Ready_ = false;
};
