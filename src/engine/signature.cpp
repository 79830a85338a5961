/*
 * Recognises the worm's two files with tests ordered from cheapest: a 64-byte header that must
 * start with "MZ" or "[S", the size against two exact sizes, and only then a full read with a CRC
 * over every byte. CheckOpenFileSignature does the reading through platform calls and hands the
 * bytes to CheckWormBytes. That function repeats the header and size tests, so it also judges
 * bytes given directly. CheckFileSignature opens and closes the file around this and folds read
 * failures into clean.
 */
#include "signature.h"

#include <array>

#include "platform.h"

namespace {

// Built at compile time: entry i is i run through eight reflected shift rounds with the polynomial
// 0xEDB88320.
constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t value = i;
    for (int bit = 0; bit < 8; ++bit) value = (value & 1) ? 0xEDB88320u ^ (value >> 1) : value >> 1;
    table[i] = value;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

constexpr uint32_t kHeaderSize = 64;

bool HasWormHeader(const unsigned char* header, uint32_t got) {
  // A file of fewer than 2 bytes cannot carry either header.
  if (got < 2) return false;
  return (header[0] == 'M' && header[1] == 'Z') || (header[0] == '[' && header[1] == 'S');
}

struct Signature {
  uint32_t size;
  uint32_t crc;
  const char* detection;
};

constexpr Signature kSignatures[] = {
    {kProgramSize, kProgramCrc, kProgramDetection},
    {kScriptSize, kScriptCrc, kScriptDetection},
};

// The signature whose size the file has. A size beyond 32 bits is none.
const Signature* SignatureOfSize(uint32_t low, uint32_t high) {
  if (high != 0) return nullptr;
  for (const Signature& signature : kSignatures) {
    // The two sizes differ, so at most one signature matches.
    if (signature.size == low) return &signature;
  }
  return nullptr;
}

}  // namespace

int CheckOpenFileSignature(platform::FileRef file, const char** detectionName) {
  unsigned char header[kHeaderSize];
  uint32_t got = 0;
  if (!platform::ReadInto(file, header, kHeaderSize, &got)) return kCannotRead;
  if (!HasWormHeader(header, got)) return kClean;

  uint32_t low = 0;
  uint32_t high = 0;
  if (!platform::SizeOf(file, &low, &high)) return kCannotRead;
  const Signature* signature = SignatureOfSize(low, high);
  if (signature == nullptr) return kClean;
  if (!platform::Rewind(file)) return kCannotRead;

  // Sized for the larger signature (38912 against 5483 bytes), so either file fits in this stack
  // buffer.
  unsigned char whole[kProgramSize];
  if (!platform::ReadInto(file, whole, signature->size, &got)) return kCannotRead;
  // A file that shrank since its size was read is not the worm.
  if (got != signature->size) return kClean;
  return CheckWormBytes(whole, got, detectionName);
}

int CheckWormBytes(const unsigned char* bytes, uint64_t size, const char** detectionName) {
  // A size above 32 bits leaves a non-zero high half, which matches no signature.
  const Signature* signature = SignatureOfSize(static_cast<uint32_t>(size), static_cast<uint32_t>(size >> 32));
  if (signature == nullptr || !HasWormHeader(bytes, signature->size)) return kClean;
  // The cast cannot overflow, because both signature sizes fit in int32_t.
  if (SignatureCrc(bytes, static_cast<int32_t>(signature->size)) != signature->crc) return kClean;
  *detectionName = signature->detection;
  return kInfected;
}

uint32_t SignatureCrc(const unsigned char* bytes, int32_t length) {
  uint32_t crc = 0xFFFFFFFFu;
  for (int32_t i = 0; i < length; ++i) crc = kCrcTable[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

int CheckFileSignature(const char* path, const char** detectionName) {
  platform::FileRef file = platform::OpenForRead(path);
  if (file == nullptr) return kCannotOpen;
  const int result = CheckOpenFileSignature(file, detectionName);
  platform::Close(file);
  // Read failures become kClean, so callers see only kInfected, kClean or kCannotOpen.
  return result == kCannotRead ? kClean : result;
}
