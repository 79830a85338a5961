// Archives read with libarchive: zip, 7z, rar, cab, tar and cpio (plain or
// compressed with gzip, bzip2, xz or zstd), ISO images, and single
// compressed files. An entry is what it holds: one of the worm's sizes is
// read to its end, where libarchive compares the stored CRC-32 and size (a
// lie is a failure, never a find), and an entry whose first bytes are an
// archive's is followed, whatever its name, to a small depth. What a
// hostile archive can cost is bounded: the depth, the bytes read in all,
// the number of entries, and (for a zip) the central directory before it
// is read.
#pragma once

#include <string>

#include "formats/container.h"

// How deep archives inside archives are followed, and what one archive may cost.
constexpr int kMostArchiveDepth = 3;
constexpr size_t kMostNestedArchiveBytes = size_t{64} << 20;
constexpr int kMostArchiveEntries = 100000;

// The archive in an open file (read from its start, the descriptor's offset
// untouched), or in memory; finds and failures go to `report` with `place`
// extended by the entries' names. The bytes read count against `budget`
// (kMostBytesReadInside in all); a stop it carries ends the reading.
void ScanArchiveFile(int fd, const InnerPlace& place, ContainerReport* report, ReadBudget* budget);
void ScanArchiveBytes(std::string bytes, const InnerPlace& place, ContainerReport* report, ReadBudget* budget);
