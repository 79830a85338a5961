/*
 * Checks that LinkErrorText gives "Can't open link:" and a blank line, then the message for a
 * known code or "Unknown Error (n) occurred." for any other. The other codes include the gaps
 * between known ones (1, 4, 6), the first code past them (33), and negative and extreme values.
 */
#include "controls/link_error_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

struct TextCase {
  int code;
  const char* text;  // after the prefix
};

// The message for 26 ends in a blank and several hold their own line breaks; they must match byte
// for byte.
const TextCase kCases[] = {
    {0, "The operating system is out\nof memory or resources."},
    {2, "The specified file was not found."},
    {3, "The specified path was not found."},
    {5, "The operating system denied\naccess to the specified file."},
    {8, "There was not enough memory to complete the operation."},
    {11, "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image)."},
    {26, "A sharing violation occurred. "},
    {27, "The filename association is\nincomplete or invalid."},
    {28, "The DDE transaction could not\nbe completed because the request timed out."},
    {29, "The DDE transaction failed."},
    {30, "The DDE transaction could not\nbe completed because other DDE transactions\nwere being processed."},
    {31, "There is no application associated\nwith the given filename extension."},
    {32, "The specified dynamic-link library was not found."},
    {1, "Unknown Error (1) occurred."},
    {4, "Unknown Error (4) occurred."},
    {6, "Unknown Error (6) occurred."},
    {33, "Unknown Error (33) occurred."},
    {-1, "Unknown Error (-1) occurred."},
    {INT_MIN, "Unknown Error (-2147483648) occurred."},
    {INT_MAX, "Unknown Error (2147483647) occurred."},
};

class TextTable : public testing::TestWithParam<TextCase> {};

TEST_P(TextTable, ChoosesTheText) {
  const TextCase& c = GetParam();
  EXPECT_EQ(LinkErrorText(c.code), std::string("Can't open link:\n\n") + c.text);
}

INSTANTIATE_TEST_SUITE_P(Codes, TextTable, testing::ValuesIn(kCases), [](const testing::TestParamInfo<TextCase>& info) {
  const int code = info.param.code;
  // Test names may hold only letters, digits and underscores, so a minus becomes "minus_".
  // Widening before negating keeps INT_MIN from overflowing, giving "minus_2147483648".
  return (code < 0 ? "minus_" : "") + std::to_string(code < 0 ? -static_cast<long long>(code) : code);
});

}  // namespace
