// What the watcher catches: a copy of the worm written into a watched tree
// (at its top, in a folder that existed before the start, in one made
// after), moved in, in a folder moved in, or written through another mount
// in another mount namespace. Nothing outside the tree is touched, and a
// FIFO in the tree neither stops the watch nor is opened. Copies that are
// never closed after a write nor moved in are removed too: a hard link from
// outside, a file without a name given one (O_TMPFILE, then linkat), a copy
// cut to size by truncate(2), one whose descriptor stays open. A copy made
// through a shared mapping is seen when the mapping goes (the file's close),
// not while a process keeps it mapped.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "infected_fixture.h"
#include "watch_fixture.h"

namespace {

using namespace scanner;

struct ArrivalCase {
  const char* what;
  std::string path;  // where the copy ends up, below the tree
  std::function<void(WatchTest&, const std::string& bytes)> arrive;
};

TEST_F(WatchTest, CopiesAreRemovedHoweverTheyArrive) {
  Folder("old");
  Folder("old/deep");
  Folder("old/deep/er");
  ASSERT_EQ(mkfifo((tree + "/old/pipe").c_str(), 0644), 0);
  File("old/clean.exe", Resized(fixture::InfectedProgram(), 38911));
  const ArrivalCase cases[] = {
      {"written at the top", "top.exe", [](WatchTest& t, const std::string& b) { t.File("top.exe", b); }},
      {"written in a folder older than the watch", "old/deep/er/w.exe",
       [](WatchTest& t, const std::string& b) { t.File("old/deep/er/w.exe", b); }},
      {"written in a folder made after the start", "new/w.exe",
       [](WatchTest& t, const std::string& b) {
         t.Folder("new");
         t.File("new/w.exe", b);
       }},
      {"moved in from outside", "old/moved.ini",
       [](WatchTest& t, const std::string& b) {
         WriteWhole(t.outside + "/moved.ini", b);
         ASSERT_EQ(rename((t.outside + "/moved.ini").c_str(), (t.tree + "/old/moved.ini").c_str()), 0);
       }},
      {"in a folder moved in", "came/in/w.exe",
       [](WatchTest& t, const std::string& b) {
         ASSERT_EQ(mkdir((t.outside + "/came").c_str(), 0755), 0);
         ASSERT_EQ(mkdir((t.outside + "/came/in").c_str(), 0755), 0);
         WriteWhole(t.outside + "/came/in/w.exe", b);
         ASSERT_EQ(rename((t.outside + "/came").c_str(), (t.tree + "/came").c_str()), 0);
       }},
      {"written through a bind mount in a private mount namespace", "old/ns.exe",
       [](WatchTest& t, const std::string& b) {
         WriteWhole(t.base + "/source", b);
         ASSERT_EQ(mkdir((t.base + "/mnt").c_str(), 0755), 0);
         const std::string command = "unshare -m --propagation private sh -c 'mount --bind " + t.tree + " " + t.base +
                                     "/mnt && cp " + t.base + "/source " + t.base + "/mnt/old/ns.exe'";
         ASSERT_EQ(std::system(command.c_str()), 0);
         ASSERT_EQ(rmdir((t.base + "/mnt").c_str()), 0);
         ASSERT_EQ(unlink((t.base + "/source").c_str()), 0);
       }},
  };
  ASSERT_TRUE(StartWatch({"-l", LogPath(), tree}));
  std::string listing;
  std::vector<std::string> lines;
  uint32_t seed = 1;
  for (const ArrivalCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A copy outside the tree, written first: its event comes first too.
    WriteWhole(outside + "/w.exe", fixture::InfectedProgram("MZ", seed));
    const bool script = c.path.substr(c.path.size() - 4) == ".ini";
    c.arrive(*this, script ? fixture::InfectedScript("[S", seed) : fixture::InfectedProgram("MZ", seed));
    ++seed;
    WaitGone(tree + "/" + c.path);
    EXPECT_TRUE(Exists(outside + "/w.exe"));
    lines.push_back(tree + "/" + c.path + "    DELETED\n");
    listing += lines.back();
    EXPECT_TRUE(WaitFor([&] { return Out() == listing; })) << Out();
  }
  EXPECT_TRUE(Exists(tree + "/old/clean.exe"));
  EXPECT_EQ(StopWatch(SIGTERM), 0) << Err();
  EXPECT_EQ(LogLinesInOrder(6, 0), lines);
}

// Writes all of `bytes` to `fd`.
void WriteAll(int fd, const std::string& bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

struct UnclosedCase {
  const char* what;
  const char* name;  // below the tree
  // Makes the copy; gives a descriptor to close once it is gone, or -1.
  std::function<int(WatchTest&, const std::string& path, const std::string& bytes)> make;
};

TEST_F(WatchTest, CopiesThatAreNeverClosedAfterAWriteNorMovedInAreRemoved) {
  const UnclosedCase cases[] = {
      {"hard-linked from a folder outside the tree", "linked.exe",
       [](WatchTest& t, const std::string& path, const std::string& bytes) {
         WriteWhole(t.outside + "/source.exe", bytes);
         EXPECT_EQ(link((t.outside + "/source.exe").c_str(), path.c_str()), 0);
         return -1;
       }},
      {"written without a name, then given one", "named.exe",
       [](WatchTest& t, const std::string& path, const std::string& bytes) {
         const int fd = open(t.tree.c_str(), O_TMPFILE | O_WRONLY, 0644);
         EXPECT_GE(fd, 0);
         WriteAll(fd, bytes);
         const std::string self = "/proc/self/fd/" + std::to_string(fd);
         EXPECT_EQ(linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW), 0);
         return fd;  // still open: its close is no help
       }},
      {"written a byte too long, then cut to size by its path", "cut.exe",
       [](WatchTest&, const std::string& path, const std::string& bytes) {
         WriteWhole(path, bytes + "x");
         EXPECT_EQ(truncate(path.c_str(), static_cast<off_t>(bytes.size())), 0);
         return -1;
       }},
      {"written with its descriptor kept open", "open.exe",
       [](WatchTest&, const std::string& path, const std::string& bytes) {
         const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
         EXPECT_GE(fd, 0);
         WriteAll(fd, bytes.substr(0, 1000));
         WriteAll(fd, bytes.substr(1000));
         return fd;
       }},
  };
  ASSERT_TRUE(StartWatch({"-l", LogPath(), tree}));
  std::string listing;
  uint32_t seed = 1;
  for (const UnclosedCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = tree + "/" + c.name;
    const int open = c.make(*this, path, fixture::InfectedProgram("MZ", seed++));
    WaitGone(path);
    if (open >= 0) close(open);
    listing += path + "    DELETED\n";
    EXPECT_TRUE(WaitFor([&] { return Out() == listing; })) << Out();
  }
  EXPECT_EQ(StopWatch(SIGTERM), 0) << Err();
}

TEST_F(WatchTest, ACopyWrittenThroughASharedMappingIsSeenOnlyOnceTheMappingGoes) {
  ASSERT_TRUE(StartWatch({"-l", LogPath(), tree}));
  // One byte off the worm: checked clean when it is closed.
  const std::string copy = fixture::InfectedProgram();
  std::string nearly = copy;
  nearly[3000] = static_cast<char>(nearly[3000] ^ 1);
  const std::string path = tree + "/mapped.exe";
  WriteWhole(path, nearly);
  // A copy written after it is removed after it: the near copy was checked.
  File("control1.exe", fixture::InfectedProgram("MZ", 2));
  WaitGone(tree + "/control1.exe");
  const int fd = open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  void* mapped = mmap(nullptr, copy.size(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  // The mapping keeps the file open: this is no close yet.
  close(fd);
  static_cast<char*>(mapped)[3000] = copy[3000];
  ASSERT_EQ(msync(mapped, copy.size(), MS_SYNC), 0);
  ASSERT_EQ(ReadWhole(path), copy);
  // Not seen while it stays mapped: a copy written after it is removed,
  // and it stays.
  File("control2.exe", fixture::InfectedProgram("MZ", 3));
  WaitGone(tree + "/control2.exe");
  EXPECT_TRUE(Exists(path)) << Out();
  // The file's close comes with its last mapping's end: its times moved, it
  // is checked again.
  ASSERT_EQ(munmap(mapped, copy.size()), 0);
  WaitGone(path);
  EXPECT_EQ(StopWatch(SIGTERM), 0) << Err();
}

}  // namespace
