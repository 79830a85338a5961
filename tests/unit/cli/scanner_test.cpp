// tarvix-scan itself, run on real temporary trees.
#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "infected_fixture.h"

namespace {

// Every log starts with these two lines, and LogLines checks for them before anything else.
const std::string kHeader = "Detection and Removal tool for Tarvix\n\n";

// Reads the file as raw bytes. A missing file gives an empty string, because the stream has
// nothing to copy.
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Binary mode keeps every byte of the fixtures. A failed write is reported against the calling
// test, and only this helper returns early.
void WriteWhole(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  ASSERT_TRUE(out.good()) << path;
}

// lstat checks the entry itself, so a symbolic link counts as existing even when its target is
// gone.
bool Exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// Callback for nftw in TearDown. With FTW_DEPTH a folder's entries come before the folder, so
// remove empties each folder before deleting it.
int RemoveEntry(const char* path, const struct stat*, int, FTW*) { return remove(path); }

// status stays -1 unless the child exited normally.
struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

// A fresh folder with the tree under "tree" and the scanner's output beside.
class ScannerTest : public ::testing::Test {
 protected:
  // Creates a unique folder under TMPDIR, or /tmp if it is unset. mkdtemp rewrites the XXXXXX in
  // place, which is why the pattern is a writable string.
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/tarvix-scan-test.XXXXXX";
    ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
    base = pattern;
    tree = base + "/tree";
    ASSERT_EQ(mkdir(tree.c_str(), 0755), 0);
  }
  // FTW_PHYS makes nftw remove the links the tests create instead of walking through them into
  // loops or outside folders. 16 is the most descriptors nftw may hold open at once.
  void TearDown() override { nftw(base.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); }

 public:
  void Folder(const std::string& relative) { ASSERT_EQ(mkdir((tree + "/" + relative).c_str(), 0755), 0) << relative; }
  void File(const std::string& relative, const std::string& bytes) { WriteWhole(tree + "/" + relative, bytes); }

  // Runs the scanner with stdout and stderr in files and no terminal.
  Result Scan(std::vector<std::string> args) {
    // Both output files live under base and are truncated on each call. Standard input is
    // /dev/null, so the scanner never waits on input, and the files are read only after waitpid
    // returns.
    const std::string out = base + "/stdout";
    const std::string err = base + "/stderr";
    const pid_t child = fork();
    if (child == 0) {
      const int in = open("/dev/null", O_RDONLY);
      const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(in, 0);
      dup2(o, 1);
      dup2(e, 2);
      std::vector<char*> argv{const_cast<char*>(TARVIX_SCAN)};
      for (std::string& arg : args) argv.push_back(&arg[0]);
      argv.push_back(nullptr);
      execv(TARVIX_SCAN, argv.data());
      // Reached only if execv fails. _exit skips the exit handlers inherited from the test
      // process, and 127 becomes the status the test sees.
      _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    Result result;
    // A child killed by a signal gives -1, which no expected status matches.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = ReadWhole(out);
    result.err = ReadWhole(err);
    return result;
  }

  // Runs the scanner with standard error on a terminal; gives what it drew.
  std::string ScanOnTerminal(const std::vector<std::string>& args) {
    // The master side of a pseudo-terminal. Its slave becomes the child's standard error, while
    // standard input and output go to /dev/null, so only what is drawn on standard error is
    // captured.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master, 0);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return "";
    const std::string terminal = ptsname(master);
    const pid_t child = fork();
    if (child == 0) {
      // The slave is opened by name in the child, after grantpt and unlockpt have run in the
      // parent.
      const int slave = open(terminal.c_str(), O_RDWR | O_NOCTTY);
      const int in = open("/dev/null", O_RDWR);
      dup2(in, 0);
      dup2(in, 1);
      dup2(slave, 2);
      std::vector<char*> argv{const_cast<char*>(TARVIX_SCAN)};
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      execv(TARVIX_SCAN, argv.data());
      _exit(127);
    }
    // Read while it runs, so that a full terminal never stops it.
    std::string drawn;
    char buffer[4096];
    for (;;) {
      const ssize_t got = read(master, buffer, sizeof buffer);
      if (got <= 0) break;  // EIO once the program has closed the terminal
      drawn.append(buffer, static_cast<size_t>(got));
    }
    waitpid(child, nullptr, 0);
    close(master);
    return drawn;
  }

  std::string LogPath() const { return base + "/scan.log"; }

  // The log's file lines, sorted (the listing order is the file system's),
  // after checking the header and the totals.
  std::vector<std::string> LogLines(int infected, int openFailures, bool dryRun = false) {
    const std::string log = ReadWhole(LogPath());
    std::string head = kHeader + (dryRun ? "Dry run: nothing was removed\n\n" : "");
    const std::string totals = "Infected files          " + std::to_string(infected) + "\nCouldn't open           " +
                               std::to_string(openFailures) + "\n";
    EXPECT_EQ(log.compare(0, head.size(), head), 0) << log;
    EXPECT_GE(log.size(), head.size() + totals.size()) << log;
    // Stops here so the substr calls below never run on a log shorter than the header plus the
    // totals.
    if (log.size() < head.size() + totals.size()) return {};
    EXPECT_EQ(log.substr(log.size() - totals.size()), totals) << log;
    std::vector<std::string> lines;
    const std::string body = log.substr(head.size(), log.size() - head.size() - totals.size());
    // A line ends at "    WORD\n": names may hold newlines of their own.
    size_t begin = 0;
    while (begin < body.size()) {
      size_t end = std::string::npos;
      for (const char* word : {"    DELETED\n", "    FOUND\n", "    FAILED TO OPEN\n", "    FAILED TO DELETE\n"}) {
        const size_t at = body.find(word, begin);
        // Keeps the nearest ending. For the body "a    FOUND\nb    DELETED\n", the FOUND ending
        // closes at 11, before the DELETED one. If no ending remains, the test fails and splitting
        // stops.
        if (at != std::string::npos && (end == std::string::npos || at + std::strlen(word) < end)) {
          end = at + std::strlen(word);
        }
      }
      EXPECT_NE(end, std::string::npos) << body.substr(begin);
      if (end == std::string::npos) break;
      lines.push_back(body.substr(begin, end - begin));
      begin = end;
    }
    std::sort(lines.begin(), lines.end());
    return lines;
  }

  std::string base;
  std::string tree;
};

std::vector<std::string> Sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Pads with 'x' or cuts to the given size, giving files one byte off the fixture's length that are
// otherwise identical.
std::string Resized(std::string bytes, size_t size) {
  bytes.resize(size, 'x');
  return bytes;
}

// Files one step away from an infected one: size, header, a byte.
void AddNearMisses(ScannerTest& test, const std::string& folder) {
  const std::string program = fixture::InfectedProgram();
  const std::string script = fixture::InfectedScript();
  std::string changed = program;
  // Flips the low bit of one byte inside the program, keeping its size and header.
  changed[1000] ^= 1;
  std::string badHeader = script;
  badHeader[1] = 'T';
  // Each pair of lengths sits one byte either side of the fixture's size, so a match must need the
  // exact size. The empty and one-byte files sit below any header check.
  const std::pair<const char*, std::string> files[] = {
      {"p-short", Resized(program, 38911)},
      {"p-long", Resized(program, 38913)},
      {"s-short", Resized(script, 5482)},
      {"s-long", Resized(script, 5484)},
      {"p-byte", changed},
      {"s-header", badHeader},
      {"empty", ""},
      {"one", "M"},
  };
  for (const auto& file : files) test.File(folder + "/" + file.first, file.second);
}

// The fixture variants with another header or another number must also be removed, while all eight
// near misses in sub stay.
TEST_F(ScannerTest, RemovesAndLogsBothKindsAndKeepsNearMisses) {
  Folder("sub");
  Folder("sub/deeper");
  File("worm.exe", fixture::InfectedProgram());
  File("sub/same-size-other-header", fixture::InfectedProgram("[S", 2));
  File("sub/deeper/script.ini", fixture::InfectedScript());
  File("sub/script-mz", fixture::InfectedScript("MZ", 3));
  AddNearMisses(*this, "sub");

  const Result result = Scan({"--log", LogPath(), tree});

  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_EQ(result.err, "");
  for (const char* gone : {"worm.exe", "sub/same-size-other-header", "sub/deeper/script.ini", "sub/script-mz"}) {
    EXPECT_FALSE(Exists(tree + "/" + gone)) << gone;
  }
  for (const char* kept : {"p-short", "p-long", "s-short", "s-long", "p-byte", "s-header", "empty", "one"}) {
    EXPECT_TRUE(Exists(tree + "/sub/" + kept)) << kept;
  }
  const std::vector<std::string> expected = Sorted({
      tree + "/worm.exe    DELETED\n",
      tree + "/sub/same-size-other-header    DELETED\n",
      tree + "/sub/deeper/script.ini    DELETED\n",
      tree + "/sub/script-mz    DELETED\n",
  });
  EXPECT_EQ(LogLines(4, 0), expected);
  // The same lines go to standard output, then the summary.
  EXPECT_NE(result.out.find(tree + "/worm.exe    DELETED\n"), std::string::npos) << result.out;
  // 12 files: the four infected ones plus the eight near misses.
  EXPECT_NE(result.out.find("Files scanned:   12\nInfected found:  4\nRemoved:         4\nFailures:        0\n"),
            std::string::npos)
      << result.out;
}

TEST_F(ScannerTest, DryRunRemovesNothingAndSaysSo) {
  File("worm.exe", fixture::InfectedProgram());
  File("script.ini", fixture::InfectedScript());
  // As the results show, -n asks for a dry run and -l names the log file.
  const Result result = Scan({"-n", "-l", LogPath(), tree});
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(Exists(tree + "/worm.exe"));
  EXPECT_TRUE(Exists(tree + "/script.ini"));
  EXPECT_EQ(LogLines(2, 0, true), Sorted({tree + "/worm.exe    FOUND\n", tree + "/script.ini    FOUND\n"}));
  // rfind equal to find means the dry-run line appears on standard output exactly once.
  EXPECT_EQ(result.out.rfind("Dry run: nothing was removed\n"), result.out.find("Dry run")) << result.out;
  EXPECT_NE(
      result.out.find("Dry run: nothing was removed\nFiles scanned:   2\nInfected found:  2\nRemoved:         0\n"),
      std::string::npos)
      << result.out;
}

TEST_F(ScannerTest, ExitStatusIsZeroForACleanTreeAndQuietSaysNothing) {
  AddNearMisses(*this, ".");
  const Result loud = Scan({tree});
  EXPECT_EQ(loud.status, 0);
  // Offset 0 shows the summary opens standard output: a clean tree prints no file lines before it.
  EXPECT_EQ(loud.out.find("Files scanned:   8\nInfected found:  0\n"), 0u) << loud.out;
  // Standard error is no terminal here: no progress display.
  EXPECT_EQ(loud.err, "");
  const Result quiet = Scan({"-q", tree});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "");
}

TEST_F(ScannerTest, ProgressIsDrawnInPlaceOnATerminalAndErasedAtTheEnd) {
  Folder("sub");
  File("sub/worm.exe", fixture::InfectedProgram());
  const std::string drawn = ScanOnTerminal({"-n", tree});
  // The first file is always drawn; its folder and counts are shown.
  EXPECT_EQ(drawn.find("\rscanned 1, found 1: " + tree + "/sub\033[K"), 0u) << drawn;
  // The run ends by going back and erasing, leaving the terminal line empty.
  EXPECT_EQ(drawn.substr(drawn.size() - 4), "\r\033[K") << drawn;
  // -q draws nothing, even on a terminal.
  EXPECT_EQ(ScanOnTerminal({"-q", "-n", tree}), "");
}

TEST_F(ScannerTest, MissingPathGivesStatus2WithAClearMessageAndTheRestIsScanned) {
  File("worm.exe", fixture::InfectedProgram());
  const std::string missing = base + "/no-such-folder";
  const Result result = Scan({"-l", LogPath(), missing, tree});
  EXPECT_EQ(result.status, 2);
  // The system's text for the error follows the path. The missing path is also logged as an open
  // failure, and the tree after it is still scanned and cleaned.
  EXPECT_EQ(result.err, "tarvix-scan: " + missing + ": No such file or directory\n");
  EXPECT_FALSE(Exists(tree + "/worm.exe"));
  EXPECT_EQ(LogLines(1, 1), Sorted({missing + "    FAILED TO OPEN\n", tree + "/worm.exe    DELETED\n"}));
}

TEST_F(ScannerTest, UsageErrorsGiveStatus2AndHelpAndVersionStatus0) {
  EXPECT_EQ(Scan({}).status, 2);
  EXPECT_EQ(Scan({"--no-such-option", tree}).status, 2);
  const Result help = Scan({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--dry-run"), std::string::npos);
  const Result version = Scan({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "tarvix-scan 1.0.0.1\n");
}

TEST_F(ScannerTest, FilePathIsScannedButALinkGivenAsPathIsNotFollowed) {
  File("worm.exe", fixture::InfectedProgram());
  File("other.exe", fixture::InfectedProgram("MZ", 5));
  ASSERT_EQ(symlink((tree + "/other.exe").c_str(), (base + "/link").c_str()), 0);
  // A file named directly is scanned and removed. The link, though it leads to an infected file,
  // is refused with its own message and gives status 2, so other.exe stays.
  const Result result = Scan({tree + "/worm.exe", base + "/link"});
  EXPECT_EQ(result.status, 2);
  EXPECT_FALSE(Exists(tree + "/worm.exe"));
  EXPECT_TRUE(Exists(tree + "/other.exe"));
  EXPECT_EQ(result.err, "tarvix-scan: " + base + "/link: symbolic link, not followed\n");
}

// Every kind of entry that must be passed over, each beside an infected file
// outside the tree that following it would reach.
TEST_F(ScannerTest, PipesSocketsAndLinksAreNeverOpenedOrFollowed) {
  // The infected file sits outside the tree and is reachable only through the to-folder and
  // to-file.exe links.
  const std::string outside = base + "/outside";
  ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
  WriteWhole(outside + "/worm.exe", fixture::InfectedProgram());
  File("clean.txt", "MZ just text");
  ASSERT_EQ(mkfifo((tree + "/fifo").c_str(), 0644), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = tree + "/socket";
  // sun_path has a fixed size, so a long temporary path ends the test here before strcpy.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socketPath.c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  Folder("loops");
  // Links to the folder itself, to each other and back to the top of the tree: following any of
  // them would loop or rescan the tree.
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
  // clean.txt is the only regular file in the tree, so exactly one file is scanned.
  EXPECT_EQ(result.out.find("Files scanned:   1\n"), 0u) << result.out;
  EXPECT_TRUE(Exists(outside + "/worm.exe"));
  for (const char* entry : {"fifo", "socket", "loops/self", "loops/a", "to-folder", "to-file.exe"}) {
    EXPECT_TRUE(Exists(tree + "/" + entry)) << entry;
  }
}

TEST_F(ScannerTest, NamesWithNewlinesAndInvalidUtf8AreLoggedByteForByte) {
  // The folder and file names hold a newline and byte sequences that are not valid UTF-8, and the
  // log must carry them unchanged.
  const std::string folder = "odd\x80\xff folder";
  const std::string name = "two\nlines \xc3\x28 bad.exe";
  Folder(folder);
  File(folder + "/" + name, fixture::InfectedScript());
  // This file's contents are only "[S", so it is kept, newline in its name included.
  File(folder + "/clean\n", "[S");
  const Result result = Scan({"-l", LogPath(), tree});
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_FALSE(Exists(tree + "/" + folder + "/" + name));
  EXPECT_TRUE(Exists(tree + "/" + folder + "/clean\n"));
  EXPECT_EQ(LogLines(1, 0), std::vector<std::string>{tree + "/" + folder + "/" + name + "    DELETED\n"});
}

// Creates `depth` nested folders of `nameLength` bytes below `top` through
// descriptors, as their whole paths grow beyond what one call takes.
std::string NestFolders(const std::string& top, int depth, size_t nameLength) {
  // Works one level at a time with mkdirat and openat relative to the last folder's descriptor, so
  // no single call sees the whole path. For a length of 5 at level 3, the name is "ddd3x".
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

TEST_F(ScannerTest, LongPathsAreCarriedWhole) {
  // Beyond the Windows limit of 259 characters: scanned and removed.
  const std::string deep = NestFolders(tree, 3, 120);
  ASSERT_GT(deep.size() + 10, 260u);
  WriteWhole(deep + "/" + std::string(200, 'w') + ".exe", fixture::InfectedProgram());
  // Beyond what the system takes in one path: reported whole, never cut.
  NestFolders(tree, 30, 200);

  const Result result = Scan({"-l", LogPath(), tree});

  // The only failure is the deep chain that cannot be opened by its whole path, which gives status
  // 2 and one open failure.
  EXPECT_EQ(result.status, 2);
  std::vector<std::string> lines = LogLines(1, 1);
  const std::string removed = deep + "/" + std::string(200, 'w') + ".exe    DELETED\n";
  const auto removedLine = std::find(lines.begin(), lines.end(), removed);
  ASSERT_NE(removedLine, lines.end());
  lines.erase(removedLine);
  ASSERT_EQ(lines.size(), 1u);
  const std::string failed = lines[0].substr(0, lines[0].size() - std::strlen("    FAILED TO OPEN\n"));
  EXPECT_EQ(lines[0], failed + "    FAILED TO OPEN\n");
  // With its terminating NUL, the reported path does not fit in PATH_MAX, so it was not shortened
  // to fit.
  EXPECT_GE(failed.size() + 1, static_cast<size_t>(PATH_MAX));
  // Whole folder names only: the tree, then names of 200 bytes.
  EXPECT_EQ(failed.compare(0, tree.size() + 1, tree + "/"), 0);
  // The part after the tree is whole steps of 201 bytes, "/" plus a 200-byte name, so the path was
  // not cut mid-name.
  EXPECT_EQ((failed.size() - tree.size()) % 201, 0u) << failed.size();
}

TEST_F(ScannerTest, OneFileSystemStaysOutOfOtherMounts) {
  Folder("mounted");
  const std::string mountPoint = tree + "/mounted";
  // Mounting needs privileges. Without them the test is skipped rather than failed.
  if (mount("tarvix-test", mountPoint.c_str(), "tmpfs", 0, "size=1m") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  }
  WriteWhole(mountPoint + "/worm.exe", fixture::InfectedProgram());
  File("script.ini", fixture::InfectedScript());

  // With -x, the script in the tree is removed but worm.exe inside the mount stays. The later run
  // without -x must reach the mount and remove it.
  const Result staying = Scan({"-x", tree});
  const bool keptInMount = Exists(mountPoint + "/worm.exe");
  const bool removedHere = !Exists(tree + "/script.ini");
  const Result crossing = Scan({tree});
  const bool removedInMount = !Exists(mountPoint + "/worm.exe");
  // Detached after both runs and before the checks, so the tmpfs is gone before TearDown's nftw
  // walks the tree.
  umount2(mountPoint.c_str(), MNT_DETACH);

  EXPECT_EQ(staying.status, 1) << staying.err;
  EXPECT_TRUE(keptInMount);
  EXPECT_TRUE(removedHere);
  EXPECT_EQ(crossing.status, 1) << crossing.err;
  EXPECT_TRUE(removedInMount);
}

}  // namespace
