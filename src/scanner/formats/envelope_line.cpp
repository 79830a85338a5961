#include "formats/envelope_line.h"

#include <strings.h>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The next word of `line` from `*at`, words parted by blanks.
std::string_view NextWord(std::string_view line, size_t* at) {
  while (*at < line.size() && IsBlank(line[*at])) ++*at;
  const size_t start = *at;
  while (*at < line.size() && !IsBlank(line[*at]) && line[*at] != '\r') ++*at;
  return line.substr(start, *at - start);
}

// A sender from `*at` (its blanks skipped): one word, or a quoted local part
// (blanks and backslash escapes inside it) and the rest of its word.
bool SkipSender(std::string_view line, size_t* at) {
  while (*at < line.size() && IsBlank(line[*at])) ++*at;
  if (*at < line.size() && line[*at] == '"') {
    for (++*at;; ++*at) {
      if (*at >= line.size()) return false;
      if (line[*at] == '\\') {
        ++*at;
      } else if (line[*at] == '"') {
        break;
      }
    }
    // The domain, when there is one, follows the closing quote at once.
    ++*at;
    while (*at < line.size() && !IsBlank(line[*at])) ++*at;
    return true;
  }
  return !NextWord(line, at).empty();
}

// One of the three-letter names strung together in `names`, in any case.
bool IsNameIn(std::string_view word, std::string_view names) {
  if (word.size() != 3) return false;
  for (size_t at = 0; at + 3 <= names.size(); at += 3) {
    if (strncasecmp(word.data(), names.data() + at, 3) == 0) return true;
  }
  return false;
}

bool IsNumber(std::string_view word, size_t fewest, size_t most) {
  if (word.size() < fewest || word.size() > most) return false;
  for (const char c : word) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// "hh:mm" or "hh:mm:ss".
bool IsTime(std::string_view word) {
  if (word.size() != 5 && word.size() != 8) return false;
  if (!IsNumber(word.substr(0, 2), 2, 2) || word[2] != ':' || !IsNumber(word.substr(3, 2), 2, 2)) return false;
  return word.size() == 5 || (word[5] == ':' && IsNumber(word.substr(6), 2, 2));
}

// "+0100", "-0500", or a zone's name ("GMT", "MET", "DST").
bool IsZone(std::string_view word) {
  if (word.size() == 5 && (word[0] == '+' || word[0] == '-')) return IsNumber(word.substr(1), 4, 4);
  if (word.empty() || word.size() > 5) return false;
  for (const char c : word) {
    if ((c < 'A' || c > 'Z') && (c < 'a' || c > 'z')) return false;
  }
  return true;
}

// The date from `at`: day, month, day of the month, then the time and the
// year in either order, with at most two zones before the year.
bool IsDate(std::string_view line, size_t at) {
  if (!IsNameIn(NextWord(line, &at), "MonTueWedThuFriSatSun")) return false;
  if (!IsNameIn(NextWord(line, &at), "JanFebMarAprMayJunJulAugSepOctNovDec")) return false;
  if (!IsNumber(NextWord(line, &at), 1, 2)) return false;
  const std::string_view first = NextWord(line, &at);
  if (IsNumber(first, 4, 4)) return IsTime(NextWord(line, &at));
  if (!IsTime(first)) return false;
  for (int zones = 0; zones <= 2; ++zones) {
    const std::string_view word = NextWord(line, &at);
    if (IsNumber(word, 4, 4)) return true;
    if (!IsZone(word)) return false;
  }
  return false;
}

}  // namespace

bool MayStartMessage(std::string_view line) { return line.substr(0, 5) == "From "; }

bool IsEnvelopeLine(std::string_view line) {
  if (!MayStartMessage(line)) return false;
  size_t at = 5;
  return SkipSender(line, &at) && IsDate(line, at);
}
