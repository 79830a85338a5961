#include "formats/mbox_messages.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "formats/envelope_line.h"

namespace {

// An envelope line is short; what follows this much of a line is not looked at.
constexpr size_t kMostLineKept = 1024;
// Fewer free bytes than this in the buffer, and it is emptied for the next read.
constexpr size_t kLeastRead = kMboxBuffer - kMostMboxMessageHeld;

class Splitter {
 public:
  using Each = std::function<bool(const MboxMessage&)>;
  explicit Splitter(Each each) : each_(std::move(each)) {}

  // False once `each` asked to stop. Whole lines are judged where they lie;
  // only a line that runs on into the next block is kept.
  bool Feed(std::string_view block, off_t at) {
    for (size_t start = 0; start < block.size();) {
      const size_t end = block.find('\n', start);
      const std::string_view piece = block.substr(start, end == std::string_view::npos ? end : end - start);
      if (end == std::string_view::npos || !line_.empty()) {
        if (line_.size() < kMostLineKept) line_.append(piece.substr(0, kMostLineKept - line_.size()));
        if (end == std::string_view::npos) break;
        if (!LineEnds(line_, at + static_cast<off_t>(end) + 1)) return false;
      } else if (!LineEnds(piece.substr(0, kMostLineKept), at + static_cast<off_t>(end) + 1)) {
        return false;
      }
      start = end + 1;
    }
    return true;
  }

  void End(off_t size) {
    if (!line_.empty() && !LineEnds(line_, size)) return;
    if (current_.Number > 0) {
      current_.End = size;
      each_(current_);
    }
  }

  // Where the message being read begins; -1 before the first.
  off_t CurrentBegin() const { return current_.Number > 0 ? current_.Begin : -1; }

 private:
  // The line that began at lineStart_ ends before `next`.
  bool LineEnds(std::string_view line, off_t next) {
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

  const Each each_;
  MboxMessage current_;
  std::string line_;
  off_t lineStart_ = 0;
  bool previousEmpty_ = false;
};

}  // namespace

bool ForEachMboxMessage(int fd, const std::function<bool(const MboxMessage&)>& each) {
  return ForEachMboxMessageRead(fd, [&each](const MboxMessage& message, std::string_view) { return each(message); });
}

bool ForEachMboxMessageRead(int fd, const std::function<bool(const MboxMessage&, std::string_view bytes)>& each) {
  const std::unique_ptr<char[]> buffer(new char[kMboxBuffer]);
  // The buffer holds the file's bytes from `bufferAt`.
  off_t bufferAt = 0;
  size_t filled = 0;
  Splitter splitter([&](const MboxMessage& message) {
    const bool held = message.Begin >= bufferAt && message.End <= bufferAt + static_cast<off_t>(filled);
    const std::string_view bytes = held ? std::string_view(buffer.get() + (message.Begin - bufferAt),
                                                           static_cast<size_t>(message.End - message.Begin))
                                        : std::string_view();
    return each(message, bytes);
  });
  for (;;) {
    if (kMboxBuffer - filled < kLeastRead) {
      // The message being read is kept while it leaves room for a read.
      const off_t begin = splitter.CurrentBegin();
      size_t keep = begin >= bufferAt ? filled - static_cast<size_t>(begin - bufferAt) : 0;
      if (kMboxBuffer - keep < kLeastRead) keep = 0;
      std::memmove(buffer.get(), buffer.get() + filled - keep, keep);
      bufferAt += static_cast<off_t>(filled - keep);
      filled = keep;
    }
    const off_t at = bufferAt + static_cast<off_t>(filled);
    const ssize_t got = pread(fd, buffer.get() + filled, kMboxBuffer - filled, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    filled += static_cast<size_t>(got);
    if (!splitter.Feed(std::string_view(buffer.get() + filled - got, static_cast<size_t>(got)), at)) return true;
  }
  splitter.End(bufferAt + static_cast<off_t>(filled));
  return true;
}
