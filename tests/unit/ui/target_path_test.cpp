#include "ui/target_path.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct Choice {
  const char* chosen;
  bool taken;
};

class TakeTargetPathTest : public ::testing::TestWithParam<Choice> {};

TEST_P(TakeTargetPathTest, TakesPathsLongerThanTwoCharactersOnly) {
  const Choice choice = GetParam();
  char target[kTargetPathSize];
  std::memset(target, 'x', sizeof target);
  std::strcpy(target, "C:\\earlier");

  EXPECT_EQ(TakeTargetPath(choice.chosen, target), choice.taken);
  const std::string expected = choice.taken ? choice.chosen : "C:\\earlier";
  EXPECT_EQ(std::string(target), expected);
  if (choice.taken) {
    // The rest of the buffer is NULs, not what it held before.
    for (size_t i = std::strlen(choice.chosen); i < kTargetPathSize; ++i) ASSERT_EQ(target[i], '\0') << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Choices, TakeTargetPathTest,
                         ::testing::Values(Choice{"", false}, Choice{"C", false}, Choice{"C:", false},
                                           Choice{"C:\\", true}, Choice{"Z:\\tmp\\tree", true}));

TEST(TakeTargetPath, TakesTheLongestPathThatTheBrowserGives) {
  const std::string longest = "C:\\" + std::string(256, 'd');  // 259 characters
  char target[kTargetPathSize] = {};
  ASSERT_TRUE(TakeTargetPath(longest.c_str(), target));
  EXPECT_EQ(std::string(target), longest);
}

}  // namespace
