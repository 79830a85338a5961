// A tree that changes between a write and its check never leads the watcher
// outside: a folder moved out and replaced by a link to another folder, or
// swapped for a link at the very moment its file is looked at (with the
// preloaded library), leaves everything outside the tree as it was.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "infected_fixture.h"
#include "watch_fixture.h"

namespace {

using namespace scanner;

TEST_F(WatchTest, AFolderMovedOutAndReplacedByALinkIsNotFollowed) {
  Folder("victim");
  ASSERT_EQ(mkdir((outside + "/target").c_str(), 0755), 0);
  WriteWhole(outside + "/target/w.exe", fixture::InfectedProgram("MZ", 1));
  ASSERT_TRUE(StartWatch({"-l", LogPath(), tree}));
  // Written while the watcher is held: by the time it looks, the folder is
  // outside and a link to another outside folder holds its name.
  ASSERT_TRUE(Signal(SIGSTOP));
  File("victim/w.exe", fixture::InfectedProgram("MZ", 2));
  ASSERT_EQ(rename((tree + "/victim").c_str(), (outside + "/victim").c_str()), 0);
  ASSERT_EQ(symlink((outside + "/target").c_str(), (tree + "/victim").c_str()), 0);
  File("sentinel.exe", fixture::InfectedProgram("MZ", 3));
  ASSERT_TRUE(Signal(SIGCONT));
  // Events come in order: once the sentinel is gone, the copy was judged.
  WaitGone(tree + "/sentinel.exe");
  EXPECT_EQ(StopWatch(), 0) << Err();
  EXPECT_TRUE(Exists(outside + "/victim/w.exe"));
  EXPECT_TRUE(Exists(outside + "/target/w.exe"));
  EXPECT_EQ(LogLinesInOrder(1, 0), std::vector<std::string>{tree + "/sentinel.exe    DELETED\n"});
}

TEST_F(WatchTest, AFolderSwappedForALinkAsItsFileIsLookedAtLeadsNowhereOutside) {
  Folder("victim");
  WriteWhole(outside + "/w.exe", fixture::InfectedProgram("MZ", 1));
  // The folder becomes a link to the outside just as the written file is
  // looked at: the watcher goes on in the folder it holds, now victim.moved.
  ASSERT_TRUE(StartWatch({"-l", LogPath(), tree}, {"fstatat", "w.exe", "swap " + tree + "/victim " + outside}));
  File("victim/w.exe", fixture::InfectedProgram("MZ", 2));
  // Named as it was found, before the swap.
  const std::string line = tree + "/victim/w.exe    DELETED\n";
  EXPECT_TRUE(WaitFor([&] { return Out() == line; })) << Out() << Err();
  EXPECT_EQ(StopWatch(), 0) << Err();
  EXPECT_TRUE(Exists(tree + "/victim.moved"));
  EXPECT_FALSE(Exists(tree + "/victim.moved/w.exe"));
  EXPECT_TRUE(Exists(outside + "/w.exe"));
  EXPECT_EQ(LogLinesInOrder(1, 0), std::vector<std::string>{line});
}

}  // namespace
