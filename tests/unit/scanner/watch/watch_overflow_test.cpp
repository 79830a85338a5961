// Nothing is missed under load: with the watcher stopped, more files are
// written than the kernel's queue holds, copies of the worm among them; once
// it goes on, it says in the log that the queue overflowed, walks the
// watched trees, and every copy is gone, at every overflow in turn. Looks
// put off beyond their owner's room are not lost either: the trees are
// walked, once for all refused before the walk began.
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "infected_fixture.h"
#include "watch/check_schedule.h"
#include "watch_fixture.h"

namespace {

using namespace scanner;

int QueueLength() {
  int length = 16384;
  std::ifstream("/proc/sys/fs/fanotify/max_queued_events") >> length;
  return length;
}

// Stops the watcher, writes more files into `folder` of the tree than the
// kernel's queue holds, copies of the worm among them, and lets it go on:
// the copies' paths in the tree.
std::vector<std::string> OverflowWithCopies(WatchTest& test, const std::string& folder) {
  std::vector<std::string> copies;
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

TEST_F(WatchTest, AnOverflowedQueueIsFollowedByAWalkThatLeavesNoCopy) {
  Folder("many");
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
  // Where nothing else is written: each overflow's walk is over before the next.
  TreeOnItsOwnFileSystem();
  Folder("many");
  ASSERT_TRUE(StartWatch({"-l", LogPath(), tree}));
  constexpr size_t kOverflows = 3;
  std::vector<std::string> copies;
  for (size_t round = 0; round < kOverflows; ++round) {
    copies = OverflowWithCopies(*this, "many");
    for (const std::string& copy : copies) WaitGone(tree + "/" + copy);
    ASSERT_TRUE(WaitIdle());
  }
  EXPECT_EQ(StopWatch(SIGTERM), 0) << Err();
  const std::string log = ReadWhole(LogPath());
  EXPECT_EQ(Count(log, "Event queue overflowed: scanning the watched trees\n"), kOverflows) << log;
  for (const std::string& copy : copies) EXPECT_EQ(Count(log, tree + "/" + copy + "    DELETED\n"), kOverflows) << copy;
}

TEST_F(WatchTest, LooksRefusedForWantOfRoomAreFollowedByOneWalkForAll) {
  TreeOnItsOwnFileSystem();
  for (const char* folder : {"Maildir", "Maildir/tmp", "Maildir/new", "Maildir/cur"}) Folder(folder);
  const std::string quarantine = base + "/quarantine";
  ASSERT_EQ(mkdir(quarantine.c_str(), 0700), 0);
  ASSERT_TRUE(StartWatch({"--mail", "--quarantine", quarantine, "-l", LogPath(), tree}));
  ASSERT_TRUE(Signal(SIGSTOP));
  // Each file in tmp/ is put off for a minute, for its delivery agent: the
  // first fill their owner's room, the last few hundred (one or two reads of
  // the kernel's queue) are refused, an infected message among them.
  const size_t files = CheckSchedule::kMostWaitingPerOwner + 300;
  for (size_t i = 0; i < files; ++i) File("Maildir/tmp/" + std::to_string(i) + ".host", "x");
  File("Maildir/tmp/infected.host", InfectedMessage());
  ASSERT_TRUE(Signal(SIGCONT));
  // Found by the walk, long before the minute is over.
  WaitGone(tree + "/Maildir/tmp/infected.host");
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(StopWatch(SIGTERM), 0) << Err();
  const std::string log = ReadWhole(LogPath());
  const size_t walks = Count(log, "Too many files wait to be looked into: scanning the watched trees\n");
  EXPECT_GE(walks, 1u) << log;
  EXPECT_LE(walks, 2u) << log;
  EXPECT_EQ(Count(log, "scanning the watched trees\n"), walks) << log;
  EXPECT_EQ(
      Count(log, tree + "/Maildir/tmp/infected.host (message <m1@example.org>, attachment setup.exe)    QUARANTINED\n"),
      1u)
      << log;
}

}  // namespace
