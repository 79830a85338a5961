// A hive of more than 1 MiB is read into memory only by a thread that holds
// the run's one lane for big buffers, and the lane stays held while the
// snapshot lives: workers that meet big hives at once (or a big hive and a
// big part of a message) take turns, and the peak is one hive's copies. A
// small hive never waits for the lane. The lane is let go before the rename
// waits for the lock that orders removals, which an mbox cut holds while it
// waits for the lane.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "registry/hive_clean.h"
#include "registry/hive_snapshot.h"
#include "walk/descriptor.h"
#include "walk/memory_lane.h"

namespace {

// A hive's base block (its two sequence numbers equal) at the start of a
// sparse memory file of `size` bytes: its descriptor.
int SparseHive(off_t size) {
  const int file = memfd_create("sparse-hive", MFD_CLOEXEC);
  char base[4096] = "regf";
  EXPECT_EQ(pwrite(file, base, sizeof base, 0), static_cast<ssize_t>(sizeof base));
  EXPECT_EQ(ftruncate(file, size), 0);
  return file;
}

// Whether the thread `tid` of this process waits in the kernel on a futex: a
// lock or a condition, and before a hive is read only the lane's.
bool WaitsOnAFutex(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long number = -1;
  return static_cast<bool>(in >> number) && number == SYS_futex;
}

bool WaitFor(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// What holds the lane while another thread reads a hive.
using Holder = std::function<std::shared_ptr<void>()>;

std::shared_ptr<void> APartsLane() { return std::make_shared<BigBufferLane>(); }

std::shared_ptr<void> ABigHivesSnapshot() {
  const Descriptor big(SparseHive(off_t{kBigBuffer} + 4096));
  auto snapshot = std::make_shared<HiveSnapshot>();
  SnapshotHive(big.Get(), snapshot.get());
  EXPECT_EQ(snapshot->State, HiveState::Clean);
  return snapshot;
}

TEST(HiveLane, ABigHiveIsReadOnlyWhileItsReaderHoldsTheLane) {
  struct Case {
    const char* holder;
    Holder hold;
    off_t size;
    bool waits;
  };
  const Case cases[] = {
      {"a part's lane", APartsLane, off_t{kBigBuffer}, false},
      {"a part's lane", APartsLane, off_t{kBigBuffer} + 4096, true},
      {"a big hive's snapshot", ABigHivesSnapshot, 64 * 1024, false},
      {"a big hive's snapshot", ABigHivesSnapshot, off_t{16} << 20, true},
  };
  for (const Case& c : cases) {
    const Descriptor file(SparseHive(c.size));
    std::shared_ptr<void> held = c.hold();
    std::atomic<pid_t> tid{0};
    std::atomic<bool> read{false};
    HiveSnapshot snapshot;
    std::thread reader([&] {
      tid = gettid();
      SnapshotHive(file.Get(), &snapshot);
      read = true;
    });
    // Until the reader has read the hive, or waits for the lane.
    EXPECT_TRUE(WaitFor([&] { return read || (tid != 0 && WaitsOnAFutex(tid)); })) << c.holder << ", " << c.size;
    EXPECT_EQ(read.load(), !c.waits) << c.holder << ", a hive of " << c.size << " bytes";
    held.reset();
    reader.join();
    EXPECT_EQ(snapshot.State, HiveState::Clean) << c.size;
    EXPECT_GE(snapshot.Memory.Get(), 0) << c.size;
  }
}

TEST(HiveLane, TheRenameWaitsForTheRemovalsLockWithoutTheLane) {
  // A big hive with the worm's value: a seed of the fuzz target, grown.
  char made[] = "/tmp/tarvix-hive-lane.XXXXXX";
  ASSERT_NE(mkdtemp(made), nullptr);
  const std::string folder(made);
  std::ifstream seed(std::string(TARVIX_HIVE_SEEDS) + "/run-value", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(seed)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 4096u);
  std::ofstream(folder + "/SOFTWARE", std::ios::binary) << bytes;
  ASSERT_EQ(truncate((folder + "/SOFTWARE").c_str(), off_t{2 * kBigBuffer}), 0);
  const Descriptor folderFd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));

  // Held as an mbox cut holds it, until the cut has had the lane.
  std::mutex removals;
  std::unique_lock<std::mutex> cutHolds(removals);
  std::unique_lock<std::mutex> serialise(removals, std::defer_lock);
  std::atomic<pid_t> tid{0};
  HiveCleaning cleaning;
  std::thread cleaner([&] {
    tid = gettid();
    cleaning = CleanSoftwareHive(folderFd.Get(), "SOFTWARE", HiveSettings{}, &serialise);
  });
  // Until the changed hive is ready beside it and the rename waits.
  struct stat kept;
  EXPECT_TRUE(
      WaitFor([&] { return stat((folder + "/SOFTWARE.tarvix-before").c_str(), &kept) == 0 && WaitsOnAFutex(tid); }));
  std::atomic<bool> cutHadTheLane{false};
  std::thread cut([&] {
    const BigBufferLane lane;
    cutHadTheLane = true;
  });
  EXPECT_TRUE(WaitFor([&] { return cutHadTheLane.load(); })) << "the hive holds the lane while it waits";
  cutHolds.unlock();
  cut.join();
  cleaner.join();
  EXPECT_EQ(cleaning.Outcome, HiveOutcome::Removed) << cleaning.Why;
  serialise.unlock();
  for (const char* name : {"SOFTWARE", "SOFTWARE.tarvix-before"}) unlink((folder + "/" + name).c_str());
  EXPECT_EQ(rmdir(folder.c_str()), 0);
}

}  // namespace
