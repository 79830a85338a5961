/*
 * Scans one message read whole from standard input. A worm signature check runs on all the bytes
 * first; otherwise the start of the input is sniffed and a zip or mail/mbox scan collects finds
 * and failures. Each is written as a log line or a JSON line under kInputName. The exit status is
 * 1 on any find, 2 on a read, inner or write failure, else 0.
 */
#include "stdin_scan.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "archive_scan.h"
#include "container.h"
#include "engine/scan_log.h"
#include "engine/signature.h"
#include "message_scan.h"
#include "output_file.h"
#include "scan_record.h"
#include "scan_tally.h"

namespace {

// A message larger than this is no mail a filter passes on.
constexpr size_t kMostInput = size_t{256} << 20;
constexpr char kInputName[] = "<stdin>";

// False, with errno, when standard input could not be read whole.
bool ReadInput(std::string* bytes) {
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    // An interrupted read is retried; any other error fails.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    bytes->append(buffer, static_cast<size_t>(got));
    // Checked after each append, so exactly kMostInput bytes pass, while one byte more fails with
    // EFBIG.
    if (bytes->size() > kMostInput) {
      errno = EFBIG;
      return false;
    }
  }
}

std::string Line(const InnerPlace* place, const char* word, const char* detection, const std::string& why, bool json) {
  if (json) return JsonLineOf(kInputName, place, word, detection, why);
  // Text form: the log line, then the detection after a blank and the reason after a colon, then a
  // newline.
  std::string line = LogFileLine(ShownPath(kInputName, place).c_str(), word, "");
  if (detection != nullptr) line += " " + std::string(detection);
  if (!why.empty()) line += ": " + why;
  return line + "\n";
}

}  // namespace

int ScanStandardInput(bool json) {
  OutputFile out(STDOUT_FILENO, "standard output");
  std::string bytes;
  if (!ReadInput(&bytes)) {
    std::fprintf(stderr, "tarvix-scan: cannot read standard input: %s\n", std::strerror(errno));
    return 2;
  }
  const char* detection = nullptr;
  // A detection on the whole input is reported alone, and no container scan follows.
  if (CheckWormBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &detection) == kInfected) {
    out.Write(Line(nullptr, "FOUND", detection, "", json));
    return out.Error() == 0 ? 1 : 2;
  }
  const ContainerSettings everything{true, true};
  ContainerReport report;
  // Only the first kSniffSize bytes decide the kind; ContainerKind::None writes no lines.
  const ContainerKind kind = SniffContainer(std::string_view(bytes).substr(0, kSniffSize), everything);
  switch (kind) {
    case ContainerKind::Zip:
      ScanZipBytes(bytes, InnerPlace{}, &report);
      break;
    case ContainerKind::Message:
    case ContainerKind::Mbox:
      StartMessageParsing();
      ScanMessageBytes(bytes, kind == ContainerKind::Mbox, everything, &report);
      EndMessageParsing();
      break;
    case ContainerKind::None:
      break;
  }
  for (const InnerFind& find : report.Finds) out.Write(Line(&find.Place, "FOUND", find.Detection, "", json));
  for (const InnerFailure& failure : report.Failures) {
    out.Write(Line(&failure.Place, kLogReadFailed, nullptr, failure.Why, json));
  }
  // Finds give 1 even when failures or a write error also happened.
  if (!report.Finds.empty()) return 1;
  return !report.Failures.empty() || out.Error() != 0 ? 2 : 0;
}
