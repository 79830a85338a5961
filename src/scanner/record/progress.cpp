/*
 * Builds and draws the progress line: the throttle decides when a redraw is due, ProgressLine fits
 * the counts and the folder's tail into the terminal width, and the display overwrites the line in
 * place and erases it before other output.
 */
#include "record/progress.h"

#include "record/name_escape.h"

namespace {

constexpr auto kRedrawGap = std::chrono::milliseconds(100);

bool IsUtf8Continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

bool ProgressThrottle::Due(ProgressClock::time_point now) {
  if (drawn_ && now - last_ < kRedrawGap) return false;
  drawn_ = true;
  last_ = now;
  return true;
}

std::string ProgressLine(int scanned, int found, const std::string& folder, size_t width) {
  static const std::string kCut = "...";
  std::string line = "scanned " + std::to_string(scanned) + ", found " + std::to_string(found) + ": ";
  // Too narrow for the counts and a cut mark, the line holds only the counts, cut at the width.
  if (line.size() + kCut.size() >= width) return line.substr(0, width);
  const size_t room = width - line.size();
  size_t from = 0;
  if (folder.size() > room) {
    line += kCut;
    // Keeps the last room - 3 bytes: with width 40, "scanned 12, found 0: " takes 21 bytes, so
    // room is 19 and a 30-byte folder shows as "..." followed by its last 16 bytes.
    from = folder.size() - (room - kCut.size());
    // Never begin in the middle of a character.
    while (from < folder.size() && IsUtf8Continuation(static_cast<unsigned char>(folder[from]))) ++from;
  }
  // A control of any kind shows as one '?', so that none reaches the terminal.
  for (size_t at = from; at < folder.size();) {
    const NameUnit unit = NextNameUnit(std::string_view(folder).substr(at));
    if (unit.Control) {
      line += '?';
    } else {
      line.append(folder, at, unit.Length);
    }
    at += unit.Length;
  }
  return line;
}

void ProgressDisplay::Draw(int scanned, int found, const std::string& folder) {
  const std::string line = ProgressLine(scanned, found, folder, width_);
  std::fprintf(terminal_, "\r%s\033[K", line.c_str());
  std::fflush(terminal_);
  shown_ = true;
}

void ProgressDisplay::Clear() {
  if (!shown_) return;
  std::fputs("\r\033[K", terminal_);
  std::fflush(terminal_);
  shown_ = false;
}
