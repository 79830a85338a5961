/*
 * Chooses the milter's answer from a message's findings, in a fixed order. The filter's own
 * failure defers the message. Then any detection, whole or inner, leads to reject, discard or
 * hold, as the settings say. Then an oversize message or an unread part is either deferred or
 * delivered with a header field saying why. Otherwise the message is accepted, with a "clean"
 * field only when asked for. Every text meant for the SMTP reply or the header goes through
 * PrintableText, while Details keeps the full wording for the record.
 */
#include "milter/milter_verdict.h"

#include "formats/one_input.h"

namespace {

// A reply line and a header field stay well within SMTP's line length.
constexpr size_t kMostText = 300;

// "attachment files.zip, entry setup.exe (infected Tarvix); ...": what was
// found, for the sender and the record.
std::string WhatWasFound(const MessageFindings& findings) {
  // A whole-message detection stands alone; the inner finds are listed only when the message
  // itself is not the file.
  if (findings.Whole != nullptr) return findings.Whole;
  std::string text;
  for (const InnerFind& find : findings.Report.Finds) {
    const std::string place = DescribePlace(find.Place);
    text += (text.empty() ? "" : "; ") + (place.empty() ? "" : place + " ") + "(" + find.Detection + ")";
  }
  return text;
}

// "attachment files.zip: encrypted, not read; ...": what could not be read.
std::string WhatWasNotRead(const MessageFindings& findings) {
  // Shifting by 20 gives the limit in whole MiB, rounded down.
  if (findings.TooLarge) return "message larger than " + std::to_string(kMostOneInput >> 20) + " MiB, not read";
  std::string text;
  for (const InnerFailure& failure : findings.Report.Failures) {
    const std::string place = DescribePlace(failure.Place);
    text += (text.empty() ? "" : "; ") + (place.empty() ? "" : place + ": ") + failure.Why;
  }
  return text;
}

Verdict Deferred(const std::string& text) {
  Verdict verdict;
  verdict.Do = Reply::Defer;
  verdict.Code = "451";
  verdict.Status = "4.7.1";
  verdict.Text = PrintableText(text, kMostText);
  verdict.Action = "deferred";
  return verdict;
}

}  // namespace

std::string PrintableText(const std::string& text, size_t most) {
  std::string shown = text.substr(0, most);
  for (char& c : shown) {
    // Bytes from 0x80 up are caught whether char is signed (negative, below ' ') or unsigned
    // (above '~'); the cut to `most` counts bytes.
    if (c < ' ' || c > '~' || c == '%') c = '?';
  }
  return shown;
}

Verdict DecideVerdict(const MessageFindings& findings, const MilterSettings& settings) {
  if (!findings.FilterFailure.empty()) {
    Verdict verdict = Deferred("Mail filter failed (" + findings.FilterFailure + "), try again later");
    verdict.Outcome = "FILTER FAILED";
    verdict.Details = findings.FilterFailure;
    return verdict;
  }
  if (findings.Whole != nullptr || !findings.Report.Finds.empty()) {
    Verdict verdict;
    verdict.Outcome = "FOUND";
    verdict.Details = WhatWasFound(findings);
    verdict.Text = PrintableText("Tarvix worm found: " + verdict.Details, kMostText);
    switch (settings.OnWorm) {
      case WormAction::Reject:
        verdict.Do = Reply::Reject;
        verdict.Code = "550";
        verdict.Status = "5.7.1";
        verdict.Action = "rejected";
        break;
      case WormAction::Discard:
        verdict.Do = Reply::Discard;
        verdict.Action = "discarded";
        break;
      case WormAction::Hold:
        verdict.Do = Reply::Hold;
        verdict.Action = "held";
        break;
    }
    return verdict;
  }
  if (findings.TooLarge || !findings.Report.Failures.empty()) {
    const std::string why = WhatWasNotRead(findings);
    if (settings.OnUnsure == UnsureAction::Defer) {
      Verdict verdict = Deferred("Message could not be checked for the Tarvix worm (" + why + "), try again later");
      verdict.Outcome = "FAILED TO READ";
      verdict.Details = why;
      return verdict;
    }
    Verdict verdict;
    verdict.Outcome = "FAILED TO READ";
    verdict.Details = why;
    verdict.Field = PrintableText("not checked whole: " + why, kMostText);
    verdict.Action = "delivered unchecked";
    return verdict;
  }
  Verdict verdict;
  // Without this, clean mail gets no field at all and stays a plain accept with Outcome CLEAN.
  if (settings.CheckedHeader) verdict.Field = "clean";
  return verdict;
}
