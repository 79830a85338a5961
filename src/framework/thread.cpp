#include "thread.h"

#include <process.h>

unsigned __stdcall CWinThread::Run(void* self) {
  auto* thread = static_cast<CWinThread*>(self);
  const UINT result = thread->Proc(thread->Parameter);
  CloseHandle(thread->Handle);
  delete thread;
  return result;
}

CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID parameter, int priority, UINT stackSize, DWORD flags,
                           LPSECURITY_ATTRIBUTES security) {
  if (flags != 0) return nullptr;
  auto* thread = new CWinThread(proc, parameter);
  // Started suspended so that the priority and the handle are in place before
  // the thread function runs and the thread can delete itself.
  const uintptr_t handle = _beginthreadex(security, stackSize, &CWinThread::Run, thread, CREATE_SUSPENDED, nullptr);
  if (handle == 0) {
    delete thread;
    return nullptr;
  }
  thread->Handle = reinterpret_cast<HANDLE>(handle);
  SetThreadPriority(thread->Handle, priority);
  ResumeThread(thread->Handle);
  return thread;
}
