#include "formats/message_cost.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <unordered_set>

#include "formats/header_field.h"

namespace {

// What of a line is looked at; the rest of a longer line is passed over.
constexpr size_t kMostLineKept = 4096;

bool StartsWithNoCase(std::string_view text, std::string_view start) {
  return text.size() >= start.size() && strncasecmp(text.data(), start.data(), start.size()) == 0;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// The boundary a Content-Type value declares, or none.
std::string_view BoundaryOf(std::string_view type) {
  for (size_t at = 0; at + 9 <= type.size(); ++at) {
    if (!StartsWithNoCase(type.substr(at), "boundary=")) continue;
    std::string_view value = type.substr(at + 9);
    if (!value.empty() && value.front() == '"') return value.substr(1, value.find('"', 1) - 1);
    return value.substr(0, value.find_first_of("; \t\r"));
  }
  return {};
}

// Follows a message line by line as GMime would part it.
class Counter {
 public:
  Counter(bool mbox, MessageCost* cost) : mbox_(mbox), cost_(cost) {}

  // False once a bound is passed.
  bool Line(std::string_view line) {
    if (mbox_ && line.substr(0, 5) == "From " && (number_ == 0 || !inHeaders_)) return NextMessage();
    if (number_ == 0) number_ = 1;
    return inHeaders_ ? HeaderLine(line) : BodyLine(line);
  }

 private:
  bool NextMessage() {
    ++number_;
    parts_ = headerLines_ = 0;
    inHeaders_ = true;
    type_.clear();
    return true;
  }

  bool HeaderLine(std::string_view line) {
    if (Trimmed(line).empty()) {
      // A message inside a part begins with its own header block.
      inHeaders_ = StartsWithNoCase(Trimmed(type_), "message/");
      const std::string_view boundary = BoundaryOf(type_);
      if (!boundary.empty() && boundaries_.size() < kMostMessageParts) boundaries_.emplace(boundary);
      type_.clear();
      return true;
    }
    const bool folded = line.front() == ' ' || line.front() == '\t';
    const std::string_view name = folded ? std::string_view() : HeaderFieldName(line);
    // A line that is neither a field nor a fold the parser passes over: it
    // builds nothing.
    if (!folded && name.empty()) return true;
    if (++headerLines_ > kMostHeaderLines) return Exceeded("too many header lines, not read");
    if (!folded) inType_ = IsField(name, "content-type");
    if (inType_ && type_.size() < kMostLineKept) type_.append(folded ? line : HeaderFieldValue(line));
    return true;
  }

  bool BodyLine(std::string_view line) {
    if (line.substr(0, 2) != "--") return true;
    std::string_view boundary = Trimmed(line.substr(2));
    if (boundaries_.count(std::string(boundary)) == 0) return true;
    if (++parts_ > kMostMessageParts) return Exceeded("too many parts, not read");
    inHeaders_ = true;
    return true;
  }

  bool Exceeded(const char* why) {
    cost_->MessageNumber = number_;
    cost_->Why = why;
    return false;
  }

  const bool mbox_;
  MessageCost* cost_;
  int number_ = 0;
  int parts_ = 0;
  int headerLines_ = 0;
  bool inHeaders_ = true;
  bool inType_ = false;
  std::string type_;
  std::unordered_set<std::string> boundaries_;
};

// Cuts bytes that come in blocks into lines, each kept to its first bytes.
class Lines {
 public:
  explicit Lines(Counter* counter) : counter_(counter) {}

  bool Feed(std::string_view block) {
    for (size_t start = 0; start < block.size();) {
      const size_t end = block.find('\n', start);
      const std::string_view piece = block.substr(start, end == std::string_view::npos ? end : end - start);
      if (line_.size() < kMostLineKept) line_.append(piece.substr(0, kMostLineKept - line_.size()));
      if (end == std::string_view::npos) break;
      if (!counter_->Line(line_)) return false;
      line_.clear();
      start = end + 1;
    }
    return true;
  }

  bool End() { return line_.empty() || counter_->Line(line_); }

 private:
  Counter* counter_;
  std::string line_;
};

}  // namespace

MessageCost CountMessageCost(int fd, off_t begin, off_t end, bool mbox, const std::atomic<int>* stop) {
  MessageCost cost;
  Counter counter(mbox, &cost);
  Lines lines(&counter);
  char buffer[64 * 1024];
  for (off_t at = begin; end < 0 || at < end;) {
    if (stop != nullptr && stop->load() != 0) {
      cost.Stopped = true;
      return cost;
    }
    const size_t want = end < 0 ? sizeof buffer : static_cast<size_t>(std::min<off_t>(sizeof buffer, end - at));
    const ssize_t got = pread(fd, buffer, want, at);
    if (got < 0 && errno == EINTR) continue;
    // A read that fails is left to the parser, which says so.
    if (got <= 0) break;
    at += got;
    if (!lines.Feed(std::string_view(buffer, static_cast<size_t>(got)))) return cost;
  }
  lines.End();
  return cost;
}

MessageCost CountMessageCost(std::string_view bytes, bool mbox) {
  MessageCost cost;
  Counter counter(mbox, &cost);
  Lines lines(&counter);
  if (lines.Feed(bytes)) lines.End();
  return cost;
}
