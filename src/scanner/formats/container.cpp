#include "formats/container.h"

#include "formats/archive_magic.h"
#include "formats/envelope_line.h"
#include "formats/header_field.h"

namespace {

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
