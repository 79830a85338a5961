#include "queues/exim_spool.h"

#include <cstdint>

namespace {

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() > end.size() && text.substr(text.size() - end.size()) == end;
}

class LineReader {
 public:
  explicit LineReader(std::string_view bytes) : bytes_(bytes) {}

  // The next line, without its newline; false at the end, or when the last
  // line has none (Exim ends every line).
  bool Next(std::string_view* line) {
    const size_t end = bytes_.find('\n', at_);
    if (end == std::string_view::npos) return false;
    *line = bytes_.substr(at_, end - at_);
    at_ = end + 1;
    return true;
  }
  // `count` bytes and the newline after them.
  bool Skip(size_t count) {
    if (count >= bytes_.size() - at_ || bytes_[at_ + count] != '\n') return false;
    at_ += count + 1;
    return true;
  }
  std::string_view Rest() const { return bytes_.substr(at_); }
  void Take(size_t count) { at_ += count; }

 private:
  std::string_view bytes_;
  size_t at_ = 0;
};

// A decimal number at the start of `text`, and where it ends; false when
// there is none or it is too large for any file.
bool LeadingNumber(std::string_view text, uint64_t* number, size_t* end) {
  *number = 0;
  size_t at = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    if (*number > (uint64_t{1} << 40)) return false;
    *number = *number * 10 + static_cast<uint64_t>(text[at++] - '0');
  }
  *end = at;
  return at > 0;
}

bool Fail(const char* what, std::string* why) {
  *why = what;
  return false;
}

// The option lines (whether the message is frozen kept): an ACL variable ("-aclc NAME LENGTH", "-aclm ...") is
// followed by its value of LENGTH bytes, which may hold newlines.
bool ReadOptions(LineReader* lines, QueuedMessage* message, std::string_view* after) {
  std::string_view line;
  while (lines->Next(&line)) {
    if (line.empty() || line[0] != '-') {
      *after = line;
      return true;
    }
    if (line == "-frozen" || line.substr(0, 8) == "-frozen ") message->Held = true;
    if (line.substr(0, 4) != "-acl") continue;
    const size_t space = line.rfind(' ');
    uint64_t length = 0;
    size_t end = 0;
    if (space == std::string_view::npos || !LeadingNumber(line.substr(space + 1), &length, &end) ||
        !lines->Skip(static_cast<size_t>(length))) {
      return false;
    }
  }
  return false;
}

// The tree of addresses not to deliver to: "XX" when empty; otherwise each
// node a line of two flags (Y or N: whether a left and a right subtree
// follow) and an address.
bool SkipTree(LineReader* lines, std::string_view first, std::string_view* after) {
  if (first == "XX") return lines->Next(after);
  size_t pending = 1;
  std::string_view node = first;
  for (;;) {
    if (node.size() < 3 || (node[0] != 'Y' && node[0] != 'N') || (node[1] != 'Y' && node[1] != 'N') || node[2] != ' ') {
      return false;
    }
    pending += (node[0] == 'Y') + (node[1] == 'Y') - 1;
    if (!lines->Next(pending == 0 ? after : &node)) return false;
    if (pending == 0) return true;
  }
}

bool ReadEnvelope(LineReader* lines, QueuedMessage* message, std::string* why) {
  std::string_view line;
  // Its name, the user Exim ran as, the sender, the time.
  std::string_view sender;
  if (!lines->Next(&line) || !lines->Next(&line) || !lines->Next(&sender) || !lines->Next(&line)) {
    return Fail("its envelope is cut short", why);
  }
  if (sender.size() < 2 || sender.front() != '<' || sender.back() != '>') return Fail("its sender is no address", why);
  message->Sender = std::string(sender.substr(1, sender.size() - 2));
  if (!ReadOptions(lines, message, &line)) return Fail("its option lines are cut short", why);
  std::string_view count;
  if (!SkipTree(lines, line, &count)) return Fail("its addresses not to deliver to are no tree", why);
  uint64_t recipients = 0;
  size_t end = 0;
  if (!LeadingNumber(count, &recipients, &end) || end != count.size())
    return Fail("its recipients are not counted", why);
  for (uint64_t i = 0; i < recipients; ++i) {
    if (!lines->Next(&line)) return Fail("it ends before its recipients do", why);
    // An address may be followed by the address errors go to and its
    // delivery-status settings.
    message->Recipients.emplace_back(line.substr(0, line.find(' ')));
  }
  if (!lines->Next(&line) || !line.empty()) return Fail("no empty line ends its envelope", why);
  return true;
}

bool ReadHeader(LineReader* lines, QueuedMessage* message, std::string* why) {
  for (std::string_view rest = lines->Rest(); !rest.empty(); rest = lines->Rest()) {
    uint64_t length = 0;
    size_t end = 0;
    if (!LeadingNumber(rest, &length, &end) || end + 2 > rest.size() || rest[end + 1] != ' ') {
      return Fail("a header field has no length", why);
    }
    const size_t at = end + 2;
    if (length > rest.size() - at) return Fail("a header field's length runs past the end of the file", why);
    if (rest[end] != '*') message->Bytes.append(rest.substr(at, static_cast<size_t>(length)));
    lines->Take(at + static_cast<size_t>(length));
  }
  return true;
}

}  // namespace

EximSpoolFile EximSpoolFileOf(std::string_view name, std::string_view head) {
  const size_t end = head.find('\n');
  if (end == std::string_view::npos || head.substr(0, end) != name) return EximSpoolFile::None;
  if (EndsWith(name, "-H")) return EximSpoolFile::Header;
  return EndsWith(name, "-D") ? EximSpoolFile::Data : EximSpoolFile::None;
}

bool ReadEximSpool(std::string_view header, std::string_view data, QueuedMessage* message, std::string* why) {
  LineReader lines(header);
  if (!ReadEnvelope(&lines, message, why) || !ReadHeader(&lines, message, why)) return false;
  const size_t body = data.find('\n');
  if (body == std::string_view::npos) return Fail("its body file has no first line", why);
  if (!message->Bytes.empty() && message->Bytes.back() != '\n') message->Bytes += '\n';
  message->Bytes += '\n';
  message->Bytes.append(data.substr(body + 1));
  return true;
}
