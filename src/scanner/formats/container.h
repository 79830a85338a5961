// Files that can hold copies of the worm inside them: Internet messages,
// mbox mailboxes and zip archives. What the scanner found inside one, and
// where, for the record.
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

struct ContainerSettings {
  bool Mail = false;      // messages and mbox mailboxes
  bool Archives = false;  // archives and compressed files, also inside messages
  // Raised (not zero) when the run is to stop: a parse then ends within a moment.
  const std::atomic<int>* Stop = nullptr;
};

enum class ContainerKind { None, Message, Mbox, Archive };

// How many bytes of a file's start SniffContainer wants to see.
constexpr size_t kSniffSize = 4096;

// What a file is, judged by its first bytes (the whole file when it is
// shorter than kSniffSize): an mbox begins with a "From " line as mail
// programs write it (a sender and a date), a message with a header block as
// GMime reads one (see header_field.h: it begins with a header field, and
// among its fields up to an empty line is one that messages carry), an
// archive by its magic number (see archive_magic.h), or an ISO image by
// `isoMark`, the bytes at kIsoMarkAt (none in a shorter file), unless it
// begins as a message does. Text that GMime would not read as a message is
// none of these. Kinds that are not asked for are None.
ContainerKind SniffContainer(std::string_view head, const ContainerSettings& settings, std::string_view isoMark = {});

// Where inside a file: the message (its number in an mbox, its Message-ID),
// the attachment, the archive entries (outer first); or the value of a
// registry hive.
struct InnerPlace {
  int MessageNumber = 0;  // from 1 in an mbox; 0 for a file that is one message
  std::string MessageId;
  std::string Attachment;
  std::vector<std::string> Entries;
  std::string RegistryKey;  // from the hive's root, parts separated by backslashes
  std::string RegistryValue;
};

// "message 2 <id@host>, attachment files.zip, entry setup.exe", or "key
// Microsoft\Windows\CurrentVersion\Run, value NAME" (only the parts there are).
std::string DescribePlace(const InnerPlace& place);

struct InnerFind {
  InnerPlace Place;
  const char* Detection = nullptr;
};

struct InnerFailure {
  InnerPlace Place;
  std::string Why;
};

// What one file may cost in all, counted across its attachments, archives
// and nesting levels: the bytes decoded and read from archives.
constexpr size_t kMostBytesReadInside = size_t{256} << 20;

struct ReadBudget {
  size_t Spent = 0;
  bool Exhausted = false;  // once said, by whoever met it first
  const std::atomic<int>* Stop = nullptr;
  bool Stopped() const { return Stop != nullptr && Stop->load() != 0; }
  size_t Left() const { return Spent < kMostBytesReadInside ? kMostBytesReadInside - Spent : 0; }
  // True the first time the budget is found spent: that finder says so.
  bool FirstSpent() {
    if (Exhausted || Spent < kMostBytesReadInside) return false;
    Exhausted = true;
    return true;
  }
};

struct ContainerReport {
  std::vector<InnerFind> Finds;
  std::vector<InnerFailure> Failures;
  // What in a message could have been the worm: decoded parts of one of its
  // sizes, archives, uuencoded blocks. A pass that spares a message its
  // parse is held to there being none (message_fast_pass.h).
  int Candidates = 0;
};
