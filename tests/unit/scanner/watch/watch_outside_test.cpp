// What is written outside the watched trees is the watcher's business only
// until it has seen that: the kernel is then asked to tell nothing more of
// that folder, so that a program keeping its log there pays nothing for the
// watch. Such a folder moved into a watched tree is heard of again, whether
// its move was read or lost in an overflowed queue.
#include <dirent.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "infected_fixture.h"
#include "watch_fixture.h"

namespace {

using namespace scanner;

// Whether the watcher's fanotify queue holds an ignore mark on the folder
// `path` (its fdinfo lists each mark by inode number, in hexadecimal).
bool Ignored(pid_t watcher, const std::string& path) {
  struct stat folder {};
  if (stat(path.c_str(), &folder) != 0) return false;
  char inode[32];
  std::snprintf(inode, sizeof inode, "ino:%lx ", static_cast<unsigned long>(folder.st_ino));
  const std::string fds = "/proc/" + std::to_string(watcher) + "/fd";
  DIR* listing = opendir(fds.c_str());
  if (listing == nullptr) return false;
  bool found = false;
  while (const dirent* entry = readdir(listing)) {
    char target[64] = {};
    const std::string link = fds + "/" + entry->d_name;
    if (readlink(link.c_str(), target, sizeof target - 1) <= 0 || std::string(target) != "anon_inode:[fanotify]") {
      continue;
    }
    std::ifstream info("/proc/" + std::to_string(watcher) + "/fdinfo/" + entry->d_name);
    std::string line;
    while (std::getline(info, line)) {
      found = found || (line.find(inode) != std::string::npos && line.find("ignored_mask:0") == std::string::npos &&
                        line.find("ignored_mask:") != std::string::npos);
    }
  }
  closedir(listing);
  return found;
}

int QueueLength() {
  int length = 16384;
  std::ifstream("/proc/sys/fs/fanotify/max_queued_events") >> length;
  return length;
}

class WatchOutsideTest : public WatchTest {
 protected:
  // Starts the watcher and has it ignore the folder `box` beside the tree,
  // written in as a program keeps its log.
  void IgnoreABoxOutside() {
    TreeOnItsOwnFileSystem();
    ASSERT_TRUE(StartWatch({"-l", LogPath(), tree}));
    box = outside + "/box";
    ASSERT_EQ(mkdir(box.c_str(), 0755), 0);
    WriteWhole(box + "/app.log", "started\n");
    EXPECT_TRUE(WaitFor([&] { return Ignored(watcher, box); })) << "no ignore mark on " << box;
  }

  std::string box;
};

TEST_F(WatchOutsideTest, AnIgnoredFolderMovedInIsHeardAgain) {
  IgnoreABoxOutside();
  ASSERT_EQ(rename(box.c_str(), (tree + "/box").c_str()), 0);
  ASSERT_TRUE(WaitIdle());
  EXPECT_FALSE(Ignored(watcher, tree + "/box"));
  File("box/copy.exe", fixture::InfectedProgram());
  EXPECT_TRUE(WaitGone(tree + "/box/copy.exe"));
  EXPECT_EQ(StopWatch(SIGTERM), 0) << Err();
}

TEST_F(WatchOutsideTest, AnIgnoredFolderMovedInWhileTheQueueOverflowedIsHeardAgain) {
  IgnoreABoxOutside();
  Folder("many");
  ASSERT_TRUE(Signal(SIGSTOP));
  for (int i = 0; i < QueueLength() + 100; ++i) File("many/f" + std::to_string(i), "x");
  // The queue is full: the move is lost with the rest.
  ASSERT_EQ(rename(box.c_str(), (tree + "/box").c_str()), 0);
  ASSERT_TRUE(Signal(SIGCONT));
  EXPECT_TRUE(WaitFor([&] { return Err().find("Event queue overflowed") != std::string::npos; })) << Err();
  ASSERT_TRUE(WaitIdle());
  File("box/copy.exe", fixture::InfectedProgram());
  EXPECT_TRUE(WaitGone(tree + "/box/copy.exe"));
  EXPECT_EQ(StopWatch(SIGTERM), 0) << Err();
}

}  // namespace
