/*
 * Escapes file names byte by byte, so that any name prints on one line with no control codes.
 */
#include "name_escape.h"

namespace {

bool IsControl(unsigned char byte) { return (byte >= 0x01 && byte <= 0x1F) || byte == 0x7F; }

}  // namespace

std::string EscapeName(std::string_view name) {
  // Each half of the byte picks a digit: 0x1B gives "\x1b".
  static constexpr char kHex[] = "0123456789abcdef";
  std::string escaped;
  escaped.reserve(name.size());
  for (const char c : name) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte == '\\') {
      escaped += "\\\\";
    } else if (IsControl(byte)) {
      escaped += "\\x";
      escaped += kHex[byte >> 4];
      escaped += kHex[byte & 0x0F];
    } else {
      escaped += c;
    }
  }
  return escaped;
}
