// Zip archives, read with libarchive: an entry whose stated size is one of
// the worm's two sizes is read (never beyond that size) and given the
// signature rule; a zip inside a zip is followed to a small depth. What a
// hostile archive can cost is bounded: the depth, the bytes read in all and
// the number of entries.
#pragma once

#include <string>

#include "formats/container.h"

// How deep zips inside zips are followed, and what one archive may cost.
constexpr int kMostArchiveDepth = 3;
constexpr size_t kMostNestedArchiveBytes = size_t{64} << 20;
constexpr size_t kMostArchiveBytesRead = size_t{256} << 20;
constexpr int kMostArchiveEntries = 100000;

// The archive in an open file (read from its start, the descriptor's offset
// untouched), or in memory; finds and failures go to `report` with `place`
// extended by the entries' names.
void ScanZipFile(int fd, const InnerPlace& place, ContainerReport* report);
void ScanZipBytes(const std::string& bytes, const InnerPlace& place, ContainerReport* report);
