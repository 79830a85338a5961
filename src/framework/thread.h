// Worker threads.
#pragma once

#include <windows.h>

using AFX_THREADPROC = UINT (*)(LPVOID parameter);

// A running worker thread. It owns itself: once the thread function has
// returned, the thread closes its handle and deletes its object, so the
// starter keeps nothing of it.
class CWinThread {
 public:
  CWinThread(const CWinThread&) = delete;
  CWinThread& operator=(const CWinThread&) = delete;

 private:
  friend CWinThread* AfxBeginThread(AFX_THREADPROC, LPVOID, int, UINT, DWORD, LPSECURITY_ATTRIBUTES);
  CWinThread(AFX_THREADPROC proc, LPVOID parameter) : Proc(proc), Parameter(parameter) {}
  ~CWinThread() = default;
  static unsigned __stdcall Run(void* self);

  AFX_THREADPROC Proc;
  LPVOID Parameter;
  HANDLE Handle = nullptr;
};

// Starts proc(parameter) on a new thread with `priority`, a stack of
// `stackSize` bytes (0: the default) and `security`. The thread runs at once:
// `flags` must be 0. Gives the thread object, which may already be gone by
// the time this returns, or null when no thread could be started.
CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID parameter, int priority, UINT stackSize, DWORD flags,
                           LPSECURITY_ATTRIBUTES security);
