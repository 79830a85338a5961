#include "queues/postfix_records.h"

#include <cstdint>

namespace {

struct Record {
  char Type = 0;
  std::string_view Data;
};

// Postfix writes a length of an int: at most five groups of seven bits.
constexpr int kMostLengthShift = 28;

class RecordReader {
 public:
  explicit RecordReader(std::string_view file) : file_(file) {}

  bool Next(Record* record, std::string* why) {
    // Every record takes two bytes at least, so more reads than the file
    // has bytes can only be pointers going round in a loop.
    if (++reads_ > file_.size()) return Fail("its pointer records go round in a loop", why);
    if (at_ >= file_.size()) return Fail("it ends before its end record", why);
    record->Type = file_[at_++];
    size_t length = 0;
    for (int shift = 0;; shift += 7) {
      if (shift > kMostLengthShift) return Fail("a record's length is longer than a length can be", why);
      if (at_ >= file_.size()) return Fail("a record is cut short in its length", why);
      const auto group = static_cast<unsigned char>(file_[at_++]);
      length |= size_t{group & 0x7fu} << shift;
      if ((group & 0x80u) == 0) break;
    }
    if (length > file_.size() - at_) return Fail("a record's length runs past the end of the file", why);
    record->Data = file_.substr(at_, length);
    at_ += length;
    return true;
  }

  // Follows pointer record data: a decimal offset, 0 for none.
  bool Jump(std::string_view data, std::string* why) {
    uint64_t offset = 0;
    bool digits = false;
    for (const char c : data) {
      if (c == ' ' && !digits) continue;
      if (c < '0' || c > '9' || offset > file_.size()) return Fail("a pointer record is no offset in the file", why);
      offset = offset * 10 + static_cast<uint64_t>(c - '0');
      digits = true;
    }
    if (!digits || offset >= file_.size()) return Fail("a pointer record is no offset in the file", why);
    if (offset != 0) at_ = static_cast<size_t>(offset);
    return true;
  }

 private:
  static bool Fail(const char* what, std::string* why) {
    *why = what;
    return false;
  }

  std::string_view file_;
  size_t at_ = 0;
  size_t reads_ = 0;
};

bool DigitsAndSpaces(std::string_view data) {
  if (data.empty()) return false;
  for (const char c : data) {
    if (c != ' ' && (c < '0' || c > '9')) return false;
  }
  return true;
}

enum class Section { Envelope, Content, Extracted };

}  // namespace

bool BeginsAsPostfixQueueFile(std::string_view head) {
  if (head.empty() || (head[0] != 'C' && head[0] != 'T')) return false;
  size_t length = 0;
  size_t at = 1;
  for (int shift = 0;; shift += 7) {
    if (shift > kMostLengthShift || at >= head.size()) return false;
    const auto group = static_cast<unsigned char>(head[at++]);
    length |= size_t{group & 0x7fu} << shift;
    if ((group & 0x80u) == 0) break;
  }
  // The first record's data as far as `head` holds it: a length that runs
  // past the file makes a queue file that cannot be read, not an ordinary file.
  return DigitsAndSpaces(head.substr(at, length));
}

bool ReadPostfixQueueFile(std::string_view file, QueuedMessage* message, std::string* why) {
  RecordReader reader(file);
  Section section = Section::Envelope;
  bool lineGoesOn = false;
  for (;;) {
    Record record;
    if (!reader.Next(&record, why)) return false;
    if (record.Type == 'p') {
      if (!reader.Jump(record.Data, why)) return false;
      continue;
    }
    if (section == Section::Content) {
      switch (record.Type) {
        case 'N':
        case 'L':
          message->Bytes.append(record.Data);
          lineGoesOn = record.Type == 'L';
          if (!lineGoesOn) message->Bytes += '\n';
          // Each line's record is longer than the line: more can only be
          // pointers leading back over lines read already.
          if (message->Bytes.size() > file.size()) {
            *why = "its pointer records repeat its lines";
            return false;
          }
          break;
        case 'w':  // padding
          break;
        case 'X':
          if (lineGoesOn) message->Bytes += '\n';
          section = Section::Extracted;
          break;
        default:
          *why = std::string("the message holds a record of type '") + record.Type + "'";
          return false;
      }
      continue;
    }
    switch (record.Type) {
      case 'S':
        if (section == Section::Envelope) message->Sender = std::string(record.Data);
        break;
      case 'R':
        message->Recipients.emplace_back(record.Data);
        break;
      case 'M':
        if (section != Section::Envelope) {
          *why = "a second message record";
          return false;
        }
        section = Section::Content;
        break;
      case 'E':
        if (section == Section::Envelope) {
          *why = "it ends before its message";
          return false;
        }
        return true;
      default:  // times, sizes, attributes, done recipients: not for the record
        break;
    }
  }
}
