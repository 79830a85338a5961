#include "formats/container.h"

#include <strings.h>

#include "formats/archive_magic.h"
#include "formats/header_field.h"

namespace {

bool StartsWith(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

// The next word of `line` from `*at`, words parted by blanks.
std::string_view NextWord(std::string_view line, size_t* at) {
  while (*at < line.size() && (line[*at] == ' ' || line[*at] == '\t')) ++*at;
  const size_t start = *at;
  while (*at < line.size() && line[*at] != ' ' && line[*at] != '\t' && line[*at] != '\r') ++*at;
  return line.substr(start, *at - start);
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

bool IsMessageField(std::string_view name) {
  static constexpr std::string_view kFields[] = {"from",         "to",           "date",        "received",
                                                 "message-id",   "mime-version", "return-path", "delivered-to",
                                                 "content-type", "subject"};
  for (const std::string_view field : kFields) {
    if (IsField(name, field)) return true;
  }
  return false;
}

// A header block as GMime reads one: it begins with a header field and runs
// to the first empty line or the end of what was seen (a last line cut off
// by the sniff size is not judged), and among its fields is one that
// messages carry. Lines in it that are neither fields nor folded
// continuations GMime passes over, and so does this.
bool IsHeaderBlock(std::string_view head) {
  bool messageField = false;
  for (size_t start = 0; start < head.size();) {
    size_t end = head.find('\n', start);
    if (end == std::string_view::npos) {
      if (head.size() == kSniffSize) break;
      end = head.size();
    }
    std::string_view line = head.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;
    const std::string_view name = HeaderFieldName(line);
    if (start == 0 && name.empty()) return false;
    messageField = messageField || IsMessageField(name);
    start = end + 1;
  }
  return messageField;
}

}  // namespace

bool IsEnvelopeLine(std::string_view line) {
  if (!StartsWith(line, "From ")) return false;
  size_t at = 5;
  if (NextWord(line, &at).empty()) return false;
  if (!IsNameIn(NextWord(line, &at), "MonTueWedThuFriSatSun")) return false;
  if (!IsNameIn(NextWord(line, &at), "JanFebMarAprMayJunJulAugSepOctNovDec")) return false;
  if (!IsNumber(NextWord(line, &at), 1, 2) || !IsTime(NextWord(line, &at))) return false;
  for (std::string_view word = NextWord(line, &at); !word.empty(); word = NextWord(line, &at)) {
    if (IsNumber(word, 4, 4)) return true;
  }
  return false;
}

ContainerKind SniffContainer(std::string_view head, const ContainerSettings& settings, std::string_view isoMark) {
  if (settings.Archives && IsArchiveStart(head)) return ContainerKind::Archive;
  if (settings.Mail && IsEnvelopeLine(head.substr(0, head.find('\n')))) return ContainerKind::Mbox;
  // Before the ISO mark, which is far into a file and a sender's to choose.
  if (settings.Mail && IsHeaderBlock(head)) return ContainerKind::Message;
  if (settings.Archives && IsIsoMark(isoMark)) return ContainerKind::Archive;
  return ContainerKind::None;
}

std::string DescribePlace(const InnerPlace& place) {
  std::string text;
  auto add = [&text](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
  if (place.MessageNumber > 0 || !place.MessageId.empty()) {
    std::string message = "message";
    if (place.MessageNumber > 0) message += " " + std::to_string(place.MessageNumber);
    if (!place.MessageId.empty()) message += " <" + place.MessageId + ">";
    add(message);
  }
  if (!place.Attachment.empty()) add("attachment " + place.Attachment);
  for (const std::string& entry : place.Entries) add("entry " + entry);
  if (!place.RegistryKey.empty()) add("key " + place.RegistryKey + ", value " + place.RegistryValue);
  return text;
}
