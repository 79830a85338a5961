#include "formats/plain_base64.h"

#include <algorithm>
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
  // The rest: the alphabet and line ends only. Without branches, in runs
  // whose counts fit a byte, so that the compiler reads many bytes a step.
  size_t count = 0;
  uint8_t other = 0;
  for (size_t run = 0; run < content.size(); run += 255) {
    const std::string_view bytes = content.substr(run, 255);
    uint8_t runCount = 0;
    for (const char c : bytes) {
      const auto byte = static_cast<uint8_t>(c);
      const uint8_t letter = static_cast<uint8_t>((byte | 0x20) - 'a') < 26;
      const uint8_t digit = static_cast<uint8_t>(byte - '0') < 10;
      const uint8_t symbol = (byte == '+') | (byte == '/');
      const uint8_t lineEnd = (byte == '\n') | (byte == '\r');
      const uint8_t character = letter | digit | symbol;
      runCount += character;
      other |= (character | lineEnd) ^ 1;
    }
    count += runCount;
  }
  *characters = count;
  return other == 0;
}

namespace {

// Where base64 character number `index` lies in plain `content` (its line
// ends and '=' not counted), or its end. Whole runs are passed over by
// counting what is no character, without branches.
size_t CharacterAt(std::string_view content, size_t index) {
  size_t at = 0;
  for (; content.size() - at >= 255; at += 255) {
    uint8_t others = 0;
    for (const char c : content.substr(at, 255)) others += (c == '\n') | (c == '\r') | (c == '=');
    const size_t characters = 255 - others;
    if (characters > index) break;
    index -= characters;
  }
  for (; at < content.size(); ++at) {
    if (kValues[static_cast<unsigned char>(content[at])] < 64 && index-- == 0) return at;
  }
  return content.size();
}

}  // namespace

std::string DecodePlainBase64(std::string_view content, size_t from, size_t count) {
  // Each four characters decode to three bytes: begin at the group that
  // holds byte `from`, and leave out what comes before it in the group.
  const size_t skipped = from % 3;
  std::string bytes;
  uint32_t bits = 0;
  int held = 0;
  for (size_t at = CharacterAt(content, from / 3 * 4); at < content.size() && bytes.size() < skipped + count; ++at) {
    const uint8_t value = kValues[static_cast<unsigned char>(content[at])];
    if (value >= 64) continue;
    bits = bits << 6 | value;
    held += 6;
    if (held >= 8) {
      held -= 8;
      bytes.push_back(static_cast<char>(bits >> held & 0xFF));
    }
  }
  return bytes.substr(std::min(skipped, bytes.size()));
}
