#include "command_line.h"

#include <cstdlib>
#include <cstring>

namespace {

bool IsWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads one argument from `in` into `out`; returns the read position after it.
// Neither position moves past the line's NUL, and no rule writes more bytes
// than it reads, so `out` stays inside the character area.
const char* ReadArgument(const char* in, char*& out, LeadByteTest isLeadByte) {
  bool quoted = false;
  for (;;) {
    int backslashes = 0;
    while (*in == '\\') {
      ++backslashes;
      ++in;
    }
    bool copy = true;
    if (*in == '"') {
      if (backslashes % 2 == 0) {
        copy = false;
        if (quoted && in[1] == '"') {
          ++in;  // a doubled quote mark inside a quoted part is one quote mark
          copy = true;
        } else {
          quoted = !quoted;
        }
      }
      backslashes /= 2;
    }
    while (backslashes-- > 0) *out++ = '\\';
    if (*in == '\0' || (!quoted && IsWhiteSpace(*in))) return in;
    if (copy) {
      const bool lead = isLeadByte(static_cast<unsigned char>(*in));
      *out++ = *in;
      if (lead && in[1] != '\0') *out++ = *++in;  // a trail byte is never special
    }
    ++in;
  }
}

}  // namespace

bool NoLeadBytes(unsigned char) { return false; }

void LowercaseAsciiInPlace(char* line, LeadByteTest isLeadByte) {
  for (char* p = line; *p != '\0'; ++p) {
    if (isLeadByte(static_cast<unsigned char>(*p))) {
      if (p[1] == '\0') break;
      ++p;
    } else if (*p >= 'A' && *p <= 'Z') {
      *p = static_cast<char>(*p - 'A' + 'a');
    }
  }
}

int CountArgumentSlots(const char* line) {
  int slots = 2;
  for (const char* p = line; *p != '\0';) {
    if (IsWhiteSpace(*p)) {
      ++slots;
      while (IsWhiteSpace(*p)) ++p;
    } else {
      ++p;
    }
  }
  return slots;
}

char** SplitArguments(const char* line, LeadByteTest isLeadByte, int* count) {
  *count = 0;
  const int slots = CountArgumentSlots(line);
  const size_t entriesSize = static_cast<size_t>(slots) * sizeof(char*);
  void* block = std::malloc(entriesSize + std::strlen(line) + 1);
  if (block == nullptr) return nullptr;

  char** entries = static_cast<char**>(block);
  char* out = static_cast<char*>(block) + entriesSize;
  const char* in = line;
  int found = 0;
  while (found < slots - 1) {
    entries[found] = out;
    while (IsWhiteSpace(*in)) ++in;
    if (*in == '\0') break;
    in = ReadArgument(in, out, isLeadByte);
    *out++ = '\0';
    ++found;
  }
  entries[found] = nullptr;
  *count = found;
  return entries;
}
