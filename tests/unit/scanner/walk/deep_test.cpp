// tarvix-scan on chains of folders deeper than its descriptor limit: walked
// whole in memory that grows with the depth alone, every level reached again
// after its descriptor was given up, and a folder that changed in the
// meantime reported and never entered.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "infected_fixture.h"
#include "scanner_fixture.h"

namespace {

using namespace scanner;

// The scanner runs with this many descriptors: far fewer than the levels.
constexpr int kDescriptors = 64;

// Makes `depth` folders named `name`, each inside the one before, below
// `top`, through descriptors (the path soon outgrows what one call takes).
// `each` gets every new folder's descriptor and level (1 for the first).
// Returns the deepest folder's descriptor, for the caller to close.
int MakeChain(const std::string& top, int depth, const std::string& name,
              const std::function<void(int, int)>& each = nullptr) {
  int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY);
  for (int level = 1; level <= depth && fd >= 0; ++level) {
    const int next = mkdirat(fd, name.c_str(), 0755) == 0 ? openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY) : -1;
    close(fd);
    fd = next;
    if (fd >= 0 && each) each(fd, level);
  }
  return fd;
}

std::string ChainPath(const std::string& top, int depth, const std::string& name) {
  std::string path = top;
  for (int level = 0; level < depth; ++level) path += "/" + name;
  return path;
}

void WriteAt(int folder, const char* name, const std::string& bytes) {
  const int file = openat(folder, name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(file, 0) << name;
  ASSERT_EQ(write(file, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())) << name;
  close(file);
}

bool ExistsAt(int folder, const char* name) {
  struct stat info;
  return fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0;
}

// The lines of a log too long to show whole when they differ.
void ExpectLines(const std::vector<std::string>& got, const std::vector<std::string>& expected) {
  EXPECT_TRUE(got == expected) << got.size() << " lines, " << expected.size()
                               << " expected; first: " << (got.empty() ? "" : got[0].substr(0, 200));
}

TEST_F(ScannerTest, AChainDeeperThanTheDescriptorLimitIsWalkedWholeInLittleMemory) {
  // With whole paths kept per folder, this chain alone took 128 MB; with a
  // descriptor per level, the walk ended at the limit.
  constexpr int kDepth = 1000;
  const std::string name(255, 'n');
  descriptorLimit = kDescriptors;
  const int bottom = MakeChain(tree, kDepth, name);
  ASSERT_GE(bottom, 0);
  const std::string deep = ChainPath(tree, kDepth, name);
  for (const char* jobs : {"1", "16"}) {
    SCOPED_TRACE(jobs);
    WriteAt(bottom, "worm.exe", fixture::InfectedProgram());
    WriteAt(bottom, "clean.txt", "clean");

    const Result result = Scan({"-j", jobs, "-l", LogPath(), tree});

    EXPECT_EQ(result.status, 1) << result.err.substr(0, 400);
    EXPECT_TRUE(result.err.empty()) << result.err.substr(0, 400);
    ExpectLines(LogLines(1, 0), {deep + "/worm.exe    DELETED\n"});
    EXPECT_NE(result.out.find("Files scanned:   2\nInfected found:  1\nRemoved:         1\n"), std::string::npos);
    EXPECT_FALSE(ExistsAt(bottom, "worm.exe"));
    EXPECT_TRUE(ExistsAt(bottom, "clean.txt"));
    EXPECT_LT(result.peakKib, 64 * 1024);
  }
  close(bottom);
}

TEST_F(ScannerTest, TheProgressLineShowsTheEndOfADeepFolder) {
  const std::string name(255, 'n');
  const int bottom = MakeChain(tree, 1000, name);
  ASSERT_GE(bottom, 0);
  ASSERT_EQ(mkdirat(bottom, "the-end", 0755), 0);
  const int end = openat(bottom, "the-end", O_RDONLY | O_DIRECTORY);
  WriteAt(end, "worm.exe", fixture::InfectedProgram());
  close(end);
  close(bottom);
  const std::string drawn = ScanOnTerminal({"-n", tree});
  // 79 columns: the counts, then "..." and the folder's last 56 bytes.
  const std::string shown = (name + "/the-end").substr(name.size() + 8 - 56);
  EXPECT_EQ(drawn.find("\rscanned 1, found 1: ..." + shown + "\033[K"), 0u) << drawn.substr(0, 200);
}

TEST_F(ScannerTest, EveryCopyInADeepCombIsFoundOnceWithOneJobAndWithMany) {
  // Beside every folder of the chain, a folder with a copy: the walk comes
  // back up through every level, and with many jobs hands levels around.
  constexpr int kDepth = 300;
  descriptorLimit = kDescriptors;
  const int bottom = MakeChain(tree, kDepth, "level", [](int fd, int level) {
    ASSERT_EQ(mkdirat(fd, "side", 0755), 0);
    const int side = openat(fd, "side", O_RDONLY | O_DIRECTORY);
    WriteAt(side, "copy.exe", fixture::InfectedProgram("MZ", static_cast<uint32_t>(level)));
    close(side);
  });
  ASSERT_GE(bottom, 0);
  close(bottom);
  std::vector<std::string> expected;
  for (int level = 1; level <= kDepth; ++level) {
    expected.push_back(ChainPath(tree, level, "level") + "/side/copy.exe    FOUND\n");
  }
  for (const char* jobs : {"1", "8"}) {
    SCOPED_TRACE(jobs);
    const Result result = Scan({"-n", "-j", jobs, "-l", LogPath(), tree});
    EXPECT_EQ(result.status, 1) << result.err.substr(0, 400);
    EXPECT_TRUE(result.err.empty()) << result.err.substr(0, 400);
    ExpectLines(LogLines(kDepth, 0, true), Sorted(expected));
  }
}

// A new file in `folder` with a name its listing gives after `sibling`.
std::string FileListedAfter(const std::string& folder, const std::string& sibling, const std::string& bytes) {
  for (int tried = 0; tried < 100; ++tried) {
    const std::string name = "after-" + std::to_string(tried) + ".exe";
    WriteWhole(folder + "/" + name, bytes);
    const std::vector<std::string> names = Listing(folder);
    if (std::find(names.begin(), names.end(), sibling) < std::find(names.begin(), names.end(), name)) return name;
    unlink((folder + "/" + name).c_str());
  }
  return "";
}

struct ReopenCase {
  const char* what;
  // What takes level 10's place; the outside folder ends up at `outside`.
  std::string change;
  std::string outside;
};

TEST_F(ScannerTest, AFolderChangedWhileItsDescriptorWasGivenUpIsReportedAndNeverEntered) {
  // At the bottom of a chain of 100, long after level 10 and 11 were given
  // up, level 12 moves out of level 11 (so its ".." leads elsewhere and 11
  // is reached by name again) and level 10 is replaced.
  constexpr int kDepth = 100;
  descriptorLimit = kDescriptors;
  const std::string outside = base + "/outside";
  const std::string level10 = ChainPath(tree, 10, "level");
  const std::string moveOut = "replace " + ChainPath(tree, 12, "level") + " " + tree + "/away ; ";
  const ReopenCase cases[] = {
      {"a link to a folder outside", moveOut + "swap " + level10 + " " + outside, outside},
      {"a folder from outside renamed into its place",
       moveOut + "replace " + level10 + " " + level10 + ".moved ; replace " + outside + " " + level10, level10},
  };
  for (const ReopenCase& c : cases) {
    SCOPED_TRACE(c.what);
    RemoveTree(tree);
    RemoveTree(outside);
    ASSERT_EQ(mkdir(tree.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((outside + "/inner").c_str(), 0755), 0);
    WriteWhole(outside + "/worm.exe", fixture::InfectedProgram());
    WriteWhole(outside + "/inner/worm.exe", fixture::InfectedProgram());
    const int bottom = MakeChain(tree, kDepth, "level");
    ASSERT_GE(bottom, 0);
    WriteAt(bottom, "worm.exe", fixture::InfectedProgram("MZ", 5));
    WriteAt(bottom, "marker", "the moment");
    // Found only if the walk goes on after level 10 is found changed.
    const std::string level9 = ChainPath(tree, 9, "level");
    const std::string after = FileListedAfter(level9, "level", fixture::InfectedScript());
    ASSERT_NE(after, "");

    const Result result = Scan({"-j", "1", "-l", LogPath(), tree}, {"fstatat", "marker", c.change});

    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "tarvix-scan: " + level10 + ": folder changed during the scan: not walked further\n");
    EXPECT_EQ(LogLines(2, 1), Sorted({level10 + "    FAILED TO OPEN\n", level9 + "/" + after + "    DELETED\n",
                                      ChainPath(tree, kDepth, "level") + "/worm.exe    DELETED\n"}));
    EXPECT_FALSE(ExistsAt(bottom, "worm.exe"));
    EXPECT_TRUE(Exists(c.outside + "/worm.exe"));
    EXPECT_TRUE(Exists(c.outside + "/inner/worm.exe"));
    close(bottom);
  }
}

}  // namespace
