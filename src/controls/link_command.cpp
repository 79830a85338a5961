#include "link_command.h"

#include <cstring>

namespace {

// A search that, like the multibyte C run time's, never lets a match begin
// on the second byte of a double-byte character.
char* FindOnCharacterStart(char* text, const char* pattern, LeadBytePredicate isLeadByte) {
  const std::size_t length = std::strlen(pattern);
  for (char* p = text; *p != '\0';) {
    if (std::strncmp(p, pattern, length) == 0) return p;
    // A lead byte just before the NUL stands alone.
    p += isLeadByte(static_cast<unsigned char>(*p)) && p[1] != '\0' ? 2 : 1;
  }
  return nullptr;
}

}  // namespace

bool MakeLinkCommand(char* buffer, std::size_t size, const char* url, LeadBytePredicate isLeadByte) {
  char* cut = FindOnCharacterStart(buffer, "\"%1\"", isLeadByte);
  if (cut == nullptr) cut = std::strstr(buffer, "%1");
  const std::size_t kept = cut != nullptr ? static_cast<std::size_t>(cut - buffer) : std::strlen(buffer);
  const std::size_t urlLength = std::strlen(url);
  if (size - kept < urlLength + 2) return false;  // the blank, the address and the NUL
  buffer[kept] = ' ';
  std::memcpy(buffer + kept + 1, url, urlLength + 1);
  return true;
}
