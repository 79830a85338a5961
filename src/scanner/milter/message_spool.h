// One message as the mail server hands it over, kept for its judgement:
// in memory while it is small, then in a private temporary file (O_TMPFILE,
// unlinked from the start, so it goes whatever happens), so that a session
// holds little memory whatever the message's size.
#pragma once

#include <string>
#include <string_view>

#include "formats/container.h"

// Held in memory up to this; a larger message moves to the file.
constexpr size_t kKeptInMemory = size_t{4} << 20;

class MessageSpool {
 public:
  // `folder` holds the temporary files and must outlive the spool.
  explicit MessageSpool(const std::string& folder) : folder_(folder) {}
  ~MessageSpool();
  MessageSpool(const MessageSpool&) = delete;
  MessageSpool& operator=(const MessageSpool&) = delete;

  // Keeps more of the message. Past kMostOneInput nothing more is kept and
  // the message is too large. False, with errno, when it could not be kept.
  bool Add(std::string_view bytes);
  bool TooLarge() const { return tooLarge_; }
  // Judges what was kept as --stdin judges its input: the detection of the
  // whole, or null, with the finds inside on `report`. False, with errno,
  // when the file could not be read.
  bool Scan(ContainerReport* report, const char** whole);
  // Empty again, for the next message.
  void Clear();

 private:
  const std::string& folder_;
  std::string memory_;
  int fd_ = -1;
  size_t size_ = 0;
  bool tooLarge_ = false;
};

// Whether a private temporary file can be made in `folder`; false, with
// errno, when not.
bool CanSpoolIn(const std::string& folder);
