/*
 * Counts child processes by putting this process into a new job object, which the processes it
 * starts then join. The job's running total, read once at construction, is the baseline that
 * Started subtracts, and WaitForAll polls until this process is the job's only active member.
 */
#include "child_processes.h"

#include "wprocess.h"

ChildProcesses::ChildProcesses() : Job(CreateJobObjectA(nullptr, nullptr)) {
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info;
  // The baseline is read only after the assignment, so it already includes this process.
  Ready_ = Job != nullptr && AssignProcessToJobObject(Job, GetCurrentProcess()) && Query(&info);
  if (Ready_) Baseline = info.TotalProcesses;
}

ChildProcesses::~ChildProcesses() {
  if (Job != nullptr) CloseHandle(Job);
}

bool ChildProcesses::Query(JOBOBJECT_BASIC_ACCOUNTING_INFORMATION* info) const {
  return QueryInformationJobObject(Job, JobObjectBasicAccountingInformation, info, sizeof *info, nullptr) != FALSE;
}

DWORD ChildProcesses::Started() const {
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info;
  return Query(&info) ? info.TotalProcesses - Baseline : MAXDWORD;
}

bool ChildProcesses::WaitForAll(DWORD timeoutMs) const {
  return wtest::WaitUntil(
      [this] {
        JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info;
        return Query(&info) && info.ActiveProcesses == 1;  // this program alone
      },
      timeoutMs);
}
