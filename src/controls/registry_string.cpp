/*
 * Makes sure a registry string read into a fixed buffer ends with a NUL.
 */
#include "registry_string.h"

#include <cstring>

bool TerminateRegistryString(char* value, std::size_t capacity, std::size_t size) {
  // Only bytes inside the buffer are searched, as size may exceed capacity.
  const std::size_t read = size < capacity ? size : capacity;
  if (std::memchr(value, '\0', read) != nullptr) return true;
  if (size >= capacity) return false;
  value[size] = '\0';
  return true;
}
