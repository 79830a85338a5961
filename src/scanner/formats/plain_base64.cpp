#include "formats/plain_base64.h"

#include <array>
#include <cstdint>

namespace {

constexpr uint8_t kLineEnd = 64;
constexpr uint8_t kPad = 65;
constexpr uint8_t kOther = 66;

// Each byte's worth: its six bits, or what else it is.
constexpr std::array<uint8_t, 256> Values() {
  std::array<uint8_t, 256> values{};
  for (auto& value : values) value = kOther;
  const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (uint8_t at = 0; at < 64; ++at) values[static_cast<unsigned char>(alphabet[at])] = at;
  values['\r'] = kLineEnd;
  values['\n'] = kLineEnd;
  values['='] = kPad;
  return values;
}

constexpr std::array<uint8_t, 256> kValues = Values();

}  // namespace

bool CountPlainBase64(std::string_view content, size_t* characters) {
  size_t count = 0;
  size_t pads = 0;
  for (const char c : content) {
    const uint8_t value = kValues[static_cast<unsigned char>(c)];
    if (value < 64) {
      if (pads > 0) return false;
      ++count;
    } else if (value == kPad) {
      if (++pads > 2) return false;
    } else if (value != kLineEnd) {
      return false;
    }
  }
  *characters = count;
  return true;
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
