#include "formats/container.h"

#include <strings.h>

#include "formats/archive_magic.h"
#include "formats/envelope_line.h"

namespace {

// "Name:" with a field name of printable characters other than ':'.
bool IsHeaderField(std::string_view line) {
  size_t at = 0;
  while (at < line.size() && line[at] > ' ' && line[at] < 0x7F && line[at] != ':') ++at;
  return at > 0 && at < line.size() && line[at] == ':';
}

bool IsMessageField(std::string_view line) {
  static constexpr std::string_view kFields[] = {"from:",        "received:",     "message-id:",   "mime-version:",
                                                 "return-path:", "delivered-to:", "content-type:", "subject:"};
  for (const std::string_view field : kFields) {
    if (line.size() >= field.size() && strncasecmp(line.data(), field.data(), field.size()) == 0) return true;
  }
  return false;
}

// A header block as messages begin: header fields and their folded
// continuations, up to the first empty line or the end of what was seen
// (a last line cut off by the sniff size is not judged), with a field that
// messages carry. One line of prose anywhere in it makes it no message.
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
    const bool continuation = start > 0 && (line[0] == ' ' || line[0] == '\t');
    if (!continuation && !IsHeaderField(line)) return false;
    messageField = messageField || (!continuation && IsMessageField(line));
    start = end + 1;
  }
  return messageField;
}

}  // namespace

ContainerKind SniffContainer(std::string_view head, const ContainerSettings& settings, std::string_view isoMark) {
  if (settings.Archives && (IsArchiveStart(head) || IsIsoMark(isoMark))) return ContainerKind::Archive;
  if (!settings.Mail) return ContainerKind::None;
  if (IsEnvelopeLine(head.substr(0, head.find('\n')))) return ContainerKind::Mbox;
  if (IsHeaderBlock(head)) return ContainerKind::Message;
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
  return text;
}
