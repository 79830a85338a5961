// The other writer of tests/bench/scanner/watch_run.sh: a program that keeps
// its own log, as a database or a daemon does. It appends LINES lines of
// 201 bytes to FILE, one write each, and prints the seconds it took and
// the processor seconds it spent.
//   log_appender FILE LINES
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "thread_time.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: log_appender FILE LINES\n");
    return 2;
  }
  const int lines = std::atoi(argv[2]);
  const int fd = open(argv[1], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::perror(argv[1]);
    return 1;
  }
  const std::string line = std::string(200, 'l') + "\n";
  const auto start = std::chrono::steady_clock::now();
  const double processorAtStart = ThreadProcessorSeconds();
  for (int i = 0; i < lines; ++i) {
    if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      std::perror(argv[1]);
      return 1;
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double processor = ThreadProcessorSeconds() - processorAtStart;
  if (close(fd) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  std::printf("seconds %.3f\nprocessor %.3f\n", seconds, processor);
  return 0;
}
