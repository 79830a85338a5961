/*
 * Turns each result of the scan into its lines: Report builds the escaped path once and sends the
 * log line, the listing or JSON line, and an error message through Write, which first clears the
 * progress line and reports a failed write through SayWriteFailure. The public methods take the
 * one lock before counting or writing, so each line is counted and written whole by one worker at
 * a time; Progress only tries the lock and gives way when it is held.
 */
#include "record/scan_record.h"

#include <signal.h>

#include <cerrno>
#include <cstring>

#include "engine/scan_log.h"
#include "record/json_lines.h"
#include "record/name_escape.h"
#include "record/summary.h"

namespace {

constexpr char kLineEnd[] = "\n";

}  // namespace

std::string ShownPath(const std::string& path, const InnerPlace* place) {
  std::string shown = EscapeName(path);
  const std::string inside = place != nullptr ? DescribePlace(*place) : std::string();
  // An empty place description adds nothing, so a plain file shows as its escaped path alone.
  if (!inside.empty()) shown += " (" + EscapeName(inside) + ")";
  return shown;
}

JsonFinding JsonFindingOf(const std::string& path, const InnerPlace* place, const char* word, const char* detection,
                          const std::string& why) {
  // The path stays raw here, because the JSON side replaces invalid UTF-8 with U+FFFD and also
  // carries the exact bytes in path_base64.
  JsonFinding finding{path, word, detection, why, std::nullopt};
  if (place != nullptr) {
    finding.Inside = JsonPlace{place->MessageNumber, place->MessageId,   place->Attachment,
                               place->Entries,       place->RegistryKey, place->RegistryValue};
  }
  return finding;
}

std::string JsonLineOf(const std::string& path, const InnerPlace* place, const char* word, const char* detection,
                       const std::string& why) {
  return JsonFindingLine(JsonFindingOf(path, place, word, detection, why));
}

void ScanRecord::Write(OutputFile* file, const std::string& text) {
  if (file == nullptr) return;
  // The progress line gives way to what is written to the screen.
  if (settings_.Progress != nullptr && file != settings_.Log) settings_.Progress->Clear();
  if (!file->Write(text)) SayWriteFailure(file);
}

void ScanRecord::Sync(OutputFile* file) {
  if (file != nullptr && !file->Sync()) SayWriteFailure(file);
}

void ScanRecord::SayWriteFailure(OutputFile* file) {
  if (file == settings_.Errors) return;  // nowhere left to say it
  if (file == settings_.Out && file->Error() == EPIPE) {
    // Nobody reads any more: stop as other tools would, but finish the log.
    int none = 0;
    // Set only when no cause is set yet, so an earlier signal stays the reported interruption.
    settings_.Stop->compare_exchange_strong(none, SIGPIPE);
    return;
  }
  // There is one flag for the log and one for standard output, so each file's failure is reported
  // once, however many writes fail after it.
  bool& said = file == settings_.Log ? logFailureSaid_ : outFailureSaid_;
  if (said) return;
  said = true;
  Write(settings_.Errors, file->FailureMessage());
}

void ScanRecord::Begin() {
  std::lock_guard<std::mutex> hold(lock_);
  Write(settings_.Log, LogHeader(kLineEnd));
  if (settings_.DryRun) Write(settings_.Log, std::string(kDryRunNote) + kLineEnd + kLineEnd);
}

void ScanRecord::Report(const std::string& path, const InnerPlace* place, FileResult result, const char* word,
                        const char* detection, const std::string& why) {
  const bool failure = result == FileResult::OpenFailed || result == FileResult::ReadFailed ||
                       result == FileResult::DeleteFailed || result == FileResult::QuarantineFailed;
  const std::string shown = ShownPath(path, place);
  const std::string line = LogFileLine(shown.c_str(), word, kLineEnd);
  Write(settings_.Log, line);
  // A removal is synced at once, so the line for a file that no longer exists is on the disk
  // before the scan goes on.
  if (result == FileResult::Deleted || result == FileResult::Quarantined) Sync(settings_.Log);
  // In JSON mode every result, failure or not, goes to standard output as a line; otherwise
  // failures stay out of the listing and appear only as error messages.
  if (settings_.Json) {
    Write(settings_.Out, JsonLineOf(path, place, word, detection, why));
  } else if (!failure) {
    Write(settings_.Out, line);
  }
  // The reason may hold a name from the tree too.
  if (failure) Write(settings_.Errors, "tarvix-scan: " + shown + ": " + EscapeName(why) + kLineEnd);
}

void ScanRecord::File(const std::string& path, FileResult result, const char* detection, const std::string& why) {
  std::lock_guard<std::mutex> hold(lock_);
  Report(path, nullptr, result, CountFile(tally_, result), detection, why);
}

void ScanRecord::Inside(const std::string& path, const InnerPlace& place, FileResult result, const char* detection,
                        const std::string& why) {
  std::lock_guard<std::mutex> hold(lock_);
  Report(path, &place, result, CountFile(tally_, result), detection, why);
}

void ScanRecord::OpenFailure(const std::string& path, const std::string& why) {
  std::lock_guard<std::mutex> hold(lock_);
  Report(path, nullptr, FileResult::OpenFailed, CountFile(tally_, FileResult::OpenFailed), nullptr, why);
}

void ScanRecord::MountPassedOver() {
  std::lock_guard<std::mutex> hold(lock_);
  ++tally_.MountsPassedOver;
}

void ScanRecord::Note(const std::string& text) {
  std::lock_guard<std::mutex> hold(lock_);
  Write(settings_.Log, text + kLineEnd);
  Sync(settings_.Log);
  Write(settings_.Errors, "tarvix-scan: " + text + kLineEnd);
}

void ScanRecord::Progress(int scanned, const std::function<std::string(size_t width)>& folderTail) {
  if (settings_.Progress == nullptr) return;
  std::unique_lock<std::mutex> hold(lock_, std::try_to_lock);
  // Only trying the lock means a worker never waits for the display while another writes; a missed
  // redraw is just skipped.
  if (!hold.owns_lock() || !settings_.Progress->Due()) return;
  // No more of a deep folder's path than the line can show.
  settings_.Progress->Draw(scanned, tally_.InfectedFiles, folderTail(settings_.Progress->Width()));
}

ScanTally ScanRecord::End(int scanned, int interruption) {
  std::lock_guard<std::mutex> hold(lock_);
  tally_.FilesScanned = scanned;
  // A cause of zero means the run ended on its own, with no interruption line.
  if (interruption != 0) Write(settings_.Log, InterruptionText(interruption) + kLineEnd);
  Write(settings_.Log, LogTotals(tally_.InfectedFiles, tally_.OpenFailures, kLineEnd));
  if (settings_.Progress != nullptr) settings_.Progress->Clear();
  return tally_;
}
