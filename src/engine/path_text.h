// Backslash rules for 8-bit paths in a code page that may have double-byte
// characters, whose trail byte can be 0x5C, the backslash.
#pragma once

#include <cstddef>
#include <string>

#include "lead_byte.h"

// Whether the last byte is `separator` on its own, not a trail byte.
bool EndsWithSeparator(const char* path, size_t length, char separator, LeadByteTest isLeadByte);
inline bool EndsWithBackslash(const char* path, size_t length, LeadByteTest isLeadByte) {
  return EndsWithSeparator(path, length, '\\', isLeadByte);
}

// The path without one trailing separator, if it has one.
std::string WithoutTrailingSeparator(const char* path, char separator, LeadByteTest isLeadByte);

// folder + "\" + name, with no backslash added after one already there.
std::string PathInFolder(const std::string& folder, const char* name, LeadByteTest isLeadByte);
