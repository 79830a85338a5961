/*
 * Checks that fixture::MakeChecksummedBytes builds bytes of a given size and two-byte header whose
 * checksum lands on a wanted value. The check runs both the engine's SignatureCrc and zlib's
 * complemented CRC-32. It also checks that InfectedProgram varies with its seed while keeping the
 * program checksum.
 */
#include "infected_fixture.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "engine/signature.h"

namespace {

// SignatureCrc must equal zlib's CRC-32 with every bit flipped.
uint32_t ZlibJamCrc(const std::string& bytes) {
  return ~static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

uint32_t EngineCrc(const std::string& bytes) {
  return SignatureCrc(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int32_t>(bytes.size()));
}

struct FixtureCase {
  size_t size;
  const char* header;
  uint32_t crc;
  size_t offset;
};

TEST(InfectedFixture, LandsOnTheWantedChecksum) {
  // Offsets run from 2, just past the header, up to size − 4, as in the 6-byte case.
  const FixtureCase cases[] = {
      {kProgramSize, "MZ", kProgramCrc, 100},
      {kProgramSize, "[S", kProgramCrc, 2},
      {kScriptSize, "[S", kScriptCrc, kScriptSize - 4},
      {kScriptSize, "MZ", kScriptCrc, 64},
      {16, "MZ", 0x12345678, 5},
      {6, "[S", 0, 2},
  };
  for (const FixtureCase& c : cases) {
    const std::string bytes = fixture::MakeChecksummedBytes(c.size, c.header, c.crc, c.offset, 7);
    ASSERT_EQ(bytes.size(), c.size);
    EXPECT_EQ(bytes.substr(0, 2), c.header);
    EXPECT_EQ(EngineCrc(bytes), c.crc) << c.size << " at " << c.offset;
    EXPECT_EQ(ZlibJamCrc(bytes), c.crc) << c.size << " at " << c.offset;
  }
}

TEST(InfectedFixture, SeedsGiveDifferentFilesOfOneSignature) {
  const std::string first = fixture::InfectedProgram("MZ", 1);
  const std::string second = fixture::InfectedProgram("MZ", 2);
  EXPECT_NE(first, second);
  EXPECT_EQ(ZlibJamCrc(first), kProgramCrc);
  EXPECT_EQ(ZlibJamCrc(second), kProgramCrc);
  EXPECT_EQ(ZlibJamCrc(fixture::InfectedScript()), kScriptCrc);
  EXPECT_EQ(fixture::InfectedScript().size(), kScriptSize);
}

}  // namespace
