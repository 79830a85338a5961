#include "watch/task_queue.h"

void TaskQueue::Push(Task task) {
  std::unique_lock<std::mutex> hold(lock_);
  changed_.wait(hold, [this] { return closed_ || waiting_.size() < most_; });
  if (closed_) return;
  waiting_.push_back(std::move(task));
  changed_.notify_all();
}

bool TaskQueue::Pop(Task* task) {
  std::unique_lock<std::mutex> hold(lock_);
  changed_.wait(hold, [this] { return closed_ || !waiting_.empty(); });
  if (closed_) return false;
  *task = std::move(waiting_.front());
  waiting_.pop_front();
  changed_.notify_all();
  return true;
}

void TaskQueue::Close() {
  std::lock_guard<std::mutex> hold(lock_);
  closed_ = true;
  waiting_.clear();
  changed_.notify_all();
}
