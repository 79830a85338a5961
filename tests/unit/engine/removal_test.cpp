/*
 * Drives RemoveInfectedFile and ScanFile over the in-memory fake platform, whose files, injected
 * failures and restart requests last until fake::Reset. When a delete fails, the NT family records
 * a restart request for the path and the 9x family adds a NUL= line to the [rename] section of
 * wininit.ini. If that also fails, the outcome is RemoveFailed. Other tests check that wininit.ini
 * is rewritten through wininit.new and wininit.old and never left half written, and when ScanFile
 * writes the detection name.
 */
#include "engine/removal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/scan_file.h"
#include "engine/signature.h"
#include "fake_platform.h"
#include "infected_fixture.h"

namespace {

const std::string kFile = "C:\\data\\worm.exe";

// Every way removal can go, on both families.
struct RemovalCase {
  const char* what;
  bool win9x;
  bool deleteFails;
  bool requestFails;
  ScanOutcome outcome;
};

TEST(RemoveInfectedFile, OutcomeOnBothFamilies) {
  const RemovalCase cases[] = {
      {"NT, deleted", false, false, false, ScanOutcome::Deleted},
      {"NT, pending", false, true, false, ScanOutcome::DeletePending},
      {"NT, nothing works", false, true, true, ScanOutcome::RemoveFailed},
      {"9x, deleted", true, false, false, ScanOutcome::Deleted},
      {"9x, pending", true, true, false, ScanOutcome::DeletePending},
      {"9x, nothing works", true, true, true, ScanOutcome::RemoveFailed},
  };
  for (const RemovalCase& c : cases) {
    // Each case starts from an empty fake, since failures set by an earlier case would otherwise
    // still apply.
    fake::Reset();
    fake::SetWin9xFamily(c.win9x);
    fake::AddFile(kFile, "x");
    if (c.deleteFails) fake::FailOn(kFile, fake::kFailDelete);
    if (c.requestFails) {
      fake::FailOn(kFile, fake::kFailRestartRequest);
      // Both failure paths are set so one row covers both families: the restart request fails for
      // NT, and wininit.ini exists but cannot be opened for 9x.
      fake::AddFile(fake::kWininit, "[boot]\r\n");
      fake::FailOn(fake::kWininit, fake::kFailOpen);
    }
    EXPECT_EQ(RemoveInfectedFile(kFile.c_str()), c.outcome) << c.what;
    EXPECT_EQ(fake::FileExists(kFile), c.deleteFails) << c.what;

    const bool pending = c.outcome == ScanOutcome::DeletePending;
    const std::vector<std::string> ntRequests = fake::RestartRequests();
    // Restart requests appear only for a pending delete on NT.
    EXPECT_EQ(ntRequests, (pending && !c.win9x ? std::vector<std::string>{kFile} : std::vector<std::string>{}))
        << c.what;
    const std::string ini = fake::FileBytes(fake::kWininit);
    // A NUL= line is written only for a pending delete on 9x.
    EXPECT_EQ(ini.find("NUL=") != std::string::npos, pending && c.win9x) << c.what << ": " << ini;
  }
}

TEST(RemoveInfectedFile, ReadOnlyFileIsDeleted) {
  fake::Reset();
  fake::AddFile(kFile, "x", /*readOnly=*/true);
  EXPECT_EQ(RemoveInfectedFile(kFile.c_str()), ScanOutcome::Deleted);
  EXPECT_FALSE(fake::FileExists(kFile));
}

TEST(RemoveInfectedFile, Win9xWritesTheShortPathWhenThereIsOne) {
  fake::Reset();
  fake::SetWin9xFamily(true);
  const std::string other = "C:\\Program Files\\long name.exe";
  for (const std::string& path : {kFile, other}) {
    fake::AddFile(path, "x");
    fake::FailOn(path, fake::kFailDelete);
  }
  // Only this path has a short form; kFile has none, so its long path is written. The lines follow
  // call order under a newly created section.
  fake::SetShortPath(other, "C:\\PROGRA~1\\LONGNA~1.EXE");
  EXPECT_EQ(RemoveInfectedFile(other.c_str()), ScanOutcome::DeletePending);
  EXPECT_EQ(RemoveInfectedFile(kFile.c_str()), ScanOutcome::DeletePending);
  EXPECT_EQ(fake::FileBytes(fake::kWininit),
            "[rename]\r\nNUL=C:\\PROGRA~1\\LONGNA~1.EXE\r\nNUL=C:\\data\\worm.exe\r\n");
  EXPECT_TRUE(fake::RestartRequests().empty());
}

// wininit.ini is swapped in whole: whichever step fails, the file keeps its
// old content and no companion file is left behind.
TEST(RemoveInfectedFile, Win9xNeverLeavesWininitHalfWritten) {
  const std::string before = "[boot]\r\nx=1\r\n[rename]\r\nNUL=C:\\OLD.EXE\r\n";
  const std::string fresh = "C:\\WINDOWS\\wininit.new";
  const std::string old = "C:\\WINDOWS\\wininit.old";
  struct SwapCase {
    const char* what;
    std::string path;
    unsigned failure;
  } cases[] = {
      {"read", fake::kWininit, fake::kFailRead},
      {"write", fresh, fake::kFailWrite},
      {"move away", fake::kWininit, fake::kFailRename},
      {"move in", fresh, fake::kFailRename},
  };
  // Each row fails one step: reading wininit.ini, writing wininit.new, renaming wininit.ini to
  // wininit.old, or renaming wininit.new into place.
  for (const SwapCase& c : cases) {
    fake::Reset();
    fake::SetWin9xFamily(true);
    fake::AddFile(kFile, "x");
    fake::FailOn(kFile, fake::kFailDelete);
    fake::AddFile(fake::kWininit, before);
    fake::FailOn(c.path, c.failure);
    EXPECT_EQ(RemoveInfectedFile(kFile.c_str()), ScanOutcome::RemoveFailed) << c.what;
    EXPECT_EQ(fake::FileBytes(fake::kWininit), before) << c.what;
    EXPECT_FALSE(fake::FileExists(fresh)) << c.what;
    EXPECT_FALSE(fake::FileExists(old)) << c.what;
  }
}

// What a swap cut short after its third step leaves: wininit.ini with the
// earlier line, the copy from before it, and a wininit.new from some other
// attempt.
TEST(RemoveInfectedFile, Win9xSwapSucceedsOverLeftoversOfAnEarlierSwap) {
  fake::Reset();
  fake::SetWin9xFamily(true);
  fake::AddFile(kFile, "x");
  fake::FailOn(kFile, fake::kFailDelete);
  fake::AddFile(fake::kWininit, "[rename]\r\nNUL=C:\\EARLIER.EXE\r\n");
  // Both leftovers are replaced and then removed, and the earlier line is kept.
  fake::AddFile("C:\\WINDOWS\\wininit.new", "stale");
  fake::AddFile("C:\\WINDOWS\\wininit.old", "[rename]\r\n");
  EXPECT_EQ(RemoveInfectedFile(kFile.c_str()), ScanOutcome::DeletePending);
  EXPECT_EQ(fake::FileBytes(fake::kWininit), "[rename]\r\nNUL=C:\\EARLIER.EXE\r\nNUL=C:\\data\\worm.exe\r\n");
  EXPECT_FALSE(fake::FileExists("C:\\WINDOWS\\wininit.new"));
  EXPECT_FALSE(fake::FileExists("C:\\WINDOWS\\wininit.old"));
}

struct ScanCase {
  const char* what;
  std::string bytes;
  bool openFails;
  ScanOutcome outcome;
  const char* detection;
};

TEST(ScanFile, OutcomeAndDetectionName) {
  // A sentinel showing that the detection name was left alone.
  const char* const untouched = "untouched";
  // The clean file has the program size but the header "MM".
  const ScanCase cases[] = {
      {"program", fixture::InfectedProgram(), false, ScanOutcome::Deleted, kProgramDetection},
      {"script", fixture::InfectedScript(), false, ScanOutcome::Deleted, kScriptDetection},
      {"clean", std::string(kProgramSize, 'M'), false, ScanOutcome::Clean, untouched},
      {"unopenable infected file", fixture::InfectedScript(), true, ScanOutcome::OpenFailed, untouched},
  };
  for (const ScanCase& c : cases) {
    fake::Reset();
    fake::AddFile(kFile, c.bytes);
    if (c.openFails) fake::FailOn(kFile, fake::kFailOpen);
    const char* detection = untouched;
    EXPECT_EQ(ScanFile(kFile.c_str(), &detection), c.outcome) << c.what;
    EXPECT_STREQ(detection, c.detection) << c.what;
    // Only a successful delete removes the file; a clean or unopenable file stays.
    EXPECT_EQ(fake::FileExists(kFile), c.outcome != ScanOutcome::Deleted) << c.what;
  }
}

TEST(ScanFile, InfectedFileThatStaysIsPendingWithItsName) {
  fake::Reset();
  // A program-sized file with the script header still gets the program's detection name.
  fake::AddFile(kFile, fixture::InfectedProgram("[S"));
  fake::FailOn(kFile, fake::kFailDelete);
  const char* detection = nullptr;
  EXPECT_EQ(ScanFile(kFile.c_str(), &detection), ScanOutcome::DeletePending);
  EXPECT_STREQ(detection, kProgramDetection);
  // Without SetWin9xFamily the fake takes the NT path, so the pending delete shows up as a restart
  // request.
  EXPECT_EQ(fake::RestartRequests(), std::vector<std::string>{kFile});
}

}  // namespace
