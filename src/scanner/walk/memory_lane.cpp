/*
 * Makes the lane a lock a thread may take again: one owner and one depth guarded by a mutex.
 * Waiters are woken when the depth falls back to zero.
 */
#include "walk/memory_lane.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

std::mutex guard;
std::condition_variable freed;
std::thread::id holder;
int depth = 0;

}  // namespace

BigBufferLane::BigBufferLane() {
  std::unique_lock<std::mutex> lock(guard);
  const std::thread::id self = std::this_thread::get_id();
  // The holding thread passes at once, so nested lanes never wait.
  freed.wait(lock, [self] { return depth == 0 || holder == self; });
  holder = self;
  ++depth;
}

BigBufferLane::~BigBufferLane() {
  std::lock_guard<std::mutex> lock(guard);
  if (--depth == 0) {
    holder = std::thread::id();
    freed.notify_all();
  }
}
