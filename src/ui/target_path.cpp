/*
 * Takes a browsed folder as the scan target, and flags paths that may have been cut.
 */
#include "target_path.h"

#include <cstring>

bool TakeTargetPath(const char* chosen, char (&target)[kTargetPathSize]) {
  if (std::strlen(chosen) <= 2) return false;
  std::strncpy(target, chosen, kTargetPathSize);
  return true;
}

bool MayBeCutShort(const char* path, size_t limit) {
  constexpr size_t kLongestCharacter = 4;
  size_t length = 0;
  while (length < limit && path[length] != '\0') ++length;
  // With a limit of 260, a length of 256 or more counts as possibly cut; a path with no NUL within
  // the limit counts its length as the limit.
  return length + kLongestCharacter >= limit;
}
