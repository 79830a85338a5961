/*
 * Carries one run through a fixed order. Open sets the walk's settings, the excluded folders, the
 * quarantine, the watcher or the stop signals, message parsing, the descriptor limit and the log,
 * then builds the record and the ScanRun, which recovers cut-short mbox cuts before any scan.
 * ScanPaths or WatchPaths follows, and Close ends the record, closes the log and works out the
 * exit status. The record and the run live in optionals built only by OpenRecord, and the
 * destructor ends message parsing only when the run exists and --mail was given.
 */
#include "scan_session.h"

#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "formats/message_scan.h"
#include "record/json_lines.h"
#include "record/log_file.h"
#include "record/name_escape.h"
#include "record/summary.h"
#include "walk/stop_signals.h"

namespace {

// Leaves the last column free: an 80-column terminal gives 79, and 79 is also the width when the
// size cannot be asked or is 0 or 1.
size_t TerminalWidth(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) return size.ws_col - 1;
  return 79;
}

// The walk keeps at most 1,024 folders open (fewer under a low limit) and each
// worker a file or two: many workers need more than the usual soft limit.
void AllowAllDescriptors() {
  rlimit limit{};
  // Nothing is done when the limit cannot be read or the soft limit already equals the hard one; a
  // failing setrlimit leaves the soft limit as it was.
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

// The folders named by --exclude, or false after saying which one is wrong.
bool IdentifyExcluded(const std::vector<std::string>& paths, std::vector<FolderIdentity>* folders) {
  // Stops at the first wrong folder, and that false makes Open fail.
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
    // Kept by device and inode, so the folder is passed over however the walk reaches it.
    folders->push_back({info.st_dev, info.st_ino});
  }
  return true;
}

int ExitStatusOf(const ScanTally& tally, int interruption, bool writeFailed) {
  // A signal gives 128 plus its number, as 130 for SIGINT; otherwise a write failure gives 2
  // before the tally's own status.
  if (interruption != 0) return 128 + interruption;
  return writeFailed ? 2 : ExitStatus(tally);
}

}  // namespace

ScanSession::ScanSession(const ScanOptions& options)
    : options_(options),
      started_(std::chrono::steady_clock::now()),
      out_(STDOUT_FILENO, "standard output"),
      errors_(STDERR_FILENO, "standard error") {}

ScanSession::~ScanSession() {
  if (run_.has_value() && options_.Mail) EndMessageParsing();
}

bool ScanSession::Open() {
  walk_.Jobs = options_.Jobs;
  walk_.OneFileSystem = options_.OneFileSystem;
  // The walk stops once StopCause turns non-zero.
  walk_.Stop = &StopCause();
  if (!IdentifyExcluded(options_.Excluded, &walk_.Excluded) || !OpenQuarantine()) return false;
  if (options_.Watch) {
    // A watch that cannot watch ends here, before its log is touched.
    watcher_ = std::make_unique<Watcher>();
    if (!watcher_->Open(options_.Paths, walk_.Excluded)) return false;
  } else {
    // Stop signals are caught here only for a scan, not for a watch.
    CatchStopSignals();
  }
  if (options_.Mail) StartMessageParsing();
  AllowAllDescriptors();
  if (!OpenLog()) return false;
  OpenRecord();
  return true;
}

bool ScanSession::OpenQuarantine() {
  if (options_.QuarantineFolder.empty()) return true;
  quarantine_ = std::make_unique<Quarantine>();
  std::string problem;
  struct stat info;
  if (!quarantine_->Open(options_.QuarantineFolder, options_.QuarantineBudget, &problem) ||
      fstat(quarantine_->Fd(), &info) != 0) {
    std::fprintf(stderr, "tarvix-scan: --quarantine %s: %s\n", EscapeName(options_.QuarantineFolder).c_str(),
                 EscapeName(problem.empty() ? std::strerror(errno) : problem).c_str());
    return false;
  }
  // What it holds is not scanned again.
  walk_.Excluded.push_back({info.st_dev, info.st_ino});
  return true;
}

bool ScanSession::OpenLog() {
  if (options_.LogFile.empty()) return true;
  std::string problem;
  const int fd = OpenLogFile(options_.LogFile, &problem);
  if (fd < 0) {
    std::fprintf(stderr, "tarvix-scan: cannot write the log %s: %s\n", EscapeName(options_.LogFile).c_str(),
                 EscapeName(problem).c_str());
    return false;
  }
  log_ = std::make_unique<OutputFile>(fd, "the log " + options_.LogFile);
  return true;
}

void ScanSession::OpenRecord() {
  // The progress line only for a scan that is neither quiet nor a watch, and only when standard
  // error is a terminal.
  if (!options_.Quiet && !options_.Watch && isatty(STDERR_FILENO)) {
    progress_ = std::make_unique<ProgressDisplay>(stderr, TerminalWidth(STDERR_FILENO));
  }
  recordSettings_.DryRun = options_.DryRun;
  recordSettings_.Json = options_.Json;
  recordSettings_.Log = log_.get();
  // Quiet drops standard output unless JSON is asked for, in which case the JSON lines still go
  // out.
  recordSettings_.Out = options_.Quiet && !options_.Json ? nullptr : &out_;
  recordSettings_.Errors = &errors_;
  recordSettings_.Progress = progress_.get();
  recordSettings_.Stop = &StopCause();
  record_.emplace(recordSettings_);
  record_->Begin();
  const ContainerSettings containers{options_.Mail, options_.Archives};
  run_.emplace(options_.DryRun, containers, quarantine_.get(),
               options_.HoldQueued ? QueueAction::Hold : QueueAction::Remove, *record_);
  // Runs once the record exists and before any PATH is scanned, so what it says is on record.
  run_->RecoverCuts();
}

void ScanSession::ScanPaths() {
  for (const std::string& path : options_.Paths) {
    // A stop between PATHs ends the loop; a stop within a PATH is left to the walk.
    if (StopCause().load() != 0) break;
    run_->Scan(path, walk_);
  }
}

void ScanSession::WatchPaths() {
  watchFailed_ = !watcher_->Run(walk_, *run_, *record_, options_.Mail, options_.Archives, [this] { ReopenLog(); });
}

void ScanSession::ReopenLog() {
  if (log_ == nullptr) return;
  std::string problem;
  const int fd = OpenLogFile(options_.LogFile, &problem, true);
  if (fd < 0) {
    errors_.Write("tarvix-scan: cannot open the log " + EscapeName(options_.LogFile) +
                  " again: " + EscapeName(problem) + "; writing on in the one open\n");
    return;
  }
  struct stat info;
  log_->Reopen(fd);
  // A log that is new or was emptied (size 0) gets the record's beginning again.
  if (fstat(fd, &info) == 0 && info.st_size == 0) record_->Begin();
}

int ScanSession::Close() {
  // A signal is how a watch ends, not an interruption.
  const int interruption = options_.Watch ? 0 : StopCause().load();
  const ScanTally tally = record_->End(run_->FilesScanned(), interruption);
  bool writeFailed = false;
  if (log_ != nullptr) {
    // A failure during the scan was said when it happened.
    const bool saidAlready = log_->Error() != 0;
    writeFailed = !log_->Close();
    if (writeFailed && !saidAlready) errors_.Write(log_->FailureMessage());
  }
  // EPIPE on standard output, as when a reader went away, does not count as a write failure.
  if (out_.Error() != 0 && out_.Error() != EPIPE) writeFailed = true;
  const int status =
      options_.Watch ? (writeFailed || watchFailed_ ? 2 : 0) : ExitStatusOf(tally, interruption, writeFailed);
  WriteSummary(tally, interruption, status);
  // A summary that could not be written leaves the scan's own status; a
  // write failure before it already gave 2.
  if (status < 2 && out_.Error() != 0 && out_.Error() != EPIPE) return 2;
  return status;
}

void ScanSession::WriteSummary(const ScanTally& tally, int interruption, int status) {
  // Counted from construction, so the time spent on set-up is included.
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started_;
  if (options_.Json) {
    JsonSummary summary;
    summary.Scanned = tally.FilesScanned;
    summary.Infected = tally.InfectedFiles;
    summary.Removed = tally.Removed;
    summary.OpenFailures = tally.OpenFailures;
    summary.DeleteFailures = tally.DeleteFailures;
    summary.MountsPassedOver = tally.MountsPassedOver;
    summary.Seconds = elapsed.count();
    summary.DryRun = options_.DryRun;
    summary.Interrupted = interruption != 0;
    summary.ExitStatus = status;
    out_.Write(JsonSummaryLine(summary));
  } else if (!options_.Quiet) {
    out_.Write(SummaryText(tally, options_.DryRun, interruption, elapsed.count()));
  }
}
