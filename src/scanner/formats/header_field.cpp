/*
 * Reads header lines as the header block is parsed. HeaderFieldName takes as the name the bytes
 * above space, other than DEL and the colon, and allows blanks before the colon. IsField and
 * HeaderFieldValue work on names and lines it accepted. BeginsWithHeader passes over one leading
 * "From " or ">From " line before judging.
 */
#include "formats/header_field.h"

#include <strings.h>

namespace {

bool IsNameByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte > ' ' && byte != 0x7F && byte != ':';
}

// The first line of `bytes`, without its line end.
std::string_view FirstLine(std::string_view bytes) {
  std::string_view line = bytes.substr(0, bytes.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

std::string_view HeaderFieldName(std::string_view line) {
  size_t end = 0;
  while (end < line.size() && IsNameByte(line[end])) ++end;
  size_t colon = end;
  while (colon < line.size() && (line[colon] == ' ' || line[colon] == '\t')) ++colon;
  // "X-Note : hi" names "X-Note"; "X-Note hi" stops at 'h' and is no field.
  if (end == 0 || colon == line.size() || line[colon] != ':') return {};
  return line.substr(0, end);
}

// The first colon is the field's, since a name holds none.
std::string_view HeaderFieldValue(std::string_view line) { return line.substr(line.find(':') + 1); }

bool IsField(std::string_view name, std::string_view field) {
  return name.size() == field.size() && strncasecmp(name.data(), field.data(), field.size()) == 0;
}

bool BeginsWithHeader(std::string_view bytes) {
  if (bytes.substr(0, 5) == "From " || bytes.substr(0, 6) == ">From ") {
    const size_t end = bytes.find('\n');
    // A lone "From " line with no line end leaves nothing to judge: false.
    bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);
  }
  return !HeaderFieldName(FirstLine(bytes)).empty();
}
