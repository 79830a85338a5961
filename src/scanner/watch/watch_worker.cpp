#include "watch/watch_worker.h"

#include "walk/stop_signals.h"
#include "watch/watch_signals.h"

WatchWorker::WatchWorker(size_t most, bool wakeLoop) : queue_(most), wakeLoop_(wakeLoop), thread_([this] { Work(); }) {}

void WatchWorker::Work() {
  TaskQueue::Task task;
  // A stop leaves what is queued, as it leaves the kernel's queue.
  while (queue_.Pop(&task) && StopCause().load() == 0) {
    {
      std::lock_guard<std::mutex> one(working_);
      task();
    }
    if (wakeLoop_) WakeWatchLoop();
  }
  // A stop raised here (standard output closed) must not leave the loop
  // waiting for events, nor for room in the queue.
  queue_.Close();
  WakeWatchLoop();
}

void WatchWorker::WhileIdle(const std::function<void()>& task) {
  std::lock_guard<std::mutex> one(working_);
  task();
}

void WatchWorker::Finish() {
  queue_.Close();
  if (thread_.joinable()) thread_.join();
}
