// What a message would cost GMime's parser, counted in one pass over its
// lines before it is parsed. The parser builds every part and every header
// line in memory (a message of a million empty parts took 1.3 GB), so a
// message past these bounds is refused for the cost of reading it once.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <string>
#include <string_view>

// Parts (boundary lines of the boundaries its headers declare) and header
// lines (of the message, its parts and the messages inside it), counted per
// message of an mbox.
constexpr int kMostMessageParts = 5000;
constexpr int kMostHeaderLines = 50000;

struct MessageCost {
  bool Stopped = false;   // a stop was asked for: nothing was judged
  int MessageNumber = 0;  // of the message past a bound (1 in a file of one message)
  std::string Why;        // empty while every message is within the bounds
};

// Counts the messages in `fd` from `begin` up to `end` (-1: its end), read
// with pread, or in `bytes`. `stop`, when not null, is looked at between reads.
MessageCost CountMessageCost(int fd, off_t begin, off_t end, bool mbox, const std::atomic<int>* stop);
MessageCost CountMessageCost(std::string_view bytes, bool mbox);
