// A zip's central directory, walked before libarchive reads it: libarchive
// reads the whole directory into memory before the first entry, so its
// records are counted here first, in a window of constant size, and a zip
// with more than the allowed entries is refused before it costs anything.
// The walk also notes the entries whose Unix mode says "symbolic link":
// Windows extractors ignore those bits and write the data as a file, so the
// reader must see such an entry as a regular file too.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <vector>

#include "formats/read_at.h"

struct ZipDirectoryPlan {
  bool TooManyEntries = false;
  // Offsets of the byte that holds the file-type bits of a symbolic link's
  // mode; to be read as a regular file's (see MakeRegular).
  std::vector<uint64_t> LinkTypeBytes;
};

// The plan for a zip of `size` bytes; a file without an end-of-directory
// record (no zip, or one read as a stream) has an empty plan.
ZipDirectoryPlan PlanZipDirectory(const ReadAt& read, uint64_t size, uint64_t mostEntries);

// Rewrites the bytes of a block read at `offset` as the plan says.
void ApplyZipPlan(const ZipDirectoryPlan& plan, uint64_t offset, unsigned char* block, size_t size);
