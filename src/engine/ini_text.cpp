/*
 * Inserts one line into a named section of INI-style text by working on byte offsets into the
 * original string, so that every byte it does not touch is copied unchanged. SplitLines records
 * each line's byte range and whether it ends in '\n'. Trimmed and SameIgnoringCase find the
 * section header. The insertion point is the end of the section's last non-blank line, and every
 * line end added follows LineEndOf's choice.
 */
#include "ini_text.h"

#include <cctype>
#include <vector>

namespace {

// A byte range into the text, not a copy: the offsets mean something only for the string the lines
// were split from.
struct Line {
  size_t begin;
  size_t end;  // just past the line end, or the text's end
  bool hasLineEnd;
};

std::vector<Line> SplitLines(const std::string& text) {
  std::vector<Line> lines;
  size_t begin = 0;
  // Empty text gives no lines, and a text ending in '\n' gives no empty last line: "a\nb\n" gives
  // {0,2,true} and {2,4,true}.
  while (begin < text.size()) {
    const size_t newline = text.find('\n', begin);
    if (newline == std::string::npos) {
      lines.push_back({begin, text.size(), false});
      break;
    }
    lines.push_back({begin, newline + 1, true});
    begin = newline + 1;
  }
  return lines;
}

std::string LineEndOf(const std::string& text) {
  const size_t newline = text.find('\n');
  // Only the first line end is examined: "a\r\nb\n" gives "\r\n", and "a\nb\r\n" gives "\n".
  if (newline != std::string::npos && (newline == 0 || text[newline - 1] != '\r')) return "\n";
  return "\r\n";
}

// The line without its line end and surrounding blanks.
std::string Trimmed(const std::string& text, const Line& line) {
  size_t begin = line.begin;
  size_t end = line.end;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (begin < end && blank(text[begin])) ++begin;
  while (end > begin && blank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// Any trimmed line starting with '[' ends a section, even one without a closing bracket.
bool IsSectionHeader(const std::string& trimmed) { return !trimmed.empty() && trimmed[0] == '['; }

}  // namespace

std::string AddLineToSection(const std::string& text, const std::string& section, const std::string& line) {
  const std::string lineEnd = LineEndOf(text);
  const std::vector<Line> lines = SplitLines(text);
  const std::string header = "[" + section + "]";

  size_t at = 0;
  while (at < lines.size() && !SameIgnoringCase(Trimmed(text, lines[at]), header)) ++at;
  if (at == lines.size()) {
    std::string result = text;
    // A last line without a line end gets one first, so the appended header starts on a line of
    // its own.
    if (!lines.empty() && !lines.back().hasLineEnd) result += lineEnd;
    return result + header + lineEnd + line + lineEnd;
  }

  // Starting at the header means an empty section gets the line right after its header. Blank
  // lines between the last non-blank line and the next header stay below the new line.
  size_t last = at;
  for (size_t next = at + 1; next < lines.size(); ++next) {
    const std::string trimmed = Trimmed(text, lines[next]);
    if (IsSectionHeader(trimmed)) break;
    if (!trimmed.empty()) last = next;
  }
  const Line& after = lines[last];
  // When the last non-blank line is the text's final line and has no line end, the line end goes
  // before the new line: "[rename]\nA=1" becomes "[rename]\nA=1\nNUL=x\n".
  const std::string added = after.hasLineEnd ? line + lineEnd : lineEnd + line + lineEnd;
  std::string result = text;
  result.insert(after.end, added);
  return result;
}
