// Postfix's queue files: records of a type byte, a length in 7-bit groups
// (low group first, the high bit set on all but the last) and the data. The
// envelope comes first (the sender 'S', recipients 'R'), then the message
// between the content record 'M' and the extracted record 'X' as lines
// ('N', or 'L' for a part of a long line that goes on in the next record),
// then recipients taken from the header ('R') and the end 'E'. A pointer
// record 'p' sends the reader to another offset of the file (0: nowhere),
// as Postfix's own readers follow it.
#pragma once

#include <string>
#include <string_view>

#include "queues/queued_message.h"

// Whether `head`, a file's first bytes, begins as a queue file does: with
// cleanup's size record 'C' or postdrop's arrival time 'T', whole, of digits
// and spaces.
bool BeginsAsPostfixQueueFile(std::string_view head);

// The message and envelope that queue file `file` (its bytes, whole) holds.
// False, with the reason, when its records lie about their lengths, end
// before the end record, or break the order above.
bool ReadPostfixQueueFile(std::string_view file, QueuedMessage* message, std::string* why);
