// The native scanner's machine-readable output (--json): one JSON object per
// line (JSON Lines) for each infected file or failure, and a summary object
// at the end. Pure formatting: the caller writes the lines.
//
// A path that is not valid UTF-8 cannot be a JSON string as it is: "path"
// then holds it with each invalid byte sequence replaced by U+FFFD (for
// people), and "path_base64" holds its exact bytes (standard alphabet,
// padded), so that no name is lost.
#pragma once

#include <optional>
#include <string>
#include <vector>

// Where inside a file a copy was found (--mail, --archives).
struct JsonPlace {
  int MessageNumber = 0;  // in an mbox, from 1; 0: none
  std::string MessageId;
  std::string Attachment;
  std::vector<std::string> Entries;  // archive entries, outer first
  std::string RegistryKey;           // a value of a registry hive: its key
  std::string RegistryValue;         // and its name
};

// One infected file or one failure.
struct JsonFinding {
  std::string Path;                 // raw bytes: may be invalid UTF-8, may hold control bytes
  std::string Outcome;              // "DELETED", "FOUND", "FAILED TO DELETE", "FAILED TO OPEN", "FAILED TO READ"
  const char* Detection = nullptr;  // "infected Tarvix" / "infected Tarvix(mIRC)", or null
  std::string Error;                // the error text of a failure, empty otherwise
  std::optional<JsonPlace> Inside;  // for a copy inside a message or an archive
};

// The totals of a run, written last.
struct JsonSummary {
  int Scanned = 0, Infected = 0, Removed = 0, OpenFailures = 0, DeleteFailures = 0, MountsPassedOver = 0;
  double Seconds = 0;
  bool DryRun = false;
  bool Interrupted = false;
  int ExitStatus = 0;
};

// {"type":"file","path":...,["path_base64":...,]"outcome":...,["detection":...,]["error":...]} and "\n";
// a copy inside a file adds ["message_number":N,]["message_id":...,]["attachment":...,]["archive_entries":[...]]
// and a value of a registry hive ["registry_key":...,"registry_value":...]
// (names there are shown as UTF-8, a byte that is not replaced by U+FFFD).
std::string JsonFindingLine(const JsonFinding& finding);
// One message the milter judged: its queue id, envelope sender and
// recipients, "CLEAN", "FOUND", "FAILED TO READ" or "FILTER FAILED", what
// was done with it, and the copies found and parts not read inside it.
struct JsonMessage {
  std::string QueueId;
  std::string Sender;
  std::vector<std::string> Recipients;
  std::string Outcome;
  std::string Action;
  std::vector<JsonFinding> Findings;  // their paths unused
};

// {"type":"message","queue_id":...,"sender":...,"recipients":[...],"outcome":...,"action":...,
//  "findings":[{"outcome":...,["detection":...,]["error":...,] and the place's keys as above}]} and "\n".
std::string JsonMessageLine(const JsonMessage& message);
// {"type":"summary","scanned":N,"infected":N,"removed":N,"open_failures":N,"delete_failures":N,
//  "mounts_passed_over":N,"seconds":F,"dry_run":B,"interrupted":B,"exit_status":N} and "\n".
// Seconds are rounded to the millisecond.
std::string JsonSummaryLine(const JsonSummary& summary);

// `bytes` in base64 (RFC 4648, standard alphabet, padded).
std::string Base64(const std::string& bytes);
