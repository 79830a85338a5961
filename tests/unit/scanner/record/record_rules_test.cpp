// The record's rules: exit status, progress line, summary, counts and escaped names.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "record/name_escape.h"
#include "record/progress.h"
#include "record/summary.h"

namespace {

struct StatusCase {
  std::vector<FileResult> results;
  int status;
};

// Any OpenFailed, DeleteFailed or ReadFailed gives 2, whatever else is in the run. Otherwise any
// Found or Deleted gives 1, and an empty run or only Clean gives 0. For example, {Found,
// DeleteFailed, Clean} gives 2.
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
      {{FileResult::Deleted, FileResult::ReadFailed}, 2},
  };
  for (const StatusCase& c : cases) {
    ScanTally tally;
    // The tally is filled only through CountFile, so ExitStatus is tested on counts as CountFile
    // records them.
    for (FileResult result : c.results) CountFile(tally, result);
    EXPECT_EQ(ExitStatus(tally), c.status) << "case of " << c.results.size() << " files";
  }
}

// Width is a limit in bytes, which the loop also checks against line.size().
struct LineCase {
  int scanned;
  int found;
  std::string folder;
  size_t width;
  std::string line;
};

// The prefix "scanned 12, found 1: " is 21 bytes. At width 30 that leaves 9, filled by "..." plus
// the last 6 bytes "/games". At width 28 only 4 bytes remain after "...", and dropping the leading
// continuation byte leaves 3. At width 10 the prefix itself is cut and no folder is shown.
TEST(ProgressLine, FitsTheWidthCutsTheFolderStartAndHidesControls) {
  const LineCase cases[] = {
      {12, 1, "/mnt/w", 80, "scanned 12, found 1: /mnt/w"},
      {12, 1, "/mnt/windows/games", 30, "scanned 12, found 1: .../games"},
      {12, 1, "/a\nb\tc", 80, "scanned 12, found 1: /a?b?c"},
      // C1 controls, in UTF-8 and as lone bytes; UTF-8 text stays.
      {12, 1,
       "/a\xc2\x9b"
       "b\x9b"
       "c\xe2\x80\x9c",
       80, "scanned 12, found 1: /a?b?c\xe2\x80\x9c"},
      // A cut never leaves half a character: "\xc3\xa9" is one.
      {12, 1, "/x/\xc3\xa9t\xc3\xa9", 28, "scanned 12, found 1: ...t\xc3\xa9"},
      {123456, 0, "/long", 10, "scanned 12"},
  };
  for (const LineCase& c : cases) {
    const std::string line = ProgressLine(c.scanned, c.found, c.folder, c.width);
    EXPECT_EQ(line, c.line) << c.folder;
    // Checked apart from the exact match, so every case also shows that the width is never
    // exceeded.
    EXPECT_LE(line.size(), c.width) << c.folder;
  }
}

TEST(ProgressThrottle, LetsOneRedrawThroughPerTenthOfASecond) {
  ProgressThrottle throttle;
  // A default time_point is the clock's epoch, so no real time is read.
  const ProgressClock::time_point start{};
  using std::chrono::milliseconds;
  // Due is true on the first call and then only once at least 100 ms have passed since it last
  // said true. So 150 fails, being 50 ms after 100, and 201 passes.
  EXPECT_TRUE(throttle.Due(start));
  EXPECT_FALSE(throttle.Due(start + milliseconds(1)));
  EXPECT_FALSE(throttle.Due(start + milliseconds(99)));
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
  // Failures is OpenFailures plus DeleteFailures, 4 + 1 = 5. The time is printed with two
  // decimals, 1.5 giving "1.50 s". No Passed over line appears while MountsPassedOver is 0.
  const std::string expected =
      "Files scanned:   1200\n"
      "Infected found:  3\n"
      "Removed:         2\n"
      "Failures:        5\n"
      "Time:            1.50 s\n";
  EXPECT_EQ(SummaryText(tally, false, 0, 1.5), expected);
  EXPECT_EQ(SummaryText(tally, true, 0, 1.5), "Dry run: nothing was removed\n" + expected);
}

TEST(SummaryText, SaysWhyAScanStoppedAndWhatWasPassedOver) {
  ScanTally tally;
  tally.FilesScanned = 7;
  tally.MountsPassedOver = 2;
  // A nonzero signal puts InterruptionText's sentence first, and two passed-over mounts add a line
  // between Failures and Time.
  EXPECT_EQ(SummaryText(tally, false, SIGTERM, 0.25),
            "Scan interrupted by SIGTERM: not every file was scanned\n"
            "Files scanned:   7\n"
            "Infected found:  0\n"
            "Removed:         0\n"
            "Failures:        0\n"
            "Passed over:     2 pseudo file system mounts\n"
            "Time:            0.25 s\n");
  EXPECT_EQ(InterruptionText(SIGINT), "Scan interrupted by SIGINT: not every file was scanned");
  EXPECT_EQ(InterruptionText(SIGHUP), "Scan interrupted by SIGHUP: not every file was scanned");
  // SIGPIPE gets its own wording, naming the closed standard output instead of the signal.
  EXPECT_EQ(InterruptionText(SIGPIPE), "Scan interrupted, standard output was closed: not every file was scanned");
}

TEST(CountFile, EachResultCountsOnceWhereItBelongs) {
  ScanTally tally;
  // CountFile returns the listing label, or null for Clean. Found, Deleted and DeleteFailed each
  // count as infected (3), while OpenFailed and ReadFailed both count as open failures (2).
  EXPECT_EQ(CountFile(tally, FileResult::Clean), nullptr);
  EXPECT_STREQ(CountFile(tally, FileResult::Found), "FOUND");
  EXPECT_STREQ(CountFile(tally, FileResult::Deleted), "DELETED");
  EXPECT_STREQ(CountFile(tally, FileResult::DeleteFailed), "FAILED TO DELETE");
  EXPECT_STREQ(CountFile(tally, FileResult::OpenFailed), "FAILED TO OPEN");
  EXPECT_STREQ(CountFile(tally, FileResult::ReadFailed), "FAILED TO READ");
  EXPECT_EQ(tally.InfectedFiles, 3);
  EXPECT_EQ(tally.Removed, 1);
  EXPECT_EQ(tally.DeleteFailures, 1);
  EXPECT_EQ(tally.OpenFailures, 2);
}

// Reads the escaped form back, as the README tells a reader to.
std::string Unescape(const std::string& text) {
  // A backslash pair is checked first, so an escaped backslash before "x41" reads back as a
  // backslash and "x41", not as one byte.
  std::string bytes;
  for (size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\\' && at + 1 < text.size() && text[at + 1] == '\\') {
      bytes += '\\';
      ++at;
    } else if (text[at] == '\\' && at + 3 < text.size() && text[at + 1] == 'x') {
      bytes += static_cast<char>(std::stoi(text.substr(at + 2, 2), nullptr, 16));
      at += 3;
    } else {
      bytes += text[at];
    }
  }
  return bytes;
}

struct EscapeCase {
  std::string name;
  std::string escaped;
};

TEST(EscapeName, ControlsAndBackslashesAreEscapedAndReadBack) {
  const EscapeCase cases[] = {
      {"plain.exe", "plain.exe"},
      {"two\nlines", "two\\x0alines"},
      {"\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
      {"tab\there\rcr", "tab\\x09here\\x0dcr"},
      {"del\x7f", "del\\x7f"},
      {"\x01\x1f", "\\x01\\x1f"},
      {"back\\slash", "back\\\\slash"},
      {"\\x41 is not an escape", "\\\\x41 is not an escape"},
      // C1 controls: as UTF-8 characters and as bytes that are not UTF-8.
      {"\xc2\x9b"
       "31m red",
       "\\xc2\\x9b"
       "31m red"},
      {"\x9b"
       "31m \x80\x9f",
       "\\x9b"
       "31m \\x80\\x9f"},
      {"\xc2\x85next", "\\xc2\\x85next"},
      // UTF-8 text stays, though its later bytes lie in 0x80-0x9F.
      {"caf\xc3\xa9 \xe2\x80\x9cquoted\xe2\x80\x9d \xc2\xa0 \xf0\x9f\x90\x9b",
       "caf\xc3\xa9 \xe2\x80\x9cquoted\xe2\x80\x9d \xc2\xa0 \xf0\x9f\x90\x9b"},
      // Other bytes that are not UTF-8 stay as they are, a cut sequence's
      // C1-range bytes excepted.
      {"odd\xff \xc3\x28 \xa0\xe9", "odd\xff \xc3\x28 \xa0\xe9"},
      {"cut \xe2\x80", "cut \xe2\\x80"},
  };
  for (const EscapeCase& c : cases) {
    const std::string escaped = EscapeName(c.name);
    EXPECT_EQ(escaped, c.escaped) << c.escaped;
    EXPECT_EQ(Unescape(escaped), c.name) << c.escaped;
    // No C0 control or DEL byte may be left, nor a 0xC2 followed by 0x80–0x9F; the byte 0x00 is
    // not checked.
    for (size_t i = 0; i < escaped.size(); ++i) {
      const unsigned char byte = static_cast<unsigned char>(escaped[i]);
      EXPECT_FALSE((byte >= 0x01 && byte <= 0x1F) || byte == 0x7F) << c.escaped;
      EXPECT_FALSE(byte == 0xC2 && i + 1 < escaped.size() && static_cast<unsigned char>(escaped[i + 1]) <= 0x9F &&
                   static_cast<unsigned char>(escaped[i + 1]) >= 0x80)
          << c.escaped;
    }
  }
}

}  // namespace
