// The worm's two files, recognised by header, exact size and checksum.
#pragma once

#include <cstdint>

constexpr uint32_t kProgramSize = 38912;
constexpr uint32_t kProgramCrc = 0x041A5E81;
constexpr uint32_t kScriptSize = 5483;
constexpr uint32_t kScriptCrc = 0x260334C8;

constexpr const char kProgramDetection[] = "infected Tarvix";
constexpr const char kScriptDetection[] = "infected Tarvix(mIRC)";

// CheckFileSignature's results.
constexpr int kClean = 0;
constexpr int kInfected = 1;
constexpr int kCannotOpen = INT32_MIN;

// CRC-32/JAMCRC: the reflected CRC-32 of 0xEDB88320, preset 0xFFFFFFFF, no
// final inversion. A length of 0 or less gives 0xFFFFFFFF.
uint32_t SignatureCrc(const unsigned char* bytes, int32_t length);

// Returns kInfected (and sets *detectionName to one of the two names above),
// kClean, or kCannotOpen. *detectionName is left alone unless infected. The
// file is closed again before this returns.
int CheckFileSignature(const char* path, const char** detectionName);
