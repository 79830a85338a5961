// The messages of an mbox as byte ranges of the file, so that one can be cut
// out with every other byte left as it was. A message begins at a "From "
// line as mail programs write it (see IsEnvelopeLine) at the start of the
// file or after an empty line, the line every mail program puts between
// messages; it ends where the next begins, or at the end of the file. Body
// lines that only begin with "From " (quoted as ">From " by careful writers,
// or prose) never part a message; but since lax readers (Python's mailbox,
// formail) part one at any line that begins "From ", a message holding such
// a line is marked: where it ends is in doubt, and it is not to be cut.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string_view>

struct MboxMessage {
  int Number = 0;       // from 1
  off_t Begin = 0;      // its "From " line
  off_t End = 0;        // the next message's "From " line, or the end of the file
  off_t HeadersAt = 0;  // after its "From " line
  // A line in it, other than its first, begins "From ": mail programs
  // disagree about where it ends.
  bool InDoubt = false;
};

// The mbox is read in blocks into a buffer of this size, which keeps the
// message being read while it leaves a quarter free for the next read: a
// message up to kMostMboxMessageHeld bytes is handed over with its bytes, so
// that it costs no read of its own.
constexpr size_t kMboxBuffer = size_t{1} << 20;
constexpr size_t kMostMboxMessageHeld = kMboxBuffer / 4 * 3;

// Calls `each` for every message of the mbox in `fd` (read with pread, from
// its start to its end as it is now) until `each` returns false. Bytes before
// the first message belong to none. False, with errno, when a read failed.
bool ForEachMboxMessage(int fd, const std::function<bool(const MboxMessage&)>& each);
// The same, with the message's bytes from Begin to End; empty for a message
// too large to be held, which is to be read from `fd`. The bytes last until
// `each` returns.
bool ForEachMboxMessageRead(int fd, const std::function<bool(const MboxMessage&, std::string_view bytes)>& each);
