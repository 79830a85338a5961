#include "watch/check_schedule.h"

#include <algorithm>
#include <optional>

bool CheckSchedule::Put(PutOff file, Clock::duration delay, Clock::duration longest) {
  const Clock::time_point now = Clock::now();
  std::lock_guard<std::mutex> hold(lock_);
  Clock::time_point first = now;
  // Waiting already: put off again, in its owner's room (his, unless the
  // file was given to another since).
  const auto known = waiting_.find(file.File);
  if (known != waiting_.end()) {
    first = known->second.First;
    Remove(known);
  }
  const auto owner = owners_.find(file.Owner);
  if (waiting_.size() >= kMostWaiting || (owner != owners_.end() && owner->second.size() >= kMostWaitingPerOwner)) {
    return false;
  }
  const Clock::time_point due = std::min(now + delay, first + longest);
  Add(Waiting{std::move(file), first, due});
  return true;
}

std::vector<PutOff> CheckSchedule::TakeDue(const std::function<bool(uid_t owner)>& room) {
  const Clock::time_point now = Clock::now();
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<PutOff> taken;
  // Owners without room are passed over where they stand; taking an owner's
  // first file only moves him later, so the next owner to ask is the first
  // after the last one passed over.
  std::optional<std::pair<Clock::time_point, uid_t>> passed;
  for (auto next = firstDue_.begin(); next != firstDue_.end() && next->first <= now;
       next = passed ? firstDue_.upper_bound(*passed) : firstDue_.begin()) {
    if (room(next->second)) {
      taken.push_back(Remove(waiting_.find(owners_.find(next->second)->second.begin()->second)));
    } else {
      passed = *next;
    }
  }
  return taken;
}

int CheckSchedule::MillisecondsToNext(bool dueWaitForRoom) {
  const Clock::time_point now = Clock::now();
  std::lock_guard<std::mutex> hold(lock_);
  const auto next = dueWaitForRoom ? dueTimes_.upper_bound(now) : dueTimes_.begin();
  if (next == dueTimes_.end()) return -1;
  if (*next <= now) return 0;
  // Rounded up: woken early, the loop would only wait again.
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*next - now).count());
}

void CheckSchedule::Add(Waiting waiting) {
  const uid_t owner = waiting.File.Owner;
  const FileKey key = waiting.File.File;
  auto& files = owners_[owner];
  if (!files.empty()) firstDue_.erase({files.begin()->first, owner});
  files.emplace(waiting.Due, key);
  firstDue_.emplace(files.begin()->first, owner);
  dueTimes_.insert(waiting.Due);
  waiting_.emplace(key, std::move(waiting));
}

PutOff CheckSchedule::Remove(Files::iterator at) {
  const uid_t owner = at->second.File.Owner;
  const Clock::time_point due = at->second.Due;
  const auto files = owners_.find(owner);
  firstDue_.erase({files->second.begin()->first, owner});
  files->second.erase({due, at->first});
  if (files->second.empty()) {
    owners_.erase(files);
  } else {
    firstDue_.emplace(files->second.begin()->first, owner);
  }
  dueTimes_.erase(dueTimes_.find(due));
  PutOff file = std::move(at->second.File);
  waiting_.erase(at);
  return file;
}
