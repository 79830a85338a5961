// A hive replaced all or nothing: the changed hive written beside the old
// one, with its owner and mode, synced, read back, and renamed over it, the
// folder synced; a crash at any step leaves the old hive or the new one,
// whole. The hive as it was is kept first, so that the change can be
// undone: in the quarantine, or else beside it as NAME.tarvix-before.
#pragma once

#include <mutex>
#include <string>

#include "registry/hive_snapshot.h"
#include "walk/quarantine.h"

enum class ReplaceResult {
  Replaced,
  Changed,  // the hive changed after it was read: left as it is
  Failed,   // see the reason; left as it is
};

struct HiveKeeping {
  Quarantine* Folder = nullptr;  // or none: kept beside the hive
  std::string Record;            // written beside a copy in the quarantine
};

// Replaces `name` of `folder` (open as `file`, read as `old`) with `changed`.
// `serialise` (the lock that orders removals and their records) is taken
// for the rename and left held, so that the caller's record of it comes
// before the next removal.
ReplaceResult ReplaceHive(int folder, const char* name, int file, const HiveSnapshot& old, OpenHive& changed,
                          const HiveKeeping& keeping, std::unique_lock<std::mutex>* serialise, std::string* why);
