// The thread that does, in the order of their events, all that the watch
// puts on record: a file's check and removal, the walk of a folder moved in,
// the walk after an overflow. A removal waits for its log line to reach the
// disk before the next one begins; on this thread, that wait never holds up
// the loop that reads the events. One thread, so that removals keep the
// order of their events.
#pragma once

#include <functional>
#include <mutex>
#include <thread>

#include "watch/task_queue.h"

class WatchWorker {
 public:
  WatchWorker();
  WatchWorker(const WatchWorker&) = delete;
  WatchWorker& operator=(const WatchWorker&) = delete;
  ~WatchWorker() { Finish(); }

  // Queues a task, waiting while the queue is full; once the worker has
  // stopped (the watch is ending), drops it.
  void Hand(TaskQueue::Task task) { queue_.Push(std::move(task)); }
  // Runs `task` on the caller's thread while no task runs here: the log may
  // be opened again.
  void WhileIdle(const std::function<void()>& task);
  // Drops what is still queued and waits for the task under way: nothing is
  // done here after it returns.
  void Finish();

 private:
  void Work();

  TaskQueue queue_;
  std::mutex working_;
  std::thread thread_;
};
