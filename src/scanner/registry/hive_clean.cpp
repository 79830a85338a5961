#include "registry/hive_clean.h"

#include <cerrno>
#include <cstring>

#include "registry/hive_replace.h"
#include "registry/hive_snapshot.h"
#include "walk/descriptor.h"
#include "walk/file_check.h"

namespace {

constexpr char kDirtyHive[] =
    "Windows did not close this hive cleanly (it crashed, hibernated or used fast start-up), and its logs hold "
    "changes the file lacks; it is left as it is: start that Windows and shut it down fully, or run "
    "TarvixRemoval.exe on it";

HiveCleaning Outcome(HiveOutcome outcome, std::string why, std::vector<AutostartValue> values = {}) {
  return {outcome, std::move(values), std::move(why)};
}

// Everything but the rename, with the hive's bytes in memory (and a big
// hive's lane held) only here: the values found and, unless in a dry run,
// the hive without them written beside it and the old one kept. Removed
// means `ready` is.
HiveCleaning ChangeInMemory(int folder, const char* name, int file, const HiveSettings& settings,
                            HiveReplacement* ready) {
  HiveSnapshot snapshot;
  SnapshotHive(file, &snapshot);
  if (snapshot.State == HiveState::NotAHive) return Outcome(HiveOutcome::NotAHive, "");
  if (snapshot.State == HiveState::Broken) return Outcome(HiveOutcome::Unreadable, snapshot.Why);
  const bool dirty = snapshot.State == HiveState::Dirty;
  OpenHive hive(snapshot, !dirty && !settings.DryRun);
  if (hive.Get() == nullptr) {
    return dirty ? Outcome(HiveOutcome::Left, kDirtyHive) : Outcome(HiveOutcome::Unreadable, hive.Why());
  }
  AutostartSearch search = FindAutostartValues(hive.Get());
  if (dirty) return Outcome(HiveOutcome::Left, kDirtyHive, std::move(search.Values));
  if (!search.Why.empty()) return Outcome(HiveOutcome::Unreadable, search.Why);
  if (search.Values.empty()) return Outcome(HiveOutcome::NoValue, "");
  if (settings.DryRun) return Outcome(HiveOutcome::Found, "", std::move(search.Values));

  std::string why;
  HiveCells cells;
  if (!cells.Load(snapshot.Memory.Get(), snapshot.Checked.Size)) {
    return Outcome(HiveOutcome::Unreadable, "a damaged registry hive: its bins do not hold cells as a hive's do");
  }
  if (!RemoveAutostartValues(hive.Get(), cells, search.Values, &why)) {
    return Outcome(HiveOutcome::Left, why + "; the hive is left as it is", std::move(search.Values));
  }
  const HiveKeeping keeping{settings.Keep, settings.Keep != nullptr ? settings.Record(search.Values) : ""};
  if (!PrepareReplacement(folder, name, file, snapshot, hive, keeping, ready, &why)) {
    return Outcome(HiveOutcome::Left, why, std::move(search.Values));
  }
  return Outcome(HiveOutcome::Removed, "", std::move(search.Values));
}

}  // namespace

HiveCleaning CleanSoftwareHive(int folder, const char* name, const HiveSettings& settings,
                               std::unique_lock<std::mutex>* serialise) {
  const Descriptor file(OpenInFolder(folder, name));
  if (file.Get() < 0) {
    // Gone, or a link in its place: nothing to clean.
    if (errno == ENOENT || errno == ELOOP) return Outcome(HiveOutcome::NotAHive, "");
    return Outcome(HiveOutcome::OpenFailed, std::string("cannot open: ") + std::strerror(errno));
  }
  HiveReplacement ready;
  HiveCleaning cleaning = ChangeInMemory(folder, name, file.Get(), settings, &ready);
  if (cleaning.Outcome != HiveOutcome::Removed) return cleaning;
  // The hive's bytes and the lane are let go before the wait for the other
  // removals, which may hold that lock while they wait for the lane.
  if (PutInPlace(folder, name, file.Get(), ready, serialise, &cleaning.Why) != ReplaceResult::Replaced) {
    cleaning.Outcome = HiveOutcome::Left;
  }
  return cleaning;
}
