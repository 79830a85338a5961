// Stand-ins for the worm's files, made at test time: a buffer of the exact
// size with the worm's header and four bytes solved so that the checksum
// (CRC-32/JAMCRC) comes out at the wanted value. Never a real sample.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fixture {

// `size` bytes: `header` first, filler from `seed`, and the four bytes at
// `offset` (after the header, at most size - 4) solved for `wantedCrc`.
std::string MakeChecksummedBytes(size_t size, const std::string& header, uint32_t wantedCrc, size_t offset,
                                 uint32_t seed);

// The worm's program file (38912 bytes, "MZ" unless told) and its mIRC
// script (5483 bytes, "[S" unless told). Different seeds give different
// contents with the same signature.
std::string InfectedProgram(const std::string& header = "MZ", uint32_t seed = 1);
std::string InfectedScript(const std::string& header = "[S", uint32_t seed = 1);

}  // namespace fixture
