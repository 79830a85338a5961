#include "infected_fixture.h"

#include "engine/signature.h"

namespace fixture {

namespace {

// A CRC of its own, bit by bit, so that the fixtures do not take the
// engine's table on trust.
uint32_t Step(uint32_t crc) { return (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1; }

uint32_t ByteStep(uint32_t crc, unsigned char byte) {
  crc ^= byte;
  for (int bit = 0; bit < 8; ++bit) crc = Step(crc);
  return crc;
}

// Undoes ByteStep: the bit shifted out is found again from the top bit,
// since the polynomial's top bit is set.
uint32_t UnByteStep(uint32_t crc, unsigned char byte) {
  for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? ((crc ^ 0xEDB88320u) << 1) | 1 : crc << 1;
  return crc ^ byte;
}

uint32_t Run(uint32_t crc, const std::string& bytes, size_t begin, size_t end) {
  for (size_t i = begin; i < end; ++i) crc = ByteStep(crc, static_cast<unsigned char>(bytes[i]));
  return crc;
}

}  // namespace

std::string MakeChecksummedBytes(size_t size, const std::string& header, uint32_t wantedCrc, size_t offset,
                                 uint32_t seed) {
  std::string bytes(size, '\0');
  uint32_t state = seed * 2654435761u + 1;
  for (char& c : bytes) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  bytes.replace(0, header.size(), header);

  // The register wanted just after the four bytes, found backwards from the
  // end; the register just before them, found forwards from the start.
  uint32_t after = wantedCrc;
  for (size_t i = size; i > offset + 4; --i) after = UnByteStep(after, static_cast<unsigned char>(bytes[i - 1]));
  const uint32_t before = Run(0xFFFFFFFFu, bytes, 0, offset);

  // Four bytes w step the register from r to F(r ^ w), where F is four
  // zero-byte steps; so w = F^-1(after) ^ before.
  uint32_t unstepped = after;
  for (int i = 0; i < 4; ++i) unstepped = UnByteStep(unstepped, 0);
  const uint32_t word = unstepped ^ before;
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>(word >> (8 * i));
  return bytes;
}

std::string InfectedProgram(const std::string& header, uint32_t seed) {
  return MakeChecksummedBytes(kProgramSize, header, kProgramCrc, 100, seed);
}

std::string InfectedScript(const std::string& header, uint32_t seed) {
  return MakeChecksummedBytes(kScriptSize, header, kScriptCrc, 100, seed);
}

}  // namespace fixture
