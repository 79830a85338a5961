#include "registry_string.h"

bool TerminateRegistryString(char* value, std::size_t capacity, std::size_t size) {
  if (size > 0 && value[size - 1] == '\0') return true;
  if (size >= capacity) return false;
  value[size] = '\0';
  return true;
}
