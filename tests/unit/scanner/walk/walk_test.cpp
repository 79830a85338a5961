// The walk of tarvix-scan on real temporary trees: a file or a link given as
// PATH, the entries it never opens, trees deeper than the path limit, big
// folders shared out, the order and totals with one worker and with many, and
// other mounts.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "infected_fixture.h"
#include "scanner_fixture.h"

namespace {

using namespace scanner;

// The infected files in the order of a depth-first walk in listing order.
void DepthFirst(const std::string& folder, std::vector<std::string>* files) {
  for (const std::string& name : Listing(folder)) {
    const std::string path = folder + "/" + name;
    struct stat info;
    lstat(path.c_str(), &info);
    if (S_ISDIR(info.st_mode)) {
      DepthFirst(path, files);
    } else if (name.find("inf") == 0) {
      files->push_back(path + "    FOUND\n");
    }
  }
}

// Folders within folders, each with infected files among clean ones.
void MakeBranchingTree(ScannerTest& test, int width, int depth, const std::string& at = "") {
  for (int i = 0; i < width; ++i) {
    const std::string folder = at + "b" + std::to_string(i);
    test.Folder(folder);
    test.File(folder + "/inf-a" + std::to_string(i), fixture::InfectedProgram("MZ", static_cast<uint32_t>(i)));
    test.File(folder + "/clean" + std::to_string(i), "MZ clean");
    test.File(folder + "/inf-b" + std::to_string(i), fixture::InfectedScript("[S", static_cast<uint32_t>(i)));
    if (depth > 1) MakeBranchingTree(test, width, depth - 1, folder + "/");
  }
}
TEST_F(ScannerTest, FilePathIsScannedButALinkGivenAsPathIsNotFollowed) {
  File("worm.exe", fixture::InfectedProgram());
  File("other.exe", fixture::InfectedProgram("MZ", 5));
  ASSERT_EQ(symlink((tree + "/other.exe").c_str(), (base + "/link").c_str()), 0);
  const Result result = Scan({tree + "/worm.exe", base + "/link"});
  EXPECT_EQ(result.status, 2);
  EXPECT_FALSE(Exists(tree + "/worm.exe"));
  EXPECT_TRUE(Exists(tree + "/other.exe"));
  EXPECT_EQ(result.err, "tarvix-scan: " + base + "/link: symbolic link, not followed\n");
}

// Every kind of entry that must be passed over, each beside an infected file
// outside the tree that following it would reach.
TEST_F(ScannerTest, PipesSocketsAndLinksAreNeverOpenedOrFollowed) {
  const std::string outside = base + "/outside";
  ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
  WriteWhole(outside + "/worm.exe", fixture::InfectedProgram());
  File("clean.txt", "MZ just text");
  ASSERT_EQ(mkfifo((tree + "/fifo").c_str(), 0644), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = tree + "/socket";
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socketPath.c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  Folder("loops");
  ASSERT_EQ(symlink(".", (tree + "/loops/self").c_str()), 0);
  ASSERT_EQ(symlink("b", (tree + "/loops/a").c_str()), 0);
  ASSERT_EQ(symlink("a", (tree + "/loops/b").c_str()), 0);
  ASSERT_EQ(symlink(tree.c_str(), (tree + "/loops/up").c_str()), 0);
  ASSERT_EQ(symlink(outside.c_str(), (tree + "/to-folder").c_str()), 0);
  ASSERT_EQ(symlink((outside + "/worm.exe").c_str(), (tree + "/to-file.exe").c_str()), 0);

  const Result result = Scan({"-l", LogPath(), tree});
  close(sock);

  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(LogLines(0, 0).empty());
  EXPECT_EQ(result.out.find("Files scanned:   1\n"), 0u) << result.out;
  EXPECT_TRUE(Exists(outside + "/worm.exe"));
  for (const char* entry : {"fifo", "socket", "loops/self", "loops/a", "to-folder", "to-file.exe"}) {
    EXPECT_TRUE(Exists(tree + "/" + entry)) << entry;
  }
}

// Creates `depth` nested folders of `nameLength` bytes below `top` through
// descriptors, as their whole paths grow beyond what one call takes.
std::string NestFolders(const std::string& top, int depth, size_t nameLength) {
  int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY);
  std::string path = top;
  for (int level = 0; level < depth; ++level) {
    const std::string name = std::string(nameLength - 2, 'd') + std::to_string(level % 10) + "x";
    mkdirat(fd, name.c_str(), 0755);
    const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = next;
    path += "/" + name;
  }
  close(fd);
  return path;
}

TEST_F(ScannerTest, DeepTreesAreWalkedWholeBeyondThePathLimit) {
  // Beyond the Windows limit of 259 characters, and far beyond what the
  // system takes in one path: the walk goes by descriptors, so depth is no
  // limit, and the paths in the log are whole.
  const std::string shallow = NestFolders(tree, 3, 120);
  ASSERT_GT(shallow.size() + 10, 260u);
  const std::string program = std::string(200, 'w') + ".exe";
  WriteWhole(shallow + "/" + program, fixture::InfectedProgram());
  const std::string deep = NestFolders(tree, 40, 200);
  ASSERT_GT(deep.size(), static_cast<size_t>(PATH_MAX));
  {
    // Too long to name in one call: written through the deepest folder.
    int fd = open(tree.c_str(), O_RDONLY | O_DIRECTORY);
    for (size_t at = tree.size() + 1; at < deep.size(); at += 201) {
      const int next = openat(fd, deep.substr(at, 200).c_str(), O_RDONLY | O_DIRECTORY);
      close(fd);
      fd = next;
    }
    ASSERT_GE(fd, 0);
    const std::string bytes = fixture::InfectedScript();
    const int file = openat(fd, "script.ini", O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(write(file, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(file);
    close(fd);
  }

  const Result result = Scan({"-l", LogPath(), tree});

  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_EQ(LogLines(2, 0), Sorted({shallow + "/" + program + "    DELETED\n", deep + "/script.ini    DELETED\n"}));
  EXPECT_FALSE(Exists(shallow + "/" + program));
}

TEST_F(ScannerTest, ABigFolderIsSharedOutAndEveryFileCountedOnce) {
  // Far more entries than one share: idle workers take shares of them.
  Folder("flat");
  std::vector<std::string> infected;
  for (int i = 0; i < 1500; ++i) {
    const std::string name = "flat/f" + std::to_string(i);
    if (i % 30 == 7) {
      File(name, fixture::InfectedScript("[S", static_cast<uint32_t>(i)));
      infected.push_back(tree + "/" + name + "    FOUND\n");
    } else {
      File(name, "MZ clean " + std::to_string(i));
    }
  }
  Folder("flat/sub");
  File("flat/sub/w.exe", fixture::InfectedProgram());
  infected.push_back(tree + "/flat/sub/w.exe    FOUND\n");
  for (const char* jobs : {"1", "2", "16"}) {
    const Result result = Scan({"-n", "-j", jobs, "-l", LogPath(), tree});
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_EQ(LogLines(51, 0, true), Sorted(infected)) << jobs << " jobs";
    EXPECT_NE(result.out.find("Files scanned:   1501\nInfected found:  51\n"), std::string::npos) << result.out;
  }
}

TEST_F(ScannerTest, OneJobWalksDepthFirstInListingOrderAndManyFindTheSame) {
  MakeBranchingTree(*this, 4, 3);  // 84 folders, 168 infected files
  std::vector<std::string> expected;
  DepthFirst(tree, &expected);
  ASSERT_EQ(expected.size(), 168u);

  const Result one = Scan({"-n", "-j", "1", "-l", LogPath(), tree});
  EXPECT_EQ(one.status, 1) << one.err;
  EXPECT_EQ(LogLinesInOrder(168, 0, true), expected);

  for (const char* jobs : {"3", "16", "64"}) {
    const Result many = Scan({"-n", "-j", jobs, "-l", LogPath(), tree});
    EXPECT_EQ(many.status, 1) << many.err;
    EXPECT_EQ(LogLines(168, 0, true), Sorted(expected)) << jobs << " jobs";
    EXPECT_NE(many.out.find("Files scanned:   252\nInfected found:  168\n"), std::string::npos) << many.out;
  }
  // And removal with many workers: every infected file, nothing else.
  const Result removal = Scan({"-l", LogPath(), tree});
  EXPECT_EQ(removal.status, 1) << removal.err;
  EXPECT_EQ(LogLines(168, 0).size(), 168u);
  std::vector<std::string> left;
  DepthFirst(tree, &left);
  EXPECT_TRUE(left.empty());
  EXPECT_TRUE(Exists(tree + "/b3/b2/b1/clean1"));
}

TEST_F(ScannerTest, OneFileSystemStaysOutOfOtherMounts) {
  Folder("mounted");
  const std::string mountPoint = tree + "/mounted";
  if (mount("tarvix-test", mountPoint.c_str(), "tmpfs", 0, "size=1m") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  }
  WriteWhole(mountPoint + "/worm.exe", fixture::InfectedProgram());
  File("script.ini", fixture::InfectedScript());

  const Result staying = Scan({"-x", tree});
  const bool keptInMount = Exists(mountPoint + "/worm.exe");
  const bool removedHere = !Exists(tree + "/script.ini");
  const Result crossing = Scan({tree});
  const bool removedInMount = !Exists(mountPoint + "/worm.exe");
  umount2(mountPoint.c_str(), MNT_DETACH);

  EXPECT_EQ(staying.status, 1) << staying.err;
  EXPECT_TRUE(keptInMount);
  EXPECT_TRUE(removedHere);
  EXPECT_EQ(crossing.status, 1) << crossing.err;
  EXPECT_TRUE(removedInMount);
}

}  // namespace
