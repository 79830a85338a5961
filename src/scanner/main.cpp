// tarvix-scan: the native Linux front end on the scan engine.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "command_options.h"
#include "json_lines.h"
#include "log_file.h"
#include "message_scan.h"
#include "name_escape.h"
#include "output_file.h"
#include "progress.h"
#include "scan_record.h"
#include "scan_run.h"
#include "stdin_scan.h"
#include "stop_signals.h"
#include "summary.h"

namespace {

size_t TerminalWidth(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) return size.ws_col - 1;
  return 79;
}

// The walk keeps a descriptor for each folder that still has work below it:
// a deep tree needs more than the usual soft limit.
void AllowAllDescriptors() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

// The folders named by --exclude, or false after saying which one is wrong.
bool IdentifyExcluded(const std::vector<std::string>& paths, std::vector<FolderIdentity>* folders) {
  for (const std::string& path : paths) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
      std::fprintf(stderr, "tarvix-scan: --exclude %s: %s\n", EscapeName(path).c_str(), std::strerror(errno));
      return false;
    }
    if (!S_ISDIR(info.st_mode)) {
      std::fprintf(stderr, "tarvix-scan: --exclude %s: not a folder\n", EscapeName(path).c_str());
      return false;
    }
    folders->push_back({info.st_dev, info.st_ino});
  }
  return true;
}

int ExitStatusOf(const ScanTally& tally, int interruption, bool writeFailed) {
  if (interruption != 0) return 128 + interruption;
  return writeFailed ? 2 : ExitStatus(tally);
}

}  // namespace

int main(int argc, char** argv) {
  ScanOptions options;
  const int parsed = ReadScanOptions(argc, argv, &options);
  if (parsed != kRunScan) return parsed;
  if (options.Stdin) return ScanStandardInput(options.Json, options.Quiet);
  const auto started = std::chrono::steady_clock::now();

  WalkSettings walk;
  walk.Jobs = options.Jobs;
  walk.OneFileSystem = options.OneFileSystem;
  walk.Stop = &StopCause();
  if (!IdentifyExcluded(options.Excluded, &walk.Excluded)) return 2;
  std::unique_ptr<Quarantine> quarantine;
  if (!options.QuarantineFolder.empty()) {
    quarantine = std::make_unique<Quarantine>();
    std::string problem;
    struct stat info;
    if (!quarantine->Open(options.QuarantineFolder, &problem) || fstat(quarantine->Fd(), &info) != 0) {
      std::fprintf(stderr, "tarvix-scan: --quarantine %s: %s\n", EscapeName(options.QuarantineFolder).c_str(),
                   EscapeName(problem.empty() ? std::strerror(errno) : problem).c_str());
      return 2;
    }
    // What it holds is not scanned again.
    walk.Excluded.push_back({info.st_dev, info.st_ino});
  }
  const ContainerSettings containers{options.Mail, options.Archives};
  if (options.Mail) StartMessageParsing();
  AllowAllDescriptors();
  CatchStopSignals();

  OutputFile out(STDOUT_FILENO, "standard output");
  OutputFile errors(STDERR_FILENO, "standard error");
  std::unique_ptr<OutputFile> log;
  if (!options.LogFile.empty()) {
    std::string problem;
    const int fd = OpenLogFile(options.LogFile, &problem);
    if (fd < 0) {
      std::fprintf(stderr, "tarvix-scan: cannot write the log %s: %s\n", EscapeName(options.LogFile).c_str(),
                   EscapeName(problem).c_str());
      return 2;
    }
    log = std::make_unique<OutputFile>(fd, "the log " + options.LogFile);
  }
  std::unique_ptr<ProgressDisplay> progress;
  if (!options.Quiet && isatty(STDERR_FILENO)) {
    progress = std::make_unique<ProgressDisplay>(stderr, TerminalWidth(STDERR_FILENO));
  }

  RecordSettings settings;
  settings.DryRun = options.DryRun;
  settings.Json = options.Json;
  settings.Log = log.get();
  settings.Out = options.Quiet && !options.Json ? nullptr : &out;
  settings.Errors = &errors;
  settings.Progress = progress.get();
  settings.Stop = &StopCause();
  ScanRecord record(settings);
  record.Begin();
  ScanRun run(options.DryRun, containers, quarantine.get(), record);
  for (const std::string& path : options.Paths) {
    if (StopCause().load() != 0) break;
    run.Scan(path, walk);
  }
  const int interruption = StopCause().load();
  const ScanTally tally = record.End(run.FilesScanned(), interruption);
  if (options.Mail) EndMessageParsing();

  bool writeFailed = false;
  if (log != nullptr) {
    // A failure during the scan was said when it happened.
    const bool saidAlready = log->Error() != 0;
    writeFailed = !log->Close();
    if (writeFailed && !saidAlready) {
      errors.Write(log->FailureMessage());
    }
  }
  if (out.Error() != 0 && out.Error() != EPIPE) writeFailed = true;
  const int status = ExitStatusOf(tally, interruption, writeFailed);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
  if (options.Json) {
    JsonSummary summary;
    summary.Scanned = tally.FilesScanned;
    summary.Infected = tally.InfectedFiles;
    summary.Removed = tally.Removed;
    summary.OpenFailures = tally.OpenFailures;
    summary.DeleteFailures = tally.DeleteFailures;
    summary.MountsPassedOver = tally.MountsPassedOver;
    summary.Seconds = elapsed.count();
    summary.DryRun = options.DryRun;
    summary.Interrupted = interruption != 0;
    summary.ExitStatus = status;
    out.Write(JsonSummaryLine(summary));
  } else if (!options.Quiet) {
    out.Write(SummaryText(tally, options.DryRun, interruption, elapsed.count()));
  }
  // A summary that could not be written leaves the scan's own status; a
  // write failure before it already gave 2.
  if (status < 2 && out.Error() != 0 && out.Error() != EPIPE) return 2;
  return status;
}
