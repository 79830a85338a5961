#include "engine/wininit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_platform.h"

namespace {

const std::string kFresh = "C:\\WINDOWS\\wininit.new";
const std::string kOld = "C:\\WINDOWS\\wininit.old";

// Other programs' lines for the next start, ending in the rename section so
// that each new line goes at the very end.
const std::string kBefore = "[boot]\nx=1\n[Rename]\nC:\\NEW.DLL=C:\\OLD.DLL\nNUL=C:\\TEMP.TMP\n";

std::string With(const std::string& text, const std::vector<std::string>& paths) {
  std::string result = text;
  for (const std::string& path : paths) result += "NUL=" + path + "\n";
  return result;
}

// Where the restart file's content is: "ini", "old", or "" (nowhere).
struct Files {
  bool ini;
  std::string iniBytes;
  bool old;
  std::string oldBytes;
  bool fresh;
};

Files Now() {
  return {fake::FileExists(fake::kWininit), fake::FileBytes(fake::kWininit), fake::FileExists(kOld),
          fake::FileBytes(kOld), fake::FileExists(kFresh)};
}

// The content where the next call looks for it.
std::string Content(const Files& files) { return files.ini ? files.iniBytes : files.oldBytes; }

class WininitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::Reset();
    fake::SetWin9xFamily(true);
  }
};

// What a swap cut short leaves behind, at each of its steps, and what the
// next call makes of it.
struct LeftoverCase {
  const char* what;
  const char* ini;  // null: missing
  const char* old;
  const char* fresh;
  bool added;
  std::string after;  // wininit.ini afterwards
  bool oldStays;
};

TEST_F(WininitTest, LeftoversOfASwapCutShort) {
  const std::string withEarlier = With(kBefore, {"C:\\EARLIER.EXE"});
  const LeftoverCase cases[] = {
      {"after writing the new copy", kBefore.c_str(), nullptr, "[half", true, With(kBefore, {"C:\\A.EXE"}), false},
      {"after moving wininit.ini away", nullptr, kBefore.c_str(), withEarlier.c_str(), true,
       With(kBefore, {"C:\\A.EXE"}), false},
      {"after moving the new copy in", withEarlier.c_str(), kBefore.c_str(), nullptr, true,
       With(withEarlier, {"C:\\A.EXE"}), false},
      // The old copy's last line had no line end; wininit.ini has one after it.
      {"after moving the new copy in, over a last line without its end", "[boot]\r\r\n[rename]\r\nNUL=C:\\B.EXE\r\n",
       "[boot]\r", nullptr, true, "[boot]\r\r\n[rename]\r\nNUL=C:\\B.EXE\r\nNUL=C:\\A.EXE\r\n", false},
      {"an empty wininit.old alone", nullptr, "", nullptr, true, "[rename]\r\nNUL=C:\\A.EXE\r\n", false},
      // Not a copy that wininit.ini holds: it may be the last copy of other
      // programs' lines, so it stays, and nothing is done.
      {"a wininit.old with lines wininit.ini lacks", "[rename]\r\nNUL=C:\\LATER.EXE\r\n", kBefore.c_str(), nullptr,
       false, "[rename]\r\nNUL=C:\\LATER.EXE\r\n", true},
  };
  for (const LeftoverCase& c : cases) {
    SetUp();
    if (c.ini != nullptr) fake::AddFile(fake::kWininit, c.ini);
    if (c.old != nullptr) fake::AddFile(kOld, c.old);
    if (c.fresh != nullptr) fake::AddFile(kFresh, c.fresh);
    EXPECT_EQ(AddWininitDeletion("C:\\A.EXE"), c.added) << c.what;
    EXPECT_EQ(fake::FileBytes(fake::kWininit), c.after) << c.what;
    EXPECT_EQ(fake::FileExists(kOld), c.oldStays) << c.what;
    if (c.oldStays) EXPECT_EQ(fake::FileBytes(kOld), c.old) << c.what;
    EXPECT_FALSE(fake::FileExists(kFresh)) << c.what;
  }
}

// Each rename of the swap failing in turn, from wininit.ini and from a
// wininit.old left alone: the call fails or succeeds as it must, the content
// stays whole where the next call looks for it, and that call, with nothing
// failing, adds its line to all of it.
struct RenameCase {
  const char* what;
  bool startInOld;                 // the content is in a wininit.old left alone
  std::vector<std::string> fails;  // renames from these fail
  bool added;
  bool inIni;  // afterwards the content is in wininit.ini, else in wininit.old
};

TEST_F(WininitTest, EachRenameFailingLosesNothing) {
  const RenameCase cases[] = {
      {"moving wininit.ini away", false, {fake::kWininit}, false, true},
      {"moving the new copy in", false, {kFresh}, false, true},
      {"moving the new copy in and moving wininit.ini back", false, {kFresh, kOld}, false, false},
      {"putting wininit.old back", true, {kOld}, true, true},
      {"putting wininit.old back and moving the new copy in", true, {kOld, kFresh}, false, false},
      {"moving the new copy in after wininit.old was put back", true, {kFresh}, false, true},
  };
  for (const std::string& before : {kBefore, std::string()}) {
    for (const RenameCase& c : cases) {
      SetUp();
      fake::AddFile(c.startInOld ? kOld : fake::kWininit, before);
      for (const std::string& path : c.fails) fake::FailOn(path, fake::kFailRename);
      const std::string what = std::string(c.what) + (before.empty() ? ", empty" : "");

      EXPECT_EQ(AddWininitDeletion("C:\\A.EXE"), c.added) << what;
      const Files after = Now();
      EXPECT_EQ(after.ini, c.inIni) << what;
      EXPECT_FALSE(after.fresh) << what;
      if (c.added) {
        EXPECT_EQ(after.iniBytes, before.empty() ? "[rename]\r\nNUL=C:\\A.EXE\r\n" : With(before, {"C:\\A.EXE"}))
            << what;
        EXPECT_FALSE(after.old) << what;
      } else {
        EXPECT_EQ(Content(after), before) << what;
        EXPECT_NE(after.ini, after.old) << what;
      }

      fake::ClearFailures();
      EXPECT_TRUE(AddWininitDeletion("C:\\B.EXE")) << what;
      const std::vector<std::string> lines =
          c.added ? std::vector<std::string>{"C:\\A.EXE", "C:\\B.EXE"} : std::vector<std::string>{"C:\\B.EXE"};
      std::string expected = With(before, lines);
      if (before.empty()) {
        expected = "[rename]\r\n";
        for (const std::string& line : lines) expected += "NUL=" + line + "\r\n";
      }
      EXPECT_EQ(fake::FileBytes(fake::kWininit), expected) << what;
      EXPECT_FALSE(fake::FileExists(kOld)) << what;
      EXPECT_FALSE(fake::FileExists(kFresh)) << what;
    }
  }
}

// Two calls in a row, as for the worm's two files, after the first was cut
// short between its renames: the second finds every earlier line.
TEST_F(WininitTest, SecondCallAfterACutShortSwapKeepsEveryLine) {
  fake::AddFile(kOld, kBefore);
  fake::AddFile(kFresh, With(kBefore, {"C:\\A.EXE"}));
  EXPECT_TRUE(AddWininitDeletion("C:\\B.EXE"));
  EXPECT_TRUE(AddWininitDeletion("C:\\C.EXE"));
  EXPECT_EQ(fake::FileBytes(fake::kWininit), With(kBefore, {"C:\\B.EXE", "C:\\C.EXE"}));
  EXPECT_FALSE(fake::FileExists(kOld));
  EXPECT_FALSE(fake::FileExists(kFresh));
}

// Whatever cannot be read is left alone.
TEST_F(WininitTest, UnreadableCopiesAreLeftAlone) {
  const struct {
    const char* what;
    bool withIni;
  } cases[] = {{"wininit.old beside wininit.ini", true}, {"wininit.old alone", false}};
  for (const auto& c : cases) {
    SetUp();
    if (c.withIni) fake::AddFile(fake::kWininit, kBefore);
    fake::AddFile(kOld, kBefore + "NUL=C:\\MORE.EXE\n");
    fake::FailOn(kOld, fake::kFailRead | fake::kFailRename);
    EXPECT_FALSE(AddWininitDeletion("C:\\A.EXE")) << c.what;
    EXPECT_EQ(fake::FileExists(fake::kWininit), c.withIni) << c.what;
    if (c.withIni) EXPECT_EQ(fake::FileBytes(fake::kWininit), kBefore) << c.what;
    EXPECT_EQ(fake::FileBytes(kOld), kBefore + "NUL=C:\\MORE.EXE\n") << c.what;
  }
}

}  // namespace
