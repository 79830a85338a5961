// One SOFTWARE hive met by a scan: the worm's autostart value looked for,
// and removed unless in a dry run, all or nothing. A hive that Windows did
// not close cleanly is never changed: what it holds is not all in the file.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "registry/autostart_value.h"
#include "walk/quarantine.h"

enum class HiveOutcome {
  NotAHive,    // not a registry hive, or gone, or a link in its place
  NoValue,     // the value is not there
  Found,       // the values found, a dry run
  Removed,     // the values removed
  Unreadable,  // see the reason: a damaged hive, a failed read, no SystemRoot to name the value by
  OpenFailed,  // see the reason
  Left,        // see the reason: the values (none when they cannot be named) are still there
};

struct HiveCleaning {
  HiveOutcome Outcome = HiveOutcome::NotAHive;
  std::vector<AutostartValue> Values;
  std::string Why;
};

struct HiveSettings {
  bool DryRun = false;
  Quarantine* Keep = nullptr;  // where the hive as it was is kept; none: beside it
  // The record beside its copy in the quarantine, for the values found.
  std::function<std::string(const std::vector<AutostartValue>&)> Record;
};

// Cleans `name` of `folder`. `serialise` is taken for the rename and left
// held (see PutInPlace), never while the hive's bytes or the lane for big
// buffers are held.
HiveCleaning CleanSoftwareHive(int folder, const char* name, const HiveSettings& settings,
                               std::unique_lock<std::mutex>* serialise);
