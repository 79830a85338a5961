#include "watch/check_schedule.h"

#include <algorithm>

namespace {

// A few bytes each: a flood of files costs little before it is refused.
constexpr size_t kMostWaiting = 100000;

}  // namespace

bool CheckSchedule::Put(PutOff file, Clock::duration delay, Clock::duration longest) {
  const Clock::time_point now = Clock::now();
  std::lock_guard<std::mutex> hold(lock_);
  const auto known = waiting_.find(file.File);
  if (known == waiting_.end()) {
    if (waiting_.size() >= kMostWaiting) return false;
    const FileKey key = file.File;
    waiting_.emplace(key, Waiting{std::move(file), now, now + delay});
    return true;
  }
  known->second.Due = std::min(now + delay, known->second.First + longest);
  known->second.File = std::move(file);
  return true;
}

std::vector<PutOff> CheckSchedule::TakeDue(const std::function<bool(uid_t owner)>& room) {
  const Clock::time_point now = Clock::now();
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<std::map<FileKey, Waiting>::iterator> due;
  for (auto at = waiting_.begin(); at != waiting_.end(); ++at) {
    if (at->second.Due <= now) due.push_back(at);
  }
  std::sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a->second.Due < b->second.Due; });
  std::vector<PutOff> taken;
  for (const auto& at : due) {
    if (!room(at->second.File.Owner)) continue;
    taken.push_back(std::move(at->second.File));
    waiting_.erase(at);
  }
  return taken;
}

int CheckSchedule::MillisecondsToNext(bool dueWaitForRoom) {
  const Clock::time_point now = Clock::now();
  std::lock_guard<std::mutex> hold(lock_);
  Clock::time_point next = Clock::time_point::max();
  for (const auto& [file, waiting] : waiting_) {
    if (!dueWaitForRoom || waiting.Due > now) next = std::min(next, waiting.Due);
  }
  if (next == Clock::time_point::max()) return -1;
  if (next <= now) return 0;
  // Rounded up: woken early, the loop would only wait again.
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(next - now).count());
}
