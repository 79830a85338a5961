// tarvix-scan itself, run on real temporary trees: what it finds and
// removes, its command line, its progress and the names it writes.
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

// Four copies, two of each kind, are removed and logged, while the near misses stay; twelve files
// are scanned, and the status is 1 because something was found.
TEST_F(ScannerTest, RemovesAndLogsBothKindsAndKeepsNearMisses) {
  Folder("sub");
  Folder("sub/deeper");
  File("worm.exe", fixture::InfectedProgram());
  // A program copy with the header "[S" instead of the usual one; like script-mz below, the test
  // expects it to be found and removed all the same.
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
  // These are the near misses AddNearMisses puts under sub, and each must survive the scan.
  for (const char* kept : {"p-short", "p-long", "s-short", "s-long", "p-byte", "s-header", "empty", "one"}) {
    EXPECT_TRUE(Exists(tree + "/sub/" + kept)) << kept;
  }
  const std::vector<std::string> expected = Sorted({
      tree + "/worm.exe    DELETED\n",
      tree + "/sub/same-size-other-header    DELETED\n",
      tree + "/sub/deeper/script.ini    DELETED\n",
      tree + "/sub/script-mz    DELETED\n",
  });
  // The arguments mean four infected and no open failures; the lines are sorted because the walk
  // follows the file system's listing order.
  EXPECT_EQ(LogLines(4, 0), expected);
  // The same lines go to standard output, then the summary.
  EXPECT_NE(result.out.find(tree + "/worm.exe    DELETED\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("Files scanned:   12\nInfected found:  4\nRemoved:         4\nFailures:        0\n"),
            std::string::npos)
      << result.out;
}

TEST_F(ScannerTest, DryRunRemovesNothingAndSaysSo) {
  File("worm.exe", fixture::InfectedProgram());
  File("script.ini", fixture::InfectedScript());
  const Result result = Scan({"-n", "-l", LogPath(), tree});
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(Exists(tree + "/worm.exe"));
  EXPECT_TRUE(Exists(tree + "/script.ini"));
  EXPECT_EQ(LogLines(2, 0, true), Sorted({tree + "/worm.exe    FOUND\n", tree + "/script.ini    FOUND\n"}));
  // rfind equal to find means the note appears at most once; the next check shows it does appear,
  // right before the totals.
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
  // Position 0 means that, with nothing found, no file lines come before the totals.
  EXPECT_EQ(loud.out.find("Files scanned:   8\nInfected found:  0\n"), 0u) << loud.out;
  // Standard error is no terminal here: no progress display.
  EXPECT_EQ(loud.err, "");
  // -q silences standard output as well, not only the progress display.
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
  // The last four bytes, a carriage return and the erase sequence, clear the line once the scan
  // ends.
  EXPECT_EQ(drawn.substr(drawn.size() - 4), "\r\033[K") << drawn;
  // Quiet mode draws nothing, even on a terminal.
  EXPECT_EQ(ScanOnTerminal({"-q", "-n", tree}), "");
}

TEST_F(ScannerTest, MissingPathGivesStatus2WithAClearMessageAndTheRestIsScanned) {
  File("worm.exe", fixture::InfectedProgram());
  const std::string missing = base + "/no-such-folder";
  // The missing path comes first, yet the tree after it is still scanned; the missing path counts
  // as one open failure beside the one infected file, and it makes the status 2.
  const Result result = Scan({"-l", LogPath(), missing, tree});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, "tarvix-scan: " + missing + ": No such file or directory\n");
  EXPECT_FALSE(Exists(tree + "/worm.exe"));
  EXPECT_EQ(LogLines(1, 1), Sorted({missing + "    FAILED TO OPEN\n", tree + "/worm.exe    DELETED\n"}));
}

TEST_F(ScannerTest, UsageErrorsGiveStatus2AndHelpAndVersionStatus0) {
  EXPECT_EQ(Scan({}).status, 2);
  EXPECT_EQ(Scan({"--no-such-option", tree}).status, 2);
  // A job count of zero and an exclusion path that does not exist are refused like unknown
  // options.
  EXPECT_EQ(Scan({"-j", "0", tree}).status, 2);
  EXPECT_EQ(Scan({"--exclude", base + "/nowhere", tree}).status, 2);
  const Result help = Scan({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* option : {"--dry-run", "--jobs", "--exclude", "--json", "143"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  const Result version = Scan({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "tarvix-scan 1.0.0.1\n");
}

// Traced from the expectations: a lone 0x80 becomes \x80, and both bytes of the UTF-8 C1 control
// \xc2\x9b are escaped. \xff and the invalid pair \xc3\x28 pass through raw. Newline, ESC and BEL
// become \x0a, \x1b and \x07, and a backslash is doubled.
TEST_F(ScannerTest, NamesWithControlsAndInvalidUtf8AreOneEscapedLineEach) {
  // A lone C1 byte, a byte that is not UTF-8, and a C1 control in UTF-8.
  const std::string folder =
      "odd\x80\xff \xc2\x9b"
      "folder";
  const std::string escapedFolder =
      "odd\\x80\xff \\xc2\\x9b"
      "folder";
  const std::string name = "two\nlines \xc3\x28 bad.exe";
  // A terminal title sequence, a bell and a backslash.
  const std::string title = "\x1b]0;owned\x07 back\\slash.ini";
  Folder(folder);
  File(folder + "/" + name, fixture::InfectedScript());
  File(folder + "/" + title, fixture::InfectedScript("MZ", 9));
  // A clean file whose name ends in a newline, too short to be a copy, is neither logged nor
  // touched.
  File(folder + "/clean\n", "[S");
  // Its deletion fails, so the name reaches standard error too.
  const Result result = Scan({"-l", LogPath(), tree}, {"unlinkat", title, "fail " + std::to_string(EPERM)});
  EXPECT_EQ(result.status, 2) << result.err;
  EXPECT_FALSE(Exists(tree + "/" + folder + "/" + name));
  EXPECT_TRUE(Exists(tree + "/" + folder + "/clean\n"));
  const std::string deleted = tree + "/" + escapedFolder + "/two\\x0alines \xc3\x28 bad.exe    DELETED\n";
  const std::string escapedTitle = tree + "/" + escapedFolder + "/\\x1b]0;owned\\x07 back\\\\slash.ini";
  EXPECT_EQ(LogLines(2, 0), Sorted({deleted, escapedTitle + "    FAILED TO DELETE\n"}));
  // The deleted line, escaped the same way, opens standard output.
  EXPECT_EQ(result.out.find(deleted), 0u) << result.out;
  // Standard error gets the same escaped name followed by the text for EPERM.
  EXPECT_EQ(result.err, "tarvix-scan: " + escapedTitle + ": cannot delete: Operation not permitted\n");
}

}  // namespace
