// Worker threads that take file paths from the walk, through a bounded
// queue, and hand each to one handler call, so that the walk goes on listing
// while the workers open and read.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ScanWorkers {
 public:
  using Handler = void (*)(const char* path);

  ScanWorkers(int count, Handler handler);
  // Waits for every queued path to be handled.
  ~ScanWorkers();
  ScanWorkers(const ScanWorkers&) = delete;
  ScanWorkers& operator=(const ScanWorkers&) = delete;

  // Queues a copy of the path; waits while the queue is full.
  void Push(const char* path);

 private:
  void Work();

  Handler handler_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::string> queue_;
  bool finished_ = false;
  std::vector<std::thread> threads_;
};
