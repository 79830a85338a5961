/*
 * Checks the worm signature rule three ways: on bytes in memory, on a file opened by path, and on
 * an already open file. The file-based tests run against the fake platform, which holds the file
 * bytes, injects failures and counts open handles. One shared case table is fed to the path-based
 * and in-memory checks, so both must agree. The failure tests then show that the path-based check
 * reports every read problem as clean, while the open-file check returns kCannotRead.
 */
#include "engine/signature.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "fake_platform.h"
#include "infected_fixture.h"

namespace {

const unsigned char* Bytes(const std::string& text) { return reinterpret_cast<const unsigned char*>(text.data()); }

TEST(SignatureCrc, CatalogueValues) {
  const std::string digits = "123456789";
  EXPECT_EQ(SignatureCrc(Bytes(digits), 9), 0x340BC6D9u);
  // A zero or negative length reads no bytes, so the all-ones starting value comes back unchanged.
  // INT32_MIN, which cannot be negated, is included.
  EXPECT_EQ(SignatureCrc(Bytes(digits), 0), 0xFFFFFFFFu);
  EXPECT_EQ(SignatureCrc(Bytes(digits), -5), 0xFFFFFFFFu);
  EXPECT_EQ(SignatureCrc(Bytes(digits), INT32_MIN), 0xFFFFFFFFu);
}

TEST(SignatureCrc, IsTheComplementOfZlibCrc32) {
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes += static_cast<char>(i * 37 + (i >> 3));
  for (int length : {1, 2, 255, 256, 1000}) {
    // zlib's crc32 with seed 0 applies its final inversion, so SignatureCrc equals its complement:
    // the same register without that last step.
    const uint32_t zlib = static_cast<uint32_t>(crc32(0, Bytes(bytes), static_cast<uInt>(length)));
    EXPECT_EQ(SignatureCrc(Bytes(bytes), length), ~zlib) << "length " << length;
  }
}

struct DetectCase {
  const char* what;
  std::string bytes;
  int result;
  // Compared with EXPECT_STREQ against a sentinel, so a clean verdict must leave the caller's
  // pointer alone.
  const char* detection;  // null: the caller's variable stays as it was
};

// Either header goes with either kind: the size and checksum pair alone picks the detection name.
// The lowercase "mz", the swapped size and checksum pairs, and sizes off by one all come out
// clean.
std::vector<DetectCase> DetectCases() {
  using fixture::MakeChecksummedBytes;
  std::vector<DetectCase> cases = {
      {"program, MZ", fixture::InfectedProgram("MZ"), kInfected, kProgramDetection},
      {"program, [S", fixture::InfectedProgram("[S"), kInfected, kProgramDetection},
      {"script, [S", fixture::InfectedScript("[S"), kInfected, kScriptDetection},
      {"script, MZ", fixture::InfectedScript("MZ"), kInfected, kScriptDetection},
      {"other header", MakeChecksummedBytes(kProgramSize, "PK", kProgramCrc, 100, 1), kClean, nullptr},
      {"header case", MakeChecksummedBytes(kScriptSize, "mz", kScriptCrc, 100, 1), kClean, nullptr},
      {"program size, script checksum", MakeChecksummedBytes(kProgramSize, "MZ", kScriptCrc, 100, 1), kClean, nullptr},
      {"script size, program checksum", MakeChecksummedBytes(kScriptSize, "[S", kProgramCrc, 100, 1), kClean, nullptr},
      {"empty", "", kClean, nullptr},
      {"one byte", "M", kClean, nullptr},
      {"two bytes", "MZ", kClean, nullptr},
  };
  for (const char* header : {"MZ", "[S"}) {
    for (uint32_t size : {kScriptSize - 1, kScriptSize + 1}) {
      cases.push_back({"script size +-1", MakeChecksummedBytes(size, header, kScriptCrc, 100, 1), kClean, nullptr});
    }
    for (uint32_t size : {kProgramSize - 1, kProgramSize + 1}) {
      cases.push_back({"program size +-1", MakeChecksummedBytes(size, header, kProgramCrc, 100, 1), kClean, nullptr});
    }
  }
  // Flipping one bit at each position, from byte 2 to the last byte, must break the match.
  for (size_t at : {size_t{2}, size_t{63}, size_t{64}, size_t{kProgramSize - 1}}) {
    std::string changed = fixture::InfectedProgram();
    changed[at] ^= 0x01;
    cases.push_back({"program with one changed byte", changed, kClean, nullptr});
  }
  std::string changedScript = fixture::InfectedScript();
  changedScript[kScriptSize - 1] ^= 0x80;
  cases.push_back({"script with one changed byte", changedScript, kClean, nullptr});
  return cases;
}

// Each case also checks that every handle is closed and that the file is still there afterwards.
TEST(CheckFileSignature, SignatureTable) {
  const char* const untouched = "untouched";
  for (const DetectCase& c : DetectCases()) {
    fake::Reset();
    fake::AddFile("C:\\f", c.bytes);
    const char* detection = untouched;
    EXPECT_EQ(CheckFileSignature("C:\\f", &detection), c.result) << c.what;
    EXPECT_STREQ(detection, c.detection ? c.detection : untouched) << c.what;
    EXPECT_EQ(fake::OpenFileCount(), 0) << c.what;
    EXPECT_TRUE(fake::FileExists("C:\\f")) << "detection alone removes nothing: " << c.what;
  }
}

// The rule on bytes in memory gives the same verdicts as on a file.
TEST(CheckWormBytes, SignatureTable) {
  const char* const untouched = "untouched";
  for (const DetectCase& c : DetectCases()) {
    const char* detection = untouched;
    const auto* bytes = reinterpret_cast<const unsigned char*>(c.bytes.data());
    EXPECT_EQ(CheckWormBytes(bytes, c.bytes.size(), &detection), c.result) << c.what;
    EXPECT_STREQ(detection, c.detection ? c.detection : untouched) << c.what;
  }
}

TEST(CheckFileSignature, DetectionNamesAreTheWormsTexts) {
  EXPECT_STREQ(kProgramDetection, "infected Tarvix");
  EXPECT_STREQ(kScriptDetection, "infected Tarvix(mIRC)");
  // kCannotOpen has only the top bit set, so it cannot collide with the verdict values.
  EXPECT_EQ(kCannotOpen, static_cast<int>(0x80000000u));
}

// An infected file met with each failure the system can give.
struct FailureCase {
  const char* what;
  void (*arrange)(const std::string& path);
  int result;
};

// The file really is infected. Only the open failure changes the result, and nothing is ever
// reported as detected.
TEST(CheckFileSignature, FailuresOfTheSystem) {
  const FailureCase cases[] = {
      {"cannot open", [](const std::string& p) { fake::FailOn(p, fake::kFailOpen); }, kCannotOpen},
      {"header read fails", [](const std::string& p) { fake::FailReadsFrom(p, 1); }, kClean},
      {"whole read fails", [](const std::string& p) { fake::FailReadsFrom(p, 2); }, kClean},
      {"size beyond 32 bits",
       [](const std::string& p) { fake::SetReportedSize(p, (uint64_t{1} << 32) + kProgramSize); }, kClean},
      {"shorter than its size",
       [](const std::string& p) {
         // The file keeps only a prefix while the reported size claims the full program, so the
         // whole-file read comes up short.
         fake::AddFile(p, fixture::InfectedProgram().substr(0, 38000));
         fake::SetReportedSize(p, kProgramSize);
       },
       kClean},
  };
  for (const FailureCase& c : cases) {
    fake::Reset();
    fake::AddFile("C:\\f", fixture::InfectedProgram());
    c.arrange("C:\\f");
    const char* detection = nullptr;
    EXPECT_EQ(CheckFileSignature("C:\\f", &detection), c.result) << c.what;
    EXPECT_EQ(detection, nullptr) << c.what;
    EXPECT_EQ(fake::OpenFileCount(), 0) << c.what;
  }
}

// The rule on an open file tells a failed read apart from a clean file; the
// path-based test above counts it as clean.
TEST(CheckOpenFileSignature, ReadFailuresAreNotClean) {
  const FailureCase cases[] = {
      {"header read fails", [](const std::string& p) { fake::FailReadsFrom(p, 1); }, kCannotRead},
      {"whole read fails", [](const std::string& p) { fake::FailReadsFrom(p, 2); }, kCannotRead},
      {"readable", [](const std::string&) {}, kInfected},
  };
  for (const FailureCase& c : cases) {
    fake::Reset();
    fake::AddFile("C:\\f", fixture::InfectedProgram());
    c.arrange("C:\\f");
    // The handle is opened here and closed by the test at the end, so CheckOpenFileSignature must
    // not close it itself.
    platform::FileRef file = platform::OpenForRead("C:\\f");
    ASSERT_NE(file, nullptr) << c.what;
    const char* detection = nullptr;
    EXPECT_EQ(CheckOpenFileSignature(file, &detection), c.result) << c.what;
    EXPECT_STREQ(detection, c.result == kInfected ? kProgramDetection : nullptr) << c.what;
    platform::Close(file);
  }
}

TEST(CheckFileSignature, MissingFileCannotBeOpened) {
  fake::Reset();
  const char* detection = nullptr;
  // A missing path gives the same result as a forced open failure.
  EXPECT_EQ(CheckFileSignature("C:\\gone", &detection), kCannotOpen);
}

}  // namespace
