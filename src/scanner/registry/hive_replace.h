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

// A change ready to be put in place: the changed hive written beside the
// old one, and the old one kept. It holds no hive's bytes, so that the wait
// for the lock that orders removals never holds the lane for big buffers.
struct HiveReplacement {
  std::string Fresh;             // the changed hive, beside the old one
  std::string Kept;              // the old one's copy
  Quarantine* KeptIn = nullptr;  // where that copy lies; none: beside the hive
  CheckedFile Old;               // the hive as it was read
};

// Writes `changed` beside `name` of `folder` (open as `file`, read as `old`)
// and keeps the old hive as `keeping` says. False, with the reason and
// nothing left behind, when either cannot be done.
bool PrepareReplacement(int folder, const char* name, int file, const HiveSnapshot& old, OpenHive& changed,
                        const HiveKeeping& keeping, HiveReplacement* ready, std::string* why);

// Renames the prepared hive over `name` of `folder` (open as `file`) while
// it is still the hive that was read; otherwise takes back what was
// prepared. `serialise` (the lock that orders removals and their records)
// is taken for the rename and left held, so that the caller's record of it
// comes before the next removal.
ReplaceResult PutInPlace(int folder, const char* name, int file, const HiveReplacement& ready,
                         std::unique_lock<std::mutex>* serialise, std::string* why);
