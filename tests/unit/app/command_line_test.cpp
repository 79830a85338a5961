#include "app/command_line.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Split {
  std::vector<std::string> arguments;
  bool endMarker = false;
};

Split SplitLine(const std::string& line, LeadByteTest isLead = NoLeadBytes) {
  int count = -1;
  char** block = SplitArguments(line.c_str(), isLead, &count);
  Split result;
  if (block == nullptr) return result;
  for (int i = 0; i < count; ++i) result.arguments.push_back(block[i]);
  result.endMarker = block[count] == nullptr;
  std::free(block);
  return result;
}

using Args = std::vector<std::string>;

struct SplitCase {
  const char* name;
  std::string line;
  Args expected;
};

// Each line follows the program's path, as in the worked examples.
const SplitCase kSplitCases[] = {
    {"quoted part keeps its space", "p \"a b\"c d", {"p", "a bc", "d"}},
    {"backslashes without quote stay", "p a\\\\b", {"p", "a\\\\b"}},
    {"backslash makes quote ordinary", "p \\\"", {"p", "\""}},
    {"backslash pair then quoted part", "p \\\\\"a b\"", {"p", "\\a b"}},
    {"three backslashes and a quote", "p \\\\\\\"", {"p", "\\\""}},
    {"four backslashes and a quote", "p a\\\\\\\\\"b c\"", {"p", "a\\\\b c"}},
    {"doubled quote inside quoted part", "p \"a\"\"b c\" d", {"p", "a\"b c", "d"}},
    {"doubled quote keeps the part open", "p \"a\"\" b\"", {"p", "a\" b"}},
    {"two quotes outside a quoted part", "p a\"\"b", {"p", "ab"}},
    {"four quote marks", "p \"\"\"\"", {"p", "\""}},
    {"empty argument", "p \"\"", {"p", ""}},
    {"empty argument then another", "p \"\" a", {"p", "", "a"}},
    {"unclosed quoted part", "p \"abc", {"p", "abc"}},
    {"escaped closing quote runs to the end", "p \"a\\\" b", {"p", "a\" b"}},
    {"trailing backslash", "p a\\", {"p", "a\\"}},
    {"quoted root swallows the rest", "p \"c:\\\" /silent", {"p", "c:\" /silent"}},
    {"quoted program path with spaces", "\"c:\\my dir\\x.exe\" /silent", {"c:\\my dir\\x.exe", "/silent"}},
    {"empty line", "", {}},
    {"white space only", " \t\r\n", {}},
    {"leading and trailing white space", "  a b  ", {"a", "b"}},
    {"all six white-space bytes separate", "a\tb\nc\vd\fe\rf g", {"a", "b", "c", "d", "e", "f", "g"}},
    {"mixed white-space run is one separator", "a \t\r\n\v\f b", {"a", "b"}},
    {"high bytes are ordinary", "a\xa0\xff b\x85", {"a\xa0\xff", "b\x85"}},
    {"white space inside a quoted part", "p \"a   b\tc\"", {"p", "a   b\tc"}},
};

class SplitTable : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitTable, GivesTheArgumentsOfTheRules) {
  const SplitCase& c = GetParam();
  Split split = SplitLine(c.line);
  EXPECT_EQ(split.arguments, c.expected);
  EXPECT_TRUE(split.endMarker);
}

INSTANTIATE_TEST_SUITE_P(WorkedExamples, SplitTable, testing::ValuesIn(kSplitCases),
                         [](const testing::TestParamInfo<SplitCase>& info) {
                           std::string name;
                           for (char c : std::string(info.param.name)) name += isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

TEST(SplitArguments, EmptyLineGivesEndMarkerInEntryZero) {
  int count = -1;
  char** block = SplitArguments("", NoLeadBytes, &count);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(block[0], nullptr);
  std::free(block);
}

TEST(SplitArguments, ArgumentsLieOneAfterAnotherInTheCharacterArea) {
  const std::string line = "ab  \"c d\" e";
  int count = 0;
  char** block = SplitArguments(line.c_str(), NoLeadBytes, &count);
  ASSERT_EQ(count, 3);
  const int slots = CountArgumentSlots(line.c_str());
  EXPECT_EQ(slots, 2 + 3);  // runs inside quoted parts count too
  char* area = reinterpret_cast<char*>(block + slots);
  EXPECT_EQ(block[0], area);
  EXPECT_EQ(block[1], area + 3);
  EXPECT_EQ(block[2], area + 3 + 4);
  std::free(block);
}

TEST(CountArgumentSlots, CountsRunsOfWhiteSpaceWhereverTheyAre) {
  EXPECT_EQ(CountArgumentSlots(""), 2);
  EXPECT_EQ(CountArgumentSlots("a"), 2);
  EXPECT_EQ(CountArgumentSlots(" a "), 4);
  EXPECT_EQ(CountArgumentSlots("a \t b"), 3);
  EXPECT_EQ(CountArgumentSlots("\"a b c\""), 4);
}

// A double-byte code page in which 0x81 to 0x9F are lead bytes, as in
// Shift-JIS; 0x5C ('\') and 0x41 ('A') then occur as trail bytes.
bool ShiftJisLead(unsigned char byte) { return byte >= 0x81 && byte <= 0x9F; }

TEST(SplitArguments, TrailByteThatLooksLikeBackslashIsOrdinary) {
  // "\x95\x5C" is one double-byte character; its trail byte must not escape
  // the closing quote mark.
  Split split = SplitLine("p \"c:\\\x95\\\" /silent", ShiftJisLead);
  EXPECT_EQ(split.arguments, (Args{"p", "c:\\\x95\\", "/silent"}));
  // Under a single-byte code page the same bytes follow the backslash rule.
  Split single = SplitLine("p \"c:\\\x95\\\" /silent");
  EXPECT_EQ(single.arguments, (Args{"p", "c:\\\x95\" /silent"}));
}

TEST(SplitArguments, LeadByteAtTheEndOfTheLineIsCopied) {
  Split split = SplitLine("p a\x95", ShiftJisLead);
  EXPECT_EQ(split.arguments, (Args{"p", "a\x95"}));
}

struct LowercaseCase {
  std::string line;
  LeadByteTest isLead;
  std::string expected;
};

TEST(LowercaseAsciiInPlace, ChangesOnlyLettersAToZAndNeverTrailBytes) {
  const LowercaseCase cases[] = {
      {"/SILENT /Log=C:\\SCAN.TXT", NoLeadBytes, "/silent /log=c:\\scan.txt"},
      {"\xc4\xd6\xdc@[`{", NoLeadBytes, "\xc4\xd6\xdc@[`{"},
      {"A\x95\x41Z", ShiftJisLead, "a\x95\x41z"},
      {"A\x95\x41Z", NoLeadBytes, "a\x95\x61z"},
      {"X\x95", ShiftJisLead, "x\x95"},
  };
  for (const LowercaseCase& c : cases) {
    std::string line = c.line;
    LowercaseAsciiInPlace(&line[0], c.isLead);
    EXPECT_EQ(line, c.expected) << "for " << c.line;
  }
}

}  // namespace
