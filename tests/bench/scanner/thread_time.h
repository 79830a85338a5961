// The processor time of the calling thread so far, in seconds (user and
// system): what a writer pays itself, which other work on a busy machine
// moves far less than its wall time.
#pragma once

#include <sys/resource.h>

inline double ThreadProcessorSeconds() {
  struct rusage usage {};
  getrusage(RUSAGE_THREAD, &usage);
  const auto seconds = [](const struct timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}
