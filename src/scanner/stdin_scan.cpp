#include "stdin_scan.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/scan_log.h"
#include "engine/signature.h"
#include "formats/archive_magic.h"
#include "formats/archive_scan.h"
#include "formats/container.h"
#include "formats/header_field.h"
#include "formats/message_scan.h"
#include "record/output_file.h"
#include "record/scan_record.h"
#include "record/scan_tally.h"

namespace {

// A message larger than this is no mail a filter passes on; the bound, with
// the copy the parser takes, keeps a filter's run under 512 MiB.
constexpr size_t kMostInput = size_t{128} << 20;
constexpr char kInputName[] = "<stdin>";

// False, with errno, when standard input could not be read whole.
bool ReadInput(std::string* bytes) {
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    bytes->append(buffer, static_cast<size_t>(got));
    if (bytes->size() > kMostInput) {
      errno = EFBIG;
      return false;
    }
  }
}

std::string Line(const InnerPlace* place, const char* word, const char* detection, const std::string& why, bool json) {
  if (json) return JsonLineOf(kInputName, place, word, detection, why);
  std::string line = LogFileLine(ShownPath(kInputName, place).c_str(), word, "");
  if (detection != nullptr) line += " " + std::string(detection);
  if (!why.empty()) line += ": " + why;
  return line + "\n";
}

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

}  // namespace

int ScanStandardInput(bool json, bool quiet) {
  OutputFile out(STDOUT_FILENO, "standard output");
  auto say = [&out, quiet](const std::string& line) {
    if (!quiet) out.Write(line);
  };
  std::string bytes;
  if (!ReadInput(&bytes)) {
    std::fprintf(stderr, "tarvix-scan: cannot read standard input: %s\n", std::strerror(errno));
    return 2;
  }
  const char* detection = nullptr;
  if (CheckWormBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &detection) == kInfected) {
    say(Line(nullptr, "FOUND", detection, "", json));
    return out.Error() == 0 ? 1 : 2;
  }
  ContainerReport report;
  std::string_view message = WithoutEnvelope(bytes);
  // A sender must not hide a message's header behind a line in front of it.
  if (!BeginsWithHeader(message) && !FromFirstField(message).empty()) message = FromFirstField(message);
  const std::string_view all(bytes);
  const std::string_view isoMark = all.size() >= kIsoMarkAt + 5 ? all.substr(kIsoMarkAt, 5) : std::string_view();
  const bool header = BeginsWithHeader(message);
  // An archive's magic number is no header line; the ISO mark, far inside,
  // counts only where no header begins.
  if (IsArchiveStart(message.substr(0, kSniffSize)) || (!header && IsIsoMark(isoMark))) {
    ReadBudget budget;
    ScanArchiveBytes(std::move(bytes), InnerPlace{}, &report, &budget);
  } else {
    // Anything else is one message, however odd its start: where GMime would
    // read no header, the header is empty and all of it is the body, as a
    // mail program shows it.
    bytes.erase(0, bytes.size() - message.size());
    if (!header) bytes.insert(0, "\n");
    StartMessageParsing();
    ScanMessageBytes(std::move(bytes), false, {true, true}, &report);
    EndMessageParsing();
  }
  for (const InnerFind& find : report.Finds) say(Line(&find.Place, "FOUND", find.Detection, "", json));
  for (const InnerFailure& failure : report.Failures)
    say(Line(&failure.Place, kLogReadFailed, nullptr, failure.Why, json));
  if (!report.Finds.empty()) return 1;
  return !report.Failures.empty() || out.Error() != 0 ? 2 : 0;
}
