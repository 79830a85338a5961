// AfxBeginThread under Wine: the function runs on a new thread with its
// parameter and the asked priority, at once, and each start is a thread of
// its own; flags other than 0 start nothing.
#include <windows.h>

#include <initializer_list>

#include "framework/thread.h"
#include "wtest.h"

namespace {

struct Record {
  HANDLE done = nullptr;
  DWORD threadId = 0;
  int priority = THREAD_PRIORITY_ERROR_RETURN;
};

UINT RecordThread(LPVOID parameter) {
  auto* record = static_cast<Record*>(parameter);
  record->threadId = GetCurrentThreadId();
  record->priority = GetThreadPriority(GetCurrentThread());
  SetEvent(record->done);
  return 1;
}

void CheckStart(int priority) {
  Record record;
  record.done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ok(AfxBeginThread(RecordThread, &record, priority, 0, 0, nullptr) != nullptr, "priority %d: started", priority);
  ok(WaitForSingleObject(record.done, 20000) == WAIT_OBJECT_0, "priority %d: the function ran", priority);
  ok(record.threadId != 0 && record.threadId != GetCurrentThreadId(), "priority %d: on a thread of its own",
     priority);
  ok(record.priority == priority, "priority %d: ran at %d", priority, record.priority);
  CloseHandle(record.done);
}

}  // namespace

int main() {
  for (int priority : {THREAD_PRIORITY_NORMAL, THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_LOWEST}) {
    CheckStart(priority);
  }
  Record record;
  ok(AfxBeginThread(RecordThread, &record, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED, nullptr) == nullptr,
     "a suspended start is refused");
  return wtest::Finish();
}
