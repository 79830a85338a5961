/*
 * Runs a fixed set of threads that take paths from one shared queue and pass each to the handler.
 * Push blocks once kQueueLimit paths wait, and the destructor raises finished_ and joins the
 * threads after the queue has drained.
 */
#include "scan_workers.h"

#include <utility>

namespace {

// Enough to keep the workers fed, little enough to hold in memory.
constexpr size_t kQueueLimit = 1024;

}  // namespace

ScanWorkers::ScanWorkers(int count, Handler handler) : handler_(handler) {
  for (int i = 0; i < count; ++i) threads_.emplace_back(&ScanWorkers::Work, this);
}

ScanWorkers::~ScanWorkers() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    finished_ = true;
  }
  changed_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void ScanWorkers::Push(const char* path) {
  std::unique_lock<std::mutex> hold(lock_);
  changed_.wait(hold, [this] { return queue_.size() < kQueueLimit; });
  queue_.emplace_back(path);
  hold.unlock();
  // Pushers and workers wait on the same condition variable, so all are woken and only those whose
  // condition now holds go on.
  changed_.notify_all();
}

void ScanWorkers::Work() {
  for (;;) {
    std::string path;
    {
      std::unique_lock<std::mutex> hold(lock_);
      changed_.wait(hold, [this] { return !queue_.empty() || finished_; });
      // The queue is empty here only when finished_ is set, so a worker exits only after every
      // queued path has been taken.
      if (queue_.empty()) return;
      path = std::move(queue_.front());
      queue_.pop_front();
    }
    changed_.notify_all();
    handler_(path.c_str());
  }
}
