/*
 * Replaces a hive in two stages. PrepareReplacement commits hivex's changed copy to a hidden file
 * beside the hive, checks that it reads back clean without the value, gives it the old owner and
 * mode, syncs it, and only then keeps the old bytes, in the quarantine or as a numbered
 * NAME.tarvix-before. PutInPlace later takes the ordering lock, confirms that the name still leads
 * to the unchanged file, and renames the new file over it. Any failure once files exist removes
 * what was made, so the old hive stays as it was.
 */
#include "registry/hive_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "registry/autostart_value.h"
#include "walk/descriptor.h"
#include "walk/file_check.h"

namespace {

// Every hive that is read can be kept whole in the quarantine.
static_assert(kMostHiveBytes <= kMostQuarantined);

constexpr char kChangedAfterRead[] = "it changed after it was read";
// O_EXCL with O_NOFOLLOW only ever makes a new file, never opening one already there or following
// a link put in its place; mode 0600 keeps it private until its owner and mode are copied.
constexpr int kNewFileFlags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

std::string Reason(const char* what, int error) { return std::string(what) + ": " + std::strerror(error); }

// Sets the reason and passes the result through, so each failure is one return statement.
template <typename Result>
Result Refuse(Result result, const std::string& reason, std::string* why) {
  *why = reason;
  return result;
}

// Whether the hive written is one hivex reads whole, without the value.
bool ReadsBackClean(int written) {
  // The written file is snapshotted afresh, as any hive is, so the check reads the bytes on disk
  // and not hivex's copy in memory; any state but Clean fails.
  HiveSnapshot again;
  SnapshotHive(written, &again);
  if (again.State != HiveState::Clean) return false;
  const OpenHive hive(again, false);
  if (hive.Get() == nullptr) return false;
  const AutostartSearch search = FindAutostartValues(hive.Get());
  // A missing SystemRoot sets Why, and that counts as not clean too, since the value could not be
  // looked for.
  return search.Why.empty() && search.Values.empty();
}

// The old hive's bytes in a new file NAME.tarvix-before (or -2, -3, ...
// when a run before left one), synced. Its name, or empty with the reason.
std::string KeepBeside(int folder, const char* name, const HiveSnapshot& old, std::string* why) {
  // Tries NAME.tarvix-before, then -2 up to -999; EEXIST moves on to the next serial, so an
  // earlier copy is never overwritten.
  for (int serial = 1; serial < 1000; ++serial) {
    const std::string kept = std::string(name) + ".tarvix-before" + (serial > 1 ? "-" + std::to_string(serial) : "");
    const Descriptor copy(openat(folder, kept.c_str(), kNewFileFlags, 0600));
    if (copy.Get() < 0 && errno == EEXIST) continue;
    if (copy.Get() < 0) return (*why = Reason("cannot keep the hive as it was", errno)), std::string();
    if (CopyBytes(old.Memory.Get(), old.Checked.Size, copy.Get()) && fsync(copy.Get()) == 0) return kept;
    // errno is taken before unlinkat can change it, with EIO when CopyBytes found the source short
    // and left errno 0; the partial copy is then removed.
    const int error = errno != 0 ? errno : EIO;
    unlinkat(folder, kept.c_str(), 0);
    return (*why = Reason("cannot keep the hive as it was", error)), std::string();
  }
  return (*why = "cannot keep the hive as it was: too many copies of it beside it already"), std::string();
}

// The hive as it was, kept where `keeping` says; its name there, or empty
// with the reason.
std::string KeepOld(int folder, const char* name, const HiveSnapshot& old, const HiveKeeping& keeping,
                    std::string* why) {
  if (keeping.Folder == nullptr) return KeepBeside(folder, name, old, why);
  // The copy must be the hive that was read, the value still in it.
  auto stillTheHive = [](int copy) {
    HiveSnapshot kept;
    SnapshotHive(copy, &kept);
    const OpenHive hive(kept, false);
    // The copy passes only when hivex opens it and still finds the value in it.
    return hive.Get() != nullptr && !FindAutostartValues(hive.Get()).Values.empty();
  };
  std::string kept;
  // The quarantine is given the snapshot's memory file from offset 0 for its checked size, the
  // check above and the record; a failure's reason gets a prefix.
  if (!keeping.Folder->Keep(name, old.Memory.Get(), 0, old.Checked.Size, stillTheHive, keeping.Record, &kept, why)) {
    *why = "cannot keep the hive as it was in the quarantine: " + *why;
    return std::string();
  }
  return kept;
}

}  // namespace

bool PrepareReplacement(int folder, const char* name, int file, const HiveSnapshot& old, OpenHive& changed,
                        const HiveKeeping& keeping, HiveReplacement* ready, std::string* why) {
  // A leading dot hides the new file, and its fixed name lets a later run remove one left by a
  // killed run.
  ready->Fresh = "." + std::string(name) + ".tarvix-new";
  ready->KeptIn = keeping.Folder;
  ready->Old = old.Checked;
  // The name gains 12 bytes, so a 244-byte name gives 256 and is refused before any file is made.
  if (ready->Fresh.size() > NAME_MAX) return Refuse(false, "the hive's name is too long", why);
  // Left by a run killed before its rename: never the hive itself.
  unlinkat(folder, ready->Fresh.c_str(), 0);
  const Descriptor out(openat(folder, ready->Fresh.c_str(), kNewFileFlags, 0600));
  if (out.Get() < 0) return Refuse(false, Reason("cannot write the hive again", errno), why);
  // From here each failure removes the half-written new file before reporting.
  auto fail = [&](const std::string& reason) {
    unlinkat(folder, ready->Fresh.c_str(), 0);
    return Refuse(false, reason, why);
  };
  std::string failure;
  if (!changed.Commit(out.Get(), &failure)) return fail(failure);
  if (!ReadsBackClean(out.Get())) return fail("the hive written again does not read back as it should: left as it was");
  struct stat info;
  // Owner, group and permission bits (07777 drops st_mode's file-type bits) are copied, then the
  // file is synced so the rename never exposes unwritten data.
  if (fstat(file, &info) != 0 || fchown(out.Get(), info.st_uid, info.st_gid) != 0 ||
      fchmod(out.Get(), info.st_mode & 07777) != 0 || fsync(out.Get()) != 0) {
    return fail(Reason("cannot write the hive again", errno));
  }
  // The old hive is kept only once the new one is complete; an empty name means keeping failed.
  ready->Kept = KeepOld(folder, name, old, keeping, &failure);
  return ready->Kept.empty() ? fail(failure) : true;
}

ReplaceResult PutInPlace(int folder, const char* name, int file, const HiveReplacement& ready,
                         std::unique_lock<std::mutex>* serialise, std::string* why) {
  // Undoes a prepared change: the kept copy is discarded wherever it lies and the new file
  // removed, leaving the old hive alone.
  auto forget = [&](ReplaceResult result, const std::string& reason) {
    if (ready.KeptIn != nullptr) {
      ready.KeptIn->Discard(ready.Kept);
    } else {
      unlinkat(folder, ready.Kept.c_str(), 0);
    }
    unlinkat(folder, ready.Fresh.c_str(), 0);
    return Refuse(result, reason, why);
  };
  // Taken before the checks, so no other removal acts between them and the rename; it stays held
  // on return.
  serialise->lock();
  int error = 0;
  // error is non-zero only when a check itself failed, giving Failed; a mere difference gives
  // Changed.
  if (!StillNames(folder, name, ready.Old.Identity, &error) || !StillAsChecked(file, ready.Old)) {
    return forget(error != 0 ? ReplaceResult::Failed : ReplaceResult::Changed,
                  error != 0 ? Reason("cannot replace the hive", error) : kChangedAfterRead);
  }
  // renameat replaces the name atomically within the folder, so the name always leads to one whole
  // hive.
  if (renameat(folder, ready.Fresh.c_str(), folder, name) != 0) {
    return forget(ReplaceResult::Failed, Reason("cannot replace the hive", errno));
  }
  // Syncing the folder makes the new entry durable.
  fsync(folder);
  return ReplaceResult::Replaced;
}
