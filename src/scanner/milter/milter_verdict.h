// What the milter answers for one message, from what was found in it: the
// SMTP reply, the header field, and the words of its record line.
#pragma once

#include <string>

#include "formats/container.h"
#include "milter/milter_settings.h"

// What was found in a message, or why it was not looked at.
struct MessageFindings {
  const char* Whole = nullptr;  // the message as a whole is the worm's file
  ContainerReport Report;
  bool TooLarge = false;      // past kMostOneInput: not looked at
  std::string FilterFailure;  // the filter's own failure: not looked at
};

enum class Reply { Accept, Reject, Discard, Hold, Defer };

// The name of the header field the filter adds; one a sender wrote is
// removed whenever it adds its own.
constexpr char kCheckedField[] = "X-Tarvix-Scan";

struct Verdict {
  Reply Do = Reply::Accept;
  std::string Code;               // "550" or "451" for Reject and Defer
  std::string Status;             // "5.7.1" or "4.7.1"
  std::string Text;               // the reply's text, or Hold's reason
  std::string Field;              // the value of kCheckedField to add; empty: none
  const char* Outcome = "CLEAN";  // "FOUND", "FAILED TO READ", "FILTER FAILED"
  const char* Action = "accepted";
  std::string Details;  // what was found or not read, or the failure, whole
};

Verdict DecideVerdict(const MessageFindings& findings, const MilterSettings& settings);

// `text` fit for an SMTP reply and a header field: printable ASCII, with
// anything else (and '%', which libmilter's replies treat as a format)
// shown as '?', at most `most` characters.
std::string PrintableText(const std::string& text, size_t most);
