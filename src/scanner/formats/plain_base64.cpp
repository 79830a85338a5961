#include "formats/plain_base64.h"

#include <array>
#include <cstdint>

namespace {

constexpr uint8_t kOther = 64;

// Each byte's six bits, or kOther.
constexpr std::array<uint8_t, 256> Values() {
  std::array<uint8_t, 256> values{};
  for (auto& value : values) value = kOther;
  const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (uint8_t at = 0; at < 64; ++at) values[static_cast<unsigned char>(alphabet[at])] = at;
  return values;
}

constexpr std::array<uint8_t, 256> kValues = Values();

}  // namespace

bool CountPlainBase64(std::string_view content, size_t* characters) {
  // Its end: line ends, and up to two '=' among them.
  size_t pads = 0;
  while (!content.empty() && (content.back() == '\n' || content.back() == '\r' || content.back() == '=')) {
    if (content.back() == '=' && ++pads > 2) return false;
    content.remove_suffix(1);
  }
  // The rest: the alphabet and line ends only. Without branches, so that
  // the compiler reads many bytes at a step.
  size_t count = 0;
  bool other = false;
  for (const char c : content) {
    const auto byte = static_cast<unsigned char>(c);
    const bool letter = static_cast<unsigned char>((byte | 0x20) - 'a') < 26;
    const bool digit = static_cast<unsigned char>(byte - '0') < 10;
    const bool symbol = byte == '+' || byte == '/';
    const bool lineEnd = byte == '\n' || byte == '\r';
    count += letter | digit | symbol;
    other |= !(letter | digit | symbol | lineEnd);
  }
  *characters = count;
  return !other;
}

std::string DecodePlainBase64(std::string_view content, size_t most) {
  std::string bytes;
  uint32_t bits = 0;
  int held = 0;
  for (size_t at = 0; at < content.size() && bytes.size() < most; ++at) {
    const uint8_t value = kValues[static_cast<unsigned char>(content[at])];
    if (value >= 64) continue;
    bits = bits << 6 | value;
    held += 6;
    if (held >= 8) {
      held -= 8;
      bytes.push_back(static_cast<char>(bits >> held & 0xFF));
    }
  }
  return bytes;
}
