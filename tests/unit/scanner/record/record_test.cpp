// The scanner's record when a run is interrupted, killed, short of disk or
// read by a closed pipe, and what it passes over: kernel pseudo file systems
// and excluded folders.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "infected_fixture.h"
#include "scanner_fixture.h"

namespace {

using namespace scanner;

constexpr int kInfected = 12;

// Twelve infected files in three folders, among clean ones.
void MakeInfectedTree(ScannerTest& test) {
  for (int folder = 0; folder < 3; ++folder) {
    const std::string name = "f" + std::to_string(folder);
    test.Folder(name);
    for (int i = 0; i < kInfected / 3; ++i) {
      const uint32_t seed = static_cast<uint32_t>(folder * 10 + i);
      test.File(name + "/w" + std::to_string(i) + ".exe", fixture::InfectedProgram("MZ", seed));
      test.File(name + "/c" + std::to_string(i) + ".txt", "clean");
    }
  }
}

// The infected files of the tree that are gone.
std::vector<std::string> Gone(const ScannerTest& test) {
  std::vector<std::string> gone;
  for (int folder = 0; folder < 3; ++folder) {
    for (int i = 0; i < kInfected / 3; ++i) {
      const std::string path = test.tree + "/f" + std::to_string(folder) + "/w" + std::to_string(i) + ".exe";
      if (!Exists(path)) gone.push_back(path + "    DELETED\n");
    }
  }
  return Sorted(gone);
}

struct SignalCase {
  int signal;
  int status;
  const char* name;
};

TEST_F(ScannerTest, ASignalStopsTheScanAndTheRecordIsClosedWithItsTotals) {
  const SignalCase cases[] = {{SIGINT, 130, "SIGINT"}, {SIGTERM, 143, "SIGTERM"}, {SIGHUP, 129, "SIGHUP"}};
  for (const SignalCase& c : cases) {
    for (const char* jobs : {"1", "8"}) {
      SCOPED_TRACE(std::string(c.name) + ", jobs " + jobs);
      MakeInfectedTree(*this);
      // The signal comes right after the fifth deletion.
      const Result result =
          Scan({"-j", jobs, "-l", LogPath(), tree}, {"unlinkat", "", "signal " + std::to_string(c.signal), 5});
      EXPECT_EQ(result.status, c.status) << result.err;
      const std::vector<std::string> gone = Gone(*this);
      // No new file after the signal: with one worker exactly the five.
      if (std::string(jobs) == "1") EXPECT_EQ(gone.size(), 5u);
      EXPECT_GE(gone.size(), 5u);
      EXPECT_LT(gone.size(), static_cast<size_t>(kInfected));
      const std::string interrupted = std::string("Scan interrupted by ") + c.name + ": not every file was scanned\n";
      const std::string log = ReadWhole(LogPath());
      EXPECT_NE(log.find(interrupted + "Infected files          " + std::to_string(gone.size()) +
                         "\nCouldn't open           0\n"),
                std::string::npos)
          << log;
      std::vector<std::string> logged = LogLinesInOrder(static_cast<int>(gone.size()), 0);
      ASSERT_FALSE(logged.empty());
      EXPECT_EQ(logged.back(), interrupted);
      logged.pop_back();
      EXPECT_EQ(Sorted(logged), gone);
      // The listing names every deleted file too, and the summary says why it stopped.
      for (const std::string& line : gone) EXPECT_NE(result.out.find(line), std::string::npos) << line;
      EXPECT_NE(result.out.find(interrupted + "Files scanned:"), std::string::npos) << result.out;
      RemoveTree(tree);
      ASSERT_EQ(mkdir(tree.c_str(), 0755), 0);
    }
  }
}

TEST_F(ScannerTest, ASecondInterruptEndsAtOnceWithEveryDeletionAlreadyLogged) {
  MakeInfectedTree(*this);
  const std::string twice = "signal " + std::to_string(SIGINT) + " " + std::to_string(SIGINT);
  const Result result = Scan({"-j", "1", "-l", LogPath(), tree}, {"unlinkat", "", twice, 3});
  EXPECT_EQ(result.signal, SIGINT);
  // Killed inside the third deletion, before its line: the first two are on record.
  const std::vector<std::string> gone = Gone(*this);
  ASSERT_EQ(gone.size(), 3u);
  const std::string log = ReadWhole(LogPath());
  int logged = 0;
  for (const std::string& line : gone) logged += log.find(line) != std::string::npos ? 1 : 0;
  EXPECT_EQ(logged, 2) << log;
}

TEST_F(ScannerTest, AKilledRunStillNamesEveryFileItDeleted) {
  MakeInfectedTree(*this);
  // SIGKILL as the seventh deletion begins: six files are gone.
  for (const char* jobs : {"1", "8"}) {
    SCOPED_TRACE(jobs);
    const Result result = Scan({"-j", jobs, "-l", LogPath(), tree}, {"unlinkat", "", "kill", 7});
    EXPECT_EQ(result.signal, SIGKILL);
    const std::vector<std::string> gone = Gone(*this);
    EXPECT_EQ(gone.size(), 6u);
    const std::string log = ReadWhole(LogPath());
    for (const std::string& line : gone) EXPECT_NE(log.find(line), std::string::npos) << line << log;
    for (const std::string& line : gone) EXPECT_NE(result.out.find(line), std::string::npos) << line;
    RemoveTree(tree);
    ASSERT_EQ(mkdir(tree.c_str(), 0755), 0);
    MakeInfectedTree(*this);
  }
}

TEST_F(ScannerTest, ALogOnAFullDiskGivesStatus2AndTheScanGoesOn) {
  const std::string disk = base + "/disk";
  ASSERT_EQ(mkdir(disk.c_str(), 0755), 0);
  if (mount("tarvix-full", disk.c_str(), "tmpfs", 0, "size=12k") != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): " << std::strerror(errno);
  }
  // Two of its three pages taken: room for the first few dozen lines only.
  WriteWhole(disk + "/filler", std::string(8192, 'x'));
  constexpr int kFiles = 150;
  for (int i = 0; i < kFiles; ++i) {
    File("w" + std::to_string(i) + ".ini", fixture::InfectedScript("[S", static_cast<uint32_t>(i)));
  }

  const Result result = Scan({"-l", disk + "/scan.log", tree});
  const std::string log = ReadWhole(disk + "/scan.log");
  umount2(disk.c_str(), MNT_DETACH);

  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("tarvix-scan: cannot write the log " + disk + "/scan.log: No space left on device\n"),
            std::string::npos)
      << result.err;
  // Said once, not for every line that could not be written.
  EXPECT_EQ(result.err.find("cannot write"), result.err.rfind("cannot write")) << result.err;
  EXPECT_GT(log.size(), 0u);
  EXPECT_LT(log.size(), kFiles * (tree.size() + 16)) << "the disk was not full";
  // Removing the worm mattered more than the log: every copy is gone.
  for (int i = 0; i < kFiles; ++i) EXPECT_FALSE(Exists(tree + "/w" + std::to_string(i) + ".ini")) << i;
  EXPECT_NE(result.out.find("Removed:         150\n"), std::string::npos) << result.out;
}

TEST_F(ScannerTest, AClosedPipeEndsTheScanQuietlyAndAFullOutputIsAnError) {
  MakeInfectedTree(*this);
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  close(pipe_ends[0]);  // as `tarvix-scan ... | head -0` would
  const Result closed = ScanInto(pipe_ends[1], {"-j", "1", "-l", LogPath(), tree});
  EXPECT_EQ(closed.status, 141);
  EXPECT_EQ(closed.err, "");
  // The first deletion's listing line found nobody reading: the scan stopped
  // there, and the log is whole.
  const std::vector<std::string> gone = Gone(*this);
  EXPECT_EQ(gone.size(), 1u);
  EXPECT_NE(ReadWhole(LogPath()).find("Scan interrupted, standard output was closed: not every file was scanned\n"
                                      "Infected files          1\n"),
            std::string::npos);

  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  const Result failed = ScanInto(full, {"-j", "1", tree});
  EXPECT_EQ(failed.status, 2);
  EXPECT_EQ(failed.err, "tarvix-scan: cannot write standard output: No space left on device\n");
  EXPECT_TRUE(Gone(*this).size() == static_cast<size_t>(kInfected));
}

TEST_F(ScannerTest, KernelPseudoFileSystemsArePassedOverButScannedWhenNamed) {
  Folder("proc");
  Folder("data");
  File("data/worm.exe", fixture::InfectedProgram());
  const std::string proc = tree + "/proc";
  if (mount("proc", proc.c_str(), "proc", 0, nullptr) != 0) {
    GTEST_SKIP() << "cannot mount proc here (needs root): " << std::strerror(errno);
  }
  const Result walked = Scan({"-n", tree});
  const Result named = Scan({"-n", proc + "/sys/fs"});
  umount2(proc.c_str(), MNT_DETACH);

  EXPECT_EQ(walked.status, 1) << walked.err;
  EXPECT_EQ(walked.err, "");
  EXPECT_NE(walked.out.find("Files scanned:   1\n"), std::string::npos) << walked.out;
  EXPECT_NE(walked.out.find("Passed over:     1 pseudo file system mounts\n"), std::string::npos) << walked.out;
  EXPECT_EQ(named.out.find("Passed over"), std::string::npos) << named.out;
  EXPECT_EQ(named.out.find("Files scanned:   0\n"), std::string::npos) << named.out;
}

TEST_F(ScannerTest, ExcludedFoldersAreKnownByAnySpelling) {
  Folder("keep");
  Folder("keep/deeper");
  Folder("scan");
  File("keep/worm.exe", fixture::InfectedProgram());
  File("keep/deeper/script.ini", fixture::InfectedScript());
  File("scan/worm.exe", fixture::InfectedProgram("MZ", 2));
  ASSERT_EQ(symlink((tree + "/keep").c_str(), (base + "/alias").c_str()), 0);
  for (const std::string& spelling : {tree + "/./keep/", base + "/alias", tree + "/scan/../keep"}) {
    SCOPED_TRACE(spelling);
    File("scan/worm.exe", fixture::InfectedProgram("MZ", 2));
    const Result result = Scan({"--exclude", spelling, "-l", LogPath(), tree});
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_TRUE(Exists(tree + "/keep/worm.exe"));
    EXPECT_TRUE(Exists(tree + "/keep/deeper/script.ini"));
    EXPECT_EQ(LogLines(1, 0), std::vector<std::string>{tree + "/scan/worm.exe    DELETED\n"});
  }
}

}  // namespace

// What a user who can write where root keeps its log may plant there: links
// of their own to a file, to a folder, to nothing, and a hard link. None may
// make the scanner empty or write another file; root's own link is followed.
TEST_F(ScannerTest, TheLogIsNeverReachedThroughAnotherUsersLinkNorEmptiedThroughAHardLink) {
  if (geteuid() != 0) GTEST_SKIP() << "links owned by another user need root to make";
  const uid_t nobody = 65534;
  const std::string system = base + "/etc";
  ASSERT_EQ(mkdir(system.c_str(), 0755), 0);
  const std::string victim = system + "/passwd";
  WriteWhole(victim, "root:x:0:0\n");
  const auto plant = [&](const std::string& target, const std::string& name, bool theirs) {
    const std::string link = base + "/" + name;
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0) << name;
    if (theirs) ASSERT_EQ(lchown(link.c_str(), nobody, nobody), 0) << name;
  };
  plant(victim, "their-link.log", true);
  plant(system, "their-folder", true);
  plant(system + "/new.log", "their-dangling.log", true);
  plant(base + "/kept.log", "root-link.log", false);
  ASSERT_EQ(link(victim.c_str(), (base + "/hard.log").c_str()), 0);

  struct LogCase {
    const char* log;
    const char* why;  // null: the log is written
  };
  const LogCase cases[] = {
      {"their-link.log", "the symbolic link their-link.log on the way belongs to another user (uid 65534)"},
      {"their-folder/passwd", "the symbolic link their-folder on the way belongs to another user (uid 65534)"},
      {"their-dangling.log", "the symbolic link their-dangling.log on the way belongs to another user (uid 65534)"},
      {"hard.log", "it has other hard links"},
      {"root-link.log", nullptr},
  };
  for (const LogCase& c : cases) {
    const std::string log = base + "/" + c.log;
    const Result result = Scan({"-l", log, tree});
    if (c.why == nullptr) {
      EXPECT_EQ(result.status, 0) << c.log << ": " << result.err;
      EXPECT_EQ(ReadWhole(base + "/kept.log").rfind("Detection and Removal tool for Tarvix", 0), 0u) << c.log;
    } else {
      EXPECT_EQ(result.status, 2) << c.log;
      EXPECT_EQ(result.err.rfind("tarvix-scan: cannot write the log " + log + ": " + c.why, 0), 0u)
          << c.log << ": " << result.err;
      EXPECT_EQ(result.out, "") << c.log;
    }
  }
  EXPECT_EQ(ReadWhole(victim), "root:x:0:0\n");
  EXPECT_FALSE(Exists(system + "/new.log"));
}
