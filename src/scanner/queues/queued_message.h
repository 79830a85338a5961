// A message waiting in a mail system's queue, as the queue's files hold it:
// its envelope beside the message itself.
#pragma once

#include <string>
#include <vector>

struct QueuedMessage {
  std::string Sender;  // empty for the null sender <>
  std::vector<std::string> Recipients;
  std::string Bytes;  // header and body, lines ended by "\n"
  bool Held = false;  // on hold already (Postfix's hold queue, Exim's frozen)
};
