// The pass that proves a message needs no parse, against GMime's parse of the
// same bytes: wherever it passes a message over, the parse finds nothing and
// fails nowhere.
#include "formats/message_fast_pass.h"

#include <glib.h>
#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "engine/signature.h"
#include "formats/archive_magic.h"
#include "formats/message_cost.h"
#include "formats/message_scan.h"
#include "formats/plain_base64.h"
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

// The pass keeps its promise on `message`, with archives and without: the
// parse of a message passed over says nothing and meets nothing.
void ExpectAgrees(const std::string& message) {
  for (const bool archives : {false, true}) {
    if (NeedsNoParse(message, archives)) {
      ContainerReport report;
      ParseMessageBytes(message, {true, archives}, &report);
      EXPECT_TRUE(report.Finds.empty() && report.Failures.empty() && report.Candidates == 0)
          << archives << ": " << message.substr(0, 400);
    }
  }
}

// What in the message the parse met that could have been the worm.
int Candidates(const std::string& message, bool archives) {
  ContainerReport report;
  ParseMessageBytes(message, {true, archives}, &report);
  return report.Candidates;
}

std::string Base64(const std::string& bytes) {
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  const std::string_view all(encoded);
  std::string lines;
  for (size_t at = 0; at < all.size(); at += 76) lines.append(all.substr(at, 76)).push_back('\n');
  g_free(encoded);
  return lines;
}

// Quoted-printable as GMime writes it.
std::string QuotedPrintable(const std::string& bytes) {
  GMimeEncoding state;
  g_mime_encoding_init_encode(&state, GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);
  std::string encoded(g_mime_encoding_outlen(&state, bytes.size()) + 16, '\0');
  size_t size = g_mime_encoding_flush(&state, bytes.data(), bytes.size(), &encoded[0]);
  encoded.resize(size);
  return encoded;
}

std::string WithCrlf(const std::string& message) {
  std::string crlf;
  for (const char c : message) {
    if (c == '\n') crlf.push_back('\r');
    crlf.push_back(c);
  }
  return crlf;
}

// A part's header and content; `encoding` empty for none.
std::string Part(const std::string& type, const std::string& encoding, const std::string& content) {
  return "Content-Type: " + type + "\n" + (encoding.empty() ? "" : "Content-Transfer-Encoding: " + encoding + "\n") +
         "\n" + content;
}

std::string TextPart() {
  return Part("text/plain; charset=\"utf-8\"", "7bit", "See the attachment.\n-- \nA. Sender\n");
}

// A message of one leaf.
std::string Leaf(const std::string& type, const std::string& encoding, const std::string& content) {
  return "From: a@example.org\nSubject: s\n" + Part(type, encoding, content);
}

std::string Multipart(const std::vector<std::string>& parts) {
  std::string message =
      "From: a@example.org\nSubject: s\nMIME-Version: 1.0\n"
      "Content-Type: multipart/mixed; boundary=\"===============1234567890==\"\n\n"
      "This is a multi-part message in MIME format.\n";
  for (const std::string& part : parts) message += "\n--===============1234567890==\n" + part;
  return message + "\n--===============1234567890==--\n";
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
  // A header line that begins with a run longer than GMime's buffer: no
  // message at all, however short; in a part's header, left to GMime too.
  for (const std::string& line : {std::string(4300, 'q'), std::string(4300, 'q') + ": v"}) {
    const std::string message = "From: a@example.org\n" + line + "\n\nbody\n";
    EXPECT_FALSE(NeedsNoParse(message, false));
    EXPECT_EQ(ParseSays(message, false), std::vector<std::string>{"cannot be read as a message"});
    EXPECT_FALSE(NeedsNoParse(
        Multipart({"X" + line + "\n" + Part("application/octet-stream", "base64", Base64(std::string(6000, 'x')))}),
        false));
  }
  EXPECT_FALSE(NeedsNoParse("", false));
  // A header that runs into the end of the bytes: a last line cut short that
  // is no field fails the parse.
  const std::string cutShort = "Subject: s\nprose";
  EXPECT_FALSE(NeedsNoParse(cutShort, false));
  EXPECT_EQ(ParseSays(cutShort, false), std::vector<std::string>{"cannot be read as a message"});
}

// A plain message shorter than the worm's smaller file is passed over; a
// longer one as well, unless its text may be one of the worm's files or
// carry one uuencoded. With archives on, its start must be no archive's.
TEST_F(FastPass, PassesOverPlainTextOfNeitherSizeWithoutUuencodedBlocks) {
  for (const size_t size :
       {size_t{20}, size_t{kScriptSize} - 1, size_t{kScriptSize} + 100, size_t{kProgramSize} + 100}) {
    const std::string message = PlainMessage(size);
    ASSERT_EQ(message.size(), size);
    EXPECT_TRUE(NeedsNoParse(message, false)) << size;
    EXPECT_TRUE(NeedsNoParse(message, true)) << size;
    ExpectAgrees(message);
  }
  const std::string uuencoded = PlainMessage(kScriptSize + 100) + "\nbegin 644 a.txt\n#86)C\n`\nend\n";
  EXPECT_FALSE(NeedsNoParse(uuencoded, false));
  EXPECT_EQ(Candidates(uuencoded, false), 1);
  // The smallest message that holds the worm's script is longer still.
  const std::string infected = Leaf("application/octet-stream", "base64", Base64(fixture::InfectedScript()));
  EXPECT_FALSE(NeedsNoParse(infected, false));
  EXPECT_EQ(ParseSays(infected, false), std::vector<std::string>{kScriptDetection});
}

// Around each of the worm's sizes, in each encoding a leaf is told in, with
// either line end, alone or among the parts of a multipart: the pass parses
// every part the parse finds of one of the worm's sizes, and passes over
// parts well clear of both.
TEST_F(FastPass, ParsesEveryPartOfTheWormsSizes) {
  struct Coding {
    const char* Type;
    const char* Encoding;  // empty: no field
  };
  const Coding codings[] = {
      {"application/octet-stream", "base64"},
      {"image/png", "BASE64"},
      {"application/octet-stream", ""},
      {"application/pdf", "binary"},
      {"application/octet-stream", " 8bit "},
      {"text/plain", "7bit"},
      {"text/plain", ""},
      {"text/plain", "quoted-printable"},
      {"application/pdf", "Quoted-Printable"},
  };
  const std::string kHere = "@content@";
  int worms = 0;
  for (const Coding& coding : codings) {
    for (const std::string eol : {"\n", "\r\n"}) {
      for (const bool multipart : {false, true}) {
        std::string outline = multipart ? Multipart({TextPart(), Part(coding.Type, coding.Encoding, kHere)})
                                        : Leaf(coding.Type, coding.Encoding, kHere);
        if (eol.size() == 2) outline = WithCrlf(outline);
        for (const size_t wormSize : {size_t{kScriptSize}, size_t{kProgramSize}}) {
          for (size_t size = wormSize - 4; size <= wormSize + 4; ++size) {
            // `size` bytes in lines, the worm's header first.
            std::string bytes = "[S";
            while (bytes.size() < size) bytes += std::string(75, 'q') + eol;
            bytes.resize(size);
            // Encoded with line feeds, then ended as the message's lines are.
            const std::string encoding = coding.Encoding;
            std::string content = bytes;
            if (encoding == "base64" || encoding == "BASE64") {
              content = Base64(bytes);
            } else if (encoding.size() == 16) {
              std::string lines;
              for (size_t at = 0; at < bytes.size(); ++at) {
                if (bytes.compare(at, 2, "\r\n") != 0) lines.push_back(bytes[at]);
              }
              content = QuotedPrintable(lines);
            }
            if (content != bytes && eol.size() == 2) content = WithCrlf(content);
            std::string message = outline;
            message.replace(message.find(kHere), kHere.size(), content);
            ExpectAgrees(message);
            if (size == wormSize) {
              EXPECT_FALSE(NeedsNoParse(message, false)) << coding.Type << " " << size << " " << eol.size();
              worms += Candidates(message, false);
            } else if ((size == wormSize - 4 || size == wormSize + 4) && !(encoding.size() == 16 && eol.size() == 2)) {
              // (Quoted-printable with carriage returns excepted: a decoder may drop each.)
              EXPECT_TRUE(NeedsNoParse(message, false))
                  << coding.Type << " " << coding.Encoding << " " << size << " " << eol.size() << " " << multipart;
            }
          }
        }
      }
    }
  }
  // The parse itself meets every one of them.
  EXPECT_EQ(worms, 9 * 2 * 2 * 2);
}

// Where GMime may read the outline otherwise than the pass would, the
// message is parsed: each of these holds a part of 6000 bytes that the pass
// would pass over if it read the outline as written.
TEST_F(FastPass, ParsesWhereGMimeMayReadTheOutlineOtherwise) {
  const std::string big = Part("application/octet-stream", "base64", Base64(std::string(6000, 'x')));
  const std::string clear = Multipart({TextPart(), big});
  ASSERT_TRUE(NeedsNoParse(clear, false));
  ASSERT_TRUE(NeedsNoParse(clear, true));
  const std::string header = "From: a@example.org\nSubject: s\n";
  const std::string parts = "\n--b\n" + TextPart() + "\n--b\n" + big + "\n--b--\n";
  const std::string cases[] = {
      // The top's type: twice, with a comment, as RFC 2231 parameters, escaped, a digest, no boundary.
      header + "Content-Type: multipart/mixed; boundary=b\nContent-Type: multipart/mixed; boundary=c\n" + parts,
      header + "Content-Type: multipart/mixed (note); boundary=b\n" + parts,
      header + "Content-Type: multipart/mixed; boundary*=''b\n" + parts,
      header + "Content-Type: multipart/mixed; boundary*0=b\n" + parts,
      header + "Content-Type: multipart/mixed; boundary=\"\\b\"\n" + parts,
      header + "Content-Type: multipart/mixed; boundary=b; boundary=b\n" + parts,
      header + "Content-Type: multipart/digest; boundary=b\n" + parts,
      header + "Content-Type: multipart/mixed\n" + parts,
      header + "Content-Type: =?us-ascii?q?multipart/mixed?=; boundary=b\n" + parts,
      header + "Content-Type: multipart/mixed; boundary=b\nContent-Transfer-Encoding: base64\n" + parts,
      // A line GMime may take for the boundary or the closing one.
      header + "Content-Type: multipart/mixed; boundary=b\n\n--b\n" + TextPart() + "\n--b \n" + big + "\n--b--\n",
      header + "Content-Type: multipart/mixed; boundary=b\n\n--b\n" + TextPart() + "\n--bb\n" + big + "\n--b--\n",
      header + "Content-Type: multipart/mixed; boundary=b\n\n--b\n" + TextPart() + "\n--b--x\n" + big + "\n--b--\n",
      // A part's header: a line that is no field, one that runs into the next boundary, none at all.
      header + "Content-Type: multipart/mixed; boundary=b\n\n--b\nno field\n" + big + "\n--b--\n",
      header + "Content-Type: multipart/mixed; boundary=b\n\n--b\nX-Note: n\n--b\n" + big + "\n--b--\n",
      header + "Content-Type: multipart/mixed; boundary=b\n\n--b\n\n" + big + "\n--b--\n",
      // A part that is no leaf, or a leaf of two types or two encodings.
      header + "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: multipart/mixed; boundary=c\n\n--c\n" +
          big + "\n--c--\n--b--\n",
      header + "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: message/rfc822\n\n" + header + "\n" +
          std::string(6000, 'x') + "\n--b--\n",
      header + "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n" + big + "\n--b--\n",
      header + "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Transfer-Encoding: base64\n" + big +
          "\n--b--\n",
      header + "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Transfer-Encoding:\n base64\n" +
          "Content-Type: application/octet-stream\n\n" + Base64(std::string(6000, 'x')) + "\n--b--\n",
      // Base64 written otherwise: a character past the alphabet, a '=' inside; a text.
      Multipart({Part("application/octet-stream", "base64", Base64(std::string(6000, 'x')) + "!\n")}),
      Multipart({Part("application/octet-stream", "base64", "QQ==\n" + Base64(std::string(6000, 'x')))}),
      Multipart({Part("text/plain", "base64", Base64(std::string(6000, 'x')))}),
      // Quoted-printable written otherwise: small hex digits, a blank at a line's end.
      Multipart({Part("application/octet-stream", "quoted-printable", std::string(6000, 'x') + "=3d\n")}),
      Multipart({Part("application/octet-stream", "quoted-printable", std::string(6000, 'x') + " \nx\n")}),
  };
  for (const std::string& message : cases) {
    EXPECT_FALSE(NeedsNoParse(message, false)) << message.substr(0, 400);
    ExpectAgrees(message);
  }
}

// What lies before the first boundary and after the closing one is no part.
TEST_F(FastPass, PassesOverThePreambleAndTheEpilogue) {
  const std::string worm = Base64(fixture::InfectedScript());
  const std::string message =
      "Subject: s\nContent-Type: multipart/mixed; boundary=b\n\n" + worm + "\n--b\n" + TextPart() + "\n--b--\n" + worm;
  EXPECT_TRUE(NeedsNoParse(message, false));
  ExpectAgrees(message);
  EXPECT_EQ(Candidates(message, false), 0);
}

// A uuencoded copy in a part that is no text is no file of its own to the
// parse, with or without a MIME-Version field: the pass may pass it over.
TEST_F(FastPass, AgreesOnUuencodedBlocksOutsideTexts) {
  const std::string program = fixture::InfectedProgram();
  std::string uuencoded = "begin 644 setup.exe\n";
  for (size_t at = 0; at < program.size(); at += 45) {
    const std::string chunk = program.substr(at, 45);
    uuencoded.push_back(static_cast<char>(' ' + chunk.size()));
    for (size_t i = 0; i < chunk.size(); i += 3) {
      const auto byte = [&](size_t k) { return i + k < chunk.size() ? static_cast<unsigned char>(chunk[i + k]) : 0; };
      const unsigned group = byte(0) << 16 | byte(1) << 8 | byte(2);
      for (int shift = 18; shift >= 0; shift -= 6) {
        const unsigned sextet = group >> shift & 63;
        uuencoded.push_back(static_cast<char>(sextet == 0 ? '`' : ' ' + sextet));
      }
    }
    uuencoded.push_back('\n');
  }
  uuencoded += "`\nend\n";
  const std::string inText = Multipart({Part("text/plain", "7bit", uuencoded)});
  ASSERT_EQ(ParseSays(inText, false), std::vector<std::string>{kProgramDetection});
  EXPECT_FALSE(NeedsNoParse(inText, false));
  for (const bool mimeVersion : {true, false}) {
    std::string message = Multipart({Part("application/octet-stream", "7bit", uuencoded)});
    if (!mimeVersion) message.erase(message.find("MIME-Version: 1.0\n"), 18);
    EXPECT_TRUE(NeedsNoParse(message, false)) << mimeVersion;
    ExpectAgrees(message);
  }
}

// With archives on, a part that begins as an archive, or holds an ISO
// image's mark where one lies, is parsed; the same bytes otherwise are not.
TEST_F(FastPass, ParsesWhatMayBeAnArchive) {
  std::string zip = "PK\x03\x04" + std::string(6000, 'z');
  std::string iso(40000, 'i');
  iso.replace(kIsoMarkAt, 5, "CD001");
  for (const std::string& bytes : {zip, iso}) {
    for (const std::string encoding : {"binary", "base64", "quoted-printable"}) {
      const std::string content = encoding == "base64"             ? Base64(bytes)
                                  : encoding == "quoted-printable" ? QuotedPrintable(bytes)
                                                                   : bytes;
      const std::string message = Multipart({TextPart(), Part("application/octet-stream", encoding, content)});
      EXPECT_TRUE(NeedsNoParse(message, false)) << encoding;
      EXPECT_FALSE(NeedsNoParse(message, true)) << encoding;
      EXPECT_EQ(Candidates(message, true), 1) << encoding;
      ExpectAgrees(message);
    }
  }
  // A text that carries a uuencoded block, however small.
  for (const std::string& text : {Part("text/plain", "", "begin 644 a.txt\n#86)C\n`\nend\n"),
                                  Part("text/plain", "quoted-printable", "=62egin 644 a.txt\n#86)C\n`\nend\n")}) {
    const std::string uuencoded = Multipart({text});
    EXPECT_FALSE(NeedsNoParse(uuencoded, true));
    EXPECT_EQ(Candidates(uuencoded, true), 1);
  }
}

// Any stretch of plain base64 decodes to what the whole decodes to there:
// across runs and line ends of either kind, in the middle of a group, at its
// '=' and past its end.
TEST(PlainBase64, DecodesAStretchAsTheWholeDecodesIt) {
  std::string bytes(40000, '\0');
  for (size_t at = 0; at < bytes.size(); ++at) bytes[at] = static_cast<char>(at * 7 + at / 251);
  for (const std::string& source : {bytes, bytes.substr(0, 39999), bytes.substr(0, 39998)}) {
    for (const std::string& content : {Base64(source), WithCrlf(Base64(source))}) {
      size_t characters = 0;
      ASSERT_TRUE(CountPlainBase64(content, &characters));
      EXPECT_EQ(Base64DecodedSize(characters), source.size());
      ASSERT_EQ(DecodePlainBase64(content, 0, source.size() + 10), source);
      for (const size_t from : {0, 1, 2, 3, 190, 191, 192, 1000, 32767, 32768, 32769, 39995, 39997, 39999, 40000, 50000}) {
        for (const size_t count : {1, 5, 512}) {
          EXPECT_EQ(DecodePlainBase64(content, from, count), source.substr(std::min(from, source.size()), count))
              << source.size() << " " << from << " " << count;
        }
      }
    }
  }
}

// Lines that begin with "--" count toward the parts wherever they lie, the
// last line too; more lines than that bound alone is no reason to parse.
TEST_F(FastPass, CountsEveryLineThatMayBeABoundary) {
  const std::string header = "Subject: s\nContent-Type: multipart/mixed; boundary=b\n\n";
  std::string lines;
  for (int line = 0; line < kMostMessageParts; ++line) lines += "x--\n-x\n";
  std::string dashes;
  for (int line = 1; line < kMostMessageParts; ++line) dashes += "--b\nX: x\n\nx\n";
  const std::string atMost = header + dashes + "--b--\n";
  EXPECT_TRUE(NeedsNoParse(header + "--b\nX: x\n\n" + lines + "--b--\n", false));
  EXPECT_TRUE(NeedsNoParse(atMost + lines, false));
  EXPECT_FALSE(NeedsNoParse(atMost + lines + "--", false));
  ExpectAgrees(atMost + lines);
}

// A message that may pass the bounds of what the parser builds is parsed,
// so that it fails there as it would have.
TEST_F(FastPass, ParsesWhatMayPassTheParsersBounds) {
  std::string manyParts = "Subject: s\nContent-Type: multipart/mixed; boundary=b\n\n";
  for (int part = 0; part <= kMostMessageParts; ++part) manyParts += "--b\nX: x\n\nx\n";
  manyParts += "--b--\n";
  std::string manyLines = "Subject: s\n";
  for (int line = 0; line <= kMostHeaderLines; ++line) manyLines += "X: x\n";
  manyLines += "\nbody\n";
  for (const std::string& message : {manyParts, manyLines}) {
    EXPECT_FALSE(NeedsNoParse(message, false));
    EXPECT_EQ(ParseSays(message, false).size(), 1u);
  }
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
