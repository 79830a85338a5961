#include "target_path.h"

#include <cstring>

bool TakeTargetPath(const char* chosen, char (&target)[kTargetPathSize]) {
  if (std::strlen(chosen) <= 2) return false;
  std::strncpy(target, chosen, kTargetPathSize);
  return true;
}
