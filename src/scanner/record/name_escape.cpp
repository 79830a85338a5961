/*
 * Decides what one unit of a name is (a well-formed UTF-8 character or a single stray byte) and
 * whether it is a control; EscapeName steps through a name by those units, doubling backslashes
 * and writing each byte of a control unit as \xHH.
 */
#include "record/name_escape.h"

namespace {

bool IsC0Control(unsigned char byte) { return (byte >= 0x01 && byte <= 0x1F) || byte == 0x7F; }

bool IsC1Byte(unsigned char byte) { return byte >= 0x80 && byte <= 0x9F; }

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0.
size_t Utf8Length(std::string_view text) {
  const unsigned char lead = static_cast<unsigned char>(text[0]);
  size_t length = 0;
  // The second byte's range narrows after some leads, so overlong forms, surrogates (after 0xED)
  // and values above U+10FFFF (after 0xF4) do not count as well-formed.
  unsigned char low = 0x80;  // the range of the second byte
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  }
  if (length == 0 || text.size() < length) return 0;
  const unsigned char second = static_cast<unsigned char>(text[1]);
  if (second < low || second > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (!IsContinuation(static_cast<unsigned char>(text[i]))) return 0;
  }
  return length;
}

void AppendHex(unsigned char byte, std::string* out) {
  static constexpr char kHex[] = "0123456789abcdef";
  *out += "\\x";
  *out += kHex[byte >> 4];
  *out += kHex[byte & 0x0F];
}

}  // namespace

NameUnit NextNameUnit(std::string_view text) {
  const unsigned char byte = static_cast<unsigned char>(text[0]);
  if (byte < 0x80) return {1, IsC0Control(byte)};
  const size_t length = Utf8Length(text);
  // U+0080 to U+009F, the C1 controls, are 0xC2 0x80-0x9F in UTF-8.
  if (length == 2 && byte == 0xC2) return {2, IsC1Byte(static_cast<unsigned char>(text[1]))};
  if (length > 0) return {length, false};
  // A byte that starts no well-formed sequence stands alone: a lone 0x9B is a control, and a lone
  // 0xA0 is not.
  return {1, IsC1Byte(byte)};
}

std::string EscapeName(std::string_view name) {
  std::string escaped;
  escaped.reserve(name.size());
  for (size_t at = 0; at < name.size();) {
    const NameUnit unit = NextNameUnit(name.substr(at));
    if (name[at] == '\\') {
      escaped += "\\\\";
    } else if (unit.Control) {
      // Every byte of the unit is escaped, so U+0085 (0xC2 0x85) becomes \xc2\x85 and a newline
      // becomes \x0a.
      for (size_t i = 0; i < unit.Length; ++i) AppendHex(static_cast<unsigned char>(name[at + i]), &escaped);
    } else {
      escaped.append(name.substr(at, unit.Length));
    }
    at += unit.Length;
  }
  return escaped;
}
