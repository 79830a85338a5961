#include <atomic>
#include <cstdio>
#include <string>

#include "engine/scan_file.h"
#include "engine/walk.h"
#include "modes.h"
#include "restart.h"
#include "silent_log.h"

namespace {

// A process makes at most one silent run, so its state is never reset.
SilentTally Tally;

void Write(const std::string& text) { std::fwrite(text.data(), 1, text.size(), Tally.LogFile); }

// The per-file sink of the silent run.
void LogScannedFile(const char* path) {
  const char* detectionName = nullptr;
  const char* word = CountOutcome(Tally, ScanFile(path, &detectionName));
  if (word != nullptr && Tally.LogFile != nullptr) Write(LogFileLine(path, word, kCrLf));
}

}  // namespace

void RunSilentMode(const RunOptions& options) {
  // The log's line ends come from the formatter, so the stream is binary.
  if (options.LogFileName != nullptr) {
    Tally.LogFile = std::fopen(options.LogFileName, "w+b");
    if (Tally.LogFile != nullptr) Write(LogHeader(kCrLf));
  }

  static const std::atomic<int> neverStop{0};
  WalkFolder(options.ScanPath, LogScannedFile, neverStop);

  // The log is complete and closed before any restart is asked for.
  if (Tally.LogFile != nullptr) {
    Write(LogTotals(Tally.InfectedFiles, Tally.OpenFailures, kCrLf));
    if (Tally.RestartNeeded) Write(LogRestartSentence(kCrLf));
    std::fclose(Tally.LogFile);
    Tally.LogFile = nullptr;
  }
  if (options.Restart) RestartComputer();
}
