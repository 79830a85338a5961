// A thread that does what the watch puts on record, task by task: a file's
// check and removal, a look into a message or mailbox, the walk of a folder
// moved in, the walk after an overflow. A removal waits for its log line to
// reach the disk before the next one begins; on this thread, that wait never
// holds up the loop that reads the events. The watch has two: one for the
// size test, the signature check and the removal, never stuck behind a big
// parse; one for the looks into mail and archives, and the walks.
#pragma once

#include <functional>
#include <mutex>
#include <thread>

#include "watch/task_queue.h"

class WatchWorker {
 public:
  // `most`: how many tasks may wait. `wakeLoop`: the loop is woken after
  // each task, to hand over what it kept back for want of room.
  WatchWorker(size_t most, bool wakeLoop);
  WatchWorker(const WatchWorker&) = delete;
  WatchWorker& operator=(const WatchWorker&) = delete;
  ~WatchWorker() { Finish(); }

  // Queues a task of `owner` for `file` (see TaskQueue::Push), waiting while
  // the queue is full; once the worker has stopped (the watch is ending),
  // drops it.
  bool Hand(uid_t owner, FileKey file, TaskQueue::Task task) { return queue_.Push(owner, file, std::move(task)); }
  size_t Waiting(uid_t owner) { return queue_.Waiting(owner); }
  bool Full() { return queue_.Full(); }
  // Runs `task` on the caller's thread while no task runs here.
  void WhileIdle(const std::function<void()>& task);
  // Drops what is still queued and waits for the task under way: nothing is
  // done here after it returns.
  void Finish();

 private:
  void Work();

  TaskQueue queue_;
  const bool wakeLoop_;
  std::mutex working_;
  std::thread thread_;
};
