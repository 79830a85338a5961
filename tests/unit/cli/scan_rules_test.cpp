// The native scanner's rules over the in-memory platform: the failures that
// root cannot be stopped by on a real tree, the counts, the exit status, the
// progress line and the summary.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "infected_fixture.h"
#include "progress.h"
#include "scan_run.h"
#include "summary.h"

namespace {

// A stream in memory whose bytes can be read back.
class CapturedStream {
 public:
  // tmpfile gives an unnamed file that is removed when it is closed, so each stream can be read
  // back without touching any real path.
  CapturedStream() : file_(std::tmpfile()) {}
  ~CapturedStream() { std::fclose(file_); }
  std::FILE* get() const { return file_; }
  // Flushes first so that bytes still buffered by RunScan are included, then reads everything from
  // the start of the file.
  std::string Text() const {
    std::fflush(file_);
    std::rewind(file_);
    std::string text;
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file_)) > 0) text.append(buffer, got);
    return text;
  }

 private:
  std::FILE* file_;
};

// The reason text stays empty; only Unscannable targets carry one, as
// UnscannableTargetIsReportedAndTheOthersScanned shows.
ScanTarget Folder(const std::string& path) { return {path, TargetKind::Folder, ""}; }

class ScanRunTest : public ::testing::Test {
 protected:
  // Clears the in-memory platform's files and failure flags, so no test sees files or failures set
  // up by another.
  void SetUp() override { fake::Reset(); }

  // Each run writes its log, listing and errors into the captured streams, and the test then
  // compares them byte for byte.
  ScanTally Run(const std::vector<ScanTarget>& targets, bool dryRun = false) {
    ScanSettings settings;
    settings.DryRun = dryRun;
    settings.Log = log.get();
    settings.Listing = listing.get();
    settings.Errors = errors.get();
    return RunScan(targets, settings);
  }

  CapturedStream log;
  CapturedStream listing;
  CapturedStream errors;
};

// stuck.exe, gone.txt, locked.dat and clean.exe count as scanned, 4 in all. inside.exe is never
// reached because its folder cannot be listed, and that folder counts as the second open failure.
// Only the successful deletion reaches the listing, while each failure also goes to the error
// stream with the program name in front.
TEST_F(ScanRunTest, FailedDeletionOpenAndListingAreLoggedAndGiveStatus2) {
  fake::AddFile("C:\\t\\stuck.exe", fixture::InfectedProgram());
  fake::AddFile("C:\\t\\gone.txt", fixture::InfectedScript());
  fake::AddFile("C:\\t\\locked.dat", "MZ");
  fake::AddFile("C:\\t\\shut\\inside.exe", fixture::InfectedProgram());
  fake::AddFile("C:\\t\\clean.exe", "MZ clean");
  fake::FailOn("C:\\t\\stuck.exe", fake::kFailDelete | fake::kFailRestartRequest);
  fake::FailOn("C:\\t\\locked.dat", fake::kFailOpen);
  fake::FailOn("C:\\t\\shut", fake::kFailSearch);

  const ScanTally tally = Run({Folder("C:\\t")});

  EXPECT_TRUE(fake::FileExists("C:\\t\\stuck.exe"));
  EXPECT_FALSE(fake::FileExists("C:\\t\\gone.txt"));
  EXPECT_TRUE(fake::FileExists("C:\\t\\shut\\inside.exe"));
  EXPECT_EQ(log.Text(),
            "Detection and Removal tool for Tarvix\n\n"
            "C:\\t\\stuck.exe    FAILED TO DELETE\n"
            "C:\\t\\gone.txt    DELETED\n"
            "C:\\t\\locked.dat    FAILED TO OPEN\n"
            "C:\\t\\shut    FAILED TO OPEN\n"
            "Infected files          2\n"
            "Couldn't open           2\n");
  EXPECT_EQ(listing.Text(), "C:\\t\\gone.txt    DELETED\n");
  EXPECT_EQ(errors.Text(),
            "tarvix-scan: C:\\t\\stuck.exe    FAILED TO DELETE\n"
            "tarvix-scan: C:\\t\\locked.dat    FAILED TO OPEN\n"
            "tarvix-scan: cannot list folder C:\\t\\shut\n");
  EXPECT_EQ(tally.FilesScanned, 4);
  EXPECT_EQ(tally.InfectedFiles, 2);
  EXPECT_EQ(tally.Removed, 1);
  EXPECT_EQ(tally.DeleteFailures, 1);
  EXPECT_EQ(tally.OpenFailures, 2);
  // Failures decide the status even though infected files were also found.
  EXPECT_EQ(ExitStatus(tally), 2);
}

TEST_F(ScanRunTest, DryRunOnlyReportsAndSaysSo) {
  fake::AddFile("C:\\t\\a.exe", fixture::InfectedProgram("[S"));
  fake::AddFile("C:\\t\\b.ini", fixture::InfectedScript("MZ"));
  // The trailing backslash must not be doubled in the logged paths.
  const ScanTally tally = Run({Folder("C:\\t\\")}, true);
  EXPECT_TRUE(fake::FileExists("C:\\t\\a.exe"));
  EXPECT_TRUE(fake::FileExists("C:\\t\\b.ini"));
  EXPECT_TRUE(fake::Deletions().empty());
  EXPECT_EQ(log.Text(),
            "Detection and Removal tool for Tarvix\n\n"
            "Dry run: nothing was removed\n\n"
            "C:\\t\\a.exe    FOUND\n"
            "C:\\t\\b.ini    FOUND\n"
            "Infected files          2\n"
            "Couldn't open           0\n");
  EXPECT_EQ(tally.Removed, 0);
  // Findings with no failures give 1, even though nothing was removed.
  EXPECT_EQ(ExitStatus(tally), 1);
}

TEST_F(ScanRunTest, UnscannableTargetIsReportedAndTheOthersScanned) {
  fake::AddFile("C:\\one.exe", fixture::InfectedProgram());
  // The unscannable target comes first. Its reason follows its path on the error stream, it is
  // logged as an open failure, and the next target is still scanned and removed.
  const ScanTally tally = Run(
      {{"C:\\nowhere", TargetKind::Unscannable, "No such file or directory"}, {"C:\\one.exe", TargetKind::File, ""}});
  EXPECT_FALSE(fake::FileExists("C:\\one.exe"));
  EXPECT_EQ(errors.Text(), "tarvix-scan: C:\\nowhere: No such file or directory\n");
  EXPECT_EQ(log.Text(),
            "Detection and Removal tool for Tarvix\n\n"
            "C:\\nowhere    FAILED TO OPEN\n"
            "C:\\one.exe    DELETED\n"
            "Infected files          1\n"
            "Couldn't open           1\n");
  EXPECT_EQ(ExitStatus(tally), 2);
}

struct StatusCase {
  std::vector<FileResult> results;
  int status;
};

TEST(ExitStatus, FailureWinsOverFindingsWhichWinOverNothing) {
  const StatusCase cases[] = {
      {{}, 0},
      {{FileResult::Clean, FileResult::Clean}, 0},
      {{FileResult::Clean, FileResult::Deleted}, 1},
      {{FileResult::Found}, 1},
      {{FileResult::OpenFailed}, 2},
      {{FileResult::Deleted, FileResult::OpenFailed}, 2},
      {{FileResult::DeleteFailed}, 2},
      {{FileResult::Found, FileResult::DeleteFailed, FileResult::Clean}, 2},
  };
  for (const StatusCase& c : cases) {
    ScanTally tally;
    // CountFile adds to FilesScanned for every result, Clean included, which the second check
    // confirms.
    for (FileResult result : c.results) CountFile(tally, result);
    EXPECT_EQ(ExitStatus(tally), c.status) << "case of " << c.results.size() << " files";
    EXPECT_EQ(tally.FilesScanned, static_cast<int>(c.results.size()));
  }
}

struct LineCase {
  int scanned;
  int found;
  std::string folder;
  size_t width;
  std::string line;
};

TEST(ProgressLine, FitsTheWidthCutsTheFolderStartAndHidesControlBytes) {
  // The prefix "scanned 12, found 1: " takes 21 bytes, so width 30 leaves 9 for the folder: "..."
  // plus its last 6 bytes, "/games". At width 28, 7 remain, and taking 4 bytes after "..." would
  // start inside "\xc3\xa9", so only 3 are kept. At width 10, the prefix itself is cut.
  const LineCase cases[] = {
      {12, 1, "/mnt/w", 80, "scanned 12, found 1: /mnt/w"},
      {12, 1, "/mnt/windows/games", 30, "scanned 12, found 1: .../games"},
      {12, 1, "/a\nb\tc", 80, "scanned 12, found 1: /a?b?c"},
      // A cut never leaves half a character: "\xc3\xa9" is one.
      {12, 1, "/x/\xc3\xa9t\xc3\xa9", 28, "scanned 12, found 1: ...t\xc3\xa9"},
      {123456, 0, "/long", 10, "scanned 12"},
  };
  for (const LineCase& c : cases) {
    const std::string line = ProgressLine(c.scanned, c.found, c.folder, c.width);
    EXPECT_EQ(line, c.line) << c.folder;
    // Whatever is cut, the line may never exceed the width in bytes.
    EXPECT_LE(line.size(), c.width) << c.folder;
  }
}

TEST(ProgressThrottle, LetsOneRedrawThroughPerTenthOfASecond) {
  ProgressThrottle throttle;
  // A default time point stands for the start, so the test depends on no real clock.
  const ProgressClock::time_point start{};
  using std::chrono::milliseconds;
  EXPECT_TRUE(throttle.Due(start));
  EXPECT_FALSE(throttle.Due(start + milliseconds(1)));
  EXPECT_FALSE(throttle.Due(start + milliseconds(99)));
  // Only a redraw that is let through resets the window: 100 passes, 150 is only 50 after it, and
  // 201 is 101 after it.
  EXPECT_TRUE(throttle.Due(start + milliseconds(100)));
  EXPECT_FALSE(throttle.Due(start + milliseconds(150)));
  EXPECT_TRUE(throttle.Due(start + milliseconds(201)));
}

TEST(SummaryText, GivesEveryCountAndSaysWhenNothingWasRemoved) {
  ScanTally tally;
  tally.FilesScanned = 1200;
  tally.InfectedFiles = 3;
  tally.Removed = 2;
  tally.OpenFailures = 4;
  tally.DeleteFailures = 1;
  const std::string expected =
      "Files scanned:   1200\n"
      "Infected found:  3\n"
      "Removed:         2\n"
      "Failures:        5\n"
      "Time:            1.50 s\n";
  // Failures is OpenFailures plus DeleteFailures, 4 + 1 = 5, and the 1.5 seconds are printed with
  // two decimals.
  EXPECT_EQ(SummaryText(tally, false, 1.5), expected);
  // A dry run only adds its line before the counts and changes none of them.
  EXPECT_EQ(SummaryText(tally, true, 1.5), "Dry run: nothing was removed\n" + expected);
}

}  // namespace
