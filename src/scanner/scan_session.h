// One run of tarvix-scan over its PATHs: what the options ask for set up
// (the walk's settings, the quarantine, the outputs and the record), the
// PATHs scanned, and the record closed with its summary and exit status.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "command_options.h"
#include "record/output_file.h"
#include "record/progress.h"
#include "record/scan_record.h"
#include "scan_run.h"
#include "walk/quarantine.h"
#include "walk/tree_walk.h"
#include "watch/watcher.h"

class ScanSession {
 public:
  explicit ScanSession(const ScanOptions& options);
  ScanSession(const ScanSession&) = delete;
  ScanSession& operator=(const ScanSession&) = delete;
  ~ScanSession();

  // Sets up what the options ask for; false after saying on standard error
  // what is wrong (the run then ends with status 2).
  bool Open();
  // Scans every PATH in turn until a stop is asked for.
  void ScanPaths();
  // With --watch: checks each file as it lands in a PATH's tree until
  // SIGINT or SIGTERM.
  void WatchPaths();
  // Closes the record, writes the summary and gives the exit status.
  int Close();

 private:
  bool OpenQuarantine();
  bool OpenLog();
  void OpenRecord();
  // On SIGHUP during a watch.
  void ReopenLog();
  // The summary for people, or the JSON summary line.
  void WriteSummary(const ScanTally& tally, int interruption, int status);

  const ScanOptions& options_;
  const std::chrono::steady_clock::time_point started_;
  WalkSettings walk_;
  std::unique_ptr<Quarantine> quarantine_;
  OutputFile out_;
  OutputFile errors_;
  std::unique_ptr<OutputFile> log_;
  std::unique_ptr<ProgressDisplay> progress_;
  RecordSettings recordSettings_;  // the record holds it by reference
  std::optional<ScanRecord> record_;
  std::optional<ScanRun> run_;
  std::unique_ptr<Watcher> watcher_;
  bool watchFailed_ = false;
};
