// tarvix-scan: the native Linux front end on the scan engine.
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "command_options.h"
#include "engine/platform_posix.h"
#include "progress.h"
#include "scan_run.h"
#include "summary.h"

namespace {

// Leaves the last column free: an 80-column terminal gives 79. When the size cannot be read, or it
// is 1 column or less, 79 is used.
size_t TerminalWidth(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) return size.ws_col - 1;
  return 79;
}

}  // namespace

int main(int argc, char** argv) {
  ScanOptions options;
  const int parsed = ReadScanOptions(argc, argv, &options);
  // Help, version and usage errors end here, before anything is opened or scanned.
  if (parsed != kRunScan) return parsed;
  const auto started = std::chrono::steady_clock::now();

  ScanSettings settings;
  settings.DryRun = options.DryRun;
  settings.Errors = stderr;
  // Quiet leaves the listing null, so no line is printed for each infected file.
  if (!options.Quiet) settings.Listing = stdout;
  std::unique_ptr<ProgressDisplay> progress;
  // Progress is drawn only when stderr is a terminal, so redirected output carries no progress
  // lines.
  if (!options.Quiet && isatty(STDERR_FILENO)) {
    progress = std::make_unique<ProgressDisplay>(stderr, TerminalWidth(STDERR_FILENO));
    settings.Progress = progress.get();
  }
  if (!options.LogFile.empty()) {
    // The log is opened before any scan, so a log that cannot be written ends the run with status
    // 2 before any file is touched.
    settings.Log = std::fopen(options.LogFile.c_str(), "wb");
    if (settings.Log == nullptr) {
      std::fprintf(stderr, "tarvix-scan: cannot write the log %s: %s\n", options.LogFile.c_str(), std::strerror(errno));
      return 2;
    }
  }
  platform::KeepToOneFileSystem(options.OneFileSystem);

  std::vector<ScanTarget> targets;
  for (const std::string& path : options.Paths) targets.push_back(ClassifyTarget(path));
  const ScanTally tally = RunScan(targets, settings);

  int status = ExitStatus(tally);
  // fclose can report a write error still in the buffer; that turns any status into 2.
  if (settings.Log != nullptr && std::fclose(settings.Log) != 0) {
    std::fprintf(stderr, "tarvix-scan: cannot write the log %s: %s\n", options.LogFile.c_str(), std::strerror(errno));
    status = 2;
  }
  if (!options.Quiet) {
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    // The summary is printed after the log has been closed, and only when not quiet.
    std::fputs(SummaryText(tally, options.DryRun, elapsed.count()).c_str(), stdout);
  }
  return status;
}
