// The worm's two files, recognised by header, exact size and checksum.
#pragma once

#include <cstdint>

#include "platform.h"

constexpr uint32_t kProgramSize = 38912;
constexpr uint32_t kProgramCrc = 0x041A5E81;
constexpr uint32_t kScriptSize = 5483;
constexpr uint32_t kScriptCrc = 0x260334C8;

// Only a file of one of the two sizes can be one of the worm's files.
constexpr bool IsSignatureSize(uint64_t size) { return size == kProgramSize || size == kScriptSize; }

// The detection names. A caller receives a pointer to one of these and may
// compare it by address: `inline` makes each one a single object for the
// whole program, not a copy in every file that includes this header.
inline constexpr char kProgramDetection[] = "infected Tarvix";
inline constexpr char kScriptDetection[] = "infected Tarvix(mIRC)";

// CheckFileSignature's results.
constexpr int kClean = 0;
constexpr int kInfected = 1;
constexpr int kCannotOpen = INT32_MIN;
// CheckOpenFileSignature's result when the file could not be read to the end
// that its verdict needs.
constexpr int kCannotRead = INT32_MIN + 1;

// CRC-32/JAMCRC: the reflected CRC-32 of 0xEDB88320, preset 0xFFFFFFFF, no
// final inversion. A length of 0 or less gives 0xFFFFFFFF.
uint32_t SignatureCrc(const unsigned char* bytes, int32_t length);

// The signature rule on a file already open for reading at its start: reads
// the header, the size and, when both fit one of the two files, the whole
// file, which CheckWormBytes judges. Returns kInfected (and sets
// *detectionName to one of the two names above), kClean, or kCannotRead when
// a read, the size or the rewind failed. *detectionName is left alone unless
// infected. The caller closes the file.
int CheckOpenFileSignature(platform::FileRef file, const char** detectionName);

// The rule itself, on a whole file's bytes: header, exact size, checksum.
// Returns kInfected (and sets *detectionName) or kClean.
int CheckWormBytes(const unsigned char* bytes, uint64_t size, const char** detectionName);

// Opens the file and applies the rule. Returns kInfected, kClean, or
// kCannotOpen; a file that opens but cannot be read counts as clean. The file
// is closed again before this returns.
int CheckFileSignature(const char* path, const char** detectionName);
