/*
 * A bounded set kept in order of last meeting: the list orders files, the map finds each one's
 * node, and splice keeps that iterator valid.
 */
#include "registry/said_registries.h"

bool SaidRegistries::FirstTime(File file) {
  std::lock_guard<std::mutex> hold(lock_);
  const auto known = known_.find(file);
  if (known != known_.end()) {
    met_.splice(met_.begin(), met_, known->second);
    return false;
  }
  if (known_.size() >= most_) {
    known_.erase(met_.back());
    met_.pop_back();
  }
  met_.push_front(file);
  known_.emplace(file, met_.begin());
  return true;
}
