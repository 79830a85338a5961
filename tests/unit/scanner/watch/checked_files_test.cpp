// What the watch may remember as checked: a state is trusted to change its
// times at the next change only once the tick it was stamped in is over,
// the clock's tick or the coarser one of a file system that keeps whole
// seconds (FAT's two) or hundredths; and a state remembered is passed over
// until its size or times change.
#include "watch/checked_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

constexpr long kMillisecond = 1000000;

struct SettledCase {
  const char* what;
  struct timespec changed;
  struct timespec clock;
  bool settled;
};

TEST(CheckedFiles, AChangeTimeIsSettledOnlyOnceItsTickIsOver) {
  const struct timespec tick { 0, 4 * kMillisecond };
  const SettledCase cases[] = {
      {"the same instant", {100, 7 * kMillisecond + 1}, {100, 7 * kMillisecond + 1}, false},
      {"within the clock's tick", {100, 7 * kMillisecond + 1}, {100, 11 * kMillisecond}, false},
      {"a whole tick later", {100, 7 * kMillisecond + 1}, {100, 11 * kMillisecond + 1}, true},
      {"a tick later across a second", {100, 998 * kMillisecond + 1}, {101, 2 * kMillisecond + 1}, true},
      {"just short of that", {100, 998 * kMillisecond + 1}, {101, 2 * kMillisecond}, false},
      {"a stamp in the future", {105, 1}, {100, 0}, false},
      {"whole seconds, later in that second", {100, 0}, {100, 900 * kMillisecond}, false},
      {"whole seconds, the next second (FAT keeps two)", {100, 0}, {101, 500 * kMillisecond}, false},
      {"whole seconds, two seconds on", {100, 0}, {102, 0}, true},
      {"hundredths, within one", {100, 30 * kMillisecond}, {100, 39 * kMillisecond}, false},
      {"hundredths, one on", {100, 30 * kMillisecond}, {100, 40 * kMillisecond}, true},
  };
  for (const SettledCase& c : cases) {
    EXPECT_EQ(ChangeTimeSettled(c.changed, c.clock, tick), c.settled) << c.what;
  }
  // A clock coarser than a file system's hundredths decides.
  EXPECT_FALSE(ChangeTimeSettled({100, 30 * kMillisecond}, {100, 40 * kMillisecond}, {0, 20 * kMillisecond}));
}

struct stat State(off_t size, time_t changed) {
  struct stat info {};
  info.st_dev = 8;
  info.st_ino = 42;
  info.st_size = size;
  info.st_mtim = {changed, 5};
  info.st_ctim = {changed, 5};
  return info;
}

TEST(CheckedFiles, ACleanStateIsRememberedOnlyWhenItsTickWasOverBeforeTheCheck) {
  CheckedFiles checked;
  const struct stat before = State(100, 1000);
  // Found clean within the tick of its last change: a rewrite then would
  // look the same, so nothing is remembered.
  checked.CheckedClean(before, {1000, 6});
  EXPECT_FALSE(checked.Unchanged(before));
  checked.CheckedClean(before, FileClockNow());
  EXPECT_TRUE(checked.Unchanged(before));
  EXPECT_FALSE(checked.Unchanged(State(101, 1000)));
  EXPECT_FALSE(checked.Unchanged(State(100, 1001)));
}

}  // namespace
