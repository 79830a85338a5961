// The copies are checked and removed on a worker apart from the loop that
// reads the events, so that a removal's wait for the disk never holds up the
// events behind it. Nothing of the record's rule is lost: copies among many
// clean files are each removed once, in the order they landed, with one line
// each; each removal is on record before the next begins; a stop with more
// copies waiting than the worker holds ends at once, with status 0 and the
// totals, every line naming a copy removed and every copy removed named.
#include <signal.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "infected_fixture.h"
#include "watch_fixture.h"

namespace {

using namespace scanner;

const std::string kHeader = "Detection and Removal tool for Tarvix\n\n";

std::string Deleted(const std::string& path) { return path + "    DELETED\n"; }

std::string Joined(const std::vector<std::string>& lines) {
  std::string joined;
  for (const std::string& line : lines) joined += line;
  return joined;
}

TEST_F(WatchTest, CopiesAmongManyCleanFilesAreEachRemovedOnceInTheOrderTheyLanded) {
  Folder("many");
  Folder("near");
  ASSERT_TRUE(StartWatch({"-l", LogPath(), tree}));
  // Files of the worm's sizes that are not the worm are checked too, and kept.
  AddNearMisses(*this, "near");
  constexpr int kFiles = 3000;
  std::vector<std::string> lines;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "many/f" + std::to_string(i);
    const auto seed = static_cast<uint32_t>(i);
    if (i % 100 == 25) {
      File(name, fixture::InfectedProgram("MZ", seed));
    } else if (i % 100 == 75) {
      File(name, fixture::InfectedScript("[S", seed));
    } else {
      File(name, "x");
      continue;
    }
    lines.push_back(Deleted(tree + "/" + name));
  }
  EXPECT_TRUE(WaitFor([&] { return Out() == Joined(lines); })) << Out();
  EXPECT_EQ(StopWatch(SIGTERM), 0) << Err();
  EXPECT_EQ(LogLinesInOrder(static_cast<int>(lines.size()), 0), lines);
  EXPECT_EQ(Listing(tree + "/many").size(), kFiles - lines.size());
  EXPECT_EQ(Listing(tree + "/near").size(), 8u);
}

TEST_F(WatchTest, EachRemovalIsOnRecordBeforeTheNextBegins) {
  // Killed as the fifth copy's removal begins.
  ASSERT_TRUE(StartWatch({"-l", LogPath(), tree}, {"unlinkat", "c4.exe", "kill"}));
  std::vector<std::string> lines;
  for (uint32_t i = 0; i < 8; ++i) {
    File("c" + std::to_string(i) + ".exe", fixture::InfectedProgram("MZ", i));
    File("clean" + std::to_string(i), "x");
    if (i < 4) lines.push_back(Deleted(tree + "/c" + std::to_string(i) + ".exe"));
  }
  EXPECT_EQ(WaitEnd(), -1) << Err();
  for (uint32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(Exists(tree + "/c" + std::to_string(i) + ".exe"), i >= 4) << i;
  }
  EXPECT_EQ(ReadWhole(LogPath()), kHeader + Joined(lines));
  EXPECT_EQ(Out(), Joined(lines));
}

TEST_F(WatchTest, AStopWithCopiesStillQueuedEndsAtOnceWithItsTotals) {
  // SIGTERM as soon as the second copy is removed.
  ASSERT_TRUE(StartWatch({"-l", LogPath(), tree}, {"unlinkat", "c1.ini", "signal " + std::to_string(SIGTERM)}));
  // Held while they land: more copies wait than the worker's queue holds,
  // and the loop waits for room when the stop comes.
  ASSERT_TRUE(Signal(SIGSTOP));
  constexpr uint32_t kCopies = 400;
  for (uint32_t i = 0; i < kCopies; ++i) File("c" + std::to_string(i) + ".ini", fixture::InfectedScript("[S", i));
  ASSERT_TRUE(Signal(SIGCONT));
  EXPECT_EQ(WaitEnd(), 0) << Err();
  std::vector<std::string> removed;
  for (uint32_t i = 0; i < kCopies; ++i) {
    const std::string path = tree + "/c" + std::to_string(i) + ".ini";
    if (!Exists(path)) removed.push_back(Deleted(path));
  }
  // The removal under way is finished and on record; the queue is left.
  EXPECT_GE(removed.size(), 2u);
  EXPECT_LT(removed.size(), kCopies);
  EXPECT_EQ(LogLinesInOrder(static_cast<int>(removed.size()), 0), removed);
  EXPECT_EQ(Out().compare(0, Joined(removed).size(), Joined(removed)), 0) << Out();
  EXPECT_NE(Out().find("Removed:         " + std::to_string(removed.size()) + "\n"), std::string::npos) << Out();
}

}  // namespace
