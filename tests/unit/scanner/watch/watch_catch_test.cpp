// What the watcher catches: a copy of the worm written into a watched tree
// (at its top, in a folder that existed before the start, in one made
// after), moved in, in a folder moved in, or written through another mount
// in another mount namespace. Nothing outside the tree is touched, and a
// FIFO in the tree neither stops the watch nor is opened.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "infected_fixture.h"
#include "watch_fixture.h"

namespace {

using namespace scanner;

struct ArrivalCase {
  const char* what;
  std::string path;  // where the copy ends up, below the tree
  std::function<void(WatchTest&, const std::string& bytes)> arrive;
};

TEST_F(WatchTest, CopiesAreRemovedHoweverTheyArrive) {
  Folder("old");
  Folder("old/deep");
  Folder("old/deep/er");
  ASSERT_EQ(mkfifo((tree + "/old/pipe").c_str(), 0644), 0);
  File("old/clean.exe", Resized(fixture::InfectedProgram(), 38911));
  const ArrivalCase cases[] = {
      {"written at the top", "top.exe", [](WatchTest& t, const std::string& b) { t.File("top.exe", b); }},
      {"written in a folder older than the watch", "old/deep/er/w.exe",
       [](WatchTest& t, const std::string& b) { t.File("old/deep/er/w.exe", b); }},
      {"written in a folder made after the start", "new/w.exe",
       [](WatchTest& t, const std::string& b) {
         t.Folder("new");
         t.File("new/w.exe", b);
       }},
      {"moved in from outside", "old/moved.ini",
       [](WatchTest& t, const std::string& b) {
         WriteWhole(t.outside + "/moved.ini", b);
         ASSERT_EQ(rename((t.outside + "/moved.ini").c_str(), (t.tree + "/old/moved.ini").c_str()), 0);
       }},
      {"in a folder moved in", "came/in/w.exe",
       [](WatchTest& t, const std::string& b) {
         ASSERT_EQ(mkdir((t.outside + "/came").c_str(), 0755), 0);
         ASSERT_EQ(mkdir((t.outside + "/came/in").c_str(), 0755), 0);
         WriteWhole(t.outside + "/came/in/w.exe", b);
         ASSERT_EQ(rename((t.outside + "/came").c_str(), (t.tree + "/came").c_str()), 0);
       }},
      {"written through a bind mount in a private mount namespace", "old/ns.exe",
       [](WatchTest& t, const std::string& b) {
         WriteWhole(t.base + "/source", b);
         ASSERT_EQ(mkdir((t.base + "/mnt").c_str(), 0755), 0);
         const std::string command = "unshare -m --propagation private sh -c 'mount --bind " + t.tree + " " + t.base +
                                     "/mnt && cp " + t.base + "/source " + t.base + "/mnt/old/ns.exe'";
         ASSERT_EQ(std::system(command.c_str()), 0);
         ASSERT_EQ(rmdir((t.base + "/mnt").c_str()), 0);
         ASSERT_EQ(unlink((t.base + "/source").c_str()), 0);
       }},
  };
  ASSERT_TRUE(StartWatch({"-l", LogPath(), tree}));
  std::string listing;
  std::vector<std::string> lines;
  uint32_t seed = 1;
  for (const ArrivalCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A copy outside the tree, written first: its event comes first too.
    WriteWhole(outside + "/w.exe", fixture::InfectedProgram("MZ", seed));
    const bool script = c.path.substr(c.path.size() - 4) == ".ini";
    c.arrive(*this, script ? fixture::InfectedScript("[S", seed) : fixture::InfectedProgram("MZ", seed));
    ++seed;
    WaitGone(tree + "/" + c.path);
    EXPECT_TRUE(Exists(outside + "/w.exe"));
    lines.push_back(tree + "/" + c.path + "    DELETED\n");
    listing += lines.back();
    EXPECT_TRUE(WaitFor([&] { return Out() == listing; })) << Out();
  }
  EXPECT_TRUE(Exists(tree + "/old/clean.exe"));
  EXPECT_EQ(StopWatch(SIGTERM), 0) << Err();
  EXPECT_EQ(LogLinesInOrder(6, 0), lines);
}

}  // namespace
