// Nothing is missed under load: with the watcher stopped, more files are
// written than the kernel's queue holds, copies of the worm among them; once
// it goes on, it says in the log that the queue overflowed, walks the
// watched trees, and every copy is gone, at every overflow in turn.
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "infected_fixture.h"
#include "watch_fixture.h"

namespace {

using namespace scanner;

int QueueLength() {
  int length = 16384;
  std::ifstream("/proc/sys/fs/fanotify/max_queued_events") >> length;
  return length;
}

// Stops the watcher, writes more files into `folder` than the kernel's queue
// holds, copies of the worm among them, and lets it go on: the copies' paths.
std::vector<std::string> OverflowWithCopies(WatchTest& test, const std::string& folder) {
  std::vector<std::string> copies;
  test.Folder(folder);
  if (!test.Signal(SIGSTOP)) return copies;
  const int queued = QueueLength();
  const int files = queued + 1000;
  for (int i = 0; i < files; ++i) {
    const std::string name = folder + "/f" + std::to_string(i);
    // One copy heard before the overflow, the others only by the walk.
    if (i == queued / 2 || (i > queued && i % 300 == 0)) {
      copies.push_back(name + ".exe");
      test.File(copies.back(), fixture::InfectedProgram("MZ", static_cast<uint32_t>(i)));
    }
    test.File(name, "x");
  }
  EXPECT_TRUE(test.Signal(SIGCONT));
  return copies;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST_F(WatchTest, AnOverflowedQueueIsFollowedByAWalkThatLeavesNoCopy) {
  ASSERT_TRUE(StartWatch({"-l", LogPath(), tree}));
  const std::vector<std::string> copies = OverflowWithCopies(*this, "many");
  for (const std::string& copy : copies) WaitGone(tree + "/" + copy);
  EXPECT_TRUE(WaitFor([&] { return Err().find("Event queue overflowed") != std::string::npos; })) << Err();
  EXPECT_EQ(StopWatch(SIGTERM), 0) << Err();
  const std::string log = ReadWhole(LogPath());
  EXPECT_NE(log.find("Event queue overflowed: scanning the watched trees\n"), std::string::npos) << log;
  for (const std::string& copy : copies) {
    EXPECT_NE(log.find(tree + "/" + copy + "    DELETED\n"), std::string::npos) << copy;
  }
}

// Each walk lists the watched trees from their beginning, whatever the walks
// before it read through the same folders.
TEST_F(WatchTest, EveryOverflowInTurnIsFollowedByAWalkThatLeavesNoCopy) {
  ASSERT_TRUE(StartWatch({"-l", LogPath(), tree}));
  std::vector<std::string> all;
  for (const char* folder : {"first", "second", "third"}) {
    const std::vector<std::string> copies = OverflowWithCopies(*this, folder);
    for (const std::string& copy : copies) WaitGone(tree + "/" + copy);
    all.insert(all.end(), copies.begin(), copies.end());
    // This overflow's walk is over before the next overflow.
    ASSERT_TRUE(WaitIdle());
  }
  EXPECT_EQ(StopWatch(SIGTERM), 0) << Err();
  const std::string log = ReadWhole(LogPath());
  EXPECT_EQ(Count(log, "Event queue overflowed: scanning the watched trees\n"), 3u) << log;
  for (const std::string& copy : all) {
    EXPECT_NE(log.find(tree + "/" + copy + "    DELETED\n"), std::string::npos) << copy;
  }
}

}  // namespace
