// The pass that proves a message needs no parse, against GMime's parse of the
// same bytes: wherever it passes a message over, the parse finds nothing and
// fails nowhere.
#include "formats/message_fast_pass.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/signature.h"
#include "formats/message_scan.h"
#include "header_lines.h"
#include "infected_fixture.h"

namespace {

class FastPass : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { StartMessageParsing(); }
  static void TearDownTestSuite() { EndMessageParsing(); }
};

// What the parse says of a message: its finds' detections and its failures.
std::vector<std::string> ParseSays(const std::string& message, bool archives) {
  ContainerReport report;
  ParseMessageBytes(message, {true, archives}, &report);
  std::vector<std::string> said;
  for (const InnerFind& find : report.Finds) said.emplace_back(find.Detection);
  for (const InnerFailure& failure : report.Failures) said.push_back(failure.Why);
  return said;
}

// The pass keeps its promise on `message`, with archives and without.
void ExpectAgrees(const std::string& message) {
  for (const bool archives : {false, true}) {
    if (NeedsNoParse(message, archives)) {
      EXPECT_EQ(ParseSays(message, archives), std::vector<std::string>()) << archives << ": " << message;
    }
  }
}

// A plain message of exactly `size` bytes.
std::string PlainMessage(size_t size) {
  std::string message = "Subject: s\n\n";
  std::string body(size - message.size(), 'x');
  for (size_t at = 71; at < body.size(); at += 72) body[at] = '\n';
  return message + body;
}

// Parts `levels` deep: multiparts within multiparts, or digests whose
// messages are digests (two levels a field).
std::string Nested(int levels, bool digest) {
  std::string open;
  std::string close;
  for (int level = 0; level < levels; ++level) {
    const std::string boundary = "b" + std::to_string(level);
    open += "Content-Type: multipart/" + std::string(digest ? "digest" : "mixed") + "; boundary=" + boundary +
            "\n\n--" + boundary + "\n" + (digest ? "\n" : "");
    close = "\n--" + boundary + "--\n" + close;
  }
  return open + "Subject: leaf\n\nleaf" + close;
}

TEST_F(FastPass, PassesOverWhatGMimeReadsAHeaderFromAndParsesTheRest) {
  for (const auto& [line, field] : kHeaderLines) {
    const std::string message = line + "\nFrom: a@example.org\nSubject: s\n\nbody\n";
    EXPECT_EQ(NeedsNoParse(message, false), field) << line;
    EXPECT_EQ(ParseSays(message, false).empty(), field) << "GMime itself: " << line;
    ExpectAgrees(message);
  }
  // A "From " line on top is left to the parse, which passes over it.
  for (const auto& [bytes, read] : kMessageStarts) {
    EXPECT_FALSE(NeedsNoParse(bytes, false)) << bytes;
    ExpectAgrees(bytes);
  }
  EXPECT_FALSE(NeedsNoParse("", false));
  // A header that runs into the end of the bytes: a last line cut short that
  // is no field fails the parse.
  const std::string cutShort = "Subject: s\nprose";
  EXPECT_FALSE(NeedsNoParse(cutShort, false));
  EXPECT_EQ(ParseSays(cutShort, false), std::vector<std::string>{"cannot be read as a message"});
}

// Only a message shorter than the worm's smaller file is passed over; with
// archives on, none is.
TEST_F(FastPass, PassesOverOnlyMessagesShorterThanTheSmallerFile) {
  for (const size_t size : {size_t{20}, size_t{kScriptSize} - 1, size_t{kScriptSize}, size_t{kProgramSize}}) {
    const std::string message = PlainMessage(size);
    ASSERT_EQ(message.size(), size);
    EXPECT_EQ(NeedsNoParse(message, false), size < kScriptSize) << size;
    EXPECT_FALSE(NeedsNoParse(message, true)) << size;
    ExpectAgrees(message);
  }
  // The smallest message that holds the worm's script is longer still.
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(fixture::InfectedScript().data()), kScriptSize);
  const std::string infected =
      "Content-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n\n" + std::string(encoded) + "\n";
  g_free(encoded);
  EXPECT_FALSE(NeedsNoParse(infected, false));
  EXPECT_EQ(ParseSays(infected, false), std::vector<std::string>{kScriptDetection});
}

// Parts nested past what is followed fail in the parse: every message the
// pass passes over is followed to its end, digests (a level without a field
// of its own) too.
TEST_F(FastPass, ParsesWhatMayNestTooDeep) {
  bool tooDeep = false;
  for (const bool digest : {false, true}) {
    for (int levels = 1; levels <= kMostPartDepth + 2; ++levels) {
      const std::string message = Nested(levels, digest);
      ExpectAgrees(message);
      const std::vector<std::string> said = ParseSays(message, false);
      tooDeep = tooDeep || said == std::vector<std::string>{"parts nested too deep, not read"};
    }
  }
  EXPECT_TRUE(tooDeep);
  // Right at the bound: sixteen digests are passed over, seventeen are not.
  EXPECT_TRUE(NeedsNoParse(Nested(kMostPartDepth / 2, true), false));
  EXPECT_FALSE(NeedsNoParse(Nested(kMostPartDepth / 2 + 1, true), false));
}

}  // namespace
