// A registry hive read whole into memory the scanner owns, so that what is
// parsed, kept and replaced is exactly what was read, whoever writes to the
// file meanwhile; and hivex opened on that copy. The hive is hostile input:
// its size is bounded, its base block checked before hivex sees it, and a
// big one is read only in the run's lane for big buffers, held while its
// snapshot lives (hivex's copy and the hives read back included).
#pragma once

#include <hivex.h>
#include <sys/types.h>

#include <optional>
#include <string>

#include "walk/descriptor.h"
#include "walk/memory_lane.h"
#include "walk/quarantine.h"

// Twice the SOFTWARE hive of a well-used Windows 10 or 11 installation, and
// the most the quarantine keeps of one file: a hive larger than this is not
// one Windows wrote, and is never read whole into memory.
constexpr off_t kMostHiveBytes = off_t{256} << 20;

enum class HiveState {
  NotAHive,  // no base block of a registry hive: not ours to judge
  Clean,     // closed cleanly: its two sequence numbers agree
  Dirty,     // not closed cleanly: its logs hold changes the file lacks
  Broken,    // see the reason
};

struct HiveSnapshot {
  // Held from before a big hive is read until its bytes are let go: first
  // taken, last given up.
  std::optional<BigBufferLane> Lane;
  HiveState State = HiveState::NotAHive;
  Descriptor Memory{-1};  // the bytes read, in an anonymous memory file
  CheckedFile Checked;    // the file as it was read
  std::string Why;        // why it is broken
};

// Reads the open file `file` (a regular file) whole into `snapshot` (a new
// one), if it begins as a hive. A hive of more than kBigBuffer waits for the
// lane; the caller never holds the lock that orders removals meanwhile.
void SnapshotHive(int file, HiveSnapshot* snapshot);

// Writes the first `size` bytes of `from` into `to`, from their starts.
// False with errno, or with errno 0 when `from` is shorter.
bool CopyBytes(int from, off_t size, int to);

// hivex's handle on a snapshot (never on the file itself), closed with it.
class OpenHive {
 public:
  // `write`: changes are allowed, in memory, until Commit.
  OpenHive(const HiveSnapshot& snapshot, bool write);
  OpenHive(const OpenHive&) = delete;
  OpenHive& operator=(const OpenHive&) = delete;
  ~OpenHive();

  hive_h* Get() const { return hive_; }
  // Why it could not be opened; empty when it was.
  const std::string& Why() const { return why_; }
  // Writes the hive as changed into the open file `out`, from its start.
  bool Commit(int out, std::string* why);

 private:
  hive_h* hive_ = nullptr;
  std::string why_;
};
