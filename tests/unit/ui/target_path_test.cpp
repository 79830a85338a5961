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

// The shell's ANSI call writes at most 260 bytes; a result within 4 bytes
// (one UTF-8 character) of that, or filling all 260 bytes without a NUL, may
// be a longer path cut short.
struct Result {
  size_t length;  // bytes before the NUL; 260 for none within the limit
  bool mayBeCut;
};

class MayBeCutShortTest : public ::testing::TestWithParam<Result> {};

TEST_P(MayBeCutShortTest, FlagsResultsWithinOneCharacterOfTheLimit) {
  const Result result = GetParam();
  char buffer[261] = {};  // the byte after the limit is never read as the path's
  std::memset(buffer, 'd', result.length);
  buffer[260] = 'x';
  EXPECT_EQ(MayBeCutShort(buffer, 260), result.mayBeCut);
}

INSTANTIATE_TEST_SUITE_P(Lengths, MayBeCutShortTest,
                         ::testing::Values(Result{0, false}, Result{3, false}, Result{255, false}, Result{256, true},
                                           Result{259, true}, Result{260, true}));

}  // namespace
