// Backslash rules for 8-bit paths in a code page that may have double-byte
// characters, whose trail byte can be 0x5C, the backslash.
#pragma once

#include <cstddef>
#include <string>

using LeadByteTest = bool (*)(unsigned char byte);

// Whether the last byte is a backslash of its own, not a trail byte.
bool EndsWithBackslash(const char* path, size_t length, LeadByteTest isLeadByte);

// The path without one trailing backslash, if it has one.
std::string WithoutTrailingBackslash(const char* path, LeadByteTest isLeadByte);

// folder + "\" + name, with no backslash added after one already there.
std::string PathInFolder(const std::string& folder, const char* name, LeadByteTest isLeadByte);
