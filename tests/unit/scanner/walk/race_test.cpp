// The scanner against a tree that changes under it, and against calls that
// fail: the preloaded library makes each change or failure happen exactly
// between the scanner's check and its action. Whatever happens, nothing
// outside the tree is read or removed, and a failure is never reported as
// clean.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "infected_fixture.h"
#include "scanner_fixture.h"

namespace {

using namespace scanner;

// A tree with an infected file in "victim", and outside the tree a folder
// of the same shape that an attacker's link could lead to: an infected copy
// and a clean "passwd".
class RaceTest : public ScannerTest {
 protected:
  void SetUp() override {
    ScannerTest::SetUp();
    outside = base + "/outside";
    ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((outside + "/inner").c_str(), 0755), 0);
    WriteWhole(outside + "/worm.exe", fixture::InfectedProgram());
    WriteWhole(outside + "/inner/worm.exe", fixture::InfectedProgram());
    WriteWhole(outside + "/passwd", "root:x:0:0::/root:/bin/sh\n");
    Folder("victim");
    Folder("victim/inner");
    File("victim/worm.exe", fixture::InfectedProgram("MZ", 7));
    File("victim/inner/worm.exe", fixture::InfectedProgram("MZ", 8));
  }

  void ExpectOutsideUntouched() {
    EXPECT_TRUE(Exists(outside + "/worm.exe"));
    EXPECT_TRUE(Exists(outside + "/inner/worm.exe"));
    EXPECT_EQ(ReadWhole(outside + "/passwd"), "root:x:0:0::/root:/bin/sh\n");
  }

  std::string outside;
};

struct SwapCase {
  const char* what;
  Preload preload;
};

TEST_F(RaceTest, AFolderSwappedForALinkNeverLeadsOutside) {
  const std::string swap = "swap " + tree + "/victim " + base + "/outside";
  const SwapCase cases[] = {
      // Its folder becomes a link just before the infected file is deleted.
      {"before the deletion", {"unlinkat", "worm.exe", swap}},
      // ... just before the file is opened for its check.
      {"before the open", {"openat", "worm.exe", swap}},
      // ... just before the folder's subfolder is opened to be listed.
      {"before the listing", {"openat", "inner", swap}},
  };
  for (const SwapCase& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* jobs : {"1", "8"}) {
      const Result result = Scan({"-j", jobs, "-l", LogPath(), tree}, c.preload);
      EXPECT_EQ(result.status, 1) << result.err;
      ExpectOutsideUntouched();
      // What was checked is what was removed: the files inside, which moved
      // with their folder.
      EXPECT_FALSE(Exists(tree + "/victim.moved/worm.exe"));
      EXPECT_FALSE(Exists(tree + "/victim.moved/inner/worm.exe"));
      EXPECT_EQ(LogLines(2, 0),
                Sorted({tree + "/victim/worm.exe    DELETED\n", tree + "/victim/inner/worm.exe    DELETED\n"}));
      // Put the tree back for the next run.
      ASSERT_EQ(unlink((tree + "/victim").c_str()), 0);
      ASSERT_EQ(rename((tree + "/victim.moved").c_str(), (tree + "/victim").c_str()), 0);
      File("victim/worm.exe", fixture::InfectedProgram("MZ", 7));
      File("victim/inner/worm.exe", fixture::InfectedProgram("MZ", 8));
    }
  }
}

TEST_F(RaceTest, ANameThatNoLongerNamesTheCheckedFileIsNotDeleted) {
  // Between the check and the deletion, another file is renamed over the
  // checked one: its name now names a file nobody checked.
  File("victim/passwd", "root:x:0:0::/root:/bin/sh\n");
  const Preload replace{"fstatat", "worm.exe", "replace " + tree + "/victim/passwd " + tree + "/victim/worm.exe", 2};
  const Result result = Scan({"-j", "1", "-l", LogPath(), tree}, replace);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(ReadWhole(tree + "/victim/worm.exe"), "root:x:0:0::/root:/bin/sh\n");
  EXPECT_EQ(LogLines(2, 0),
            Sorted({tree + "/victim/worm.exe    FAILED TO DELETE\n", tree + "/victim/inner/worm.exe    DELETED\n"}));
  EXPECT_EQ(result.err, "tarvix-scan: " + tree + "/victim/worm.exe: cannot delete: it changed after it was checked\n");
}

TEST_F(RaceTest, HostileEntriesInPlaceOfCheckedFilesAreNeverOpened) {
  // The checked file becomes a FIFO, then a link to the outside copy, just
  // before it is opened: neither blocks nor leads out; nothing is removed.
  const std::string file = tree + "/victim/worm.exe";
  for (const std::string& stand_in : {std::string("fifo"), std::string("link")}) {
    SCOPED_TRACE(stand_in);
    const std::string made = base + "/stand-in";
    if (stand_in == "fifo") {
      ASSERT_EQ(mkfifo(made.c_str(), 0644), 0);
    } else {
      ASSERT_EQ(symlink((outside + "/worm.exe").c_str(), made.c_str()), 0);
    }
    File("victim/worm.exe", fixture::InfectedProgram("MZ", 7));
    const Result result =
        Scan({"-j", "1", "-l", LogPath(), tree}, {"openat", "worm.exe", "replace " + made + " " + file});
    EXPECT_EQ(result.status, 1) << result.err;
    ExpectOutsideUntouched();
    EXPECT_TRUE(Exists(file));
    EXPECT_EQ(LogLines(1, 0), std::vector<std::string>{tree + "/victim/inner/worm.exe    DELETED\n"});
    File("victim/inner/worm.exe", fixture::InfectedProgram("MZ", 8));
    ASSERT_EQ(unlink(file.c_str()), 0);
  }
}

struct FailureCase {
  const char* what;
  Preload preload;
  std::string line;     // its log line
  std::string message;  // on standard error
  int infected;
  int openFailures;
};

TEST_F(ScannerTest, FailuresAreReportedCountedAndGiveStatus2) {
  Folder("shut");
  const FailureCase cases[] = {
      {"a read error on a failing disk",
       {"read", "worn.exe", "fail " + std::to_string(EIO)},
       tree + "/worn.exe    FAILED TO READ\n",
       "cannot read: Input/output error",
       3,
       1},
      {"a read error on the whole file after the header",
       {"read", "worn.exe", "fail " + std::to_string(EIO), 2},
       tree + "/worn.exe    FAILED TO READ\n",
       "cannot read: Input/output error",
       3,
       1},
      {"a file that cannot be opened",
       {"openat", "locked.ini", "fail " + std::to_string(EACCES)},
       tree + "/locked.ini    FAILED TO OPEN\n",
       "cannot open: Permission denied",
       3,
       1},
      {"a deletion that fails",
       {"unlinkat", "stuck.exe", "fail " + std::to_string(EPERM)},
       tree + "/stuck.exe    FAILED TO DELETE\n",
       "cannot delete: Operation not permitted",
       4,
       0},
      {"a folder that cannot be opened",
       {"openat", "shut", "fail " + std::to_string(EACCES)},
       tree + "/shut    FAILED TO OPEN\n",
       "cannot list folder: Permission denied",
       3,
       1},
      {"an entry that cannot be looked at",
       {"fstatat", "locked.ini", "fail " + std::to_string(EIO)},
       tree + "/locked.ini    FAILED TO OPEN\n",
       "cannot look at: Input/output error",
       3,
       1},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    File("shut/inside.exe", fixture::InfectedProgram());
    File("stuck.exe", fixture::InfectedProgram("[S", 3));
    File("locked.ini", fixture::InfectedScript());
    File("worn.exe", fixture::InfectedProgram("MZ", 4));
    const std::string path = c.line.substr(0, c.line.find("    "));

    const Result result = Scan({"-l", LogPath(), tree}, c.preload);

    EXPECT_EQ(result.status, 2);
    const std::vector<std::string> lines = LogLines(c.infected, c.openFailures);
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << ReadWhole(LogPath());
    EXPECT_EQ(lines.size(), 4u) << ReadWhole(LogPath());
    EXPECT_EQ(result.err, "tarvix-scan: " + path + ": " + c.message + "\n");
    // The listing names what was removed; the failure is on standard error.
    EXPECT_EQ(result.out.find(c.line), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Removed:         3\n"), std::string::npos) << result.out;
    // What failed is still there; nothing else infected is.
    EXPECT_TRUE(Exists(path));
    for (const char* file : {"shut/inside.exe", "stuck.exe", "locked.ini", "worn.exe"}) {
      if ((tree + "/" + file).rfind(path, 0) != 0) EXPECT_FALSE(Exists(tree + "/" + file)) << file;
    }
  }
}

}  // namespace
