// The record of one run, written as it goes: the log, the listing (or JSON
// lines) on standard output, the error messages, the progress line. Lines
// are written whole under one lock, so workers never interleave them; names
// are escaped so that none can forge a line or drive a terminal.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "formats/container.h"
#include "record/json_lines.h"
#include "record/output_file.h"
#include "record/progress.h"
#include "record/scan_tally.h"

struct RecordSettings {
  bool DryRun = false;
  bool Json = false;             // standard output gets JSON lines, not the listing
  OutputFile* Log = nullptr;     // or none
  OutputFile* Out = nullptr;     // standard output; none when quiet
  OutputFile* Errors = nullptr;  // standard error
  ProgressDisplay* Progress = nullptr;
  std::atomic<int>* Stop = nullptr;  // raised with SIGPIPE when standard output is closed
};

// A path as people read it: escaped, with the place inside the file when
// there is one.
std::string ShownPath(const std::string& path, const InnerPlace* place);
// A finding or failure for JSON, with its place inside the file.
JsonFinding JsonFindingOf(const std::string& path, const InnerPlace* place, const char* word, const char* detection,
                          const std::string& why);
// The JSON line of a finding or failure, with its place inside the file.
std::string JsonLineOf(const std::string& path, const InnerPlace* place, const char* word, const char* detection,
                       const std::string& why);

class ScanRecord {
 public:
  explicit ScanRecord(const RecordSettings& settings) : settings_(settings) {}

  // The log's header.
  void Begin();
  // Counts a file that is not clean and writes its line to the log, then to
  // the listing (an infected file) or as an error message with `why` (a
  // failure). A deletion's log line is on the disk when this returns.
  void File(const std::string& path, FileResult result, const char* detection, const std::string& why);
  // The same for a copy found inside a file (or a part of it that could not
  // be read): its line names the place within the file too.
  void Inside(const std::string& path, const InnerPlace& place, FileResult result, const char* detection,
              const std::string& why);
  // A PATH or a folder that could not be opened or listed.
  void OpenFailure(const std::string& path, const std::string& why);
  void MountPassedOver();
  // A line about the run itself (a watch's overflowed queue): into the log,
  // synced, and on standard error.
  void Note(const std::string& text);
  // Redraws the progress line when it is due, unless another worker is
  // writing; only then is the end of the folder's path asked for, no longer
  // than the given width (a deep folder's whole path is long to build).
  void Progress(int scanned, const std::function<std::string(size_t width)>& folderTail);
  // The interruption line (for a cause other than 0) and the totals into the
  // log; the progress line erased. Returns the counts.
  ScanTally End(int scanned, int interruption);

 private:
  void Write(OutputFile* file, const std::string& text);
  void Sync(OutputFile* file);
  // Once for each file; a closed standard output stops the scan instead.
  void SayWriteFailure(OutputFile* file);
  void Report(const std::string& path, const InnerPlace* place, FileResult result, const char* word,
              const char* detection, const std::string& why);

  const RecordSettings& settings_;
  std::mutex lock_;
  ScanTally tally_;
  bool logFailureSaid_ = false;
  bool outFailureSaid_ = false;
};
