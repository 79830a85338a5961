/*
 * Finds files uuencoded in a text and decodes them. ForEachUuBlock walks the text a line at a time
 * through NextLine, which moves a shared offset past each line it returns. Any line BeginName
 * accepts opens a block, and the lines after it go to DecodeLine until an "end" line, a line of
 * count zero, or a line that is no data. Each block's bytes are capped at `most` and passed with
 * the name to the callback.
 */
#include "formats/uuencode_blocks.h"

namespace {

// The next line of `text` from `*at`, without its end.
std::string_view NextLine(std::string_view text, size_t* at) {
  const size_t start = *at;
  size_t end = text.find('\n', start);
  if (end == std::string_view::npos) end = text.size();
  *at = end < text.size() ? end + 1 : end;
  std::string_view line = text.substr(start, end - start);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// "begin 644 setup.exe": the name, or empty when the line is no begin line.
std::string_view BeginName(std::string_view line) {
  if (line.substr(0, 6) != "begin ") return {};
  size_t at = 6;
  while (at < line.size() && line[at] >= '0' && line[at] <= '7') ++at;
  if (at == 6 || at >= line.size() || line[at] != ' ') return {};
  return line.substr(at + 1);
}

// Six bits per character, counted from the space: 'M' gives 45, and both ' ' and '`' give 0.
unsigned char Sextet(char c) { return static_cast<unsigned char>((c - ' ') & 0x3F); }

// Appends one line's bytes; false for a line that is no uuencoded data.
bool DecodeLine(std::string_view line, std::string* bytes) {
  if (line.empty()) return false;
  const size_t count = Sextet(line[0]);
  // Four characters carry three bytes, so a count of 45 needs 1 + 60 characters; a shorter line
  // fails here, which also keeps the reads below inside the line.
  if (line.size() < 1 + (count + 2) / 3 * 4) return false;
  size_t written = 0;
  for (size_t at = 1; written < count; at += 4) {
    const unsigned char a = Sextet(line[at]), b = Sextet(line[at + 1]), c = Sextet(line[at + 2]),
                        d = Sextet(line[at + 3]);
    const unsigned char group[3] = {static_cast<unsigned char>(a << 2 | b >> 4),
                                    static_cast<unsigned char>(b << 4 | c >> 2),
                                    static_cast<unsigned char>(c << 6 | d)};
    for (size_t i = 0; i < 3 && written < count; ++i, ++written) bytes->push_back(static_cast<char>(group[i]));
  }
  return true;
}

}  // namespace

void ForEachUuBlock(std::string_view text, size_t most,
                    const std::function<void(const std::string& name, const std::string& bytes)>& found) {
  for (size_t at = 0; at < text.size();) {
    const std::string_view name = BeginName(NextLine(text, &at));
    if (name.empty()) continue;
    std::string bytes;
    while (at < text.size()) {
      const std::string_view line = NextLine(text, &at);
      // A count of zero, as in a lone '`' or an empty line, ends the block just as "end" does.
      if (line == "end" || Sextet(line.empty() ? ' ' : line[0]) == 0) break;
      // Once `most` bytes are decoded, the remaining lines are still read, but only to find the
      // block's end.
      if (bytes.size() < most && !DecodeLine(line, &bytes)) break;
    }
    // The last decoded line may pass `most` by up to 44 bytes; they are cut off.
    if (bytes.size() > most) bytes.resize(most);
    found(std::string(name), bytes);
  }
}
