// The writer of tests/bench/scanner/watch_run.sh: makes COUNT files of 1 KiB
// in DIR (open, write, close each) and prints the seconds it took, and the
// processor seconds the writing thread spent. With a
// COPY file, every EVERY-th file is a copy of it instead, and the writer
// then hears each removal (inotify) and prints the time from each copy's
// close to its removal: the 50th and 99th percentile and the worst, in ms,
// and how many were removed at all (within 60 s of the last write).
//   watch_writer DIR COUNT [COPY EVERY]
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "thread_time.h"

namespace {

using Clock = std::chrono::steady_clock;

// Writes a file; `*closing` is when its close began (a watcher may remove
// it before close returns).
bool WriteFile(const std::string& path, const std::string& bytes, Clock::time_point* closing) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool wrote = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  *closing = Clock::now();
  return close(fd) == 0 && wrote;
}

// The removals heard on `inotify`, each with its time, read while the writer
// writes, until `done` and every one of `expected` is heard, or 60 s after.
class RemovalClock {
 public:
  explicit RemovalClock(int inotify) : inotify_(inotify), reader_([this] { Read(); }) {}
  // Waits for `expected` removals (at most 60 s more) and gives their times.
  std::map<std::string, Clock::time_point> Wait(size_t expected) {
    expected_ = expected;
    done_ = true;
    reader_.join();
    return removed_;
  }

 private:
  void Read() {
    alignas(inotify_event) char buffer[64 * 1024];
    Clock::time_point deadline = Clock::time_point::max();
    while (!done_ || (removed_.size() < expected_ && Clock::now() < deadline)) {
      if (done_ && deadline == Clock::time_point::max()) deadline = Clock::now() + std::chrono::seconds(60);
      pollfd wait{inotify_, POLLIN, 0};
      if (poll(&wait, 1, 50) <= 0) continue;
      const auto now = Clock::now();
      const ssize_t got = read(inotify_, buffer, sizeof buffer);
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0) removed_.emplace(event->name, now);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

  const int inotify_;
  std::atomic<bool> done_{false};
  std::atomic<size_t> expected_{0};
  std::map<std::string, Clock::time_point> removed_;
  std::thread reader_;
};

double Percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(share * static_cast<double>(values.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 5) {
    std::fprintf(stderr, "usage: watch_writer DIR COUNT [COPY EVERY]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const int count = std::atoi(argv[2]);
  std::string copy;
  int every = 0;
  if (argc == 5) {
    std::ifstream in(argv[3], std::ios::binary);
    copy.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    every = std::atoi(argv[4]);
  }
  const int inotify = every > 0 ? inotify_init1(IN_CLOEXEC) : -1;
  if (inotify >= 0) inotify_add_watch(inotify, dir.c_str(), IN_DELETE);
  std::unique_ptr<RemovalClock> removals(inotify >= 0 ? new RemovalClock(inotify) : nullptr);
  const std::string plain(1024, 'x');
  std::map<std::string, Clock::time_point> closed;
  const auto start = Clock::now();
  const double processorAtStart = ThreadProcessorSeconds();
  for (int i = 0; i < count; ++i) {
    const bool isCopy = every > 0 && i % every == every / 2;
    const std::string name = "f" + std::to_string(i) + (isCopy ? ".exe" : "");
    Clock::time_point closing;
    if (!WriteFile(dir + "/" + name, isCopy ? copy : plain, &closing)) {
      std::perror(name.c_str());
      return 1;
    }
    if (isCopy) closed[name] = closing;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("seconds %.3f\nprocessor %.3f\n", seconds, ThreadProcessorSeconds() - processorAtStart);
  if (removals == nullptr) return 0;
  const std::map<std::string, Clock::time_point> removed = removals->Wait(closed.size());
  std::vector<double> latencies;
  for (const auto& [name, at] : removed) {
    const auto copy = closed.find(name);
    if (copy != closed.end()) latencies.push_back(std::chrono::duration<double, std::milli>(at - copy->second).count());
  }
  std::printf("copies %zu removed %zu p50_ms %.2f p99_ms %.2f max_ms %.2f\n", closed.size(), latencies.size(),
              Percentile(latencies, 0.50), Percentile(latencies, 0.99), Percentile(latencies, 1.0));
  return 0;
}
