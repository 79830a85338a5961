/*
 * Tells SYSTEM.DAT apart by name first, then by its first four bytes, read with pread at offset 0
 * so the descriptor's position is untouched.
 */
#include "registry/nine_x_registry.h"

#include <unistd.h>

#include <cstring>

#include "registry/registry_names.h"
#include "walk/descriptor.h"
#include "walk/file_check.h"

bool IsNineXRegistry(int folder, const char* name) {
  if (!IsNineXRegistryName(name)) return false;
  const Descriptor file(OpenInFolder(folder, name));
  char magic[4];
  return file.Get() >= 0 && pread(file.Get(), magic, sizeof magic, 0) == sizeof magic &&
         std::memcmp(magic, "CREG", sizeof magic) == 0;
}
