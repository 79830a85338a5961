// What the watch's schedule of put-off looks costs when it is full: 100,000
// looks fall due at once (the most it holds: ten users' 10,000 each), and
// are taken as the watch's loop takes them, as many of each user's as he has
// room for on the worker (16) at a time, until none is left; then the same
// with one user never given room, whose looks wait on. Prints the
// seconds each took (run by schedule_run.sh).
#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "watch/check_schedule.h"

namespace {

constexpr size_t kRoomPerOwner = 16;

// Fills a schedule, drains it, and prints how long that took.
void Drain(bool oneWithoutRoom) {
  CheckSchedule schedule;
  const uid_t owners = CheckSchedule::kMostWaiting / CheckSchedule::kMostWaitingPerOwner;
  ino_t number = 0;
  for (uid_t owner = 1; owner <= owners; ++owner) {
    for (size_t i = 0; i < CheckSchedule::kMostWaitingPerOwner; ++i) {
      PutOff file;
      file.Handle = std::string(12, 'h');
      file.Name = std::to_string(++number) + ".host";
      file.Owner = owner;
      file.File = {1, number};
      if (!schedule.Put(std::move(file), Clock::duration::zero(), Clock::duration::zero())) {
        std::fprintf(stderr, "schedule_drain: look %lu refused\n", static_cast<unsigned long>(number));
        return;
      }
    }
  }
  const size_t wanted = oneWithoutRoom ? number - CheckSchedule::kMostWaitingPerOwner : number;
  const auto start = std::chrono::steady_clock::now();
  size_t taken = 0, rounds = 0;
  while (taken < wanted) {
    std::map<uid_t, size_t> handed;
    taken +=
        schedule
            .TakeDue([&](uid_t owner) { return !(oneWithoutRoom && owner == 1) && handed[owner]++ < kRoomPerOwner; })
            .size();
    schedule.MillisecondsToNext(true);
    ++rounds;
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("%-40s %7zu looks in %6zu rounds: %8.3f s\n",
              oneWithoutRoom ? "due, one user without room:" : "due, every user with room:", taken, rounds,
              took.count());
}

}  // namespace

int main() {
  Drain(false);
  Drain(true);
  return 0;
}
