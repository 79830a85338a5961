#include "formats/one_input.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "engine/signature.h"
#include "formats/archive_magic.h"
#include "formats/archive_scan.h"
#include "formats/header_field.h"
#include "formats/message_scan.h"

namespace {

// A mail filter is handed one message, mostly with the envelope line
// ("From sender date") that the delivery agent puts on top. That line is
// the envelope; nothing after it starts another message, whatever the body
// says ("From the desk of ...").
std::string_view WithoutEnvelope(std::string_view bytes) {
  if (bytes.substr(0, 5) != "From ") return bytes;
  const size_t end = bytes.find('\n');
  return end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);
}

// Lenient readers of mail pass over lines in front of the first header
// field (a first line folded as a continuation, stray text): the message
// from its first field on, or nothing when no field comes before the first
// empty line.
std::string_view FromFirstField(std::string_view message) {
  for (size_t at = 0; at < message.size();) {
    const size_t end = message.find('\n', at);
    std::string_view line = message.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;
    if (!HeaderFieldName(line).empty()) return message.substr(at);
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return {};
}

struct InputShape {
  bool Archive = false;
  std::string_view Message;  // where the message begins, to the end of the input
  bool Header = false;       // whether a header field begins it
};

InputShape ShapeOf(std::string_view all) {
  InputShape shape;
  shape.Message = WithoutEnvelope(all);
  // A sender must not hide a message's header behind a line in front of it.
  if (!BeginsWithHeader(shape.Message) && !FromFirstField(shape.Message).empty()) {
    shape.Message = FromFirstField(shape.Message);
  }
  const std::string_view isoMark = all.size() >= kIsoMarkAt + 5 ? all.substr(kIsoMarkAt, 5) : std::string_view();
  shape.Header = BeginsWithHeader(shape.Message);
  // An archive's magic number is no header line; the ISO mark, far inside,
  // counts only where no header begins.
  shape.Archive = IsArchiveStart(shape.Message.substr(0, kSniffSize)) || (!shape.Header && IsIsoMark(isoMark));
  return shape;
}

// Reads `size` bytes at `at` whole; false, with errno, when it cannot.
bool ReadWhole(int fd, off_t at, size_t size, std::string* bytes) {
  bytes->resize(size);
  for (size_t done = 0; done < size;) {
    const ssize_t got = pread(fd, bytes->data() + done, size - done, at + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got == 0) errno = EIO;
      return false;
    }
    done += static_cast<size_t>(got);
  }
  return true;
}

// As much of a file's start as ShapeOf needs to tell a message or an
// archive that begins at the first byte.
constexpr size_t kHeadRead = kIsoMarkAt + 5;

}  // namespace

const char* ScanOneInput(std::string bytes, ContainerReport* report) {
  const char* detection = nullptr;
  if (CheckWormBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &detection) == kInfected) {
    return detection;
  }
  const InputShape shape = ShapeOf(bytes);
  if (shape.Archive) {
    ReadBudget budget;
    ScanArchiveBytes(std::move(bytes), InnerPlace{}, report, &budget);
    return nullptr;
  }
  // Anything else is one message, however odd its start: where GMime would
  // read no header, the header is empty and all of it is the body, as a
  // mail program shows it.
  bytes.erase(0, bytes.size() - shape.Message.size());
  if (!shape.Header) bytes.insert(0, "\n");
  ScanMessageBytes(std::move(bytes), false, {true, true}, report);
  return nullptr;
}

bool ScanOneInputFile(int fd, size_t size, ContainerReport* report, const char** whole) {
  *whole = nullptr;
  std::string head;
  if (!ReadWhole(fd, 0, std::min(size, kHeadRead), &head)) return false;
  const InputShape shape = ShapeOf(head);
  // No larger than the worm's files, or a start that ShapeOf may have judged
  // on a part of the input only: read whole, as from memory.
  const bool plain = shape.Message.size() == head.size() && (shape.Archive || shape.Header);
  if (size <= kProgramSize || !plain) {
    std::string bytes;
    if (!ReadWhole(fd, 0, size, &bytes)) return false;
    *whole = ScanOneInput(std::move(bytes), report);
  } else if (shape.Archive) {
    ReadBudget budget;
    ScanArchiveFile(fd, InnerPlace{}, report, &budget);
  } else {
    ScanMessageFile(fd, false, {true, true}, report);
  }
  return true;
}
