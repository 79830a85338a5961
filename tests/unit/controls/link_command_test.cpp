/*
 * Checks MakeLinkCommand, which rewrites a browser's open command in its own buffer into a command
 * line: the command up to the cut, a blank and the address. One table fixes where the cut falls,
 * including how a double-byte lead byte hides a quote after it. The other sits exactly at the
 * buffer's limit and checks that a result too long is refused, leaving the buffer and a guard byte
 * after it as they were.
 */
#include "controls/link_command.h"

#include <gtest/gtest.h>

#include "case_name.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// A single-byte code page: no byte starts a two-byte character.
bool NoLeadBytes(unsigned char) { return false; }

// The lead bytes of Shift-JIS, a double-byte code page.
bool ShiftJisLeadByte(unsigned char byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }

// A command buffer whose bytes after the command's NUL hold placeholders, so
// that a search running past the end finds one and cuts in the wrong place.
std::vector<char> CommandBuffer(const std::string& command, std::size_t size) {
  std::vector<char> buffer(size);
  // Only indexes 0 to 3 of the literal are used, so its NUL never lands in the fill.
  for (std::size_t i = 0; i < size; ++i) buffer[i] = "\"%1\""[i % 4];
  // Copies the command with its NUL, so size must exceed the command's length.
  std::memcpy(buffer.data(), command.c_str(), command.size() + 1);
  return buffer;
}

struct CutCase {
  const char* name;
  const char* command;
  LeadBytePredicate isLeadByte;
  const char* expected;
};

const char kUrl[] = "http://www.example.com/";

// The blank before a placeholder stays, so most results hold two blanks. Under Shift-JIS \x81
// pairs with the quote after it, so no quoted "%1" starts on a character and the cut falls at the
// bare %1, keeping the quote; single-byte, the quote starts "%1" and the cut comes before it.
const CutCase kCutCases[] = {
    {"quoted placeholder", "\"C:\\Program Files\\Browser\\browser.exe\" \"%1\"", NoLeadBytes,
     "\"C:\\Program Files\\Browser\\browser.exe\"  http://www.example.com/"},
    {"bare placeholder drops later arguments", "C:\\browser.exe %1 -new-window -nohome", NoLeadBytes,
     "C:\\browser.exe  http://www.example.com/"},
    {"quoted placeholder wins over an earlier bare one", "browser.exe -a %1 \"%1\" -b", NoLeadBytes,
     "browser.exe -a %1  http://www.example.com/"},
    {"no placeholder", "browser.exe -nohome", NoLeadBytes, "browser.exe -nohome http://www.example.com/"},
    {"empty command", "", NoLeadBytes, " http://www.example.com/"},
    {"placeholder at the start", "\"%1\" rest", NoLeadBytes, " http://www.example.com/"},
    {"half-quoted placeholder is cut at the percent sign", "browser.exe \"%1 x", NoLeadBytes,
     "browser.exe \" http://www.example.com/"},
    {"quote after a lead byte is a trail byte", "browser.exe \x81\"%1\" x", ShiftJisLeadByte,
     "browser.exe \x81\" http://www.example.com/"},
    {"quoted placeholder after a double-byte character", "\x81\"%1\" \"%1\"", ShiftJisLeadByte,
     "\x81\"%1\"  http://www.example.com/"},
    {"same bytes under a single-byte code page", "browser.exe \x81\"%1\" x", NoLeadBytes,
     "browser.exe \x81 http://www.example.com/"},
    {"lead byte just before the end", "browser.exe \x81", ShiftJisLeadByte,
     "browser.exe \x81 http://www.example.com/"},
};

class CutTable : public testing::TestWithParam<CutCase> {};

TEST_P(CutTable, MakesTheCommandLine) {
  const CutCase& c = GetParam();
  std::vector<char> buffer = CommandBuffer(c.command, 520);
  ASSERT_TRUE(MakeLinkCommand(buffer.data(), buffer.size(), kUrl, c.isLeadByte));
  EXPECT_EQ(std::string(buffer.data()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Commands, CutTable, testing::ValuesIn(kCutCases),
                         CaseName<CutCase>);

struct FitCase {
  const char* name;
  std::string command;
  std::size_t urlLength;
  bool fits;
};

// A command of 259 characters (the most a registry read gives) in the
// 520-byte buffer: the command, the blank, the address and the NUL.
const std::string kLongCommand = "C:\\browser.exe " + std::string(244, 'a');
// The two commands are 15 + 244 and 15 + 240 + 4 = 259 characters; the cut one keeps 255 of them.
const std::string kLongCutCommand = "C:\\browser.exe " + std::string(240, 'a') + "\"%1\"";

// Uncut, 259 + 1 + 259 + 1 = 520 bytes fit exactly; cut, 255 + 1 + 263 + 1 = 520.
const FitCase kFitCases[] = {
    {"needs 520 bytes", kLongCommand, 259, true},
    {"needs 521 bytes", kLongCommand, 260, false},
    {"cut command needs 520 bytes", kLongCutCommand, 263, true},
    {"cut command needs 521 bytes", kLongCutCommand, 264, false},
};

class FitTable : public testing::TestWithParam<FitCase> {};

TEST_P(FitTable, NeverWritesPastTheBuffer) {
  const FitCase& c = GetParam();
  ASSERT_EQ(c.command.size(), 259u);
  const std::string url = "http://" + std::string(c.urlLength - 7, 'u');
  // One guard byte after the 520 bytes that the call may use.
  std::vector<char> buffer = CommandBuffer(c.command, 521);
  // The call is told 520 bytes, so this byte must stay '#'.
  buffer[520] = '#';
  const std::vector<char> before = buffer;

  const bool made = MakeLinkCommand(buffer.data(), 520, url.c_str(), NoLeadBytes);

  EXPECT_EQ(made, c.fits);
  EXPECT_EQ(buffer[520], '#');
  if (c.fits) {
    // npos for the uncut command, so substr keeps all of it.
    const std::size_t kept = c.command.find("\"%1\"");
    const std::string expected = c.command.substr(0, kept) + " " + url;
    EXPECT_EQ(std::string(buffer.data()), expected);
  } else {
    EXPECT_EQ(buffer, before);
  }
}

INSTANTIATE_TEST_SUITE_P(Boundaries, FitTable, testing::ValuesIn(kFitCases),
                         CaseName<FitCase>);

}  // namespace
