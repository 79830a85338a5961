#include "engine/walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/path_text.h"
#include "fake_platform.h"

namespace {

// The sink is a plain function, so what it sees goes through globals.
std::vector<std::string> g_seen;
std::atomic<int> g_stop{0};
std::string g_stopAt;

// A walk that goes round a loop of links meets files without end: past this
// many the sink stops it, so that the test fails instead of hanging.
constexpr size_t kRunaway = 200;

void Record(const char* path) {
  g_seen.push_back(path);
  if (path == g_stopAt || g_seen.size() >= kRunaway) g_stop = 1;
}

class WalkFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::Reset();
    g_seen.clear();
    g_stop = 0;
    g_stopAt.clear();
  }

  // Walks and checks that every search was closed again.
  std::vector<std::string> Walk(const char* path) {
    WalkFolder(path, Record, g_stop);
    EXPECT_EQ(fake::OpenSearchCount(), 0) << path;
    return g_seen;
  }
};

// A tree whose listing order is not sorted, with files before, between and
// after folders, an empty folder and a hidden-style name.
void AddTree() {
  fake::AddFile("C:\\t\\z.txt", "z");
  fake::AddFolder("C:\\t\\sub");
  fake::AddFile("C:\\t\\sub\\b", "b");
  fake::AddFile("C:\\t\\sub\\deeper\\c.scr", "c");
  fake::AddFile("C:\\t\\sub\\a", "a");
  fake::AddFolder("C:\\t\\empty");
  fake::AddFile("C:\\t\\a.txt", "a");
  fake::AddFile("C:\\t\\.hidden", "h");
}

TEST_F(WalkFolderTest, DepthFirstInListingOrder) {
  AddTree();
  EXPECT_EQ(Walk("C:\\t"), (std::vector<std::string>{"C:\\t\\z.txt", "C:\\t\\sub\\b", "C:\\t\\sub\\deeper\\c.scr",
                                                     "C:\\t\\sub\\a", "C:\\t\\a.txt", "C:\\t\\.hidden"}));
  // "." and ".." are listed everywhere below the drive but never entered.
  EXPECT_EQ(fake::SearchPatterns(), (std::vector<std::string>{"C:\\t\\*.*", "C:\\t\\sub\\*.*",
                                                              "C:\\t\\sub\\deeper\\*.*", "C:\\t\\empty\\*.*"}));
}

TEST_F(WalkFolderTest, StopRaisedBeforeTheStart) {
  AddTree();
  g_stop = 1;
  EXPECT_TRUE(Walk("C:\\t").empty());
  EXPECT_EQ(fake::SearchPatterns(), std::vector<std::string>{"C:\\t\\*.*"});
}

TEST_F(WalkFolderTest, StopRaisedInsideASubfolderEndsEveryLevel) {
  AddTree();
  g_stopAt = "C:\\t\\sub\\b";
  EXPECT_EQ(Walk("C:\\t"), (std::vector<std::string>{"C:\\t\\z.txt", "C:\\t\\sub\\b"}));
  EXPECT_EQ(fake::SearchPatterns(), (std::vector<std::string>{"C:\\t\\*.*", "C:\\t\\sub\\*.*"}));
}

TEST_F(WalkFolderTest, StopRaisedAtTheDeepestLevel) {
  AddTree();
  g_stopAt = "C:\\t\\sub\\deeper\\c.scr";
  EXPECT_EQ(Walk("C:\\t").back(), g_stopAt);
  EXPECT_EQ(g_seen.size(), 3u);
}

// A tree with linked folders that lead to itself (from its top and from a
// subfolder), to its parent and to a folder outside it, and a linked file
// that leads outside.
void AddLinkedTree() {
  fake::AddFile("C:\\outside\\worm.exe", "w");
  fake::AddFile("C:\\t\\a", "a");
  fake::AddLink("C:\\t\\self", "C:\\t");
  fake::AddFile("C:\\t\\sub\\b", "b");
  fake::AddLink("C:\\t\\sub\\up", "C:\\t");
  fake::AddLink("C:\\t\\parent", "C:");
  fake::AddLink("C:\\t\\out", "C:\\outside");
  fake::AddLink("C:\\t\\worm.lnk", "C:\\outside\\worm.exe");
  fake::AddFile("C:\\t\\z", "z");
}

TEST_F(WalkFolderTest, LinkedFoldersAreNotEnteredLinkedFilesReachTheSink) {
  AddLinkedTree();
  EXPECT_EQ(Walk("C:\\t"), (std::vector<std::string>{"C:\\t\\a", "C:\\t\\sub\\b", "C:\\t\\worm.lnk", "C:\\t\\z"}));
  EXPECT_EQ(fake::SearchPatterns(), (std::vector<std::string>{"C:\\t\\*.*", "C:\\t\\sub\\*.*"}));
}

// The chosen folder is walked even when it is a link, with or without its
// trailing backslash; links below it are not entered.
TEST_F(WalkFolderTest, StartingPathThatIsALinkIsWalked) {
  for (const char* start : {"C:\\chosen", "C:\\chosen\\"}) {
    SetUp();
    AddLinkedTree();
    fake::AddLink("C:\\chosen", "C:\\t");
    EXPECT_EQ(Walk(start), (std::vector<std::string>{"C:\\chosen\\a", "C:\\chosen\\sub\\b", "C:\\chosen\\worm.lnk",
                                                     "C:\\chosen\\z"}))
        << start;
    EXPECT_EQ(fake::SearchPatterns(), (std::vector<std::string>{"C:\\chosen\\*.*", "C:\\chosen\\sub\\*.*"})) << start;
  }
}

struct JoinCase {
  const char* start;
  const char* folderInFake;
  const char* pattern;
  const char* firstFile;
};

TEST_F(WalkFolderTest, PathJoining) {
  const JoinCase cases[] = {
      {"c:", "c:", "c:\\*.*", "c:\\f"},
      {"c:\\", "c:", "c:\\*.*", "c:\\f"},
      {"c:\\dir\\\\", "c:\\dir\\", "c:\\dir\\\\*.*", "c:\\dir\\\\f"},
      {"c:\\dir\\", "c:\\dir", "c:\\dir\\*.*", "c:\\dir\\f"},
      {"", "", "\\*.*", "\\f"},
  };
  for (const JoinCase& c : cases) {
    SetUp();
    fake::AddFile(std::string(c.folderInFake) + "\\f", "f");
    EXPECT_EQ(Walk(c.start), std::vector<std::string>{c.firstFile}) << c.start;
    EXPECT_EQ(fake::SearchPatterns(), std::vector<std::string>{c.pattern}) << c.start;
  }
}

// A file, a folder that cannot be searched, and an empty drive.
void AddUnsearchables() {
  fake::AddFile("C:\\t\\file", "f");
  fake::AddFile("C:\\t\\locked\\inside", "i");
  fake::FailOn("C:\\t\\locked", fake::kFailSearch);
  fake::AddFolder("D:");
}

TEST_F(WalkFolderTest, NothingReachesTheSinkFromWhatCannotBeSearched) {
  for (const char* path : {"C:\\missing", "C:\\t\\file", "C:\\t\\locked", "D:\\"}) {
    SetUp();
    AddUnsearchables();
    EXPECT_TRUE(Walk(path).empty()) << path;
  }
}

TEST_F(WalkFolderTest, UnsearchableSubfolderIsPassedOver) {
  AddUnsearchables();
  EXPECT_EQ(Walk("C:\\t"), std::vector<std::string>{"C:\\t\\file"});
}

std::vector<std::string> g_failedFolders;
void RecordFailedFolder(const char* folder) { g_failedFolders.push_back(folder); }

TEST_F(WalkFolderTest, UnsearchableFoldersGoToTheFailureSinkAndTheWalkGoesOn) {
  AddUnsearchables();
  fake::AddFile("C:\\t\\later", "l");
  g_failedFolders.clear();
  WalkFolder("C:\\t\\", Record, g_stop, RecordFailedFolder);
  WalkFolder("C:\\missing", Record, g_stop, RecordFailedFolder);
  EXPECT_EQ(g_seen, (std::vector<std::string>{"C:\\t\\file", "C:\\t\\later"}));
  EXPECT_EQ(g_failedFolders, (std::vector<std::string>{"C:\\t\\locked", "C:\\missing"}));
  EXPECT_EQ(fake::OpenSearchCount(), 0);
}

// Child paths are carried whole however long they grow.
TEST_F(WalkFolderTest, LongPathsReachTheSinkWhole) {
  const std::string folder = "C:\\" + std::string(200, 'd');
  const std::string deep = folder + "\\" + std::string(240, 'e');
  std::vector<std::string> expected;
  for (size_t length : {259u, 260u, 261u, 1000u}) {
    expected.push_back(folder + "\\" + std::string(length - folder.size() - 1, 'f'));
    fake::AddFile(expected.back(), "x");
  }
  expected.push_back(deep + "\\" + std::string(300, 'g'));
  fake::AddFile(expected.back(), "x");
  EXPECT_EQ(Walk(folder.c_str()), expected);
  EXPECT_EQ(expected[0].size(), 259u);
  EXPECT_EQ(expected[1].size(), 260u);
}

// Under a double-byte code page (lead bytes 0x81 to 0x9F here) a 0x5C may be
// the trail byte of a character, and is then no separator.
struct TrailCase {
  const char* path;
  bool endsWithBackslash;
};

TEST(EndsWithBackslash, TrailBytesAreNotSeparators) {
  const TrailCase cases[] = {
      {"", false},           {"\\", true},
      {"c:\\", true},        {"c:\\x", false},
      {"c:\\\x81\\", false}, {"c:\\\x81\\\\", true},
      {"c:\\\x81x\\", true}, {"\x81\x81\\", true},
      {"\x81\\", false},     {"\x81\x81\x81\\", false},
  };
  auto lead = [](unsigned char b) { return b >= 0x81 && b <= 0x9F; };
  for (const TrailCase& c : cases) {
    const std::string path = c.path;
    EXPECT_EQ(EndsWithBackslash(path.c_str(), path.size(), lead), c.endsWithBackslash) << path;
  }
}

TEST_F(WalkFolderTest, DoubleByteFolderNameKeepsItsTrailByte) {
  std::string leadBytes;
  for (int b = 0x81; b <= 0x9F; ++b) leadBytes += static_cast<char>(b);
  fake::SetLeadBytes(leadBytes);
  const std::string folder = "C:\\\x83\\";  // a two-byte character whose trail byte is 0x5C
  fake::AddFile(folder + "\\f", "f");
  EXPECT_EQ(Walk(folder.c_str()), std::vector<std::string>{folder + "\\f"});
  SetUp();
  fake::SetLeadBytes(leadBytes);
  fake::AddFile(folder + "\\f", "f");
  EXPECT_EQ(Walk((folder + "\\").c_str()), std::vector<std::string>{folder + "\\f"});
}

}  // namespace
