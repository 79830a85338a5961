// What the watch's loop leaves to its worker, in the order of the events. It
// is bounded: a worker held up by its removals makes the loop wait, the
// kernel's queue then holds the events (its overflow answered by a walk), and
// memory and the folders that tasks keep open stay few.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

class TaskQueue {
 public:
  using Task = std::function<void()>;

  explicit TaskQueue(size_t most) : most_(most) {}

  // Waits while it is full; once it is closed, drops the task.
  void Push(Task task);
  // Waits for the oldest task; false once it is closed.
  bool Pop(Task* task);
  // Ends it: waiting calls and later ones return, what is left is dropped.
  void Close();

 private:
  const size_t most_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<Task> waiting_;
  bool closed_ = false;
};
