/*
 * Bounded queue of tasks kept per owner in a map of deques and taken round-robin by owner, with a
 * set of queued file keys for dropping duplicates. Push and Pop block on one condition variable
 * until there is room or a task; Close wakes both and drops everything left.
 */
#include "watch/task_queue.h"

namespace {

// Walk tasks use this key; it never enters files_, so walks are never refused as duplicates.
constexpr FileKey kNoFile{0, 0};

}  // namespace

bool TaskQueue::Push(uid_t owner, FileKey file, Task task) {
  std::unique_lock<std::mutex> hold(lock_);
  if (file != kNoFile && files_.count(file) != 0) return false;
  changed_.wait(hold, [this] { return closed_ || count_ < most_; });
  if (closed_) return false;
  if (file != kNoFile) files_.insert(file);
  waiting_[owner].push_back({file, std::move(task)});
  ++count_;
  changed_.notify_all();
  return true;
}

bool TaskQueue::Pop(Task* task) {
  std::unique_lock<std::mutex> hold(lock_);
  changed_.wait(hold, [this] { return closed_ || count_ != 0; });
  if (closed_) return false;
  // The next owner after the last one served, round the circle.
  auto next = waiting_.upper_bound(lastOwner_);
  // Past the highest owner it wraps: owners 5 and 9 waiting, last served 9, so upper_bound gives
  // end and 5 is next.
  if (next == waiting_.end()) next = waiting_.begin();
  lastOwner_ = next->first;
  Queued queued = std::move(next->second.front());
  next->second.pop_front();
  // Only owners with tasks stay as keys, so upper_bound never lands on an empty deque.
  if (next->second.empty()) waiting_.erase(next);
  files_.erase(queued.File);
  --count_;
  *task = std::move(queued.Work);
  // Wakes pushers blocked on a full queue.
  changed_.notify_all();
  return true;
}

size_t TaskQueue::Waiting(uid_t owner) {
  std::lock_guard<std::mutex> hold(lock_);
  const auto found = waiting_.find(owner);
  return found == waiting_.end() ? 0 : found->second.size();
}

bool TaskQueue::Full() {
  std::lock_guard<std::mutex> hold(lock_);
  return count_ >= most_;
}

void TaskQueue::Close() {
  std::lock_guard<std::mutex> hold(lock_);
  closed_ = true;
  waiting_.clear();
  files_.clear();
  count_ = 0;
  changed_.notify_all();
}
