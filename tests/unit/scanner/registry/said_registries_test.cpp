// What a run remembers of the 95/98/Me registries it pointed out: each once,
// and never more than its bound, the one met least recently forgotten first
// (and pointed out once more when it is met again).
#include "registry/said_registries.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

SaidRegistries::File Inode(ino_t inode) { return {1, inode}; }

TEST(SaidRegistries, EachIsSaidOnceUntilTheOneMetLeastRecentlyIsForgotten) {
  SaidRegistries said(3);
  // (inode, to be said): a, a, b, c, a (now met last), d (b forgotten),
  // b again (c forgotten), a, c again (d forgotten), the same inode on
  // another device.
  const std::vector<std::pair<ino_t, bool>> meetings = {
      {1, true}, {1, false}, {2, true}, {3, true},  {1, false}, {4, true},
      {2, true}, {1, false}, {3, true}, {2, false}, {4, true},
  };
  std::string order;
  for (const auto& [inode, first] : meetings) {
    order += std::to_string(inode) + " ";
    EXPECT_EQ(said.FirstTime(Inode(inode)), first) << "after " << order;
  }
  EXPECT_TRUE(said.FirstTime({2, 1}));
}

TEST(SaidRegistries, RemembersNoMoreThanItsBound) {
  constexpr size_t kMost = 4096;
  // One met, then `others` other files: it is remembered while they leave
  // it room.
  for (const auto& [others, remembered] : {std::pair<ino_t, bool>{kMost - 1, true}, {kMost, false}}) {
    SaidRegistries said(kMost);
    EXPECT_TRUE(said.FirstTime(Inode(0)));
    for (ino_t inode = 1; inode <= others; ++inode) EXPECT_TRUE(said.FirstTime(Inode(inode)));
    EXPECT_EQ(said.FirstTime(Inode(0)), !remembered) << others << " others";
  }
}

}  // namespace
