#include "watch/watch_worker.h"

#include "walk/stop_signals.h"
#include "watch/watch_signals.h"

namespace {

// Enough for a burst of copies; each task may keep its folder open.
constexpr size_t kMostQueued = 256;

}  // namespace

WatchWorker::WatchWorker() : queue_(kMostQueued), thread_([this] { Work(); }) {}

void WatchWorker::Work() {
  TaskQueue::Task task;
  // A stop leaves what is queued, as it leaves the kernel's queue.
  while (queue_.Pop(&task) && StopCause().load() == 0) {
    std::lock_guard<std::mutex> one(working_);
    task();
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
