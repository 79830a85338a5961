// Fuzzes the browser fallback's command line: any open command in a buffer
// of any size (exactly that size, so that the address sanitizer catches a
// byte past it), with bytes after the command's NUL that hold placeholders,
// any address, under a single-byte and a double-byte code page. What
// link_command.h promises is checked against a model of the rule:
// - the cut is at the first quoted "%1" that begins on a character's first
//   byte, else at the first bare %1, else at the end, and the command line is
//   what comes before the cut, a blank and the address;
// - it fits when it and its NUL fit the buffer, and is then in the buffer;
// - when it does not fit, false, and every byte of the buffer is as it was.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "controls/link_command.h"

namespace {

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "link_command_fuzz: %s\n", what);
  std::abort();
}

bool NoLeadBytes(unsigned char) { return false; }

// Shift-JIS, a double-byte code page whose trail bytes include '"' and '%'.
bool ShiftJisLeadByte(unsigned char byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }

// Where the rule cuts `command`.
size_t ModelCut(const std::string& command, LeadBytePredicate isLeadByte) {
  const std::string quoted = "\"%1\"";
  size_t at = 0;
  while (at < command.size()) {
    if (command.compare(at, quoted.size(), quoted) == 0) return at;
    const bool pair = isLeadByte(static_cast<unsigned char>(command[at])) && at + 1 < command.size();
    at += pair ? 2 : 1;
  }
  const size_t bare = command.find("%1");
  return bare == std::string::npos ? command.size() : bare;
}

std::string WithoutNul(std::string text) { return text.substr(0, text.find('\0')); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  FuzzedDataProvider data(bytes, size);
  const LeadBytePredicate isLeadByte = data.ConsumeBool() ? ShiftJisLeadByte : NoLeadBytes;
  const size_t bufferSize = data.ConsumeIntegralInRange<size_t>(1, 600);
  const std::string url = WithoutNul(data.ConsumeRandomLengthString(300));
  std::string command = WithoutNul(data.ConsumeRandomLengthString(600));
  if (command.size() >= bufferSize) command.resize(bufferSize - 1);

  // The bytes after the NUL: fuzzed, else quoted placeholders.
  const std::string tail = data.ConsumeRemainingBytesAsString();
  std::unique_ptr<char[]> buffer(new char[bufferSize]);
  for (size_t i = 0; i < bufferSize; ++i) buffer[i] = tail.empty() ? "\"%1\""[i % 4] : tail[i % tail.size()];
  std::memcpy(buffer.get(), command.c_str(), command.size() + 1);
  const std::string before(buffer.get(), bufferSize);

  const std::string expected = command.substr(0, ModelCut(command, isLeadByte)) + " " + url;
  const bool fits = expected.size() + 1 <= bufferSize;
  const bool made = MakeLinkCommand(buffer.get(), bufferSize, url.c_str(), isLeadByte);
  Require(made == fits, "the result does not say whether the command line fits");
  if (made) {
    Require(std::memcmp(buffer.get(), expected.c_str(), expected.size() + 1) == 0,
            "the command line is not cut where the rule says, or is not the cut command, a blank and the address");
  } else {
    Require(std::string(buffer.get(), bufferSize) == before, "a command line that does not fit changed the buffer");
  }
  return 0;
}
