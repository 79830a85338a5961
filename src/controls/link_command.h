// The browser fallback's command line: the open command registered for web
// pages, cut at its placeholder, then a blank and the address.
#pragma once

#include <cstddef>

// Tells whether a byte is the lead byte of a double-byte character in the
// system code page. Under a single-byte code page it is always false.
using LeadBytePredicate = bool (*)(unsigned char byte);

// Turns the open command in `buffer` (`size` bytes, NUL-terminated) into the
// command line, in place. The cut is at the first "%1" in quotes that begins
// on a character's first byte, else at the first bare %1, else nowhere;
// everything from the cut on is dropped. Returns false, with the buffer as it
// was, when the command line and its NUL would not fit in `size` bytes.
bool MakeLinkCommand(char* buffer, std::size_t size, const char* url, LeadBytePredicate isLeadByte);
