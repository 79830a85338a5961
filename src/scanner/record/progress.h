// The one-line progress display on a terminal.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>

using ProgressClock = std::chrono::steady_clock;

// Lets a redraw through at most once per tenth of a second; the first one
// always.
class ProgressThrottle {
 public:
  bool Due(ProgressClock::time_point now);

 private:
  bool drawn_ = false;
  ProgressClock::time_point last_;
};

// "scanned N, found N: <folder>" in at most `width` bytes. A folder too long
// loses its start; control bytes (a newline in a name) show as '?'.
std::string ProgressLine(int scanned, int found, const std::string& folder, size_t width);

// Redraws the line in place on `terminal`.
class ProgressDisplay {
 public:
  ProgressDisplay(std::FILE* terminal, size_t width) : terminal_(terminal), width_(width) {}
  // Whether a redraw is due now; when it is, Draw is to follow.
  bool Due() { return throttle_.Due(ProgressClock::now()); }
  size_t Width() const { return width_; }
  void Draw(int scanned, int found, const std::string& folder);
  // Erases the line, before other output or at the end.
  void Clear();

 private:
  std::FILE* terminal_;
  size_t width_;
  ProgressThrottle throttle_;
  bool shown_ = false;
};
