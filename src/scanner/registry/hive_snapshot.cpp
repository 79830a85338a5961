/*
 * Reads a hive into an anonymous memory file and opens hivex on that copy. SnapshotHive checks the
 * signature, size and sequence numbers from the file itself. For a large hive it takes the
 * big-buffer lane before copying, then confirms the file did not change meanwhile. Any failure
 * marks the snapshot Broken and drops its memory. OpenHive and Commit reach hivex, which takes
 * only names, through /proc paths to the descriptors.
 */
#include "registry/hive_snapshot.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

constexpr size_t kBaseBlock = 4096;

uint32_t LittleEndian32(const unsigned char* bytes) {
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// A name for hivex, which opens files by name only: the descriptor itself,
// through /proc, never a path in the tree.
std::string ProcName(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Marks the snapshot broken, with the reason, and lets go of its bytes.
void Broken(HiveSnapshot* snapshot, const std::string& why) {
  snapshot->State = HiveState::Broken;
  snapshot->Memory.Reset(-1);
  snapshot->Why = why;
}

}  // namespace

void SnapshotHive(int file, HiveSnapshot* snapshot) {
  struct stat info;
  unsigned char base[kBaseBlock];
  if (fstat(file, &info) != 0) return Broken(snapshot, std::string("cannot read: ") + std::strerror(errno));
  snapshot->Checked = CheckedFileOf(info);
  const ssize_t got = pread(file, base, sizeof base, 0);
  if (got < 0) return Broken(snapshot, std::string("cannot read: ") + std::strerror(errno));
  // Under four bytes or no regf signature leaves State NotAHive with no reason: the file is not
  // judged.
  if (got < 4 || std::memcmp(base, "regf", 4) != 0) return;
  // A base block and at least one bin.
  if (info.st_size < static_cast<off_t>(2 * kBaseBlock) || got < static_cast<ssize_t>(kBaseBlock)) {
    return Broken(snapshot, "a registry hive cut short (" + std::to_string(info.st_size) + " bytes)");
  }
  if (info.st_size > kMostHiveBytes) {
    return Broken(snapshot, "a registry hive larger than 256 MiB, which Windows does not write");
  }
  // The words at offsets 4 and 8 agree only when Windows closed the hive cleanly; 17 and 18 would
  // mark it Dirty.
  snapshot->State = LittleEndian32(base + 4) == LittleEndian32(base + 8) ? HiveState::Clean : HiveState::Dirty;
  // The lane is taken before the memory file is filled, so a big hive's bytes never exist outside
  // it.
  if (info.st_size > static_cast<off_t>(kBigBuffer)) snapshot->Lane.emplace();
  snapshot->Memory.Reset(memfd_create("hive", MFD_CLOEXEC));
  if (snapshot->Memory.Get() < 0) return Broken(snapshot, std::string("cannot read: ") + std::strerror(errno));
  // errno 0 from CopyBytes means the file ran short, taken as it shrinking while read.
  if (!CopyBytes(file, info.st_size, snapshot->Memory.Get())) {
    const int error = errno;
    return Broken(snapshot,
                  error != 0 ? std::string("cannot read: ") + std::strerror(error) : "it changed while it was read");
  }
  // Checked after the copy to catch a write racing the read; the copy is then dropped.
  if (!StillAsChecked(file, snapshot->Checked)) Broken(snapshot, "it changed while it was read");
}

OpenHive::OpenHive(const HiveSnapshot& snapshot, bool write) {
  hive_ = hivex_open(ProcName(snapshot.Memory.Get()).c_str(), write ? HIVEX_OPEN_WRITE : 0);
  if (hive_ == nullptr)
    why_ = std::string("a damaged registry hive, which hivex cannot read (") + std::strerror(errno) + ")";
}

OpenHive::~OpenHive() {
  if (hive_ != nullptr) hivex_close(hive_);
}

bool OpenHive::Commit(int out, std::string* why) {
  if (hivex_commit(hive_, ProcName(out).c_str(), 0) == 0) return true;
  *why = std::string("cannot write the hive again: ") + std::strerror(errno);
  return false;
}

bool CopyBytes(int from, off_t size, int to) {
  char buffer[64 * 1024];
  for (off_t at = 0; at < size;) {
    // At most 64 KiB per read, less for the last piece; EINTR retries.
    const ssize_t got = pread(from, buffer, static_cast<size_t>(std::min<off_t>(sizeof buffer, size - at)), at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // End of file before `size` bytes: errno 0 tells a short source from a read error.
      if (got == 0) errno = 0;
      return false;
    }
    // pwrite may write only part; the rest follows at the matching offset.
    for (ssize_t done = 0; done < got;) {
      const ssize_t wrote = pwrite(to, buffer + done, static_cast<size_t>(got - done), at + done);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) return false;
      done += wrote;
    }
    at += got;
  }
  return true;
}
