// Deleting what a check found: only while its name still names the file that
// was checked, and once when two looks found the same file before it went.
#include "walk/file_check.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>

#include "infected_fixture.h"

namespace {

void WriteAt(int folder, const char* name, const std::string& bytes) {
  const int fd = openat(folder, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
}

class RemoveCheckedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/tarvix-file-check.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    top_ = folder;
    fd_ = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd_, 0);
  }
  void TearDown() override {
    close(fd_);
    ASSERT_EQ(std::system(("rm -rf '" + top_ + "'").c_str()), 0);
  }

  bool Exists(const std::string& name) const { return faccessat(fd_, name.c_str(), F_OK, 0) == 0; }
  CandidateCheck Check(const char* name) const {
    const CandidateCheck check = CheckCandidate(fd_, name);
    EXPECT_EQ(check.Verdict, CandidateVerdict::Infected);
    return check;
  }

  std::string top_;
  int fd_ = -1;
};

TEST_F(RemoveCheckedTest, AFileTwoLooksFoundIsDeletedOnceAndTheSecondSaysNothing) {
  WriteAt(fd_, "w.exe", fixture::InfectedProgram());
  const CandidateCheck first = Check("w.exe");
  const CandidateCheck second = Check("w.exe");
  DeletedFiles deleted;
  int error = 0;
  EXPECT_EQ(RemoveChecked(fd_, "w.exe", first.Identity, &deleted, &error), RemoveResult::Deleted);
  EXPECT_FALSE(Exists("w.exe"));
  EXPECT_EQ(RemoveChecked(fd_, "w.exe", second.Identity, &deleted, &error), RemoveResult::DeletedBefore);
}

// A file with a second name lives on after the first is deleted: that name
// moved away before its own deletion is said, not taken as deleted before.
TEST_F(RemoveCheckedTest, ASecondNameMovedAwayAfterTheFirstWasDeletedIsSaid) {
  WriteAt(fd_, "a.exe", fixture::InfectedProgram());
  ASSERT_EQ(linkat(fd_, "a.exe", fd_, "b.exe", 0), 0);
  const CandidateCheck first = Check("a.exe");
  const CandidateCheck second = Check("b.exe");
  DeletedFiles deleted;
  int error = 0;
  EXPECT_EQ(RemoveChecked(fd_, "a.exe", first.Identity, &deleted, &error), RemoveResult::Deleted);
  ASSERT_EQ(renameat(fd_, "b.exe", fd_, "c.exe"), 0);
  EXPECT_EQ(RemoveChecked(fd_, "b.exe", second.Identity, &deleted, &error), RemoveResult::Changed);
  EXPECT_EQ(error, ENOENT);
  EXPECT_TRUE(Exists("c.exe"));
}

// What another program did between the check and the deletion is kept and
// said, even where this run deleted a file of that name before.
TEST_F(RemoveCheckedTest, AFileGoneOrReplacedOtherwiseIsKeptAndSaid) {
  struct Case {
    const char* what;
    std::function<void(int folder)> meanwhile;
    RemoveResult result;
    int error;
    bool kept;
  };
  const Case cases[] = {
      {"removed by another program", [](int folder) { ASSERT_EQ(unlinkat(folder, "w.exe", 0), 0); },
       RemoveResult::Changed, ENOENT, false},
      {"another file renamed over it",
       [](int folder) {
         WriteAt(folder, "other", "not checked");
         ASSERT_EQ(renameat(folder, "other", folder, "w.exe"), 0);
       },
       RemoveResult::Changed, 0, true},
      {"a link in its place",
       [](int folder) {
         ASSERT_EQ(unlinkat(folder, "w.exe", 0), 0);
         ASSERT_EQ(symlinkat("/etc/passwd", folder, "w.exe"), 0);
       },
       RemoveResult::Changed, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DeletedFiles deleted;
    int error = 0;
    // This run deleted a first file of the name; the one checked next is another.
    WriteAt(fd_, "w.exe", fixture::InfectedProgram("MZ", 2));
    ASSERT_EQ(linkat(fd_, "w.exe", fd_, "kept", 0), 0);  // its inode stays taken
    EXPECT_EQ(RemoveChecked(fd_, "w.exe", Check("w.exe").Identity, &deleted, &error), RemoveResult::Deleted);
    WriteAt(fd_, "w.exe", fixture::InfectedProgram("MZ", 3));
    const CandidateCheck check = Check("w.exe");
    ASSERT_EQ(linkat(fd_, "w.exe", fd_, "checked", 0), 0);  // and so does this one's
    c.meanwhile(fd_);
    EXPECT_EQ(RemoveChecked(fd_, "w.exe", check.Identity, &deleted, &error), c.result);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(Exists("w.exe"), c.kept);
    unlinkat(fd_, "w.exe", 0);
    ASSERT_EQ(unlinkat(fd_, "kept", 0), 0);
    ASSERT_EQ(unlinkat(fd_, "checked", 0), 0);
  }
}

}  // namespace
