// Nothing is missed under load: with the watcher stopped, more files are
// written than the kernel's queue holds, copies of the worm among them; once
// it goes on, it says in the log that the queue overflowed, walks the
// watched trees, and every copy is gone.
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "infected_fixture.h"
#include "watch_fixture.h"

namespace {

using namespace scanner;

int QueueLength() {
  int length = 16384;
  std::ifstream("/proc/sys/fs/fanotify/max_queued_events") >> length;
  return length;
}

TEST_F(WatchTest, AnOverflowedQueueIsFollowedByAWalkThatLeavesNoCopy) {
  Folder("many");
  ASSERT_TRUE(StartWatch({"-l", LogPath(), tree}));
  ASSERT_TRUE(Signal(SIGSTOP));
  const int queued = QueueLength();
  const int files = queued + 1000;
  std::vector<std::string> copies;
  for (int i = 0; i < files; ++i) {
    const std::string name = "many/f" + std::to_string(i);
    // One copy heard before the overflow, the others only by the walk.
    if (i == queued / 2 || (i > queued && i % 300 == 0)) {
      copies.push_back(name + ".exe");
      File(copies.back(), fixture::InfectedProgram("MZ", static_cast<uint32_t>(i)));
    }
    File(name, "x");
  }
  ASSERT_TRUE(Signal(SIGCONT));
  for (const std::string& copy : copies) WaitGone(tree + "/" + copy);
  EXPECT_TRUE(WaitFor([&] { return Err().find("Event queue overflowed") != std::string::npos; })) << Err();
  EXPECT_EQ(StopWatch(SIGTERM), 0) << Err();
  const std::string log = ReadWhole(LogPath());
  EXPECT_NE(log.find("Event queue overflowed: scanning the watched trees\n"), std::string::npos) << log;
  for (const std::string& copy : copies) {
    EXPECT_NE(log.find(tree + "/" + copy + "    DELETED\n"), std::string::npos) << copy;
  }
}

}  // namespace
