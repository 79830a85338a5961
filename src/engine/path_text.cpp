#include "path_text.h"

#include <cstring>

bool EndsWithSeparator(const char* path, size_t length, char separator, LeadByteTest isLeadByte) {
  if (length == 0 || path[length - 1] != separator) return false;
  // Step over whole characters from the start: the last byte stands alone
  // only if a character begins there.
  size_t at = 0;
  while (at < length - 1) at += isLeadByte(static_cast<unsigned char>(path[at])) ? 2 : 1;
  return at == length - 1;
}

std::string WithoutTrailingSeparator(const char* path, char separator, LeadByteTest isLeadByte) {
  const size_t length = std::strlen(path);
  return std::string(path, EndsWithSeparator(path, length, separator, isLeadByte) ? length - 1 : length);
}

std::string PathInFolder(const std::string& folder, const char* name, LeadByteTest isLeadByte) {
  std::string path = folder;
  if (!EndsWithBackslash(folder.c_str(), folder.size(), isLeadByte)) path += '\\';
  path += name;
  return path;
}
