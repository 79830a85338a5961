#include "controls/registry_string.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_name.h"

namespace {

struct ReadCase {
  const char* name;
  std::string bytesRead;  // what the registry put at the start of the buffer
  bool terminated;
  std::string expected;
};

// A buffer of 8 bytes, the value buffer in small.
const ReadCase kCases[] = {
    {"nothing read", "", true, ""},
    {"with its NUL", std::string("abc", 4), true, "abc"},
    {"without its NUL", "abc", true, "abc"},
    {"NUL in the last byte", std::string("abcdefg", 8), true, "abcdefg"},
    {"one byte short of full without NUL", "abcdefg", true, "abcdefg"},
    {"full without NUL", "abcdefgh", false, ""},
    {"NUL inside", std::string("ab\0cd", 5), true, "ab"},
    {"full with a NUL inside", std::string("abc\0efgh", 8), true, "abc"},
    {"full with a NUL first", std::string("\0bcdefgh", 8), true, ""},
    {"full with NULs after the string", std::string("abcde\0\0\0", 8), true, "abcde"},
};

class ReadTable : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadTable, EndsTheStringWithinWhatWasRead) {
  const ReadCase& c = GetParam();
  // Exactly 8 bytes, so that a write or read past them is caught by the
  // address sanitizer; the bytes not read are not NULs.
  std::vector<char> value(8, '#');
  std::copy(c.bytesRead.begin(), c.bytesRead.end(), value.begin());
  const std::vector<char> before = value;

  const bool terminated = TerminateRegistryString(value.data(), value.size(), c.bytesRead.size());

  EXPECT_EQ(terminated, c.terminated);
  if (terminated) {
    EXPECT_EQ(std::string(value.data()), c.expected);
  } else {
    EXPECT_EQ(value, before);
  }
}

INSTANTIATE_TEST_SUITE_P(Values, ReadTable, testing::ValuesIn(kCases), CaseName<ReadCase>);

}  // namespace
