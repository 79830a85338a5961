// A 7z's header, sized before libarchive reads it: libarchive reads the
// whole header, every entry's name, times and attributes, into memory when
// the archive is opened (a 7z of a million empty files, 500 KB on disk, took
// 117 MB), before the entry bound can apply. The header is usually packed
// itself; the sizes it unpacks to are stated in front of it, so the header's
// size is known from a few bytes, without unpacking anything.
#pragma once

#include <cstdint>

#include "formats/read_at.h"

// The most a 7z's header may unpack to: room for 100,000 entries with long
// names, and for libarchive about four times as much memory.
constexpr uint64_t kMostSevenZipHeader = uint64_t{32} << 20;

// The size the header of the 7z of `size` bytes unpacks to, as stated in
// front of it: 0 for anything else, and for a 7z whose header cannot be
// made out (libarchive then says what is wrong with it).
uint64_t SevenZipHeaderSize(const ReadAt& read, uint64_t size);
