// A file's line names its folder by the path below the watched one. When the
// kernel cannot name the folder (its path is longer than PATH_MAX), each
// parent's listing is read for the name under which it holds the child, by
// device and inode, with a sibling beside it at every level.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "infected_fixture.h"
#include "watch_fixture.h"

namespace {

using namespace scanner;

TEST_F(WatchTest, AFolderPastPathMaxIsNamedFromItsParentsListings) {
  int at = open(tree.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(at, 0);
  std::string below;
  for (int level = 0; below.size() <= PATH_MAX; ++level) {
    const std::string name = "d" + std::to_string(level) + std::string(200, 'n');
    ASSERT_EQ(mkdirat(at, name.c_str(), 0755), 0);
    ASSERT_EQ(mkdirat(at, ("s" + name.substr(1)).c_str(), 0755), 0);
    const int down = openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(at);
    at = down;
    ASSERT_GE(at, 0);
    below += name + "/";
  }
  ASSERT_TRUE(StartWatch({"-l", LogPath(), tree}));
  const std::string copy = fixture::InfectedProgram();
  const int file = openat(at, "w.exe", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(file, 0);
  EXPECT_EQ(write(file, copy.data(), copy.size()), static_cast<ssize_t>(copy.size()));
  close(file);
  const std::string line = tree + "/" + below + "w.exe    DELETED\n";
  EXPECT_TRUE(WaitFor([&] { return Out() == line; })) << Out() << Err();
  struct stat info;
  EXPECT_NE(fstatat(at, "w.exe", &info, AT_SYMLINK_NOFOLLOW), 0);
  close(at);
  EXPECT_EQ(StopWatch(SIGTERM), 0) << Err();
  EXPECT_EQ(LogLinesInOrder(1, 0), std::vector<std::string>{line});
}

}  // namespace
