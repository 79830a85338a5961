// Where the messages of an mbox begin and end, as byte ranges of the file.
#include "formats/mbox_messages.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// A temporary file that holds `text`.
FILE* FileOf(const std::string& text) {
  FILE* file = tmpfile();
  EXPECT_NE(file, nullptr);
  EXPECT_EQ(fwrite(text.data(), 1, text.size(), file), text.size());
  fflush(file);
  return file;
}

// The file's messages, as the splitter gives them.
std::vector<MboxMessage> RangesOf(const std::string& text) {
  FILE* file = FileOf(text);
  std::vector<MboxMessage> messages;
  EXPECT_TRUE(ForEachMboxMessage(fileno(file), [&](const MboxMessage& message) {
    EXPECT_EQ(message.Number, static_cast<int>(messages.size()) + 1);
    messages.push_back(message);
    return true;
  }));
  fclose(file);
  return messages;
}

// The file's messages as the strings of their bytes.
std::vector<std::string> MessagesOf(const std::string& text) {
  std::vector<std::string> messages;
  for (const MboxMessage& message : RangesOf(text)) {
    messages.push_back(text.substr(message.Begin, message.End - message.Begin));
  }
  return messages;
}

const std::string kFirst = "From alice@example.org Mon Jan  1 00:00:00 2024\nSubject: one\n\nhi\n\n";
const std::string kSecond = "From bob@example.org Tue Jan  2 10:11:12 +0100 2024\nSubject: two\n\nho\n";

TEST(ForEachMboxMessage, PartsOnlyAtEnvelopeLinesAfterAnEmptyLine) {
  struct Case {
    std::string text;
    std::vector<std::string> messages;
  };
  const std::string crlf = "From a@b Mon Jan  1 00:00:00 2024\r\nSubject: x\r\n\r\n";
  const std::string unquoted = "From a@b Mon Jan  1 00:00:00 2024\nSubject: x\n\nsee:\n" + kSecond;
  const std::string prose = "From a@b Mon Jan  1 00:00:00 2024\nSubject: x\n\nFrom the manual page:\n";
  const std::string quoted = "From a@b Mon Jan  1 00:00:00 2024\n\n>From bob@example.org Tue Jan  2 10:11:12 2024\n";
  const std::string unended = kSecond.substr(0, kSecond.size() - 1);
  const Case cases[] = {
      {kFirst + kSecond, {kFirst, kSecond}},
      {crlf + crlf, {crlf, crlf}},
      // Body lines that look like envelopes, but follow text, are prose or are quoted.
      {unquoted, {unquoted}},
      {prose + "\n" + prose, {prose + "\n", prose}},
      {quoted, {quoted}},
      // Bytes before the first message belong to none; a last line may lack its end.
      {"garbage\n\n" + kFirst + unended, {kFirst, unended}},
      {kFirst + kFirst.substr(0, 20), {kFirst + kFirst.substr(0, 20)}},
      {"", {}},
      {"just text\n", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(MessagesOf(c.text), c.messages) << c.text;
}

// Envelope lines as the programs that deliver mail write them (procmail and
// Postfix's local delivery with two spaces, Exim, mutt, Python's mailbox,
// UUCP's "remote from"), each starting the second of three messages: the
// three come back byte for byte, none of them in doubt.
TEST(ForEachMboxMessage, StartsAMessageAtEachEnvelopeMailProgramsWrite) {
  const char* const envelopes[] = {
      "From \"john doe\"@evil.example  Sun Dec 13 02:41:10 2026",
      "From \"a \\\"quoted\\\" one\"@evil.example Sun Dec 13 02:41:10 2026",
      "From \"john doe\" Sun Dec 13 02:41:10 2026",
      "From alice@example.org  Sun Dec 13 02:41:10 2026",
      "From MAILER-DAEMON  Sun Dec 13 02:41:10 2026",
      "From MAILER-DAEMON Sun Dec 13 02:41:10 2026",
      "From <> Sun Dec 13 02:41:10 2026",
      "From alice@example.org Sun Dec  3 02:41:10 2026",
      "From alice@example.org Sun Dec 13 02:41:10 2026 +0100",
      "From alice@example.org Sun Dec 13 02:41:10 +0100 2026",
      "From alice@example.org Sun Dec 13 02:41:10 MET DST 2026",
      "From alice@example.org Sun Dec 13 2026 02:41:10",
      "From alice Sun Dec 13 02:41 2026 remote from uucp.example",
  };
  for (const char* envelope : envelopes) {
    const std::string evil = std::string(envelope) + "\nSubject: evil\n\nworm\n\n";
    const std::vector<MboxMessage> found = RangesOf(kFirst + evil + kSecond);
    ASSERT_EQ(found.size(), 3u) << envelope;
    EXPECT_EQ(found[1].Begin, static_cast<off_t>(kFirst.size())) << envelope;
    EXPECT_EQ(found[1].End, static_cast<off_t>(kFirst.size() + evil.size())) << envelope;
    for (const MboxMessage& message : found) EXPECT_FALSE(message.InDoubt) << envelope;
  }
}

// Body lines after an empty line that only look like envelopes: none starts
// a message; those a lax reader takes for a start (any "From ") put the
// message that holds them in doubt.
TEST(ForEachMboxMessage, BodyLinesThatLookLikeEnvelopesPartNothing) {
  struct Case {
    const char* line;
    bool inDoubt;
  };
  const Case cases[] = {
      {"From the desk of the director:", true},
      {"From alice@example.org Sunday, December 13", true},
      {"From \"john doe\"@evil.example said:", true},
      {"From alice Sun Dec 13 2026", true},
      {"From alice@example.org Sun Dec 13 02:41:10", true},
      {"From alice@example.org Sun Dec 32x 02:41:10 2026", true},
      {"From \"unclosed@example.org Sun Dec 13 02:41:10 2026", true},
      {"From Sun Dec 13 02:41:10 2026", true},
      {"From: alice@example.org", false},
      {">From alice@example.org Sun Dec 13 02:41:10 2026", false},
      {"from alice@example.org Sun Dec 13 02:41:10 2026", false},
      {" From alice@example.org Sun Dec 13 02:41:10 2026", false},
  };
  for (const Case& c : cases) {
    const std::string first = kFirst + c.line + "\n\n";
    const std::vector<MboxMessage> found = RangesOf(first + kSecond);
    ASSERT_EQ(found.size(), 2u) << c.line;
    EXPECT_EQ(found[0].End, static_cast<off_t>(first.size())) << c.line;
    EXPECT_EQ(found[0].InDoubt, c.inDoubt) << c.line;
    EXPECT_FALSE(found[1].InDoubt) << c.line;
  }
  // An envelope that follows text (no empty line before it) parts nothing either, and is in doubt.
  const std::string glued = "From a@b Mon Jan  1 00:00:00 2024\nSubject: x\n\nsee:\n" + kSecond;
  const std::vector<MboxMessage> found = RangesOf(glued);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(found[0].InDoubt);
}

TEST(ForEachMboxMessage, FindsAnEnvelopeAcrossReadBlocks) {
  // The second envelope line straddles the end of the reader's first read.
  const std::string first = "From a@b Mon Jan  1 00:00:00 2024\n\n" + std::string(kMboxBuffer - 40, 'x') + "\n\n";
  EXPECT_EQ(MessagesOf(first + kSecond), (std::vector<std::string>{first, kSecond}));
}

// A message of `size` bytes, lines of text after its envelope.
std::string MessageOfSize(size_t size) {
  const std::string head = "From a@b Mon Jan  1 00:00:00 2024\nSubject: x\n\n";
  std::string body(size - head.size() - 2, 'x');
  for (size_t at = 79; at < body.size(); at += 80) body[at] = '\n';
  return head + body + "\n\n";
}

// Messages are handed over with their bytes while the buffer can hold them,
// across its reads (many small ones, ones that straddle a read, one just
// within the bound and one past it), the same messages as without bytes.
TEST(ForEachMboxMessage, HandsOverTheBytesOfEachMessageItCanHold) {
  std::vector<size_t> sizes = {100, kMboxBuffer - 200, 50, kMostMboxMessageHeld, kMostMboxMessageHeld + 1};
  sizes.insert(sizes.end(), 400, 3000);
  sizes.insert(sizes.end(), {kMboxBuffer + 10, 77, kMostMboxMessageHeld, 2 * kMboxBuffer, 120});
  std::string text;
  for (const size_t size : sizes) text += MessageOfSize(size);
  FILE* file = FileOf(text);
  const std::vector<MboxMessage> ranges = RangesOf(text);
  ASSERT_EQ(ranges.size(), sizes.size());
  size_t seen = 0;
  EXPECT_TRUE(ForEachMboxMessageRead(fileno(file), [&](const MboxMessage& message, std::string_view bytes) {
    const size_t size = sizes[seen];
    EXPECT_EQ(message.Begin, ranges[seen].Begin) << seen;
    EXPECT_EQ(message.End, ranges[seen].End) << seen;
    EXPECT_EQ(message.End - message.Begin, static_cast<off_t>(size)) << seen;
    if (size <= kMostMboxMessageHeld) EXPECT_FALSE(bytes.empty()) << seen << ": " << size << " bytes";
    if (size > kMboxBuffer) EXPECT_TRUE(bytes.empty()) << seen << ": " << size << " bytes";
    if (!bytes.empty()) EXPECT_EQ(bytes, std::string_view(text).substr(message.Begin, size)) << seen;
    ++seen;
    return true;
  }));
  EXPECT_EQ(seen, sizes.size());
  fclose(file);
}

TEST(ForEachMboxMessage, StopsWhenAsked) {
  FILE* file = tmpfile();
  const std::string text = kFirst + kSecond + kFirst;
  fwrite(text.data(), 1, text.size(), file);
  fflush(file);
  int seen = 0;
  EXPECT_TRUE(ForEachMboxMessage(fileno(file), [&](const MboxMessage&) { return ++seen < 2; }));
  EXPECT_EQ(seen, 2);
  fclose(file);
}

}  // namespace
