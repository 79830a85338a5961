/*
 * Decodes quoted-printable content in one pass only where it is written strictly: soft breaks,
 * escapes of two uppercase hex digits, printable ASCII, and CRLF or LF line ends; anything else
 * makes it return false.
 */
#include "formats/plain_quoted_printable.h"

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Lowercase digits give -1, so "=3d" fails the decode.
  return -1;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool DecodePlainQuotedPrintable(std::string_view content, std::string* decoded) {
  decoded->clear();
  decoded->reserve(content.size());
  for (size_t at = 0; at < content.size(); ++at) {
    const char c = content[at];
    if (c == '=') {
      // A soft line break: '=' and the line end.
      if (content.compare(at + 1, 1, "\n") == 0) {
        at += 1;
        continue;
      }
      if (content.compare(at + 1, 2, "\r\n") == 0) {
        at += 2;
        continue;
      }
      // Two bytes must follow '='; "=4" at the end fails, while "=41" adds 'A'.
      const int high = at + 2 < content.size() ? HexValue(content[at + 1]) : -1;
      const int low = high >= 0 ? HexValue(content[at + 2]) : -1;
      if (low < 0) return false;
      decoded->push_back(static_cast<char>(high << 4 | low));
      at += 2;
      continue;
    }
    if (c == '\r' && content.compare(at + 1, 1, "\n") != 0) return false;
    // A blank just before a line end is refused.
    if ((c == '\r' || c == '\n') && at > 0 && IsBlank(content[at - 1])) return false;
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x7F || (byte < ' ' && c != '\t' && c != '\r' && c != '\n')) return false;
    decoded->push_back(c);
  }
  // Nor a blank at the very end, which may be a last line's padding.
  return content.empty() || !IsBlank(content.back());
}
