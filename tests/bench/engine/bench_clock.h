// Timing and the figures line shared by the benchmark programs.
#pragma once

#include <chrono>
#include <cstdio>

class BenchClock {
 public:
  BenchClock() : Start(std::chrono::steady_clock::now()) {}
  double Seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count(); }

 private:
  std::chrono::steady_clock::time_point Start;
};

inline void PrintFigures(const char* what, long files, double seconds) {
  std::printf("%-28s %8ld files in %7.3f s: %10.0f files/s\n", what, files, seconds, files / seconds);
}
