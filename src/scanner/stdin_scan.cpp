/*
 * Runs the standard-input scan: the input is read whole into memory, up to kMostOneInput bytes,
 * and handed to ScanOneInput between StartMessageParsing and EndMessageParsing. A find of the
 * whole input gives one line. Otherwise each inner find and each inner read failure in the
 * ContainerReport gets its own text or JSON line. The exit code follows from finds, failures and
 * output errors.
 */
#include "stdin_scan.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/scan_log.h"
#include "formats/container.h"
#include "formats/message_scan.h"
#include "formats/one_input.h"
#include "record/output_file.h"
#include "record/scan_record.h"
#include "record/scan_tally.h"

namespace {

constexpr char kInputName[] = "<stdin>";

// False, with errno, when standard input could not be read whole.
bool ReadInput(std::string* bytes) {
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    // An interrupted read is retried, and only other errors end the read with false.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    bytes->append(buffer, static_cast<size_t>(got));
    // The cap is checked after each append, so the string can pass it by at most one buffer before
    // the read is refused. EFBIG gives the caller's strerror a reason to print.
    if (bytes->size() > kMostOneInput) {
      errno = EFBIG;
      return false;
    }
  }
}

std::string Line(const InnerPlace* place, const char* word, const char* detection, const std::string& why, bool json) {
  if (json) return JsonLineOf(kInputName, place, word, detection, why);
  // The text form starts from the shown path, which is the input name plus the inner place when
  // there is one. The detection and the reason are added only when given.
  std::string line = LogFileLine(ShownPath(kInputName, place).c_str(), word, "");
  if (detection != nullptr) line += " " + std::string(detection);
  if (!why.empty()) line += ": " + why;
  return line + "\n";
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
  ContainerReport report;
  StartMessageParsing();
  const char* whole = ScanOneInput(std::move(bytes), &report);
  EndMessageParsing();
  if (whole != nullptr) {
    say(Line(nullptr, "FOUND", whole, "", json));
    // Found, yet 2 when the line could not be written, so the caller still learns that output
    // failed.
    return out.Error() == 0 ? 1 : 2;
  }
  for (const InnerFind& find : report.Finds) say(Line(&find.Place, "FOUND", find.Detection, "", json));
  for (const InnerFailure& failure : report.Failures)
    say(Line(&failure.Place, kLogReadFailed, nullptr, failure.Why, json));
  // Any inner find returns 1, even when some parts could not be read or the output failed.
  if (!report.Finds.empty()) return 1;
  return !report.Failures.empty() || out.Error() != 0 ? 2 : 0;
}
