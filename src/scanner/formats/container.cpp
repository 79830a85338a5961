#include "formats/container.h"

#include <strings.h>

namespace {

bool StartsWith(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

// "Name:" with a field name of printable characters other than ':'.
bool IsHeaderField(std::string_view line) {
  size_t at = 0;
  while (at < line.size() && line[at] > ' ' && line[at] < 0x7F && line[at] != ':') ++at;
  return at > 0 && at < line.size() && line[at] == ':';
}

// A field that a message carries: checked at the start of each line.
bool HasMessageField(std::string_view head) {
  static constexpr std::string_view kFields[] = {"from:",        "received:",     "message-id:",   "mime-version:",
                                                 "return-path:", "delivered-to:", "content-type:", "subject:"};
  for (size_t line = 0; line < head.size();) {
    for (std::string_view field : kFields) {
      if (head.size() - line >= field.size() && strncasecmp(head.data() + line, field.data(), field.size()) == 0) {
        return true;
      }
    }
    const size_t end = head.find('\n', line);
    if (end == std::string_view::npos) break;
    line = end + 1;
    // The header ends at the first empty line.
    if (line < head.size() && (head[line] == '\n' || head[line] == '\r')) break;
  }
  return false;
}

}  // namespace

ContainerKind SniffContainer(std::string_view head, const ContainerSettings& settings) {
  if (settings.Archives && StartsWith(head, std::string_view("PK\x03\x04", 4))) return ContainerKind::Zip;
  if (!settings.Mail) return ContainerKind::None;
  if (StartsWith(head, "From ")) return ContainerKind::Mbox;
  if (IsHeaderField(head.substr(0, head.find('\n'))) && HasMessageField(head)) return ContainerKind::Message;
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
