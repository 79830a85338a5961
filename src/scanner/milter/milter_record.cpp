/*
 * Turns one milter verdict into record lines. A text line always goes to the log when there is
 * one. Standard output gets a JSON line with --json, or else the same text line unless quiet. The
 * JSON line lists the whole-message detection, each inner find and each read failure, plus one
 * entry for an oversize message or a filter failure. A missing queue id shows as NOQUEUE in both
 * forms, and all writes happen under one mutex so lines from concurrent sessions stay whole.
 */
#include "milter/milter_record.h"

#include <unistd.h>

#include "record/json_lines.h"
#include "record/name_escape.h"
#include "record/scan_record.h"
#include "record/scan_tally.h"

namespace {

// Postfix's word for a message it has not queued yet.
constexpr char kNoQueueId[] = "NOQUEUE";

// "4F2x9 from <ann@example.org> to <bob@example.org>, <carl@example.org>:
// FOUND attachment setup.exe (infected Tarvix): rejected"; every name
// escaped, since senders choose them.
std::string TextLine(const MessageEnvelope& envelope, const Verdict& verdict) {
  std::string line = EscapeName(envelope.QueueId.empty() ? kNoQueueId : envelope.QueueId);
  line += " from <" + EscapeName(envelope.Sender) + "> to ";
  for (size_t at = 0; at < envelope.Recipients.size(); ++at) {
    line += (at == 0 ? "<" : ", <") + EscapeName(envelope.Recipients[at]) + ">";
  }
  // Outcome is one of the verdict's fixed words, so it is the one part left unescaped.
  line += ": " + std::string(verdict.Outcome);
  if (!verdict.Details.empty()) line += " " + EscapeName(verdict.Details);
  return line + ": " + verdict.Action + "\n";
}

std::string JsonLine(const MessageEnvelope& envelope, const MessageFindings& findings, const Verdict& verdict) {
  JsonMessage message{envelope.QueueId.empty() ? kNoQueueId : envelope.QueueId,
                      envelope.Sender,
                      envelope.Recipients,
                      verdict.Outcome,
                      verdict.Action,
                      {}};
  if (findings.Whole != nullptr) message.Findings.push_back(JsonFindingOf("", nullptr, "FOUND", findings.Whole, ""));
  for (const InnerFind& find : findings.Report.Finds) {
    message.Findings.push_back(JsonFindingOf("", &find.Place, "FOUND", find.Detection, ""));
  }
  for (const InnerFailure& failure : findings.Report.Failures) {
    message.Findings.push_back(JsonFindingOf("", &failure.Place, kLogReadFailed, nullptr, failure.Why));
  }
  // Neither case has a place inside the message, so each becomes a single place-less entry
  // carrying the verdict's outcome and details.
  if (findings.TooLarge || !findings.FilterFailure.empty()) {
    message.Findings.push_back(JsonFindingOf("", nullptr, verdict.Outcome, nullptr, verdict.Details));
  }
  return JsonMessageLine(message);
}

}  // namespace

MilterRecord::MilterRecord(const MilterSettings& settings, OutputFile* log)
    : settings_(settings), log_(log), out_(STDOUT_FILENO, "standard output") {}

void MilterRecord::Message(const MessageEnvelope& envelope, const MessageFindings& findings, const Verdict& verdict) {
  const std::string line = TextLine(envelope, verdict);
  std::lock_guard<std::mutex> hold(lock_);
  if (log_ != nullptr) log_->Write(line);
  if (settings_.Json) {
    out_.Write(JsonLine(envelope, findings, verdict));
  } else if (!settings_.Quiet) {
    out_.Write(line);
  }
}
