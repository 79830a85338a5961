// Fuzzes the signature test over the in-memory double: files of any size and
// bytes, and near the two signatures (their sizes and one byte either side,
// both headers, checksums solved to the signature's value and then perhaps
// changed), with failing opens and reads and sizes that differ from the
// bytes. Each verdict must be the one that a model of the rule gives, with
// zlib's CRC-32 (complemented) as its checksum; the detection name must be
// written exactly when the file is infected, and no file may be left open.
#include <fuzzer/FuzzedDataProvider.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/signature.h"
#include "fake_platform.h"
#include "infected_fixture.h"

namespace {

const char kPath[] = "C:\\data\\file.bin";

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "signature_fuzz: %s\n", what);
  std::abort();
}

uint32_t ModelCrc(const std::string& bytes, size_t length) {
  return ~static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(length)));
}

struct FileSetup {
  std::string bytes;
  bool openFails = false;
  int failingRead = 0;  // 0: none; n: reads from the nth on fail
  bool hasReportedSize = false;
  uint64_t reportedSize = 0;
};

FileSetup MakeFile(FuzzedDataProvider& data) {
  FileSetup file;
  const uint32_t sizes[] = {kScriptSize - 1,  kScriptSize,  kScriptSize + 1,
                            kProgramSize - 1, kProgramSize, kProgramSize + 1};
  if (data.ConsumeBool()) {
    file.bytes = data.ConsumeRandomLengthString(1024);
  } else {
    const uint32_t size = data.PickValueInArray(sizes);
    const std::string headers[] = {"MZ", "[S", data.ConsumeBytesAsString(2)};
    const std::string header = data.PickValueInArray(headers);
    const uint32_t wanted =
        data.ConsumeBool() ? (size == kProgramSize ? kProgramCrc : kScriptCrc) : data.ConsumeIntegral<uint32_t>();
    const size_t offset = data.ConsumeIntegralInRange<size_t>(2, size - 4);
    file.bytes = fixture::MakeChecksummedBytes(size, header, wanted, offset, data.ConsumeIntegral<uint32_t>());
    const int changes = data.ConsumeIntegralInRange(0, 3);
    for (int i = 0; i < changes; ++i) {
      const size_t at = data.ConsumeIntegralInRange<size_t>(0, size - 1);
      file.bytes[at] = static_cast<char>(data.ConsumeIntegral<uint8_t>());
    }
  }
  file.openFails = data.ConsumeProbability<float>() < 0.05f;
  file.failingRead = data.ConsumeIntegralInRange(0, 3);
  if (data.ConsumeProbability<float>() < 0.2f) {
    file.hasReportedSize = true;
    const uint64_t sizes64[] = {kScriptSize, kProgramSize, (uint64_t{1} << 32) + kScriptSize,
                                (uint64_t{1} << 32) + kProgramSize, data.ConsumeIntegral<uint64_t>()};
    file.reportedSize = data.PickValueInArray(sizes64);
  }
  return file;
}

// The rule: opened, first read (the header) succeeds with "MZ" or "[S", the
// size is one of the two, the second read (the whole file) succeeds and
// delivers that many bytes, and their checksum is that size's value.
int ModelVerdict(const FileSetup& file, const char** detection) {
  if (file.openFails) return kCannotOpen;
  if (file.failingRead == 1) return kClean;
  const std::string& b = file.bytes;
  if (b.size() < 2 || !((b[0] == 'M' && b[1] == 'Z') || (b[0] == '[' && b[1] == 'S'))) return kClean;
  const uint64_t size = file.hasReportedSize ? file.reportedSize : b.size();
  if (size != kProgramSize && size != kScriptSize) return kClean;
  if (file.failingRead == 2 || b.size() < size) return kClean;
  const bool program = size == kProgramSize;
  if (ModelCrc(b, size) != (program ? kProgramCrc : kScriptCrc)) return kClean;
  *detection = program ? kProgramDetection : kScriptDetection;
  return kInfected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  FuzzedDataProvider data(bytes, size);
  const FileSetup file = MakeFile(data);

  const std::string& b = file.bytes;
  const int32_t length = static_cast<int32_t>(b.size());
  Require(SignatureCrc(reinterpret_cast<const unsigned char*>(b.data()), length) == ModelCrc(b, b.size()),
          "checksum differs from zlib's, complemented");

  fake::Reset();
  fake::AddFile(kPath, file.bytes);
  if (file.openFails) fake::FailOn(kPath, fake::kFailOpen);
  if (file.failingRead > 0) fake::FailReadsFrom(kPath, file.failingRead);
  if (file.hasReportedSize) fake::SetReportedSize(kPath, file.reportedSize);

  const char* const untouched = "untouched";
  const char* expectedName = untouched;
  const int expected = ModelVerdict(file, &expectedName);
  const char* name = untouched;
  const int verdict = CheckFileSignature(kPath, &name);
  Require(verdict == expected, "verdict differs from the model");
  Require(name == expectedName, "detection name written when it must not be, or the wrong one");
  Require(fake::OpenFileCount() == 0, "file left open");
  Require(fake::FileBytes(kPath) == file.bytes, "the test changed the file");
  return 0;
}
