// The schedule of the looks the watch puts off: bounded for each owner and
// in all, so that one user's flood never refuses another's look; due looks
// taken earliest first, an owner without room on the worker asked once and
// passed over with every look of his kept. Times are arranged by the delay
// each look is put off by (a negative one is due already), never waited for.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "watch/check_schedule.h"

namespace {

using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::minutes;

constexpr int kHour = 3600 * 1000;

// A file of `owner`, numbered `number`, named after both.
PutOff File(uid_t owner, ino_t number) {
  PutOff file;
  file.Handle = "handle";
  file.Name = std::to_string(owner) + "/" + std::to_string(number);
  file.Owner = owner;
  file.File = {1, number};
  return file;
}

std::vector<std::string> Names(const std::vector<PutOff>& files) {
  std::vector<std::string> names;
  for (const PutOff& file : files) names.push_back(file.Name);
  return names;
}

std::vector<std::string> TakeAllDue(CheckSchedule& schedule) {
  return Names(schedule.TakeDue([](uid_t) { return true; }));
}

TEST(CheckSchedule, OneOwnerCannotTakeAnothersRoom) {
  CheckSchedule schedule;
  ino_t number = 1;
  for (size_t i = 0; i < CheckSchedule::kMostWaitingPerOwner; ++i) {
    ASSERT_TRUE(schedule.Put(File(1000, number++), hours(1), hours(1))) << i;
  }
  EXPECT_FALSE(schedule.Put(File(1000, number++), hours(1), hours(1)));
  // One of his waiting already is put off again, not refused.
  EXPECT_TRUE(schedule.Put(File(1000, 1), hours(1), hours(1)));
  EXPECT_TRUE(schedule.Put(File(1001, number++), milliseconds(-1), hours(1)));
  EXPECT_EQ(TakeAllDue(schedule), std::vector<std::string>{"1001/" + std::to_string(number - 1)});
}

TEST(CheckSchedule, AllOwnersTogetherStayWithinTheWholeBound) {
  CheckSchedule schedule;
  const uid_t owners = CheckSchedule::kMostWaiting / CheckSchedule::kMostWaitingPerOwner;
  ino_t number = 1;
  for (uid_t owner = 1; owner <= owners; ++owner) {
    for (size_t i = 0; i < CheckSchedule::kMostWaitingPerOwner; ++i) {
      ASSERT_TRUE(schedule.Put(File(owner, number++), hours(1), hours(1))) << owner << " " << i;
    }
  }
  EXPECT_FALSE(schedule.Put(File(owners + 1, number++), hours(1), hours(1)));
}

TEST(CheckSchedule, DueLooksAreTakenEarliestFirstWhoeverOwnsThem) {
  CheckSchedule schedule;
  ASSERT_TRUE(schedule.Put(File(2, 1), minutes(-30), hours(1)));
  ASSERT_TRUE(schedule.Put(File(1, 2), minutes(-10), hours(1)));
  ASSERT_TRUE(schedule.Put(File(1, 3), minutes(-20), hours(1)));
  ASSERT_TRUE(schedule.Put(File(3, 4), hours(1), hours(1)));
  // Put off again and again, it is due no later than the longest put-off
  // after it was first put off.
  ASSERT_TRUE(schedule.Put(File(3, 5), hours(1), hours(1)));
  ASSERT_TRUE(schedule.Put(File(3, 5), hours(1), minutes(-15)));
  EXPECT_EQ(TakeAllDue(schedule), (std::vector<std::string>{"2/1", "1/3", "3/5", "1/2"}));
  EXPECT_EQ(TakeAllDue(schedule), std::vector<std::string>{});
  const int next = schedule.MillisecondsToNext(false);
  EXPECT_GT(next, kHour / 2);
  EXPECT_LE(next, kHour);
}

TEST(CheckSchedule, AnOwnerWithoutRoomIsAskedOnceAndKeepsHisLooks) {
  CheckSchedule schedule;
  constexpr int kHis = 1000;
  for (int i = 0; i < kHis; ++i) {
    ASSERT_TRUE(schedule.Put(File(1, static_cast<ino_t>(100 + i)), milliseconds(-kHis + i), hours(1)));
  }
  ASSERT_TRUE(schedule.Put(File(2, 1), milliseconds(-2 * kHis), hours(1)));
  ASSERT_TRUE(schedule.Put(File(2, 2), milliseconds(-1), hours(1)));
  std::map<uid_t, int> asked;
  const std::vector<PutOff> others = schedule.TakeDue([&](uid_t owner) {
    ++asked[owner];
    return owner != 1;
  });
  EXPECT_EQ(Names(others), (std::vector<std::string>{"2/1", "2/2"}));
  EXPECT_EQ(asked[1], 1);
  // Room for two of his: his two earliest.
  int room = 2;
  EXPECT_EQ(Names(schedule.TakeDue([&](uid_t) { return room-- > 0; })), (std::vector<std::string>{"1/100", "1/101"}));
  const std::vector<std::string> rest = TakeAllDue(schedule);
  ASSERT_EQ(rest.size(), static_cast<size_t>(kHis - 2));
  for (int i = 2; i < kHis; ++i) EXPECT_EQ(rest[static_cast<size_t>(i - 2)], "1/" + std::to_string(100 + i));
}

TEST(CheckSchedule, TheNextDueLeavesOutThoseThatWaitForRoom) {
  CheckSchedule schedule;
  EXPECT_EQ(schedule.MillisecondsToNext(false), -1);
  ASSERT_TRUE(schedule.Put(File(1, 1), milliseconds(-5), hours(1)));
  EXPECT_EQ(schedule.MillisecondsToNext(false), 0);
  // Only due ones: nothing to wake for but room.
  EXPECT_EQ(schedule.MillisecondsToNext(true), -1);
  ASSERT_TRUE(schedule.Put(File(2, 2), hours(1), hours(1)));
  EXPECT_EQ(schedule.MillisecondsToNext(false), 0);
  const int next = schedule.MillisecondsToNext(true);
  EXPECT_GT(next, kHour / 2);
  EXPECT_LE(next, kHour);
}

}  // namespace
