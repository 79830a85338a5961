// Archives and compressed files known by their first bytes, never by their
// names: zip, 7z, rar, cab, tar (ustar), cpio, and gzip, bzip2, xz or zstd
// compression (a compressed tar, or one compressed file). An ISO image is
// known by its volume descriptor, 32 KiB in.
#pragma once

#include <cstddef>
#include <string_view>

// How many first bytes IsArchiveStart looks at (the tar magic lies at 257).
constexpr size_t kArchiveHeadSize = 512;
// Where an ISO image's first volume descriptor says "CD001".
constexpr size_t kIsoMarkAt = 32769;

bool IsArchiveStart(std::string_view head);
// `mark`: the 5 bytes at kIsoMarkAt.
bool IsIsoMark(std::string_view mark);
// An archive's whole bytes, or their start: by its first bytes, or an ISO
// image by its mark (when the bytes reach it).
bool IsArchive(std::string_view bytes);
// Whether an ISO image may begin with these first kArchiveHeadSize bytes:
// its system area is zeros, unless it boots.
bool MayBeIsoStart(std::string_view head);
