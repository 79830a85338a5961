#include "record/json_lines.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace {

// Keys in the order written, which is the order people read them in.
using Json = nlohmann::ordered_json;

// One object on one line: compact, non-ASCII as it is, invalid UTF-8
// replaced by U+FFFD (never an abort), and the C1 controls U+0080-U+009F
// written as \u escapes, so that no line printed on a terminal carries one.
// (Outside strings a JSON text is ASCII, so every 0xC2 0x80-0x9F pair is a
// C1 character inside a string.)
std::string Line(const Json& object) {
  const std::string text = object.dump(-1, ' ', false, Json::error_handler_t::replace);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string line;
  line.reserve(text.size() + 1);
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (static_cast<unsigned char>(text[i]) == 0xC2 && next >= 0x80 && next <= 0x9F) {
      line += "\\u00";
      line += kHex[next >> 4];
      line += kHex[next & 0x0F];
      ++i;
    } else {
      line += text[i];
    }
  }
  return line + "\n";
}

// Whether `bytes` comes back unchanged from its JSON string: true for valid
// UTF-8 (control bytes and NUL included), false where the library had to
// replace a byte. The library decides, so the two can never disagree.
bool SurvivesAsJsonString(const std::string& bytes) {
  const std::string text = Json(bytes).dump(-1, ' ', false, Json::error_handler_t::replace);
  const Json back = Json::parse(text, nullptr, false);
  return back.is_string() && back.get_ref<const std::string&>() == bytes;
}

// A finding's outcome, detection, error and place inside its file.
void AddOutcome(const JsonFinding& finding, Json* object) {
  (*object)["outcome"] = finding.Outcome;
  if (finding.Detection != nullptr) (*object)["detection"] = finding.Detection;
  if (!finding.Error.empty()) (*object)["error"] = finding.Error;
  if (finding.Inside) {
    const JsonPlace& place = *finding.Inside;
    if (place.MessageNumber > 0) (*object)["message_number"] = place.MessageNumber;
    if (!place.MessageId.empty()) (*object)["message_id"] = place.MessageId;
    if (!place.Attachment.empty()) (*object)["attachment"] = place.Attachment;
    if (!place.Entries.empty()) (*object)["archive_entries"] = place.Entries;
    if (!place.RegistryKey.empty()) {
      (*object)["registry_key"] = place.RegistryKey;
      (*object)["registry_value"] = place.RegistryValue;
    }
  }
}

}  // namespace

std::string Base64(const std::string& bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned group = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
    text += kAlphabet[group >> 18 & 63];
    text += kAlphabet[group >> 12 & 63];
    text += kAlphabet[group >> 6 & 63];
    text += kAlphabet[group & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    unsigned group = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    text += kAlphabet[group >> 18 & 63];
    text += kAlphabet[group >> 12 & 63];
    text += rest == 2 ? kAlphabet[group >> 6 & 63] : '=';
    text += '=';
  }
  return text;
}

std::string JsonFindingLine(const JsonFinding& finding) {
  Json object;
  object["type"] = "file";
  object["path"] = finding.Path;
  if (!SurvivesAsJsonString(finding.Path)) object["path_base64"] = Base64(finding.Path);
  AddOutcome(finding, &object);
  return Line(object);
}

std::string JsonMessageLine(const JsonMessage& message) {
  Json object;
  object["type"] = "message";
  object["queue_id"] = message.QueueId;
  object["sender"] = message.Sender;
  object["recipients"] = message.Recipients;
  object["outcome"] = message.Outcome;
  object["action"] = message.Action;
  Json findings = Json::array();
  for (const JsonFinding& finding : message.Findings) {
    Json one;
    AddOutcome(finding, &one);
    findings.push_back(one);
  }
  object["findings"] = findings;
  return Line(object);
}

std::string JsonSummaryLine(const JsonSummary& summary) {
  Json object;
  object["type"] = "summary";
  object["scanned"] = summary.Scanned;
  object["infected"] = summary.Infected;
  object["removed"] = summary.Removed;
  object["open_failures"] = summary.OpenFailures;
  object["delete_failures"] = summary.DeleteFailures;
  object["mounts_passed_over"] = summary.MountsPassedOver;
  object["seconds"] = std::round(summary.Seconds * 1000) / 1000;
  object["dry_run"] = summary.DryRun;
  object["interrupted"] = summary.Interrupted;
  object["exit_status"] = summary.ExitStatus;
  return Line(object);
}
