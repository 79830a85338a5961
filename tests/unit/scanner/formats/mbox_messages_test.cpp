// Where the messages of an mbox begin and end, as byte ranges of the file.
#include "formats/mbox_messages.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The file's messages as the strings of their bytes.
std::vector<std::string> MessagesOf(const std::string& text) {
  FILE* file = tmpfile();
  EXPECT_NE(file, nullptr);
  EXPECT_EQ(fwrite(text.data(), 1, text.size(), file), text.size());
  fflush(file);
  std::vector<std::string> messages;
  int expected = 1;
  EXPECT_TRUE(ForEachMboxMessage(fileno(file), [&](const MboxMessage& message) {
    EXPECT_EQ(message.Number, expected++);
    messages.push_back(text.substr(message.Begin, message.End - message.Begin));
    return true;
  }));
  fclose(file);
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

TEST(ForEachMboxMessage, FindsAnEnvelopeAcrossReadBlocks) {
  // The second envelope line straddles the reader's 64 KiB blocks.
  const std::string first = "From a@b Mon Jan  1 00:00:00 2024\n\n" + std::string(65536 - 40, 'x') + "\n\n";
  EXPECT_EQ(MessagesOf(first + kSecond), (std::vector<std::string>{first, kSecond}));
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
