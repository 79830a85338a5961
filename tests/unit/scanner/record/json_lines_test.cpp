// The --json lines, read back with a real JSON parser: every field, the
// exact keys, one line per object, paths with control bytes and paths that
// are not UTF-8 (kept whole through path_base64).
#include "record/json_lines.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

// Ordered, so that the keys are read back in the order written.
using json = nlohmann::ordered_json;

// The decoder of the test side, written apart from the encoder.
std::string DecodeBase64(const std::string& text) {
  // A character's index in this string is its 6-bit value.
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  unsigned bits = 0;
  int count = 0;
  for (char c : text) {
    // Padding ends decoding, and any leftover bits (fewer than 8) are dropped.
    if (c == '=') break;
    const size_t value = alphabet.find(c);
    // Any character outside the alphabet returns a sentinel string, so the comparison in the test
    // fails.
    if (value == std::string::npos) return "<bad character>";
    // The bits are shifted in as unsigned, so high bits fall off harmlessly. Only the low count+8
    // bits are ever read. For "Zg", 25 then 32 give 1632 with count 12; 1632 >> 4 is 102, the byte
    // 'f', and count drops to 4.
    bits = (bits << 6) | static_cast<unsigned>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return bytes;
}

// ordered_json keeps keys in insertion order, so this list is the order in which the encoder wrote
// them.
std::vector<std::string> Keys(const json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

// One object on one line: the text ends in its only line feed and holds no
// raw control byte, and it parses as a JSON object.
json ParseLine(const std::string& line) {
  EXPECT_FALSE(line.empty());
  // An empty line gives a null value, which no later object check accepts.
  if (line.empty()) return json();
  EXPECT_EQ(line.back(), '\n');
  // The loop stops before the last byte, the line feed checked above. DEL and every byte from 0x80
  // pass this check; only bytes below 0x20 fail.
  for (size_t i = 0; i + 1 < line.size(); ++i) {
    EXPECT_GE(static_cast<unsigned char>(line[i]), 0x20) << "raw control byte at " << i << " in " << line;
  }
  // With no callback and exceptions off, bad text parses to a discarded value instead of throwing,
  // and is_object then fails.
  const json object = json::parse(line, nullptr, false);
  EXPECT_TRUE(object.is_object()) << line;
  return object;
}

// Well-formed UTF-8 (RFC 3629): no overlong form, no surrogate, nothing
// beyond U+10FFFF, no cut sequence.
bool IsValidUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t length = 0;
    unsigned code = 0;
    if (c < 0x80) {
      length = 1, code = c;
    } else if (c >= 0xC2 && c <= 0xDF) {
      length = 2, code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3, code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4, code = c & 0x07;
    } else {
      return false;
    }
    // A sequence running past the end of the text is a cut sequence.
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = code << 6 | (next & 0x3F);
    }
    // This is the smallest code point each length may encode; index 0 is unused. For example, E0
    // 80 AF decodes to 0x2F, below 0x800, and is rejected as overlong.
    const unsigned smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // ED A0 80 decodes to 0xD800 and is rejected as a surrogate; F4 90 80 80 decodes above
    // 0x10FFFF.
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

// A null detection means the line has no "detection" key, and an empty error means no "error" key.
// The error must never be null, since the test dereferences it.
struct FindingCase {
  const char* what;
  std::string path;
  const char* outcome;
  const char* detection;
  const char* error;
};

// Every path here is valid UTF-8, so no path_base64 key is expected. The C1 row splits its literal
// because a hex escape would otherwise swallow the following "31".
const FindingCase kFindings[] = {
    {"deleted program file", "/mnt/windows/setup.exe", "DELETED", "infected Tarvix", ""},
    {"script found in a dry run", "/srv/share/old/script.ini", "FOUND", "infected Tarvix(mIRC)", ""},
    {"file that could not be opened", "/mnt/a/locked.exe", "FAILED TO OPEN", nullptr, "Permission denied"},
    {"deletion that failed", "/mnt/ro/setup.exe", "FAILED TO DELETE", "infected Tarvix", "Read-only file system"},
    {"read error", "/mnt/bad/disk.exe", "FAILED TO READ", nullptr, "Input/output error"},
    {"line feed, escape, bell, tab, DEL", "/t/a\nb\x1b]0;x\x07\tc\x7f.exe", "DELETED", "infected Tarvix", ""},
    {"quotes and backslashes", "/t/\"q\"\\x41\\\\.ini", "FOUND", "infected Tarvix(mIRC)", ""},
    {"UTF-8 names", "/t/caf\xc3\xa9/\xe6\x97\xa5\xe6\x9c\xac/\xf0\x9f\x90\x9b.exe", "DELETED", "infected Tarvix", ""},
    {"U+FFFD itself, valid", "/t/\xef\xbf\xbd.exe", "FOUND", "infected Tarvix", ""},
    {"C1 controls",
     "/t/\xc2\x9b"
     "31m\xc2\x85\xc2\x80.exe",
     "DELETED", "infected Tarvix", ""},
};

// Whether the line holds a C1 control (U+0080-U+009F) as it is.
bool HoldsRawC1(const std::string& line) {
  // U+0080-U+009F are encoded in UTF-8 as 0xC2 followed by 0x80-0x9F. To pass, the line must carry
  // them escaped instead.
  for (size_t i = 0; i + 1 < line.size(); ++i) {
    const unsigned char next = static_cast<unsigned char>(line[i + 1]);
    if (static_cast<unsigned char>(line[i]) == 0xC2 && next >= 0x80 && next <= 0x9F) return true;
  }
  return false;
}

TEST(JsonFindingLine, ValidUtf8PathsComeBackExactlyWithEveryField) {
  for (const FindingCase& c : kFindings) {
    SCOPED_TRACE(c.what);
    JsonFinding finding;
    finding.Path = c.path;
    finding.Outcome = c.outcome;
    finding.Detection = c.detection;
    finding.Error = c.error;
    const std::string line = JsonFindingLine(finding);
    EXPECT_FALSE(HoldsRawC1(line)) << line;
    const json object = ParseLine(line);
    std::vector<std::string> keys = {"type", "path", "outcome"};
    if (c.detection != nullptr) keys.push_back("detection");
    // This dereferences error, so every row uses "" rather than nullptr for no error.
    if (*c.error != '\0') keys.push_back("error");
    EXPECT_EQ(Keys(object), keys);
    EXPECT_EQ(object.value("type", ""), "file");
    // This is asserted so that a bad table row is not mistaken for an encoder fault.
    ASSERT_TRUE(IsValidUtf8(c.path));
    EXPECT_EQ(object.value("path", ""), c.path);
    EXPECT_EQ(object.value("outcome", ""), c.outcome);
    if (c.detection != nullptr) EXPECT_EQ(object.value("detection", ""), c.detection);
    if (*c.error != '\0') EXPECT_EQ(object.value("error", ""), c.error);
  }
}

struct BadPathCase {
  const char* what;
  std::string path;
  // Each invalid byte is expected to become one U+FFFD, so two invalid bytes give two.
  std::string shown;  // the "path" field: empty where only its validity is checked
};

// This is U+FFFD encoded as UTF-8.
const std::string kReplacement = "\xef\xbf\xbd";

const BadPathCase kBadPaths[] = {
    {"Latin-1 byte", "/t/caf\xe9.exe", "/t/caf" + kReplacement + ".exe"},
    {"two invalid bytes", "/t/\xff\xfe", "/t/" + kReplacement + kReplacement},
    {"lone continuation byte", "\x80/x", kReplacement + "/x"},
    {"sequence cut at the end", "/t/\xe6\x97", ""},
    {"overlong slash", "/t/\xc0\xaf.exe", ""},
    {"UTF-16 surrogate", "/t/\xed\xa0\x80.ini", ""},
    {"invalid byte among control bytes", "/t/\n\xff\x1b[2J\x7f", ""},
    {"beyond U+10FFFF", "/t/\xf4\x90\x80\x80", ""},
};

TEST(JsonFindingLine, InvalidUtf8PathIsReplacedForPeopleAndKeptWholeInBase64) {
  for (const BadPathCase& c : kBadPaths) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(IsValidUtf8(c.path));
    JsonFinding finding;
    finding.Path = c.path;
    finding.Outcome = "DELETED";
    finding.Detection = "infected Tarvix";
    const json object = ParseLine(JsonFindingLine(finding));
    // path_base64 follows path only when the path is not valid UTF-8; the first test's key lists
    // have no such key.
    EXPECT_EQ(Keys(object), (std::vector<std::string>{"type", "path", "path_base64", "outcome", "detection"}));
    const std::string shown = object.value("path", "");
    EXPECT_TRUE(IsValidUtf8(shown));
    EXPECT_NE(shown.find(kReplacement), std::string::npos) << shown;
    if (!c.shown.empty()) EXPECT_EQ(shown, c.shown);
    const std::string encoded = object.value("path_base64", "");
    // Padded base64 always comes in groups of four characters.
    EXPECT_EQ(encoded.size() % 4, 0u);
    // The shown path loses bytes, but decoding path_base64 must give back the original bytes
    // exactly.
    EXPECT_EQ(DecodeBase64(encoded), c.path);
  }
}

TEST(JsonFindingLine, ExactBytes) {
  JsonFinding finding;
  finding.Path = "/mnt/w/a\tb\xff.exe";
  finding.Outcome = "FAILED TO DELETE";
  finding.Detection = "infected Tarvix";
  finding.Error = "Operation not permitted";
  EXPECT_EQ(
      JsonFindingLine(finding),
      "{\"type\":\"file\",\"path\":\"/mnt/w/a\\tb\xef\xbf\xbd.exe\",\"path_base64\":\"L21udC93L2EJYv8uZXhl\","
      "\"outcome\":\"FAILED TO DELETE\",\"detection\":\"infected Tarvix\",\"error\":\"Operation not permitted\"}\n");
}

TEST(Base64, KnownVectorsAndEveryByte) {
  // The vectors cover each padding case: a last group of one byte gives "==", two bytes give "=",
  // three give none. The three-byte literal is built with its length so the leading NUL is kept
  // and encoded.
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\0\xff\xfe", 3), "AP/+"},
  };
  for (const auto& [bytes, text] : vectors) EXPECT_EQ(Base64(bytes), text) << text;
  std::string every;
  for (int i = 0; i < 256; ++i) every += static_cast<char>(i);
  // The four cuts give lengths 256, 255, 254 and 253, whose remainders mod 3 are 1, 0, 2 and 1, so
  // every padding case is checked.
  for (size_t cut = 0; cut < 4; ++cut) {
    const std::string bytes = every.substr(cut);
    EXPECT_EQ(DecodeBase64(Base64(bytes)), bytes) << cut;
  }
}

TEST(JsonSummaryLine, EveryFieldInOrder) {
  JsonSummary summary;
  summary.Scanned = 100234;
  summary.Infected = 7;
  summary.Removed = 5;
  summary.OpenFailures = 2;
  summary.DeleteFailures = 1;
  summary.MountsPassedOver = 3;
  summary.Seconds = 12.3456;
  summary.DryRun = false;
  summary.Interrupted = true;
  summary.ExitStatus = 130;
  const std::string line = JsonSummaryLine(summary);
  // Seconds are written with three decimals, rounded, so 12.3456 becomes 12.346.
  EXPECT_EQ(line,
            "{\"type\":\"summary\",\"scanned\":100234,\"infected\":7,\"removed\":5,\"open_failures\":2,"
            "\"delete_failures\":1,\"mounts_passed_over\":3,\"seconds\":12.346,\"dry_run\":false,"
            "\"interrupted\":true,\"exit_status\":130}\n");
  const json object = ParseLine(line);
  EXPECT_EQ(object.value("scanned", -1), 100234);
  // The parsed value is the double nearest to the text "12.346", which is what 12.346 itself
  // gives.
  EXPECT_DOUBLE_EQ(object.value("seconds", -1.0), 12.346);
  EXPECT_TRUE(object.value("interrupted", false));
}

TEST(JsonSummaryLine, FlagsAndTimesComeBack) {
  struct Case {
    bool dryRun, interrupted;
    double seconds;
    int status;
  };
  const Case cases[] = {
      {true, false, 0.0, 1}, {false, false, 0.0004, 0}, {true, true, 0.5, 143}, {false, true, 3600.25, 2}};
  for (const Case& c : cases) {
    JsonSummary summary;
    summary.DryRun = c.dryRun;
    summary.Interrupted = c.interrupted;
    summary.Seconds = c.seconds;
    summary.ExitStatus = c.status;
    const json object = ParseLine(JsonSummaryLine(summary));
    EXPECT_EQ(Keys(object),
              (std::vector<std::string>{"type", "scanned", "infected", "removed", "open_failures", "delete_failures",
                                        "mounts_passed_over", "seconds", "dry_run", "interrupted", "exit_status"}));
    EXPECT_EQ(object.value("type", ""), "summary");
    EXPECT_EQ(object.value("dry_run", !c.dryRun), c.dryRun);
    EXPECT_EQ(object.value("interrupted", !c.interrupted), c.interrupted);
    // The tolerance covers rounding to three decimals; 0.0004 may come back as 0.
    EXPECT_NEAR(object.value("seconds", -1.0), c.seconds, 0.0005);
    EXPECT_EQ(object.value("exit_status", -1), c.status);
    // Counts left unset in the summary must be written as 0.
    EXPECT_EQ(object.value("scanned", -1), 0);
  }
}

// A milter's message: envelope names are the sender's choice, so one that
// is not UTF-8 or holds controls must still give one parseable line.
TEST(JsonMessageLine, EnvelopeFindingsAndHostileNames) {
  JsonMessage message;
  message.QueueId = "4QX1y2";
  // A sender that is not UTF-8 has U+FFFD in place of the bad byte and, unlike a path, gets no
  // base64 key.
  message.Sender = "ann\xff@example.org";
  message.Recipients = {"bob@example.org", "carl\n\x1b[2J@example.org"};
  message.Outcome = "FOUND";
  message.Action = "rejected";
  message.Findings.push_back(
      {"", "FOUND", "infected Tarvix", "", JsonPlace{0, "m1@example.org", "files.zip", {"setup.exe"}, "", ""}});
  message.Findings.push_back(
      {"", "FAILED TO READ", nullptr, "encrypted, not read", JsonPlace{0, "", "other.zip", {}, "", ""}});
  const std::string line = JsonMessageLine(message);
  // The only line feed is the last byte, so the raw line feed in a recipient must be written
  // escaped.
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  const json object = ParseLine(line);
  EXPECT_EQ(Keys(object),
            (std::vector<std::string>{"type", "queue_id", "sender", "recipients", "outcome", "action", "findings"}));
  EXPECT_EQ(object.value("type", ""), "message");
  EXPECT_EQ(object.value("queue_id", ""), "4QX1y2");
  EXPECT_EQ(object.value("sender", ""), "ann\xef\xbf\xbd@example.org");
  EXPECT_EQ(object["recipients"], json({"bob@example.org", "carl\n\x1b[2J@example.org"}));
  ASSERT_EQ(object["findings"].size(), 2u);
  // Empty strings, a null detection, the zero first field of JsonPlace and an empty entry list are
  // all left out of a finding's object, which has no "type" key.
  EXPECT_EQ(object["findings"][0], json({{"outcome", "FOUND"},
                                         {"detection", "infected Tarvix"},
                                         {"message_id", "m1@example.org"},
                                         {"attachment", "files.zip"},
                                         {"archive_entries", {"setup.exe"}}}));
  EXPECT_EQ(object["findings"][1],
            json({{"outcome", "FAILED TO READ"}, {"error", "encrypted, not read"}, {"attachment", "other.zip"}}));
}

}  // namespace
