#include "formats/mbox_messages.h"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "formats/envelope_line.h"

namespace {

// An envelope line is short; what follows this much of a line is not looked at.
constexpr size_t kMostLineKept = 1024;

class Splitter {
 public:
  explicit Splitter(const std::function<bool(const MboxMessage&)>& each) : each_(each) {}

  // False once `each` asked to stop.
  bool Feed(std::string_view block, off_t at) {
    for (size_t start = 0; start < block.size();) {
      const size_t end = block.find('\n', start);
      const std::string_view piece = block.substr(start, end == std::string_view::npos ? end : end - start);
      if (line_.size() < kMostLineKept) line_.append(piece.substr(0, kMostLineKept - line_.size()));
      if (end == std::string_view::npos) break;
      if (!LineEnds(at + static_cast<off_t>(end) + 1)) return false;
      start = end + 1;
    }
    return true;
  }

  void End(off_t size) {
    if (!line_.empty() && !LineEnds(size)) return;
    if (current_.Number > 0) {
      current_.End = size;
      each_(current_);
    }
  }

 private:
  // The line that began at lineStart_ ends before `next`.
  bool LineEnds(off_t next) {
    std::string_view line(line_);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    bool more = true;
    if ((lineStart_ == 0 || previousEmpty_) && IsEnvelopeLine(line)) {
      if (current_.Number > 0) {
        current_.End = lineStart_;
        more = each_(current_);
      }
      current_ = {current_.Number + 1, lineStart_, 0, next, false};
    } else if (MayStartMessage(line)) {
      current_.InDoubt = true;
    }
    previousEmpty_ = line.empty();
    line_.clear();
    lineStart_ = next;
    return more;
  }

  const std::function<bool(const MboxMessage&)>& each_;
  MboxMessage current_;
  std::string line_;
  off_t lineStart_ = 0;
  bool previousEmpty_ = false;
};

}  // namespace

bool ForEachMboxMessage(int fd, const std::function<bool(const MboxMessage&)>& each) {
  Splitter splitter(each);
  char buffer[64 * 1024];
  off_t at = 0;
  for (;;) {
    const ssize_t got = pread(fd, buffer, sizeof buffer, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    if (!splitter.Feed(std::string_view(buffer, static_cast<size_t>(got)), at)) return true;
    at += got;
  }
  splitter.End(at);
  return true;
}
