/*
 * Runs a table of command lines through ReadRunOptions and checks the four fields it fills:
 * Silent, Restart, the log file name and the scan path. Each case's strings are copied into
 * writable storage. A null-terminated char* array is built over that storage, and ReadRunOptions
 * gets the count without the null. Text fields go through ExpectText, so a field left null is told
 * apart from one set to an empty string. The cases cover capitals, later values replacing earlier
 * ones, empty names, skipping argument 0 and words that have extra characters after them.
 */
#include "app/run_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Expected {
  bool silent;
  bool restart;
  // Null asks that the field stay null, which differs from the "empty log name" case, where it
  // must point at an empty string.
  const char* log;   // null: none
  const char* path;  // null: none
};

struct OptionsCase {
  const char* name;
  std::vector<std::string> arguments;  // argument 0 first
  Expected expected;
};

const OptionsCase kCases[] = {
    {"no arguments", {"prog"}, {false, false, nullptr, nullptr}},
    {"silent alone", {"prog", "/silent"}, {true, false, nullptr, nullptr}},
    {"all options", {"prog", "/silent", "/log=c:\\scan.txt", "c:\\data", "/restart"}, {true, true, "c:\\scan.txt", "c:\\data"}},
    {"capitals are recognised", {"prog", "/LOG=C:\\SCAN.TXT", "/SILENT", "/Restart"}, {true, true, "C:\\SCAN.TXT", nullptr}},
    {"empty log name", {"prog", "/silent", "/log=", "d"}, {true, false, "", "d"}},
    {"later path replaces earlier", {"prog", "a", "b"}, {false, false, nullptr, "b"}},
    {"later log replaces earlier", {"prog", "/log=one", "/log=two"}, {false, false, "two", nullptr}},
    {"empty argument is a path", {"prog", "/silent", ""}, {true, false, nullptr, ""}},
    {"argument zero is skipped", {"/silent", "c:\\data"}, {false, false, nullptr, "c:\\data"}},
    {"words with more after them are ignored", {"prog", "/silentx", "/restart=1", "/log", "/x"}, {false, false, nullptr, nullptr}},
    {"restart without silent", {"prog", "/restart"}, {false, true, nullptr, nullptr}},
    {"log prefix in capitals keeps the rest", {"prog", "/LoG=Mixed"}, {false, false, "Mixed", nullptr}},
};

class OptionsTable : public testing::TestWithParam<OptionsCase> {};

// A null result against an expected string stops at ASSERT_NE, which returns from this helper
// only, so EXPECT_STREQ is never reached with a null pointer.
void ExpectText(const char* actual, const char* expected, const char* what) {
  if (expected == nullptr) {
    EXPECT_EQ(actual, nullptr) << what;
  } else {
    ASSERT_NE(actual, nullptr) << what;
    EXPECT_STREQ(actual, expected) << what;
  }
}

TEST_P(OptionsTable, ReadsTheOptions) {
  const OptionsCase& c = GetParam();
  // ReadRunOptions takes char**, so the arguments need writable characters; &a[0] points into this
  // copy, which must outlive the call.
  std::vector<std::string> storage = c.arguments;
  std::vector<char*> arguments;
  for (std::string& a : storage) arguments.push_back(&a[0]);
  arguments.push_back(nullptr);
  RunOptions options = ReadRunOptions(static_cast<int>(storage.size()), arguments.data());
  EXPECT_EQ(options.Silent, c.expected.silent);
  EXPECT_EQ(options.Restart, c.expected.restart);
  ExpectText(options.LogFileName, c.expected.log, "log file name");
  ExpectText(options.ScanPath, c.expected.path, "scan path");
}

INSTANTIATE_TEST_SUITE_P(CommandLines, OptionsTable, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<OptionsCase>& info) {
                           std::string name;
                           // Test names may hold only letters, digits and underscores, so "no
                           // arguments" becomes "no_arguments".
                           for (char c : std::string(info.param.name)) name += isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

}  // namespace
